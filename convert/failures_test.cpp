// A run with failures: every file or wave that could not be done is reported with the system's
// reason, the run goes on to its end, says how many failed in its last line and exits with its
// own code.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <sstream>

#include "convert/cli.h"
#include "convert/cnvtfile.h"
#include "convert/formats.h"
#include "convert/test_util.h"

namespace cnvt {
namespace {

using test::Bytes;
using test::run_convert;
using test::RunResult;
using test::TempDir;
namespace fs = std::filesystem;

Bytes wav8(const Bytes& samples)
{
    test::Builder b;
    b.str("RIFF").le32(36 + static_cast<std::uint32_t>(samples.size())).str("WAVE");
    b.str("fmt ").le32(16).le16(1).le16(1).le32(8000).le32(8000).le16(1).le16(8);
    b.str("data").le32(static_cast<std::uint32_t>(samples.size())).bytes(samples);
    if (samples.size() & 1) b.u8(0);
    return b.data();
}

std::string last_line(const std::string& s)
{
    std::string t = s;
    while (!t.empty() && t.back() == '\n') t.pop_back();
    const std::size_t nl = t.rfind('\n');
    return nl == std::string::npos ? t : t.substr(nl + 1);
}

std::vector<std::string> names_in(const std::string& dir)
{
    std::vector<std::string> v;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec)) v.push_back(e.path().filename().string());
    std::sort(v.begin(), v.end());
    return v;
}

// Outputs that cannot be made or written (as root too: no permission bits involved). Each fails
// with its own reason, the run's other wave is written, and nothing else is left in the folder.
TEST(RunFailures, OutputsThatCannotBeWrittenFailTheRun)
{
    struct Case {
        const char* what;
        std::function<void(const TempDir&)> spoil;  // makes o/B.RAW impossible
        const char* error;
    };
    const Case cases[] = {
        {"a device that is full",
         [](const TempDir& t) { fs::create_symlink("/dev/full", t.path("o/B.RAW")); },
         "  ERROR   : File can't be written (B.RAW): No space left on device"},
        {"a directory in the file's place",
         [](const TempDir& t) { fs::create_directory(t.path("o/B.RAW")); },
         "  ERROR   : File can't be opened (B.RAW): Is a directory"},
        {"a link into a missing folder",
         [](const TempDir& t) { fs::create_symlink(t.path("gone/B.RAW"), t.path("o/B.RAW")); },
         "  ERROR   : File can't be opened (B.RAW): No such file or directory"},
        {"a link to a file inside a non-directory",
         [](const TempDir& t) {
             test::write_file(t.path("plain"), Bytes{1});
             fs::create_symlink(t.path("plain/B.RAW"), t.path("o/B.RAW"));
         },
         "  ERROR   : File can't be opened (B.RAW): Not a directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir tmp;
        test::write_file(tmp.path("a.wav"), wav8({1, 2}));
        test::write_file(tmp.path("b.wav"), wav8({3, 4}));
        fs::create_directory(tmp.path("o"));
        c.spoil(tmp);
        const std::vector<std::string> before = names_in(tmp.path("o"));
        RunResult r = run_convert({tmp.path("*.wav"), tmp.path("o"), "-RAW"});
        EXPECT_EQ(r.code, exit_failed);
        EXPECT_EQ(r.err, "\n" + std::string(c.error) +
                             "\n\n\n  FAILED  : 1 file or wave was not converted\n");
        EXPECT_EQ(last_line(r.err), "  FAILED  : 1 file or wave was not converted");
        // The run went on: the other wave is there, and no temporary is left beside them.
        EXPECT_EQ(test::read_file(tmp.path("o/A.RAW")), (Bytes{0x81, 0x82}));
        std::vector<std::string> after = before;
        after.push_back("A.RAW");
        std::sort(after.begin(), after.end());
        EXPECT_EQ(names_in(tmp.path("o")), after);
    }
}

// An output folder that cannot be made: every wave fails, each with its name and the reason.
TEST(RunFailures, EveryFailedWaveIsCounted)
{
    TempDir tmp;
    test::write_file(tmp.path("plain"), Bytes{1});
    for (const char* n : {"a.wav", "b.wav", "c.wav"}) test::write_file(tmp.path(n), wav8({1}));
    RunResult r = run_convert({tmp.path("*.wav"), tmp.path("plain/sub"), "-AIF"});
    EXPECT_EQ(r.code, exit_failed);
    for (const char* n : {"A.AIF", "B.AIF", "C.AIF"})
        EXPECT_NE(r.err.find("  ERROR   : File can't be opened (" + std::string(n) +
                             "): Not a directory\n"),
                  std::string::npos)
            << n;
    EXPECT_EQ(last_line(r.err), "  FAILED  : 3 files or waves were not converted");
    // Errors of other kinds count too, and take no system reason from an earlier failure.
    test::write_file(tmp.path("d.wav"), Bytes{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'});
    fs::create_directory(tmp.path("o"));
    fs::create_symlink("/dev/full", tmp.path("o/A.RAW"));
    r = run_convert({tmp.path("*.wav"), tmp.path("o"), "-RAW"});
    EXPECT_EQ(r.code, exit_failed);
    EXPECT_NE(r.err.find("(A.RAW): No space left on device\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("  ERROR   : The input format file is unsupported (D.WAV)\n"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(last_line(r.err), "  FAILED  : 2 files or waves were not converted");
    // A run where everything converted says nothing and ends with 0.
    fs::remove(tmp.path("d.wav"));
    fs::remove(tmp.path("o/A.RAW"));
    r = run_convert({tmp.path("*.wav"), tmp.path("o"), "-RAW"});
    EXPECT_EQ(r.code, exit_ok);
    EXPECT_EQ(r.err, "");
}

// A listing fails the same way for the files it could not open or read.
TEST(RunFailures, ListingsCountTheFilesTheyCouldNotRead)
{
    TempDir tmp;
    test::write_file(tmp.path("a.wav"), wav8({1, 2}));
    RunResult r = run_convert({tmp.path("a.wav")});
    EXPECT_EQ(r.code, exit_ok);
    EXPECT_EQ(r.err, "");
    // A cut file (its data chunk runs past the end) and a WAVE without chunks.
    Bytes cut = wav8({1, 2, 3, 4});
    test::write_file(tmp.path("b.wav"), Bytes(cut.begin(), cut.begin() + 30));
    test::write_file(tmp.path("c.wav"), Bytes{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'});
    r = run_convert({tmp.path("*.wav")});
    EXPECT_EQ(r.code, exit_failed);
    EXPECT_NE(r.out.find("File    : a.wav"), std::string::npos);
    EXPECT_NE(r.err.find("(B.WAV)"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("(C.WAV)"), std::string::npos) << r.err;
    EXPECT_EQ(last_line(r.err), "  FAILED  : 2 files were not listed");
    // Without permission to read it (not as root, who may read anything).
    if (::geteuid() != 0) {
        ::chmod(tmp.path("a.wav").c_str(), 0);
        r = run_convert({tmp.path("a.wav")});
        EXPECT_EQ(r.code, exit_failed);
        EXPECT_EQ(r.err,
                  "\n  ERROR   : File can't be opened (A.WAV): Permission denied\n\n  FAILED  : 1 "
                  "file was not listed\n");
    }
}

// The reason of a file that cannot be opened, read or written follows the message; errors that
// are not the system's have none, and a reason is never shown twice.
TEST(RunFailures, ReasonsFollowTheMessage)
{
    TempDir tmp;
    fs::create_directory(tmp.path("folder.wav"));
    std::ostringstream out, err;
    set_console(out, err);
    auto f = GetFileType(tmp.path("folder.wav"));
    EXPECT_EQ(CheckError(f->Open(tmp.path("folder.wav")), "folder.wav"), e_open);
    EXPECT_EQ(CheckError(e_same_name, "x.raw"), e_same_name);
    // A failure noted but recovered from gives no reason to a later error.
    note_failure("/some/where", "Input/output error");
    forget_failure();
    EXPECT_EQ(CheckError(e_write, "y.raw"), e_write);
    // Without a name, the path the system refused is named.
    note_failure("/no/such/folder/x.ins", "No such file or directory");
    EXPECT_EQ(CheckError(e_open), e_open);
    set_console(std::cout, std::cerr);
    EXPECT_EQ(err.str(),
              "\n  ERROR   : File can't be opened (FOLDER.WAV): Is a directory\n"
              "\n  ERROR   : The target and the source file have the same name (X.RAW)\n"
              "\n  ERROR   : File can't be written (Y.RAW)\n"
              "\n  ERROR   : File can't be opened (/no/such/folder/x.ins): No such file or "
              "directory\n");
}

TEST(RunFailures, TheUsageTextListsTheExitCodes)
{
    RunResult r = run_convert({});
    EXPECT_EQ(r.code, exit_ok);
    for (const char* line :
         {"\t0\t\tEvery file listed, every wave converted\n",
          "\t1\t\tInvalid command line option\n", "\t16\t\tThere are no files to convert\n",
          "\t18\t\tSome files or waves failed (the last line says how many)\n"})
        EXPECT_NE(r.out.find(line), std::string::npos) << line;
}

}  // namespace
}  // namespace cnvt
