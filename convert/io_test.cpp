#include "convert/io.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>

#include "convert/test_util.h"

namespace cnvt {
namespace {

using test::Bytes;
namespace fs = std::filesystem;

TEST(InFile, ReadsAreBoundedByTheFile)
{
    test::TempDir tmp;
    test::write_file(tmp.path("f"), Bytes{1, 2, 3, 4, 5});
    InFile f;
    ASSERT_TRUE(f.open(tmp.path("f")));
    EXPECT_EQ(f.size(), 5u);
    std::uint32_t v = 0;
    EXPECT_TRUE(f.u32le(v));
    EXPECT_EQ(v, 0x04030201u);
    std::uint16_t h = 0;
    EXPECT_FALSE(f.u16be(h));  // one byte left
    EXPECT_FALSE(f.good());
    f.clear();
    EXPECT_TRUE(f.seek(1));
    std::uint32_t w = 0;
    EXPECT_TRUE(f.u24be(w));
    EXPECT_EQ(w, 0x020304u);
    EXPECT_FALSE(f.seek(6));
    f.clear();
    EXPECT_TRUE(f.seek(5));
    std::uint8_t b;
    EXPECT_FALSE(f.u8(b));
}

TEST(InFile, RefusesFifosAndDirectories)
{
    test::TempDir tmp;
    ASSERT_EQ(0, ::mkfifo(tmp.path("fifo").c_str(), 0600));
    InFile f;
    EXPECT_FALSE(f.open(tmp.path("fifo")));  // and does not block
    EXPECT_FALSE(f.open(tmp.dir()));
    EXPECT_FALSE(f.open(tmp.path("missing")));
}

TEST(OutFile, ReplacesOnlyOnCommit)
{
    test::TempDir tmp;
    std::string p = tmp.path("out.bin");
    test::write_file(p, Bytes{9, 9, 9});
    {
        OutFile o;
        ASSERT_EQ(0, o.create(p));
        EXPECT_EQ(0, o.put32be(0x01020304));
        // Not committed: the old file stays and no temporary is left.
    }
    EXPECT_EQ(test::read_file(p), (Bytes{9, 9, 9}));
    EXPECT_EQ(std::distance(fs::directory_iterator(tmp.dir()), fs::directory_iterator()), 1);
    OutFile o;
    ASSERT_EQ(0, o.create(p));
    EXPECT_EQ(0, o.put16le(0x0201));
    EXPECT_EQ(0, o.field("AB", 4));
    EXPECT_EQ(0, o.commit());
    EXPECT_EQ(test::read_file(p), (Bytes{1, 2, 'A', 'B', 0, 0}));
    EXPECT_EQ(std::distance(fs::directory_iterator(tmp.dir()), fs::directory_iterator()), 1);
}

TEST(OutFile, LargeWritesAndSymlinks)
{
    test::TempDir tmp;
    Bytes big = test::pattern_bytes(300000);
    fs::create_directory(tmp.path("real"));
    fs::create_symlink(tmp.path("real/target.bin"), tmp.path("link.bin"));
    OutFile o;
    ASSERT_EQ(0, o.create(tmp.path("link.bin")));
    ASSERT_EQ(0, o.write(big.data(), 100));
    ASSERT_EQ(0, o.write(big.data() + 100, big.size() - 100));
    ASSERT_EQ(0, o.commit());
    EXPECT_TRUE(fs::is_symlink(tmp.path("link.bin")));  // the link stays, its target is written
    EXPECT_EQ(test::read_file(tmp.path("real/target.bin")), big);
}

TEST(OutFile, FailuresAreReportedAndLeaveNothing)
{
    test::TempDir tmp;
    // A directory in the file's place cannot be created over.
    fs::create_directory(tmp.path("dir"));
    OutFile o;
    EXPECT_EQ(1, o.create(tmp.path("dir")));
    EXPECT_EQ(1, o.create(tmp.path("no/such/folder/x")));
    // A full device is written in place; the failure shows at a write or at the commit.
    ASSERT_EQ(0, o.create("/dev/full"));
    Bytes big = test::pattern_bytes(200000);
    int w = o.write(big.data(), big.size());
    int c = o.commit();
    EXPECT_TRUE(w == 7 || c == 7);
    EXPECT_EQ(7, c);
    // A FIFO nobody reads is refused rather than waited on.
    ASSERT_EQ(0, ::mkfifo(tmp.path("fifo").c_str(), 0600));
    EXPECT_EQ(1, o.create(tmp.path("fifo")));
}

TEST(OutFile, KeepsThePermissionsOfAReplacedFile)
{
    test::TempDir tmp;
    std::string p = tmp.path("x");
    test::write_file(p, Bytes{1});
    ::chmod(p.c_str(), 0640);
    OutFile o;
    ASSERT_EQ(0, o.create(p));
    ASSERT_EQ(0, o.put8(2));
    ASSERT_EQ(0, o.commit());
    struct stat st {};
    ASSERT_EQ(0, ::stat(p.c_str(), &st));
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

// A run stopped by a signal while an output is being written (and with an EPS instrument in its
// private folder) leaves neither the temporary file nor the folder; the outputs already finished
// and the old file of the output being written stay as they were.
TEST(OutFile, AStoppedRunLeavesNoTemporaries)
{
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(sig);
        test::TempDir tmp;
        test::write_file(tmp.path("OLD.WAV"), Bytes{9, 9, 9});
        const std::string priv = tmp.path("private");
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            signal(sig, SIG_DFL);
            remove_temporaries_on_signal();
            OutFile done;
            if (done.create(tmp.path("DONE.RAW")) || done.write("ok", 2) || done.commit()) _exit(2);
            if (mkdir(priv.c_str(), 0700) != 0) _exit(3);
            note_temporary(priv, true);
            note_temporary(priv + "/instrument.ins", true);
            test::write_file(priv + "/instrument.ins", Bytes(600, 1));
            OutFile o;
            if (o.create(tmp.path("OLD.WAV"))) _exit(4);
            Bytes big(1 << 20, 7);
            if (o.write(big.data(), big.size())) _exit(5);
            raise(sig);
            _exit(6);
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
        std::set<std::string> left;
        for (const auto& e : fs::directory_iterator(tmp.dir()))
            left.insert(e.path().filename().string());
        EXPECT_EQ(left, (std::set<std::string>{"DONE.RAW", "OLD.WAV"}));
        EXPECT_EQ(test::read_file(tmp.path("OLD.WAV")), (Bytes{9, 9, 9}));
    }
}

}  // namespace
}  // namespace cnvt
