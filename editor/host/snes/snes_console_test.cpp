// snes-console as a program: its arguments and exit codes, and streams read through a file and
// through a FIFO that the link writes into.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <thread>

#include "editor/host/snes/link.h"
#include "editor/host/snes/testing.h"

namespace host {
namespace {

using snestest::Bytes;
using snestest::Process;
using snestest::run_program;
using snestest::slurp;
using snestest::StreamBuilder;
using snestest::TempDir;

// Runs the console program as a child process and judges it by its exit code, log, memory image
// and model text. One group of tests hands it a finished stream in a file; the other starts it on
// a FIFO and writes through a real SnesLink, which link_to keeps retrying until the child has the
// FIFO open. module_stream gives both groups the same small module. The FIFO tests end the stream
// by closing the link or by a signal, and wait for the child before reading its outputs.
const std::string console = snestest::snes_console_path();

// A small module: the header, pattern 0 (one note) at 13C5, the list "0", its directory entry.
Bytes module_stream()
{
    // The flushes make four frames: the module header, the three data writes together, the header
    // command, and play. The tests rely on this numbering.
    StreamBuilder b;
    b.write(0x1000, snestest::module_header()).flush();
    b.write(0x13C5, {0x31, 0x01, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01});
    // The list starts at 1014, straight after the 20 header bytes: pattern 0, then FF as its end.
    b.write(0x1014, {0x00, 0xFF});
    // Two bytes for each of the 128 patterns, the offset of its data from 1114, low byte first.
    Bytes pdir(256, 0);
    pdir[0] = 0xB1;  // 13C5 - 1114
    pdir[1] = 0x02;
    // Pattern 0 is placed, so the loop starts at 1. For the others 0 - 1114 wraps in 16 bits to
    // EEEC, which is stored as EC EE.
    for (int i = 1; i < 128; ++i) {
        pdir[2 * i] = 0xEC;  // a pattern not placed: 0 - 1114
        pdir[2 * i + 1] = 0xEE;
    }
    b.write(0x1114, pdir).flush();
    b.header().flush().play();
    return b.bytes();
}

TEST(SnesConsoleProgram, ArgumentsAndHelp)
{
    TempDir dir;
    const auto help = dir / "help.txt";
    // A shell is used for the redirection; it passes on the exit code of the command it ran.
    EXPECT_EQ(run_program({"/bin/sh", "-c", console + " --help > " + help.string()}), 0);
    const std::string text = slurp(help);
    EXPECT_NE(text.find("usage: snes-console STREAM [--log FILE] [--image FILE] [--model FILE]"),
              std::string::npos);
    for (const char* code : {"  0  ", "  1  ", "  2  ", "  3  ", "  4  "})
        EXPECT_NE(text.find(code), std::string::npos) << code;
    // No stream, two streams, an option without its file, and an unknown option.
    const std::vector<std::vector<std::string>> bad = {
        {console},
        {console, "a", "b"},
        {console, "a", "--log"},
        {console, "a", "--frobnicate"},
    };
    for (const auto& args : bad) EXPECT_EQ(run_program(args), 2) << args.back();
}

TEST(SnesConsoleProgram, ReadsAStreamFromAFile)
{
    TempDir dir;
    const Bytes stream = module_stream();
    snestest::spit(dir / "stream.bin", stream);
    const auto log = dir / "log", image = dir / "image", model = dir / "model";
    ASSERT_EQ(run_program({console, (dir / "stream.bin").string(), "--log", log.string(), "--image",
                           image.string(), "--model", model.string()}),
              0);
    const std::string l = slurp(log);
    // The inner find gives the first line's end and the outer one the second's, so this compares
    // two whole lines. The 25 bytes are the command, four operand bytes and a block of 20.
    EXPECT_EQ(l.substr(0, l.find('\n', l.find('\n') + 1)),
              "frame 1: 25 bytes\ncmd 0C write 1000-1013 (20 bytes) 20 20 20 20 20 20 20 20 14 00 "
              "14 01 14 02 D4 02 ...");
    EXPECT_NE(
        l.find(
            "\nframe 3: 3 bytes\ncmd 0D header 1000\nframe 4: 3 bytes\ncmd 02 play\nend: 4 frames"),
        std::string::npos)
        << l;
    // The same from the standard input.
    EXPECT_EQ(run_program({"/bin/sh", "-c",
                           console + " - --log " + (dir / "log2").string() + " < " +
                               (dir / "stream.bin").string()}),
              0);
    EXPECT_EQ(slurp(dir / "log2"), l);
    const std::string img = slurp(image);
    ASSERT_EQ(img.size(), 65536u);
    // The length is given because the expected bytes include zeros.
    EXPECT_EQ(img.substr(0x13C5, 4), std::string("\x31\x01\x00\x00", 4));
    EXPECT_EQ(img.substr(0x1000, 8), "        ");
    const std::string m = slurp(model);
    // The offsets are decimal and count from 1000: pdir 276 is 114 in hex, so the directory is at
    // 1114, where module_stream wrote it.
    EXPECT_EQ(m.substr(0, m.find("pattern 0")),
              "playing 1\nmask -\nheaders 1\nheader \"        \" plist 20 pdir 276 pdat 532 fparm "
              "724 eparm 788 sdir 836\nlist 0 end\nplaced 0=13C5\n");
    // Line 0 channel 0: patch 1, note 49; the rest blank.
    EXPECT_NE(m.find("pattern 0 at 13C5 size 10 01310000" + std::string(8 * 511, '0') + "\n"),
              std::string::npos);
    // The header puts the sample directory at 836, hex 344, so at 1344, and the stream writes
    // nothing there. The model text tells of it, yet the exit code above is still 0: this is not a
    // flagged command.
    EXPECT_NE(m.find("\nslots 0\nproblem the sample directory at 1344 was never written\n"),
              std::string::npos)
        << m;
}

TEST(SnesConsoleProgram, ExitCodesTellHowTheStreamWent)
{
    TempDir dir;
    std::filesystem::create_directory(dir / "folder");
    struct Case {
        const char* what;
        Bytes stream;
        std::vector<std::string> extra;
        int code;
        const char* in_log;
    };
    // The write at 0FFF is one byte below the area. The raw move copies 2000-2003 to 2001-2004
    // from the bottom up, so it would overwrite 2001 before reading it. The cut frame announces
    // five bytes and has two. The raw write starts at FFFF with length 2 and so runs one byte past
    // the end.
    const Case cases[] = {
        {"clean", StreamBuilder().write(0x2000, {1}).bytes(), {}, 0, "end: 1 frames"},
        {"a byte outside the area",
         StreamBuilder().write(0x0FFF, {1}).bytes(),
         {},
         1,
         "! 1 bytes outside 1000-EFFF"},
        {"a move the wrong way",
         StreamBuilder().move_raw(0x2000, 4, 0x2001, 0).bytes(),
         {},
         1,
         "! the wrong direction"},
        {"a cut frame", {0x05, 0x00, 0x0F, 0x01}, {}, 3, "error: the stream ends inside frame 1"},
        {"an unknown command",
         StreamBuilder().raw({0x55}).bytes(),
         {},
         3,
         "error: unknown command 55"},
        {"a write past 64 KB",
         StreamBuilder().raw({0x0C, 0xFF, 0xFF, 0x02, 0x00}).bytes(),
         {},
         3,
         "past 64 KB"},
        {"an image that cannot be written",
         StreamBuilder().stop().bytes(),
         {"--image", "/dev/full"},
         4,
         "cmd 03 stop"},
        {"a model in a folder's place",
         StreamBuilder().stop().bytes(),
         {"--model", (dir / "folder").string()},
         4,
         "cmd 03 stop"},
    };
    for (const Case& c : cases) {
        snestest::spit(dir / "stream.bin", c.stream);
        std::vector<std::string> args = {console,   (dir / "stream.bin").string(),
                                         "--log",   (dir / "log").string(),
                                         "--image", (dir / "image").string()};
        // Added last, so a second --image replaces the one above.
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        EXPECT_EQ(run_program(args), c.code) << c.what;
        // The log is expected for codes 3 and 4 too: it is saved whatever the stream did, and
        // before the image and model.
        EXPECT_NE(slurp(dir / "log").find(c.in_log), std::string::npos) << c.what << ":\n"
                                                                        << slurp(dir / "log");
        // Otherwise a run that wrote no log could pass on the one from the case before.
        std::filesystem::remove(dir / "log");
    }
    EXPECT_EQ(run_program({console, (dir / "missing").string()}), 4);
    // Opening a folder for reading succeeds and only the read fails, so this takes another path to
    // code 4 than the missing file.
    EXPECT_EQ(run_program({console, (dir / "folder").string(), "--log", (dir / "log").string()}),
              4);
    // Nothing is left beside the outputs.
    for (const auto& e : std::filesystem::directory_iterator(dir.path))
        EXPECT_EQ(e.path().filename().string().rfind(".trako-save", 0), std::string::npos);
}

// The link opens a FIFO only when something reads it: snes-console, started first, is there
// once its open has begun. Until then each try fails without writing a byte.
std::unique_ptr<SnesLink> link_to(const std::string& fifo, const Bytes& first)
{
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < limit) {
        // A fresh link for each try, because one that has failed goes on discarding.
        auto link = std::make_unique<SnesLink>(fifo);
        link->put(first);
        // By now first has been delivered, so the caller must go on with what follows it and not
        // send it again.
        if (!link->failed()) return link;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return nullptr;
}

TEST(SnesConsoleProgram, ReadsWhatTheLinkWritesIntoAFifo)
{
    TempDir dir;
    const std::string fifo = (dir / "link").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    Process p({console, fifo, "--log", (dir / "log").string(), "--model", (dir / "model").string(),
               "--image", (dir / "image").string()});
    const Bytes stream = module_stream();
    // 27 is two length bytes and the 25 of the first frame.
    const Bytes first(stream.begin(), stream.begin() + 27);  // the header's frame
    // Then a big write in frames of 65535 bytes, more than the pipe holds at once.
    Bytes rest(stream.begin() + 27, stream.end());
    StreamBuilder big;
    // The commands take 49157 and 32773 bytes, 81930 together, so the frames are 65535 and 16395.
    // The second write begins in frame 5 and ends in frame 6, and the log lists it under frame 6.
    big.write(0x2000, Bytes(0xC000, 0x5A)).write(0x2000, Bytes(0x8000, 0x33));
    const Bytes more = big.bytes();
    {
        auto link = link_to(fifo, first);
        ASSERT_TRUE(link);
        link->put(rest);
        link->put(more);
        EXPECT_FALSE(link->failed()) << link->failure();
        // Counts the frame link_to sent as well, hence the whole of stream.
        EXPECT_EQ(link->delivered(), stream.size() + more.size());
    }  // the link closes: the stream ends
    // The link must be gone by now: while a writer holds the FIFO open the child keeps waiting.
    EXPECT_EQ(p.wait(), 0) << slurp(dir / "log");
    const std::string l = slurp(dir / "log");
    EXPECT_NE(l.find("cmd 02 play\nframe 5: 65535 bytes\ncmd 0C write 2000-DFFF (49152 bytes) 5A"),
              std::string::npos)
        << l;
    EXPECT_NE(l.find("\nframe 6: 16395 bytes\ncmd 0C write 2000-9FFF (32768 bytes) 33"),
              std::string::npos)
        << l;
    EXPECT_NE(slurp(dir / "model").find("\nlist 0 end\nplaced 0=13C5\npattern 0 at 13C5 size 10 "),
              std::string::npos);
    const std::string img = slurp(dir / "image");
    // The second write ends at 9FFF, so A000 still has the first one's 5A.
    EXPECT_EQ(img.substr(0x9FFF, 2), "\x33\x5A");
    // The first write ends at DFFF; E000, which no command wrote, reads as 0.
    EXPECT_EQ(img.substr(0xDFFF, 2), std::string("\x5A\x00", 2));
}

TEST(SnesConsoleProgram, AStopSignalEndsTheStreamAndWritesTheOutputs)
{
    TempDir dir;
    const std::string fifo = (dir / "link").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    Process p(
        {console, fifo, "--log", (dir / "log").string(), "--model", (dir / "model").string()});
    auto link = link_to(fifo, StreamBuilder().write(0x1000, snestest::module_header()).bytes());
    // link lives to the end of the test, so the child cannot be seeing an end of file.
    ASSERT_TRUE(link);
    // The writer stays: only the signal ends the stream, and what was sent before it is taken.
    p.signal(SIGTERM);
    // Being stopped is no error: nothing was flagged, so the code is 0.
    EXPECT_EQ(p.wait(), 0);
    EXPECT_NE(slurp(dir / "log").find("stopped by a signal\nend: "), std::string::npos);
    // The header was sent before the signal, so the model written at the end must show it.
    EXPECT_NE(slurp(dir / "model").find("\nheader \"        \" plist 20"), std::string::npos)
        << slurp(dir / "model");
}

}  // namespace
}  // namespace host
