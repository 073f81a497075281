// rufex, run as the real program in a private folder. RIFF WAVE conversion is checked against
// sox; Sound Designer II, Alchemy and raw fixtures are built here.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/common/tool_test_util.h"

using tool_test::read_file;
using tool_test::RunResult;
using tool_test::TempDir;
using tool_test::write_file;

namespace {

// The test's folder goes to run_tool, so the bare names in args, such as in.wav, mean files in
// that folder.
RunResult rufex(const TempDir& dir, const std::vector<std::string>& args)
{
    return tool_test::run_tool(RUFEX_BIN, args, dir.path());
}

// Keeps the low 16 bits, low byte first, so negative samples come out in two's complement: -100 is
// FF9C and gives the bytes 9C FF.
std::string le16(int v)
{
    return std::string{static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)};
}
// The low half goes first: 0x12345678 gives 78 56 34 12.
std::string le32(uint32_t v) { return le16(v & 0xFFFF) + le16(v >> 16); }
// The size field counts the body alone. A 3-byte body gives 8 + 3 + 1 = 12 bytes with 3 in the
// size field, as the pad byte is not counted.
std::string chunk(const std::string& id, const std::string& body)
{
    std::string c = id + le32(static_cast<uint32_t>(body.size())) + body;
    if (body.size() % 2) c += '\0';
    return c;
}
// Block size and byte rate are derived from the other values: 2 channels of 16 bits at 8000 Hz
// give 4 bytes a frame and 32000 bytes a second. With 0 channels both become 0.
std::string fmt_body(int tag, int channels, uint32_t rate, int bits)
{
    int align = channels * bits / 8;
    return le16(tag) + le16(channels) + le32(rate) + le32(rate * align) + le16(align) + le16(bits);
}
// The size field covers the "WAVE" tag and the chunks, which is the file length less 8.
std::string riff(const std::string& chunks)
{
    return "RIFF" + le32(static_cast<uint32_t>(chunks.size() + 4)) + "WAVE" + chunks;
}

// Inserts a LIST chunk of odd size (so with a pad byte) in front of the data chunk and another
// behind the format chunk, as tagging programs do.
std::string with_list_chunks(const std::string& wav)
{
    // The body is 8 + 4 + 5 = 17 bytes, so chunk() adds the pad byte.
    std::string list = chunk("LIST", "INFOICMT" + le32(5) + std::string("hello", 5));
    // Relies on the format chunk coming first: 12 bytes of RIFF header, 8 of chunk header, then
    // the size read from offsets 16 and 17. A 16-byte format ends at 36. The casts keep bytes
    // above 7F from turning negative.
    size_t fmt_end =
        12 + 8 + (static_cast<unsigned char>(wav[16]) | static_cast<unsigned char>(wav[17]) << 8);
    // The search starts behind the format chunk, and whatever lies between it and the data stays
    // in place between the two lists.
    size_t data = wav.find("data", fmt_end);
    std::string out = wav.substr(0, fmt_end) + list + wav.substr(fmt_end, data - fmt_end) + list +
                      wav.substr(data);
    // The RIFF size must grow with the inserted chunks; it is the new length less the 8 bytes of
    // tag and size.
    uint32_t len = static_cast<uint32_t>(out.size() - 8);
    out.replace(4, 4, le32(len));
    return out;
}

// Hands back the raw status from system(); the tests compare it with 0, which means that the
// command ran and succeeded.
int sh(const std::string& cmd) { return std::system(cmd.c_str()); }

}  // namespace

// One input format for the comparison; list asks for the extra chunks of with_list_chunks.
struct SoxCase {
    int bits, channels;
    bool list;
};

class RufexWaveVsSox : public ::testing::TestWithParam<SoxCase> {};

// The sox output serves as the reference: the same file reduced to its first channel as signed
// 16-bit, low byte first. The two results must agree byte for byte, for 8-bit input as well.
TEST_P(RufexWaveVsSox, FirstChannelEqualsSoxRemix)
{
    const SoxCase c = GetParam();
    TempDir dir;
    // Different signals per channel, so that taking the wrong one shows.
    std::string synth =
        " synth 0.05 whitenoise sine 300 square 120 sawtooth 50 sine 900 whitenoise";
    // -R makes the noise repeatable from run to run. The synth list has six signals, enough for
    // the widest case of six channels, and the volume of 0.9 keeps peaks below full scale.
    ASSERT_EQ(sh("sox -R -r 11025 -c " + std::to_string(c.channels) + " -n -b " +
                 std::to_string(c.bits) + " " + dir / "in.wav" + synth + " vol 0.9"),
              0);
    // The chunks go in before the reference is made, so sox and rufex read the same bytes.
    if (c.list) write_file(dir / "in.wav", with_list_chunks(read_file(dir / "in.wav")));
    ASSERT_EQ(
        sh("sox " + dir / "in.wav" + " -t raw -e signed -b 16 -L " + dir / "ref.raw" + " remix 1"),
        0);

    RunResult r = rufex(dir, {"WAV", "in.wav", "out.raw"});
    ASSERT_EQ(r.code, 0) << r.err;
    std::string ref = read_file(dir / "ref.raw");
    // 0.05 seconds at 11025 Hz is about 551 samples, or 1102 bytes. Without this floor an empty
    // reference would match an equally empty output.
    ASSERT_GT(ref.size(), 1000u);
    EXPECT_EQ(read_file(dir / "out.raw"), ref);
    // The report counts samples of two bytes, hence half the reference's size.
    EXPECT_NE(r.out.find(std::to_string(ref.size() / 2) + " data(s) convert\n"), std::string::npos)
        << r.out;
    // The header report shows the channels of the input, although the output has just one.
    EXPECT_NE(r.out.find("nChannels      =" + std::to_string(c.channels) + "\n"),
              std::string::npos);
    EXPECT_EQ(r.out.find("(Warning) Illegal Sampling Rate"), std::string::npos)
        << "11025 Hz is in range";
}

INSTANTIATE_TEST_SUITE_P(Formats, RufexWaveVsSox,
                         ::testing::Values(SoxCase{8, 1, false}, SoxCase{8, 2, false},
                                           SoxCase{16, 1, false}, SoxCase{16, 2, false},
                                           SoxCase{16, 3, false}, SoxCase{8, 4, false},
                                           SoxCase{16, 6, false}, SoxCase{16, 2, true},
                                           SoxCase{8, 1, true}, SoxCase{16, 4, true}),
                         [](const auto& info) {
                             // Gives names such as 16bit_2ch_list. gtest needs them to be unique
                             // and made of letters, digits and underscores.
                             return std::to_string(info.param.bits) + "bit_" +
                                    std::to_string(info.param.channels) + "ch" +
                                    (info.param.list ? "_list" : "");
                         });

TEST(RufexWave, RateOutsideTheConsoleRangeIsWarnedButConverted)
{
    TempDir dir;
    // 44100 Hz and 73536 Hz (whose low 16 bits would look like 8000) warn; 8000 Hz does not.
    for (uint32_t rate : {44100u, 73536u, 8000u}) {
        // A single sample is enough here, since the rate must not change the data.
        write_file(dir / "in.wav",
                   riff(chunk("fmt ", fmt_body(1, 1, rate, 16)) + chunk("data", le16(0x1234))));
        RunResult r = rufex(dir, {"WAV", "in.wav", "out.raw"});
        ASSERT_EQ(r.code, 0) << r.err;
        // Comparing two booleans checks both directions: the warning has to appear for 44100 and
        // 73536 and has to be absent for 8000.
        EXPECT_EQ(r.out.find("(Warning) Illegal Sampling Rate") != std::string::npos, rate != 8000)
            << rate;
        EXPECT_EQ(read_file(dir / "out.raw"), le16(0x1234));
    }
}

// 8-bit WAVE samples are unsigned with 128 as the middle, so the result is (byte - 128) * 256: 80
// gives 0, 00 gives -32768, FF gives 127 * 256 = 32512 and 01 gives -127 * 256 = -32512.
TEST(RufexWave, EightBitSamplesAreCentred)
{
    TempDir dir;
    // The length 4 is spelled out because the zero byte would otherwise end the string after one
    // sample.
    write_file(dir / "in.wav", riff(chunk("fmt ", fmt_body(1, 1, 8000, 8)) +
                                    chunk("data", std::string("\x80\x00\xff\x01", 4))));
    RunResult r = rufex(dir, {"WAV", "in.wav", "out.raw"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(read_file(dir / "out.raw"), le16(0) + le16(-32768) + le16(32512) + le16(-32512));
}

TEST(RufexWave, OnlyTheDataChunkIsRead)
{
    TempDir dir;
    // A chunk behind the data, and an odd-sized data chunk with its pad byte: neither is sampled.
    std::string data = le16(100) + le16(-100) + std::string(1, '\x55');
    // The 3-byte junk chunk in front also has a pad byte, so a reader that forgets it would miss
    // the format chunk that follows.
    write_file(dir / "in.wav", riff(chunk("junk", "xyz") + chunk("fmt ", fmt_body(1, 1, 8000, 16)) +
                                    chunk("data", data) + chunk("LIST", "INFOtrailing")));
    // The switch is given as a lower-case word here, unlike the WAV of the other tests.
    RunResult r = rufex(dir, {"wave", "in.wav", "out.raw"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(read_file(dir / "out.raw"), le16(100) + le16(-100));
    // The report repeats the size from the header, 5, though only 4 of those bytes form samples.
    EXPECT_NE(r.out.find("datalen        =5\n"), std::string::npos) << r.out;
    // Matching one string fixes the order of the closing lines as well as the count.
    EXPECT_NE(r.out.find("file end\n2 data(s) convert\nprogram terminated normally(0)\n"),
              std::string::npos);
}

TEST(RufexWave, ADataChunkLongerThanTheFileEndsAtTheEnd)
{
    TempDir dir;
    std::string wav =
        riff(chunk("fmt ", fmt_body(1, 2, 8000, 16)) + chunk("data", le16(7) + le16(8) + le16(9)));
    // Overwrites the four size bytes right behind the "data" tag. The data really holds 6 bytes,
    // one stereo frame of 4 and half of another.
    wav.replace(wav.find("data") + 4, 4, le32(0xFFFFFFFF));  // as streaming writers leave it
    write_file(dir / "in.wav", wav);
    RunResult r = rufex(dir, {"WAV", "in.wav", "out.raw"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(read_file(dir / "out.raw"), le16(7));  // one whole frame; the half frame is dropped
}

// A broken file with the first line it must produce on the error output; name only labels a failed
// check.
struct BadWave {
    const char* name;
    std::string file;
    const char* message;
};

TEST(RufexWave, BadHeadersAreRefusedAndLeaveNoOutput)
{
    // An extensible format chunk, where the real format code opens the sub-format field behind the
    // speaker mask. The 16 bits and 2 channels are acceptable in themselves, so the refusal has to
    // come from that inner code 3. The extension is 2 + 4 + 16 = 22 bytes, and the length 12 keeps
    // the zero bytes of the tail.
    std::string ext_float = le16(0xFFFE) + le16(2) + le32(8000) + le32(32000) + le16(4) + le16(16) +
                            le16(22) + le16(16) + le32(3) /* speakers */ + le32(3) /* float */ +
                            std::string("\x00\x00\x10\x00\x80\x00\x00\xaa\x00\x38\x9b\x71", 12);
    // "short fmt" and "cut fmt" look alike but differ: the first declares 4 bytes and has them,
    // which is too little for a format, while the second declares 16 and the file ends after 4.
    std::vector<BadWave> cases = {
        {"empty", "", "(ERROR) WAV header is incomplete"},
        {"not riff", "RIFX" + le32(4) + "WAVE", "(ERROR) not a RIFF WAVE file"},
        {"not wave", "RIFF" + le32(4) + "AVI ", "(ERROR) not a RIFF WAVE file"},
        {"no fmt", riff(chunk("LIST", "abcd")), "(ERROR) WAV file has no fmt chunk"},
        {"data before fmt", riff(chunk("data", "ab") + chunk("fmt ", fmt_body(1, 1, 8000, 16))),
         "(ERROR) WAV file has no fmt chunk before its data"},
        {"no data", riff(chunk("fmt ", fmt_body(1, 1, 8000, 16))),
         "(ERROR) WAV file has no data chunk"},
        {"short fmt", riff(chunk("fmt ", "abcd") + chunk("data", "ab")),
         "(ERROR) WAV fmt chunk is too short"},
        {"cut fmt", riff("fmt " + le32(16) + "abcd"), "(ERROR) WAV header is incomplete"},
        {"zero channels", riff(chunk("fmt ", fmt_body(1, 0, 8000, 16)) + chunk("data", "ab")),
         "(ERROR) WAV file has 0 channels"},
        {"24 bit", riff(chunk("fmt ", fmt_body(1, 1, 8000, 24)) + chunk("data", "abc")),
         "(ERROR) WAV data is not 16bit or 8bit PCM"},
        {"float", riff(chunk("fmt ", fmt_body(3, 1, 8000, 32)) + chunk("data", "abcd")),
         "(ERROR) WAV data is not PCM"},
        {"extensible float", riff(chunk("fmt ", ext_float) + chunk("data", "abcd")),
         "(ERROR) WAV data is not PCM"},
    };
    TempDir dir;
    for (const auto& c : cases) {
        write_file(dir / "in.wav", c.file);
        RunResult r = rufex(dir, {"WAV", "in.wav", "out.raw"});
        EXPECT_EQ(r.code, 1) << c.name;
        // rfind with position 0 tests for a prefix, so the message must open the error output,
        // with the usage text after it.
        EXPECT_EQ(r.err.rfind(std::string(c.message) + "\n", 0), 0u) << c.name << ": " << r.err;
        EXPECT_NE(r.err.find("Usage : rufex [switch] [input file] [output file]"),
                  std::string::npos)
            << c.name;
        // The folder must hold the input alone, which rules out a partial output and a leftover
        // temporary file.
        EXPECT_EQ(dir.names(), std::set<std::string>{"in.wav"}) << c.name;
    }
}

TEST(RufexHeaderedFormats, SamplesAreByteSwappedBehindTheHeader)
{
    TempDir dir;
    // Both formats have 1336 bytes in front of the samples. The filler 5A occurs in none of the
    // three samples, so a wrong offset shows in the output.
    std::string header(1336, '\x5A');
    // Samples are stored high byte first: 12 34 has to come out as 34 12.
    std::string data = "\x12\x34\xAB\xCD\x80\x01";
    std::string want = "\x34\x12\xCD\xAB\x01\x80";
    // Both formats keep every sample, the last one included.
    for (const char* sw : {"SD2", "sd2", "ALC", "alchemy"}) {
        write_file(dir / "in.bin", header + data);
        RunResult r = rufex(dir, {sw, "in.bin", "out.raw"});
        ASSERT_EQ(r.code, 0) << sw << r.err;
        EXPECT_EQ(read_file(dir / "out.raw"), want) << sw;
        EXPECT_NE(r.out.find("3 data(s) convert"), std::string::npos) << sw;
    }
    // A long file crosses the reading buffer's edges.
    std::string big;
    std::string big_want;
    for (int i = 0; i < 5000; ++i) {
        // Swaps the two bytes of le16 to get the stored order. From i = 4682 on, i * 7 exceeds
        // 32767, which does no harm as input and expectation use the same 16-bit pattern.
        big += le16(i * 7).substr(1, 1) + le16(i * 7).substr(0, 1);
        big_want += le16(i * 7);
    }
    write_file(dir / "in.bin", header + big);
    ASSERT_EQ(rufex(dir, {"SD2", "in.bin", "out.raw"}).code, 0);
    EXPECT_EQ(read_file(dir / "out.raw"), big_want);
}

TEST(RufexHeaderedFormats, OddOrMissingDataIsAnInputError)
{
    TempDir dir;
    // A file size with the exit code it must lead to.
    struct Case {
        size_t size;
        int code;
    };
    // Two sizes leave an odd number of data bytes, two are shorter than the header, and 1336 is a
    // bare header, which is valid and gives no samples. That case must stay last: it creates
    // out.raw, and the failing cases check that no such file exists.
    for (Case c :
         {Case{1336 + 5, 1}, Case{1336 + 4097, 1}, Case{100, 1}, Case{0, 1}, Case{1336, 0}}) {
        for (const char* sw : {"SD2", "ALC"}) {
            write_file(dir / "in.bin", std::string(c.size, '\x01'));
            RunResult r = rufex(dir, {sw, "in.bin", "out.raw"});
            EXPECT_EQ(r.code, c.code) << sw << " " << c.size;
            if (c.code == 1) {
                EXPECT_EQ(r.err.rfind("Usage : input file error\n", 0), 0u) << r.err;
                EXPECT_FALSE(tool_test::exists(dir / "out.raw")) << sw << " " << c.size;
            } else {
                EXPECT_EQ(read_file(dir / "out.raw"), "");
                EXPECT_NE(r.out.find("0 data(s) convert"), std::string::npos);
            }
        }
    }
}

TEST(RufexHalving, PairsAreHalvedTowardsMinusInfinityAndAdded)
{
    // Two neighbouring input samples and the one output sample expected from them.
    struct Pair {
        int a, b, want;
    };
    // Each half is rounded down before adding: 3 and 4 give 1 + 2 = 3, -3 and -4 give -2 - 2 = -4,
    // and 1 and 1 give 0 + 0 = 0, where adding first would give 1. The sum stays within 16 bits,
    // as 32767 twice shows with 16383 + 16383 = 32766.
    const Pair table[] = {{3, 4, 3},
                          {-3, -4, -4},
                          {1, 1, 0},
                          {-1, -1, -2},
                          {32767, 32767, 32766},
                          {-32768, -32768, -32768},
                          {32767, -32768, -1},
                          {0, -1, -1}};
    std::string in, want;
    for (const Pair& p : table) {
        in += le16(p.a) + le16(p.b);
        want += le16(p.want);
    }
    TempDir dir;
    // An odd last sample, and a stray last byte, have no partner and are dropped.
    for (std::string tail : {std::string(), le16(1234), le16(1234) + "\x01"}) {
        write_file(dir / "in.raw", in + tail);
        // The other tests select the same conversion with the shorter FRE.
        RunResult r = rufex(dir, {"FREQ", "in.raw", "out.raw"});
        ASSERT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(read_file(dir / "out.raw"), want);
        // The count is of samples written, one for each of the eight pairs, whatever the tail.
        EXPECT_NE(r.out.find("file end\n8 data(s) convert\n"), std::string::npos) << r.out;
    }
}

TEST(RufexCommandLine, ArgumentsAreCheckedBeforeAnyFileIsMade)
{
    TempDir dir;
    write_file(dir / "in.raw", le16(1) + le16(2));
    struct Case {
        std::vector<std::string> args;
        const char* message;  // first line of the error output
    };
    // The order of the checks shows in the messages: an unknown switch is reported even when the
    // input is missing. SD is refused, so a mere beginning of a switch is not enough, and ./in.raw
    // is recognised as in.raw despite its spelling.
    const Case cases[] = {
        {{}, "Usage : rufex [switch] [input file] [output file]"},
        {{"FRE"}, "Usage : three arguments are needed: a switch, an input file and an output file"},
        {{"FRE", "in.raw"},
         "Usage : three arguments are needed: a switch, an input file and an output file"},
        {{"FRE", "in.raw", "out.raw", "extra"}, "Usage : too many arguments"},
        {{"XYZ", "in.raw", "out.raw"}, "NO support file format"},
        {{"SD", "in.raw", "out.raw"}, "NO support file format"},
        {{"XYZ", "missing.raw", "out.raw"}, "NO support file format"},
        {{"FRE", "missing.raw", "out.raw"}, "Usage : input file open error"},
        {{"FRE", ".", "out.raw"}, "Usage : input file open error"},
        {{"FRE", "in.raw", "no/such/folder/out.raw"}, "Usage : output file open error"},
        {{"FRE", "in.raw", "in.raw"}, "Usage : input and output are the same file"},
        {{"FRE", "in.raw", "./in.raw"}, "Usage : input and output are the same file"},
    };
    for (const Case& c : cases) {
        RunResult r = rufex(dir, c.args);
        // The first argument and, if there is one, the second; an empty list must not be indexed.
        std::string label =
            c.args.empty() ? "(none)" : c.args[0] + " " + (c.args.size() > 1 ? c.args[1] : "");
        EXPECT_EQ(r.code, 1) << label;
        // The whole first line is compared, so extra text on it fails the test.
        EXPECT_EQ(r.err.substr(0, r.err.find('\n')), c.message) << label;
        EXPECT_NE(r.err.find("\t         FRE : 16bit pcm data -> sampling frequency1/2\n"),
                  std::string::npos);
        // The banner goes to the standard output even when the arguments are refused.
        EXPECT_EQ(r.out.rfind("RUFEX.exe   ver 0.41", 0), 0u) << label;
        EXPECT_EQ(dir.names(), std::set<std::string>{"in.raw"}) << label;
        // Matters most for the same-file cases, where opening the output too early could empty the
        // input.
        EXPECT_EQ(read_file(dir / "in.raw"), le16(1) + le16(2)) << label;
    }
    // Asking for help is a success, and its text belongs on the standard output instead of the
    // error output.
    RunResult help = rufex(dir, {"--help"});
    EXPECT_EQ(help.code, 0);
    EXPECT_NE(help.out.find("\tswitch : SD2 : SOUND DESIGNER II data format\n"), std::string::npos);
}

// Writes to /dev/full fail with "no space left". The run must then return 1 even if the conversion
// itself worked, since its report was lost.
TEST(RufexCommandLine, AReportThatCannotBeWrittenFailsTheRun)
{
    TempDir dir;
    write_file(dir / "in.raw", le16(10) + le16(20));
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--help"},
          std::vector<std::string>{"FRE", "in.raw", "out.raw"}}) {
        RunResult r = tool_test::run_tool(RUFEX_BIN, args, dir.path(), "/dev/full");
        EXPECT_EQ(r.code, 1) << args[0];
        // An exact comparison: this failure brings no usage text with it.
        EXPECT_EQ(r.err, "rufex: error writing the standard output\n") << args[0];
    }
}

TEST(RufexOutput, FailuresKeepTheUsersFiles)
{
    TempDir dir;
    write_file(dir / "in.raw", le16(10) + le16(20));
    write_file(dir / "bad.wav", "RIFF");
    // An output reached through a link to a device that refuses data, so the failure comes while
    // writing and not while opening.
    ASSERT_EQ(symlink("/dev/full", (dir / "full").c_str()), 0);
    std::filesystem::create_directory(dir / "adir");
    write_file(dir / "adir/keep", "x");
    write_file(dir / "old.raw", "precious");

    RunResult full = rufex(dir, {"FRE", "in.raw", "full"});
    EXPECT_EQ(full.code, 1);
    EXPECT_EQ(full.err.rfind("error occured while output file writing.\n", 0), 0u) << full.err;
    // Cleaning up after the failed write must not remove the link.
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "full"));

    RunResult isdir = rufex(dir, {"FRE", "in.raw", "adir"});
    EXPECT_EQ(isdir.code, 1);
    EXPECT_EQ(isdir.err.rfind("Usage : output file open error\n", 0), 0u) << isdir.err;
    EXPECT_EQ(read_file(dir / "adir/keep"), "x");

    // The input is cut after its first four bytes; the existing output has to keep its contents
    // because the conversion never completes.
    RunResult bad = rufex(dir, {"WAV", "bad.wav", "old.raw"});
    EXPECT_EQ(bad.code, 1);
    EXPECT_EQ(read_file(dir / "old.raw"), "precious");

    // Apart from the files made above nothing may remain, temporary files included.
    EXPECT_EQ(dir.names(), (std::set<std::string>{"in.raw", "bad.wav", "full", "adir", "old.raw"}));
}

TEST(RufexOutput, ASymlinkedOutputReplacesItsTargetAndADeviceIsWrittenInPlace)
{
    TempDir dir;
    write_file(dir / "in.raw", le16(10) + le16(20));
    write_file(dir / "real.raw", "old contents");
    // The target is relative, so it has to be looked up from the folder that holds the link.
    ASSERT_EQ(symlink("real.raw", (dir / "link.raw").c_str()), 0);
    ASSERT_EQ(rufex(dir, {"FRE", "in.raw", "link.raw"}).code, 0);
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.raw"));
    // 10 and 20 give 5 + 10 = 15.
    EXPECT_EQ(read_file(dir / "real.raw"), le16(15));

    // A device cannot be replaced by a renamed file; the unchanged list of names shows that
    // nothing was created beside the others.
    RunResult null = rufex(dir, {"FRE", "in.raw", "/dev/null"});
    EXPECT_EQ(null.code, 0) << null.err;
    EXPECT_EQ(dir.names(), (std::set<std::string>{"in.raw", "real.raw", "link.raw"}));
}

TEST(RufexOutput, AnInterruptedRunLeavesNoTemporaryFile)
{
    TempDir dir;
    // A FIFO as input lets the test hold the conversion half way: while the writing end stays
    // open, the program waits for more data.
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    // Started by hand because the test needs the process id to send a signal during the run.
    pid_t pid = fork();
    if (pid == 0) {
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        if (chdir(dir.path().c_str()) == 0)
            execl(RUFEX_BIN, RUFEX_BIN, "FRE", "fifo", "out.raw", nullptr);
        // Reached only if chdir or execl failed. _exit leaves without running the cleanup of the
        // test program copied by fork.
        _exit(127);
    }
    int fd = open((dir / "fifo").c_str(), O_WRONLY);  // waits for rufex to open its input
    ASSERT_GE(fd, 0);
    // Small enough for the default pipe buffer of Linux, so the write does not depend on how fast
    // the program reads.
    std::string data(8192, '\x11');
    ASSERT_EQ(write(fd, data.data(), data.size()), static_cast<ssize_t>(data.size()));
    // Looked for until it is there; the limit only catches a program that hangs.
    bool temp_seen = false;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!temp_seen && std::chrono::steady_clock::now() < limit) {
        // The temporary name is a dot, the output's name, another dot and a varying end, so only
        // the beginning is compared.
        for (const auto& name : dir.names()) temp_seen |= name.rfind(".out.raw.", 0) == 0;
        if (!temp_seen) usleep(10000);
    }
    EXPECT_TRUE(temp_seen);
    // fd is still open here, so the program cannot have met the end of its input and finished
    // normally.
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    close(fd);
    // The process must die of the signal itself, so that a calling shell sees an interruption and
    // not an ordinary exit code.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
    EXPECT_EQ(dir.names(), std::set<std::string>{"fifo"});
}
