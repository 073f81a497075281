// KIVOpcm run as the real program in a private folder: the files it writes, its messages and exit
// codes, and what it leaves behind when something fails.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "kivopcm/decode.h"
#include "kivopcm/kivopcm.h"
#include "kivopcm/test_util.h"

using kivo_test::pcm_bytes;
using kivo_test::read_file;
using kivo_test::RunResult;
using kivo_test::TempDir;
using kivo_test::write_file;
namespace fs = std::filesystem;

namespace {

// args are the words after the program name. The program works in the test's folder, so a plain
// name such as tiny.raw means a file in dir.
RunResult kivo(const TempDir& dir, const std::vector<std::string>& args)
{
    std::vector<std::string> argv{KIVOPCM_BIN};
    argv.insert(argv.end(), args.begin(), args.end());
    return kivo_test::run(argv, dir.path());
}

// Every name in the folder, so a test can see that nothing (no temporary file) was left.
std::vector<std::string> listing(const std::string& dir)
{
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    // A directory iterator gives no fixed order, so the names are sorted before a test compares
    // them with a list. Names with a leading dot are included, and a temporary file of the program
    // has such a name.
    std::sort(names.begin(), names.end());
    return names;
}

// Ten samples, few enough to fit in one variable voice block of the expected data file below.
const std::string kTinyPcm =
    pcm_bytes({10000, 10000, 10000, 10000, 10000, 10000, 10000, 10000, 10000, 0});

// Ten stream bytes in four blocks. $00 is a pause of no units. In $bf the top two bits are 2, a
// variable voice block, and the low six bits are 63, the nsamp given; $09 means 9 + 1 = 10
// samples, packed two to a byte in the next five bytes. $02 is a pause of two units and $00 closes
// the stream.
const std::string kTinyAd =
    "\t.public\ttiny_T,tiny_S\r\n"
    "tiny_T:\r\n"
    "\tDEFB\t$00\r\n"
    "\tDEFB\t$bf,$09,$66,$66,$59,$10,$9f\r\n"
    "\tDEFB\t$02\r\n"
    "\tDEFB\t$00\r\n"
    "\r\n"
    "\r\n"
    "tiny_E:\r\n"
    "tiny_S\tequ\ttiny_E-tiny_T\r\n";

// The LPF byte is 0 because these files are made with nsamp 63, which is above 48. The offsets in
// the comments add up: 1 + 1 + 4 + 4 + 6 = 16 bytes.
const std::string kTinyAdh =
    "\t.extern\ttiny_T,tiny_S\r\n"
    "\tdc.b\t0\t\t\t; 000 LPF select\r\n"
    "\tdc.b\t0\t\t\t; 001 initial volume\r\n"
    "\tdc.l\ttiny_T\t\t; 002 start address\r\n"
    "\tdc.l\ttiny_S\t\t; 006 data size\r\n"
    "\tblkb\t6\t\t\t; 00a not use 6 byte\r\n";

// Compared as a whole, so a changed blank or tab fails the tests. The table follows freq = 320 /
// (nsamp + 1) kHz: 63 gives 320 / 64 = 5.000 and 31 gives 320 / 32 = 10.000. Lines end in a bare
// LF here, unlike those of the output files.
const std::string kUsage =
    "KIVOpcm.exe : (Usage) KIVOpcm.exe [thresh] [nsamp] [infile] [outfile] [simfile]\n"
    "\tthresh  : pause threshhold (20-50)\n"
    "\tnsamp   : sampling freq. No. (17-63)\n"
    "\tsimfile : simulation data file name (if you need)\n"
    "\t\t[freq]\t[nsamp]\t\t[freq]\t[nsamp]\t\t[freq]\t[nsamp]\n"
    "\t\t 5.000\t  63\t\t 6.667\t  47\t\t10.000\t  31\n"
    "\t\t 5.079\t  62\t\t 6.809\t  46\t\t10.323\t  30\n"
    "\t\t 5.161\t  61\t\t 6.957\t  45\t\t10.667\t  29\n"
    "\t\t 5.246\t  60\t\t 7.111\t  44\t\t11.034\t  28\n"
    "\t\t 5.333\t  59\t\t 7.273\t  43\t\t11.429\t  27\n"
    "\t\t 5.424\t  58\t\t 7.442\t  42\t\t11.852\t  26\n"
    "\t\t 5.517\t  57\t\t 7.619\t  41\t\t12.308\t  25\n"
    "\t\t 5.614\t  56\t\t 7.805\t  40\t\t12.800\t  24\n"
    "\t\t 5.714\t  55\t\t 8.000\t  39\t\t13.333\t  23\n"
    "\t\t 5.818\t  54\t\t 8.205\t  38\t\t13.913\t  22\n"
    "\t\t 5.926\t  53\t\t 8.421\t  37\t\t14.545\t  21\n"
    "\t\t 6.038\t  52\t\t 8.649\t  36\t\t15.238\t  20\n"
    "\t\t 6.154\t  51\t\t 8.889\t  35\t\t16.000\t  19\n"
    "\t\t 6.275\t  50\t\t 9.143\t  34\t\t16.842\t  18\n"
    "\t\t 6.400\t  49\t\t 9.412\t  33\t\t17.778\t  17\n"
    "\t\t 6.531\t  48\t\t 9.697\t  32\n"
    "\tfreq:kHz\tnsamp:decimal\n";

// A second of a loud sweep, so that there are fixed blocks.
std::string sweep_pcm(int samples)
{
    std::vector<int16_t> v;
    for (int i = 0; i < samples; ++i) {
        // Time in seconds at 10 kHz, the rate of nsamp 31. The phase 200t + 800t² means a
        // frequency of 200 + 1600t Hz, so 10000 samples climb from 200 to 1800 Hz.
        double t = i / 10000.0;
        v.push_back(
            static_cast<int16_t>(12000 * std::sin(2 * 3.14159265358979 * (200 * t + 800 * t * t))));
    }
    return pcm_bytes(v);
}

}  // namespace

// Fixes the complete result of a good run: both files byte for byte, the parameter lines on
// standard error, the report on standard output, and no further file in the folder.
TEST(KivoCli, TinyInputGivesTheGoldenFiles)
{
    TempDir dir;
    write_file(dir / "tiny.raw", kTinyPcm);
    RunResult r = kivo(dir, {"20", "63", "tiny.raw", "tiny"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(read_file(dir / "tiny.ad"), kTinyAd);
    EXPECT_EQ(read_file(dir / "tiny.adh"), kTinyAdh);
    // The last two lines follow from nsamp 63: a pause unit is 4.015625 samples, and the longest
    // pause code holds 63 units, 63 * 4.015625 = 252.98, shown as 253.
    EXPECT_EQ(r.err,
              "thresh=20\nnsamp=63\ninname=tiny.raw\nadname=tiny.ad\nadhname=tiny.adh\nlabel=tiny\n"
              "silencelen=4.015625\nmaxsilencelen=253\n");
    // rfind with position 0 can match only at the start, so this tests how the output begins.
    EXPECT_EQ(r.out.rfind(std::string(KIVOPCM_BIN) + " ver 0.31", 0), 0u) << r.out;
    // The text after "time=" differs from run to run, so the comparison stops there.
    EXPECT_NE(r.out.find("\noutput data size : 10 byte\ntime="), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\nprogram terminated normaly(0)\n"), std::string::npos) << r.out;
    EXPECT_EQ(listing(dir.path()), (std::vector<std::string>{"tiny.ad", "tiny.adh", "tiny.raw"}));
}

TEST(KivoCli, UsageText)
{
    TempDir dir;
    // No argument at all, and three where the program needs at least four: both print the usage on
    // standard error and exit with 1.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{}, {"20", "31", "in.raw"}}) {
        RunResult r = kivo(dir, args);
        EXPECT_EQ(r.code, 1);
        EXPECT_EQ(r.err, kUsage);
    }
    // Asked for, the same text goes to standard output with exit code 0, and it also names
    // --decode, which kUsage does not.
    RunResult help = kivo(dir, {"--help"});
    EXPECT_EQ(help.code, 0);
    EXPECT_NE(help.out.find(kUsage), std::string::npos);
    EXPECT_NE(help.out.find("--decode"), std::string::npos);
}

// Calls kivopcm::run in this process, because the test has to hand it a stream on /dev/full, where
// opening works but written data is refused for lack of space.
TEST(KivoCli, AReportThatCannotBeWrittenFailsTheRun)
{
    TempDir dir;
    write_file(dir / "in.raw", kTinyPcm);
    const std::string in = dir / "in.raw", out = dir / "tiny", ad = dir / "tiny.ad";
    // The order matters: the decode run reads the data file that the run before it names as its
    // output.
    const std::vector<std::vector<std::string>> runs = {
        {"KIVOpcm", "--help"},
        {"KIVOpcm", "20", "63", in, out},
        {"KIVOpcm", "--decode", ad, dir / "back.raw"},
    };
    for (const auto& args : runs) {
        std::vector<const char*> argv;
        for (const std::string& a : args) argv.push_back(a.c_str());
        FILE* full = std::fopen("/dev/full", "w");
        FILE* err = std::tmpfile();
        ASSERT_TRUE(full && err);
        // stdio may hold the report in its buffer until a flush, so run has to flush and check the
        // stream itself; the result of the fclose below comes too late to change its exit code.
        int code = kivopcm::run(static_cast<int>(argv.size()), argv.data(), full, err);
        std::fclose(full);
        std::rewind(err);
        char line[256] = {};
        // An encoding run also prints its parameters on this stream, so only the last line is kept
        // and compared.
        std::string last;
        while (std::fgets(line, sizeof line, err)) last = line;
        std::fclose(err);
        EXPECT_EQ(code, 1) << args[1];
        EXPECT_EQ(last, "KIVOpcm.exe : (ERROR) standard output write error(disk full?)\n")
            << args[1];
    }
}

// Shared by the encoding and the decoding failure tests. The message leaves out the "KIVOpcm.exe :
// " prefix and the line end, which the tests add.
struct ArgCase {
    std::vector<std::string> args;
    std::string message;
};

// Several cases break more than one rule at once; the message then shows which check comes first.
// The order is thresh, nsamp, input, and then the output names.
TEST(KivoCli, EachFailingCheckInItsOrder)
{
    TempDir dir;
    write_file(dir / "in.raw", kTinyPcm);
    write_file(dir / "sim.dat", "keep");
    // A directory cannot be opened for writing, not even by root, so these names fail whoever runs
    // the test.
    fs::create_directory(dir / "adir.ad");
    fs::create_directory(dir / "hdir.adh");
    fs::create_directory(dir / "folder");
    const std::string thresh = "(ERROR) thresh parameter : 20 - 50";
    const std::string nsamp = "(ERROR) nsamp parameter : 17 - 63";
    const std::string infile = "(ERROR) cannot access infile";
    const std::string illegal = "(ERROR) Illegal argument(s)";
    const ArgCase cases[] = {
        {{"19", "31", "in.raw", "out"}, thresh},
        {{"51", "31", "in.raw", "out"}, thresh},
        {{"abc", "31", "in.raw", "out"}, thresh},
        {{"-20", "31", "in.raw", "out"}, thresh},
        {{"4294967316", "31", "in.raw", "out"}, thresh},  // 2^32 + 20 must not wrap to 20
        {{"99999999999999999999999", "31", "in.raw", "out"}, thresh},
        {{"19", "99", "missing.raw", "adir"}, thresh},  // thresh is checked first
        {{"20", "16", "in.raw", "out"}, nsamp},
        {{"20", "64", "in.raw", "out"}, nsamp},
        {{"20", "x17", "in.raw", "out"}, nsamp},
        {{"20", "99", "missing.raw", "adir"}, nsamp},  // then nsamp
        {{"20", "31", "missing.raw", "out"}, infile},
        {{"20", "31", "folder", "out"}, infile},                // a directory is no input
        {{"20", "31", "missing.raw", "adir"}, infile},          // then the input
        {{"20", "31", std::string(128, 'a'), "out"}, illegal},  // names are bounded
        {{"20", "31", "in.raw", "toolongnm"}, illegal},         // labels: at most 8 characters
        {{"20", "31", "in.raw", "9lives"}, illegal},            // ... starting with a letter
        {{"20", "31", "in.raw", "a.b"}, illegal},               // ... of letters, digits and _
        {{"20", "31", "in.raw", "folder/"}, illegal},           // ... and not empty
        {{"20", "31", "in.raw", "adir"}, "(ERROR) cannot access ad file"},
        {{"20", "31", "in.raw", "hdir"}, "(ERROR) cannot access adh file"},
        {{"20", "31", "in.raw", "out", "nosim.dat"}, "(ERROR) cannot access sim file"},
        {{"20", "31", "in.raw", "out", "folder"}, "(ERROR) cannot access sim file"},
    };
    for (const ArgCase& c : cases) {
        std::string shown;
        // Cut to 20 characters, so that the 128-letter name does not fill the failure text.
        for (const std::string& a : c.args) shown += a.substr(0, 20) + " ";
        RunResult r = kivo(dir, c.args);
        EXPECT_EQ(r.code, 1) << shown;
        // Only the first line is compared, as some messages have a second one. Without a newline,
        // npos + 1 wraps to 0 and the empty string fails the comparison.
        EXPECT_EQ(r.err.substr(0, r.err.find('\n') + 1), "KIVOpcm.exe : " + c.message + "\n")
            << shown;
        // The closing "program terminated" line belongs to a good run only.
        EXPECT_EQ(r.out.find("terminated"), std::string::npos) << shown;
        // A refused label says what a label may be; the other checks need no second line.
        const bool label = c.message == illegal && c.args[2] == "in.raw";
        // Compares two truths: the hint has to be there for a refused label and has to be absent
        // otherwise, including the case of the overlong input name, which shares the same first
        // message.
        EXPECT_EQ(r.err.find("must be 1 to 8 letters") != std::string::npos, label) << shown;
    }
    // Nothing was written: not the outputs, not the simulation file.
    EXPECT_EQ(listing(dir.path()),
              (std::vector<std::string>{"adir.ad", "folder", "hdir.adh", "in.raw", "sim.dat"}));
    // The simulation file existed before the runs, so the folder listing alone would not show that
    // it had been emptied.
    EXPECT_EQ(read_file(dir / "sim.dat"), "keep");
}

// Opening an output for writing could destroy the input when both are one file. The cases reach
// that file by its own name, a symlink, a hard link and a linked folder, so comparing the names as
// text would not find them all.
TEST(KivoCli, AnOutputThatIsTheInputIsRefusedAndTheInputKept)
{
    struct Case {
        const char* name;
        std::string in, out, message;
        // A plain function pointer is enough, since the lambdas capture nothing; each gets the
        // folder after in.raw has been written to it.
        void (*setup)(const TempDir&);
    };
    const Case cases[] = {
        {"input named as the data file", "snd.ad", "snd", "(ERROR) cannot access ad file",
         [](const TempDir& d) { fs::rename(d / "in.raw", d / "snd.ad"); }},
        {"data file a symlink to the input", "in.raw", "snd", "(ERROR) cannot access ad file",
         [](const TempDir& d) { fs::create_symlink("in.raw", d / "snd.ad"); }},
        {"header file a hard link of the input", "in.raw", "snd", "(ERROR) cannot access adh file",
         [](const TempDir& d) { fs::create_hard_link(d / "in.raw", d / "snd.adh"); }},
        {"input through a folder's symlink", "sub/in.raw", "link/snd",
         "(ERROR) cannot access ad file",
         [](const TempDir& d) {
             // A relative symlink target counts from the folder of the link. So link/snd.ad leads
             // to sub/snd.ad and from there to sub/in.raw, the input, although the two names given
             // share no folder name.
             fs::create_directory(d / "sub");
             fs::rename(d / "in.raw", d / "sub/in.raw");
             fs::create_symlink("sub", d / "link");
             fs::create_symlink("in.raw", d / "sub/snd.ad");
         }},
    };
    const std::string pcm = sweep_pcm(3000);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        write_file(dir / "in.raw", pcm);
        c.setup(dir);
        RunResult r = kivo(dir, {"20", "31", c.in, c.out});
        EXPECT_EQ(r.code, 1);
        EXPECT_EQ(r.err.substr(0, r.err.find('\n') + 1), "KIVOpcm.exe : " + c.message + "\n");
        // The second line gives the reason, which sets this refusal apart from an output that
        // merely cannot be opened.
        EXPECT_NE(r.err.find("is the input file"), std::string::npos) << r.err;
        // Read through the name given as input, which still has to lead to the unchanged samples.
        EXPECT_EQ(read_file(dir / c.in), pcm);
    }
    // The decoder does not write its sound over the data file it reads.
    TempDir dir;
    write_file(dir / "in.raw", pcm);
    ASSERT_EQ(kivo(dir, {"20", "31", "in.raw", "snd"}).code, 0);
    const std::string ad = read_file(dir / "snd.ad");
    fs::create_symlink("snd.ad", dir / "back.raw");
    // The data file by its own name, through a symlink, and with a leading "./": three spellings
    // of one file.
    for (const char* out : {"snd.ad", "back.raw", "./snd.ad"}) {
        RunResult r = kivo(dir, {"--decode", "snd.ad", out});
        EXPECT_EQ(r.code, 1) << out;
        // The whole of standard error is compared here: the refusal, then a line with the name
        // just as it was typed.
        EXPECT_EQ(r.err, "KIVOpcm.exe : (ERROR) cannot access raw file\nKIVOpcm.exe : " +
                             std::string(out) + " is the data file\n");
        EXPECT_EQ(read_file(dir / "snd.ad"), ad);
    }
}

// Leading blanks and a plus sign are skipped and the number ends at the first character that is no
// digit: " 20x" is 20 and "+63abc" is 63. A word that starts with a letter, such as x17, is
// refused in the test of the failing checks.
TEST(KivoCli, NumbersCountTheirLeadingDigits)
{
    TempDir dir;
    write_file(dir / "in.raw", kTinyPcm);
    RunResult r = kivo(dir, {" 20x", "+63abc", "in.raw", "tiny"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(read_file(dir / "tiny.ad"), kTinyAd);
}

// The optional fifth argument has to name a file that can be accessed, but its old content stays
// and the other outputs come out the same as without it.
TEST(KivoCli, SimulationFileIsCheckedButNeverWritten)
{
    TempDir dir;
    write_file(dir / "in.raw", kTinyPcm);
    write_file(dir / "sim.dat", "old");
    RunResult r = kivo(dir, {"20", "63", "in.raw", "tiny", "sim.dat"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(read_file(dir / "sim.dat"), "old");
    EXPECT_EQ(read_file(dir / "tiny.ad"), kTinyAd);
}

struct LpfCase {
    int nsamp, lpf;
};

TEST(KivoCli, HeaderLowPassSelectFollowsTheRate)
{
    TempDir dir;
    write_file(dir / "in.raw", kTinyPcm);
    // Both sides of each limit in lpf_select: 31 and 32, 48 and 49, with the lowest and highest
    // nsamp allowed.
    const LpfCase cases[] = {{17, 5}, {31, 5}, {32, 2}, {48, 2}, {49, 0}, {63, 0}};
    for (const LpfCase& c : cases) {
        RunResult r = kivo(dir, {"20", std::to_string(c.nsamp), "in.raw", "h"});
        ASSERT_EQ(r.code, 0) << r.err;
        std::string adh = read_file(dir / "h.adh");
        // The search text starts with the line end of the .extern line, so the byte has to be on a
        // line of its own.
        EXPECT_NE(adh.find("\r\n\tdc.b\t" + std::to_string(c.lpf) + "\t\t\t; 000 LPF select\r\n"),
                  std::string::npos)
            << c.nsamp;
    }
}

// The folder is part of the file names but not of the label: the label is what follows the last
// slash, here VOICE1.
TEST(KivoCli, OutputNameWithAFolder)
{
    TempDir dir;
    write_file(dir / "in.raw", kTinyPcm);
    fs::create_directory(dir / "snd");
    RunResult r = kivo(dir, {"20", "63", "in.raw", "snd/VOICE1"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.err.find("adname=snd/VOICE1.ad\nadhname=snd/VOICE1.adh\nlabel=VOICE1\n"),
              std::string::npos);
    std::string ad = read_file(dir / "snd/VOICE1.ad");
    // Uses rfind at position 0 as a test of how the file begins.
    EXPECT_EQ(ad.rfind("\t.public\tVOICE1_T,VOICE1_S\r\nVOICE1_T:\r\n", 0), 0u);
    EXPECT_NE(ad.find("\r\nVOICE1_E:\r\nVOICE1_S\tequ\tVOICE1_E-VOICE1_T\r\n"), std::string::npos);
    EXPECT_EQ(read_file(dir / "snd/VOICE1.adh").rfind("\t.extern\tVOICE1_T,VOICE1_S\r\n", 0), 0u);
}

// Reads the data file back with the program's own parsers, so the printed size and the line layout
// are checked against the stream itself and not against a stored file.
TEST(KivoCli, PrintedSizeIsTheBytesOfTheDataFileAndEachBlockHasItsOwnLines)
{
    TempDir dir;
    // Sweep, silence, sweep: fixed and variable voice blocks, long pause codes.
    std::string pcm = sweep_pcm(10000) + std::string(2 * 3000, '\0') + sweep_pcm(2345);
    write_file(dir / "in.raw", pcm);
    RunResult r = kivo(dir, {"30", "31", "in.raw", "snd"});
    ASSERT_EQ(r.code, 0) << r.err;
    std::string text = read_file(dir / "snd.ad");
    // Goes from one LF to the next and looks at the character before it.
    for (size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 1))
        ASSERT_EQ(text[at - 1], '\r') << "a line without CR at " << at;

    kivopcm::AdText ad;
    std::string err;
    ASSERT_TRUE(kivopcm::parse_ad_text(text, ad, err)) << err;
    EXPECT_NE(r.out.find("output data size : " + std::to_string(ad.bytes.size()) + " byte\n"),
              std::string::npos)
        << r.out;

    kivopcm::StreamInfo info;
    ASSERT_TRUE(kivopcm::parse_stream(ad.bytes.data(), ad.bytes.size(), info, err)) << err;
    // The parser notes a stream that is readable but unusual, such as one without $00 at its start
    // or end. The encoder's output must give no such note.
    EXPECT_TRUE(info.oddities.empty());
    int fixed = 0, pauses = 0;
    for (const kivopcm::StreamBlock& b : info.blocks) {
        fixed += b.kind == kivopcm::StreamBlock::fixed_voice;
        // 63 is the largest count that the low six bits of a pause byte can hold, so this counts
        // the pauses that are completely full.
        pauses += b.kind == kivopcm::StreamBlock::pause && b.count == 63;
        // A block starts on a line of its own and ends at a line's end.
        EXPECT_TRUE(std::binary_search(ad.line_begin.begin(), ad.line_begin.end(), b.offset))
            << b.offset;
        // line_end holds the offset one past the last byte of a line, which is also what offset
        // plus size gives for a block.
        EXPECT_TRUE(std::binary_search(ad.line_end.begin(), ad.line_end.end(), b.offset + b.size))
            << b.offset;
    }
    EXPECT_GT(fixed, 30);
    // At nsamp 31 a unit is 8.03125 samples and a full pause code 63 * 8.03125 = 505.97. The 3000
    // silent samples hold five of those and a rest.
    EXPECT_GE(pauses, 5);
}

// Covers both ways an old output can be there: the data file as a plain file, and the header as a
// symlink into another folder.
TEST(KivoCli, ReplacesAnOldFileAndFollowsSymlinks)
{
    TempDir dir;
    write_file(dir / "in.raw", kTinyPcm);
    write_file(dir / "tiny.ad", "old data");
    fs::create_directory(dir / "real");
    write_file(dir / "real/target.adh", "old header");
    // A mode that differs from the usual one for new files, so that a fresh file put in the old
    // one's place without copying the mode would show.
    chmod((dir / "real/target.adh").c_str(), 0640);
    fs::create_symlink("real/target.adh", dir / "tiny.adh");
    RunResult r = kivo(dir, {"20", "63", "in.raw", "tiny"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(read_file(dir / "tiny.ad"), kTinyAd);
    // The link has to survive and its target get the new text; replacing tiny.adh itself would
    // turn the link into a plain file.
    EXPECT_TRUE(fs::is_symlink(dir / "tiny.adh"));
    EXPECT_EQ(read_file(dir / "real/target.adh"), kTinyAdh);
    struct stat st;
    ASSERT_EQ(stat((dir / "real/target.adh").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    // The target's folder is looked at too, since a temporary file could have been made beside the
    // target instead of beside the link.
    EXPECT_EQ(listing(dir / "real"), (std::vector<std::string>{"target.adh"}));
}

// Needs root for the chown below and is skipped for other users.
TEST(KivoCli, AReplacedFileKeepsItsOwner)
{
    if (geteuid() != 0) GTEST_SKIP() << "only root can give a file to another user";
    TempDir dir;
    write_file(dir / "in.raw", kTinyPcm);
    write_file(dir / "tiny.ad", "old data");
    // A user and group other than root's 0, so that a file made anew by this run can be told from
    // one that kept its owner.
    ASSERT_EQ(chown((dir / "tiny.ad").c_str(), 65534, 65534), 0);
    RunResult r = kivo(dir, {"20", "63", "in.raw", "tiny"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(read_file(dir / "tiny.ad"), kTinyAd);
    struct stat st;
    ASSERT_EQ(stat((dir / "tiny.ad").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 65534u);
    EXPECT_EQ(st.st_gid, 65534u);
    ASSERT_EQ(stat((dir / "tiny.adh").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 0u);  // a new file is the runner's
}

// setup puts the obstacle into the folder before the run; the expected message is again without
// its prefix.
struct FailCase {
    const char* name;
    std::string out;  // the output name
    std::string message;
    void (*setup)(const TempDir&);
};

// Each case fails at another point, and in each the folder has to look as it did before the run,
// with no half-written output and no temporary file.
TEST(KivoCli, FailedOutputsLeaveNothingBehind)
{
    const FailCase cases[] = {
        {"missing folder", "nofolder/snd", "(ERROR) cannot access ad file", [](const TempDir&) {}},
        {"data file on a full device", "snd", "(ERROR) ad file write error(disk full?)",
         [](const TempDir& d) { fs::create_symlink("/dev/full", d / "snd.ad"); }},
        {"header file on a full device", "snd", "(ERROR) cannot access adh file",
         [](const TempDir& d) { fs::create_symlink("/dev/full", d / "snd.adh"); }},
        {"header file a directory behind a symlink", "snd", "(ERROR) cannot access adh file",
         [](const TempDir& d) {
             fs::create_directory(d / "hdir");
             fs::create_symlink("hdir", d / "snd.adh");
         }},
    };
    for (const FailCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        write_file(dir / "in.raw", sweep_pcm(5000));
        c.setup(dir);
        // Taken after setup, so the links and folders made there count as present.
        std::vector<std::string> before = listing(dir.path());
        RunResult r = kivo(dir, {"20", "31", "in.raw", c.out});
        EXPECT_EQ(r.code, 1);
        // The parameter lines may come first on standard error, so the comparison starts at the
        // prefix and runs to the end, which also rules out a further message. If the prefix is
        // missing, substr throws and the test fails.
        EXPECT_EQ(r.err.substr(r.err.find("KIVOpcm.exe : ")), "KIVOpcm.exe : " + c.message + "\n");
        EXPECT_EQ(listing(dir.path()), before);
    }
}

// The two outputs belong together. The data itself encodes well here, so this shows that the old
// data file is not replaced until the header has also succeeded.
TEST(KivoCli, FailedHeaderKeepsTheOldDataFile)
{
    TempDir dir;
    write_file(dir / "in.raw", kTinyPcm);
    write_file(dir / "snd.ad", "old data");
    fs::create_symlink("/dev/full", dir / "snd.adh");
    RunResult r = kivo(dir, {"20", "63", "in.raw", "snd"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(read_file(dir / "snd.ad"), "old data");
}

TEST(KivoCli, ReadErrorOnTheInputIsAnError)
{
    // Reading a process's memory at offset 0 fails with an I/O error.
    TempDir dir;
    RunResult r = kivo(dir, {"20", "31", "/proc/self/mem", "snd"});
    EXPECT_EQ(r.code, 1);
    // The input can be opened and fails only when it is read, yet the message is the same as for
    // an input that cannot be opened.
    EXPECT_EQ(r.err.substr(r.err.find("KIVOpcm.exe : ")),
              "KIVOpcm.exe : (ERROR) cannot access infile\n");
    // Neither output existed before, and a run that failed while reading must not create them or
    // leave a temporary file.
    EXPECT_TRUE(listing(dir.path()).empty());
}

TEST(KivoCli, EmptyInputAndAnOddTrailingByte)
{
    TempDir dir;
    write_file(dir / "empty.raw", "");
    RunResult r = kivo(dir, {"20", "31", "empty.raw", "e"});
    ASSERT_EQ(r.code, 0) << r.err;
    // The stream is $00, $02, $00. The empty line after the first byte is the group of a block
    // without bytes, which adds nothing to the size of 3.
    EXPECT_EQ(read_file(dir / "e.ad"),
              "\t.public\te_T,e_S\r\ne_T:\r\n\tDEFB\t$00\r\n\r\n\tDEFB\t$02\r\n\tDEFB\t$00\r\n"
              "\r\n\r\ne_E:\r\ne_S\tequ\te_E-e_T\r\n");
    EXPECT_NE(r.out.find("output data size : 3 byte\n"), std::string::npos);
    // A lone last byte is no sample.
    write_file(dir / "odd.raw", kTinyPcm + "\x7f");
    // 21 bytes are ten samples and one byte over. The result equals that of the ten samples alone,
    // so the last byte is dropped without an error.
    r = kivo(dir, {"20", "63", "odd.raw", "tiny"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(read_file(dir / "tiny.ad"), kTinyAd);
}

// Encodes and decodes through the program, with voice, a long pause and voice again.
TEST(KivoCli, DecodePlaysTheDataFileBack)
{
    TempDir dir;
    std::string pcm = sweep_pcm(4000) + std::string(2 * 2000, '\0') + sweep_pcm(1000);
    write_file(dir / "in.raw", pcm);
    ASSERT_EQ(kivo(dir, {"25", "31", "in.raw", "snd"}).code, 0);
    RunResult r = kivo(dir, {"--decode", "snd.ad", "back.raw"});
    ASSERT_EQ(r.code, 0) << r.err;
    // No nsamp is given to the decoder: it takes 31 from the voice blocks, which is 320 / 32 = 10
    // kHz.
    EXPECT_NE(r.out.find("label=snd nsamp=31 rate=10000.0 Hz"), std::string::npos) << r.out;
    EXPECT_TRUE(r.err.empty()) << r.err;

    // The same samples as our decoder gives in memory, and close to the input.
    kivopcm::AdText ad;
    std::string err;
    ASSERT_TRUE(kivopcm::parse_ad_text(read_file(dir / "snd.ad"), ad, err));
    auto want = kivo_test::decode(ad.bytes, 31);
    auto got = kivo_test::pcm_samples(read_file(dir / "back.raw"));
    // Has to be exact, as both sides decode the same bytes at the same rate.
    EXPECT_EQ(got, want);
    auto input = kivo_test::pcm_samples(pcm);
    // Only the first sweep is compared with the input. A pause is stored in whole units of 8.03125
    // samples, so what follows it need not line up with the input.
    input.resize(4000);
    EXPECT_GT(kivo_test::snr_db(input, got), 15);
}

TEST(KivoCli, DecodeFailures)
{
    TempDir dir;
    write_file(dir / "empty.raw", "");
    // An empty input gives a stream of pauses alone. Pauses carry no rate number, so this file
    // makes the decoder ask for nsamp.
    ASSERT_EQ(kivo(dir, {"20", "31", "empty.raw", "quiet"}).code, 0);
    // Correct as text, so the first parser accepts it; the stream parser then refuses $c0, whose
    // top two bits are 3 and match no block kind.
    write_file(dir / "junk.ad",
               "\t.public\tj_T,j_S\r\nj_T:\r\n\tDEFB\t$c0\r\nj_E:\r\nj_S\tequ\tj_E-j_T\r\n");
    fs::create_directory(dir / "folder");
    const ArgCase cases[] = {
        {{"--decode", "quiet.ad"}, "(ERROR) Illegal argument(s)"},
        {{"--decode", "missing.ad", "out.raw"}, "(ERROR) cannot access infile"},
        {{"--decode", "folder", "out.raw"}, "(ERROR) cannot access infile"},
        {{"--decode", "junk.ad", "out.raw"}, "(ERROR) junk.ad: byte 0: unknown block $c0"},
        {{"--decode", "empty.raw", "out.raw"},
         "(ERROR) empty.raw: no \".public\" line: not a data file"},
        {{"--decode", "quiet.ad", "out.raw"}, "(ERROR) the stream holds only pauses: give nsamp"},
        {{"--decode", "quiet.ad", "out.raw", "16"}, "(ERROR) nsamp parameter : 17 - 63"},
        {{"--decode", "quiet.ad", "folder", "31"}, "(ERROR) cannot access raw file"},
        {{"--decode", "quiet.ad", "full.raw", "31"}, "(ERROR) raw file write error(disk full?)"},
    };
    // The last case writes here: the link can be opened, but the device takes no data.
    fs::create_symlink("/dev/full", dir / "full.raw");
    for (const ArgCase& c : cases) {
        RunResult r = kivo(dir, c.args);
        EXPECT_EQ(r.code, 1) << c.message;
        EXPECT_EQ(r.err.substr(0, r.err.find('\n') + 1), "KIVOpcm.exe : " + c.message + "\n");
    }
    // Several cases name out.raw and fail before there is sound to write, so the file must not
    // have been created.
    EXPECT_FALSE(fs::exists(dir / "out.raw"));
    // With the rate given, a pause-only stream plays: 2 units of 8.03125 samples, rounded.
    RunResult r = kivo(dir, {"--decode", "quiet.ad", "q.raw", "31"});
    ASSERT_EQ(r.code, 0) << r.err;
    // 2 * 8.03125 = 16.0625, rounded to 16 samples of two bytes.
    EXPECT_EQ(read_file(dir / "q.raw"), std::string(2 * 16, '\0'));
}

// An output that is no regular file cannot be swapped for a finished temporary file, as its reader
// would get nothing; the text has to go into the FIFO itself.
TEST(KivoCli, FifoIsWrittenInPlace)
{
    TempDir dir;
    write_file(dir / "in.raw", kTinyPcm);
    ASSERT_EQ(mkfifo((dir / "tiny.ad").c_str(), 0644), 0);
    std::string got;
    // Opening a FIFO waits for the other end, so the reader needs a thread of its own; read here,
    // it would block before the program is started.
    std::thread reader([&] { got = read_file(dir / "tiny.ad"); });
    RunResult r = kivo(dir, {"20", "63", "in.raw", "tiny"});
    // Should the program never have opened the FIFO, this lets the reader go instead of hanging.
    int release = open((dir / "tiny.ad").c_str(), O_WRONLY | O_NONBLOCK);
    // A non-blocking open for writing fails when there is no reader left, so a negative value is
    // the usual outcome after a good run.
    if (release >= 0) close(release);
    // got belongs to the reader thread until the join, and is looked at only after it.
    reader.join();
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(got, kTinyAd);
    // Still a FIFO, so it was not replaced by a regular file of the same name.
    EXPECT_TRUE(fs::is_fifo(dir / "tiny.ad"));
    EXPECT_EQ(read_file(dir / "tiny.adh"), kTinyAdh);
}

TEST(KivoCli, AnInterruptedRunLeavesNoTemporaryFile)
{
    // The input is a FIFO that this test keeps open, so the run is still writing when it is
    // stopped.
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(sig);
        TempDir dir;
        ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
        pid_t pid = fork();
        if (pid == 0) {
            int null = open("/dev/null", O_WRONLY);
            dup2(null, 1);
            dup2(null, 2);
            // An ignored signal stays ignored across fork and exec, for instance when the tests
            // run in the background of a shell, and SIGINT would then not end the program.
            signal(SIGINT, SIG_DFL);
            if (chdir(dir.path().c_str()) == 0)
                execl(KIVOPCM_BIN, KIVOPCM_BIN, "20", "31", "fifo", "snd", nullptr);
            // Reached only if chdir or execl fails. _exit ends the child without running the exit
            // handlers or flushing the stdio buffers it has copied from the test.
            _exit(127);
        }
        int fd = open((dir / "fifo").c_str(), O_WRONLY);  // waits for the program to open its input
        ASSERT_GE(fd, 0);
        const std::string pcm = sweep_pcm(20000);
        // 40000 bytes. fd stays open afterwards, so the program sees no end of input and waits for
        // more.
        ASSERT_EQ(write(fd, pcm.data(), pcm.size()), static_cast<ssize_t>(pcm.size()));
        // Looked for until it is there; the limit only catches a program that hangs.
        bool temp_seen = false;
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!temp_seen && std::chrono::steady_clock::now() < limit) {
            // The temporary file stands beside the output, with a leading dot and a varying end,
            // so only the start of its name is compared.
            for (const std::string& name : listing(dir.path()))
                temp_seen |= name.rfind(".snd.ad.", 0) == 0;
            if (!temp_seen) usleep(10000);
        }
        EXPECT_TRUE(temp_seen);
        kill(pid, sig);
        int status = 0;
        // The program may clean up on its way out, so the folder is looked at only after it has
        // ended. fd is closed later still, because an end of input could let the run finish by
        // itself.
        waitpid(pid, &status, 0);
        close(fd);
        // The program has to die of the signal itself and not exit with a code, so that its caller
        // can see it was interrupted.
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
        EXPECT_EQ(listing(dir.path()), std::vector<std::string>{"fifo"});
    }
}

TEST(KivoCli, ReadOnlyFilesStopTheRunBeforeAnythingIsWritten)
{
    // As root a read-only file can be written; the program then runs as nobody.
    TempDir dir;
    // The other user may create and rename files in this folder. A read-only file could therefore
    // still be replaced by a rename, and the refusal has to come from looking at the file itself.
    chmod(dir.path().c_str(), 0777);
    write_file(dir / "in.raw", kTinyPcm);
    chmod((dir / "in.raw").c_str(), 0644);
    // A copy of the program the user nobody can surely reach.
    fs::copy_file(KIVOPCM_BIN, dir / "KIVOpcm");
    chmod((dir / "KIVOpcm").c_str(), 0755);
    struct Case {
        const char* file;
        std::vector<std::string> args;
        std::string message;
    };
    const Case cases[] = {
        {"snd.ad", {"20", "63", "in.raw", "snd"}, "(ERROR) cannot access ad file"},
        {"snd.adh", {"20", "63", "in.raw", "snd"}, "(ERROR) cannot access adh file"},
        {"sim.dat", {"20", "63", "in.raw", "snd", "sim.dat"}, "(ERROR) cannot access sim file"},
    };
    for (const Case& c : cases) {
        write_file(dir / c.file, "read only");
        chmod((dir / c.file).c_str(), 0444);
        std::vector<std::string> argv{dir / "KIVOpcm"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        RunResult r = kivo_test::run(argv, dir.path(), true);
        // Codes from 126 up are taken to mean that the program was not started at all, which says
        // nothing about its checks.
        if (r.code >= 126) GTEST_SKIP() << "the user nobody cannot run the program here";
        EXPECT_EQ(r.code, 1) << c.file;
        // The message is all there is on standard error: the run stops before it prints its
        // parameters.
        EXPECT_EQ(r.err, "KIVOpcm.exe : " + c.message + "\n") << c.file;
        EXPECT_EQ(read_file(dir / c.file), "read only");
        // Looks at the other output: for snd.ad this is snd.adh, for the other two cases snd.ad.
        // The std::string makes == compare the text and not two pointers.
        EXPECT_FALSE(fs::exists(dir / (c.file == std::string("snd.ad") ? "snd.adh" : "snd.ad")))
            << c.file;
        // Removed so that the next case meets only its own read-only file. This needs write
        // permission on the folder, not on the file.
        unlink((dir / c.file).c_str());
    }
}

// The input opens and then fails on reading, at a time when both outputs already exist; their old
// text has to stay.
TEST(KivoCli, ReadErrorKeepsTheOldFiles)
{
    TempDir dir;
    write_file(dir / "snd.ad", "old data");
    write_file(dir / "snd.adh", "old header");
    RunResult r = kivo(dir, {"20", "31", "/proc/self/mem", "snd"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(read_file(dir / "snd.ad"), "old data");
    EXPECT_EQ(read_file(dir / "snd.adh"), "old header");
    EXPECT_EQ(listing(dir.path()), (std::vector<std::string>{"snd.ad", "snd.adh"}));
}
