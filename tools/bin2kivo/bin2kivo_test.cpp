// BIN2KIVO, run as the real program in a private folder, against coreutils: padding with 0xFF,
// dd conv=swab and split -b 524288 give the expected files, compared with cmp.
#include "tools/bin2kivo/bin2kivo.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tools/common/tool_test_util.h"

using tool_test::read_file;
using tool_test::RunResult;
using tool_test::TempDir;
using tool_test::write_file;

namespace {

// The program writes fixed names into its current directory, so it runs inside the test's own
// folder.
RunResult run_bin2kivo(const TempDir& dir, const std::vector<std::string>& args)
{
    return tool_test::run_tool(BIN2KIVO_BIN, args, dir.path());
}

// Builds repeatable pseudo-random bytes: the seed is fixed, so a test can call this again with the
// same size to get the expected content. Bits 16 to 23 are taken because the lowest bits of such a
// generator repeat after very few steps.
std::string image(size_t size)
{
    std::string s(size, '\0');
    uint32_t x = 12345;
    for (auto& c : s) {
        x = x * 1103515245 + 12345;
        c = static_cast<char>(x >> 16);
    }
    return s;
}

// Returns the status of the shell, which is 0 only if the cd and every command joined by &&
// succeeded.
int sh(const TempDir& dir, const std::string& cmd)
{
    return std::system(("cd " + dir.path() + " && " + cmd).c_str());
}

}  // namespace

// Probes the class edges, at a limit or one byte past it, since an off-by-one in a comparison
// shows only there.
TEST(Bin2KivoSizeClass, LengthsFallIntoTheirClasses)
{
    EXPECT_EQ(bin2kivo::find_correct_size(0), 1);
    EXPECT_EQ(bin2kivo::find_correct_size(131072), 1);
    EXPECT_EQ(bin2kivo::find_correct_size(131073), 2);
    EXPECT_EQ(bin2kivo::find_correct_size(262145), 4);
    EXPECT_EQ(bin2kivo::find_correct_size(524289), 8);
    EXPECT_EQ(bin2kivo::find_correct_size(1048576), 8);
    EXPECT_EQ(bin2kivo::find_correct_size(1048577), -1);
}

class Bin2KivoVsCoreutils : public ::testing::TestWithParam<size_t> {};

TEST_P(Bin2KivoVsCoreutils, OutputsEqualPaddedSwappedAndSplitImage)
{
    const size_t size = GetParam();
    // Worked out here without find_correct_size, so that a mistake there cannot hide in the
    // expected files as well.
    const size_t padded = size <= 131072   ? 131072
                          : size <= 262144 ? 262144
                          : size <= 524288 ? 524288
                                           : 1048576;
    TempDir dir;
    write_file(dir / "rom.bin", image(size));
    // The number of 0xFF bytes to append: 131071 for an image of 1 byte, 0 for one that already
    // fills its class.
    std::string pad = std::to_string(padded - size);
    ASSERT_EQ(
        sh(dir,
           "cp rom.bin padded && head -c " + pad +
               " /dev/zero | tr '\\000' '\\377' >> padded && "
               "dd if=padded of=swapped conv=swab status=none && split -b 524288 swapped part_"),
        0);
    RunResult r = run_bin2kivo(dir, {"rom.bin"});
    ASSERT_EQ(r.code, 0) << r.err;
    if (padded <= 524288) {
        // cmp returns 0 only for equal length and equal content, so this checks the padding's
        // length too.
        EXPECT_EQ(sh(dir, "cmp kivotmp1.bin swapped"), 0);
        EXPECT_FALSE(tool_test::exists(dir / "kivotmp2.bin"));
    } else {
        EXPECT_EQ(sh(dir, "cmp kivotmp1.bin part_aa && cmp kivotmp2.bin part_ab"), 0);
    }
    // The input must come through the run unchanged.
    EXPECT_EQ(read_file(dir / "rom.bin"), image(size));
}

// Besides the class edges, 524289 puts a single image byte into the second file, and 786432 fills
// half of it, leaving 262144 bytes of padding.
INSTANTIATE_TEST_SUITE_P(Sizes, Bin2KivoVsCoreutils,
                         ::testing::Values(1, 3, 131071, 131072, 131073, 524288, 524289, 786432,
                                           1048576));

TEST(Bin2Kivo, AnOddLastByteSitsBehindAPadByte)
{
    TempDir dir;
    write_file(dir / "rom.bin", "\x12\x34\x56");
    ASSERT_EQ(run_bin2kivo(dir, {"rom.bin"}).code, 0);
    // The bytes 12 34 56 are padded to 12 34 56 FF, and swapping each pair gives 34 12 FF 56.
    std::string want = std::string("\x34\x12\xFF\x56") + std::string(131072 - 4, '\xFF');
    EXPECT_EQ(read_file(dir / "kivotmp1.bin"), want);
}

TEST(Bin2Kivo, ImagesBeyondEightMbitAreRefusedAndNothingIsWritten)
{
    TempDir dir;
    write_file(dir / "kivotmp1.bin", "old");
    for (size_t size : {1048577, 3000000}) {
        write_file(dir / "rom.bin", std::string(size, '\x01'));
        RunResult r = run_bin2kivo(dir, {"rom.bin"});
        EXPECT_EQ(r.code, 1);
        EXPECT_EQ(r.err, "BIN2KIVO: filesize is invalid. Maximum size is 8Mbit\n");
        // Comparing the whole listing also shows up a temporary file left behind, not just a new
        // output.
        EXPECT_EQ(dir.names(), (std::set<std::string>{"rom.bin", "kivotmp1.bin"}));
        EXPECT_EQ(read_file(dir / "kivotmp1.bin"), "old");
    }
}

TEST(Bin2Kivo, AnEmptyImageIsRefusedAndNothingIsWritten)
{
    TempDir dir;
    write_file(dir / "empty.bin", "");
    RunResult r = run_bin2kivo(dir, {"empty.bin"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "BIN2KIVO: empty.bin is empty: there is no image to prepare\n");
    EXPECT_EQ(dir.names(), (std::set<std::string>{"empty.bin"}));
}

TEST(Bin2Kivo, BadArgumentsAndInputsFailWithAMessage)
{
    TempDir dir;
    write_file(dir / "rom.bin", "ab");
    std::filesystem::create_directory(dir / "adir");
    // Nothing ever writes to this FIFO, so a plain blocking open would hang the test.
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    struct Case {
        std::vector<std::string> args;
        const char* first_line;
    };
    // The first two cases fail on the argument count, the other three when the input is opened.
    // Only the first line of the message is compared, because the second carries the system's
    // error text.
    const Case cases[] = {
        {{}, "Usage:  BIN2KIVO filename"},
        {{"rom.bin", "extra"}, "Usage:  BIN2KIVO filename"},
        {{"missing.bin"}, "BIN2KIVO: Unable to open file missing.bin"},
        {{"adir"}, "BIN2KIVO: Unable to open file adir"},
        {{"fifo"}, "BIN2KIVO: Unable to open file fifo"},  // refused at once, not waited on
    };
    for (const Case& c : cases) {
        RunResult r = run_bin2kivo(dir, c.args);
        EXPECT_EQ(r.code, 1) << c.first_line;
        EXPECT_EQ(r.err.substr(0, r.err.find('\n')), c.first_line);
        EXPECT_EQ(dir.names(), (std::set<std::string>{"rom.bin", "adir", "fifo"})) << c.first_line;
    }
    EXPECT_EQ(run_bin2kivo(dir, {"--help"}).code, 0);
    // Help that cannot be written is no success.
    RunResult full = tool_test::run_tool(BIN2KIVO_BIN, {"--help"}, dir.path(), "/dev/full");
    EXPECT_EQ(full.code, 1);
    // /dev/full can be opened but every write to it fails, so the error appears when the help text
    // is flushed.
    EXPECT_EQ(full.err, "BIN2KIVO: error writing the standard output\n");
}

TEST(Bin2Kivo, AnInputNamedLikeAnOutputIsRefused)
{
    TempDir dir;
    write_file(dir / "kivotmp1.bin", "\x01\x02");
    ASSERT_EQ(symlink("kivotmp1.bin", (dir / "alias.bin").c_str()), 0);
    // Three ways to name one file: directly, through a symbolic link and with a leading "./". A
    // comparison of the name strings would catch only the first.
    for (const char* name : {"kivotmp1.bin", "alias.bin", "./kivotmp1.bin"}) {
        RunResult r = run_bin2kivo(dir, {name});
        EXPECT_EQ(r.code, 1) << name;
        EXPECT_NE(r.err.find("would be overwritten by its own output kivotmp1.bin"),
                  std::string::npos)
            << r.err;
        EXPECT_EQ(read_file(dir / "kivotmp1.bin"), "\x01\x02");
    }
    // A 1-Mbit image called kivotmp2.bin writes only kivotmp1.bin: that is fine.
    write_file(dir / "kivotmp2.bin", "\x03\x04");
    // Two bytes fall into class 1, so kivotmp2.bin is not among the outputs compared with the
    // input. The old kivotmp1.bin is replaced, and 03 04 arrives there as 04 03.
    EXPECT_EQ(run_bin2kivo(dir, {"kivotmp2.bin"}).code, 0);
    EXPECT_EQ(read_file(dir / "kivotmp1.bin").substr(0, 2), "\x04\x03");
    EXPECT_EQ(read_file(dir / "kivotmp2.bin"), "\x03\x04");
}

TEST(Bin2Kivo, OutputFailuresKeepTheOldFiles)
{
    struct Case {
        const char* name;
        size_t size;
        const char* first_line;
        bool (*setup)(const TempDir&);
    };
    // A size of 10 needs one output; 600000 exceeds 524288 and needs two. A link to /dev/full
    // opens and then fails on writing, while a directory is already refused by the open.
    const Case cases[] = {
        {"full device", 10, "BIN2KIVO: error writing file kivotmp1.bin: ",
         [](const TempDir& d) { return symlink("/dev/full", (d / "kivotmp1.bin").c_str()) == 0; }},
        {"second on full device", 600000, "BIN2KIVO: error writing file kivotmp2.bin: ",
         [](const TempDir& d) {
             // By the time the second output fails, the first has been given all its data; the old
             // content must survive because nothing is renamed until both are closed.
             write_file(d / "kivotmp1.bin", "old");
             return symlink("/dev/full", (d / "kivotmp2.bin").c_str()) == 0;
         }},
        {"directory", 10, "BIN2KIVO: Cannot open file kivotmp1.bin.",
         [](const TempDir& d) { return std::filesystem::create_directory(d / "kivotmp1.bin"); }},
        {"second a directory", 600000, "BIN2KIVO: Cannot open file kivotmp2.bin.",
         [](const TempDir& d) {
             write_file(d / "kivotmp1.bin", "old");
             return std::filesystem::create_directory(d / "kivotmp2.bin");
         }},
    };
    for (const Case& c : cases) {
        TempDir dir;
        write_file(dir / "rom.bin", image(c.size));
        ASSERT_TRUE(c.setup(dir)) << c.name;
        std::set<std::string> before = dir.names();
        RunResult r = run_bin2kivo(dir, {"rom.bin"});
        EXPECT_EQ(r.code, 1) << c.name;
        // rfind with position 0 tests for a prefix, leaving out the system's error text that
        // follows.
        EXPECT_EQ(r.err.rfind(c.first_line, 0), 0u) << c.name << ": " << r.err;
        EXPECT_EQ(dir.names(), before) << c.name;
        // Only the two cases that fail on the second output have a regular kivotmp1.bin; in the
        // others the name is a directory or leads to a device.
        if (std::filesystem::is_regular_file(dir / "kivotmp1.bin")) {
            EXPECT_EQ(read_file(dir / "kivotmp1.bin"), "old") << c.name;
        }
    }
}
