// The tools' output files: nothing reaches the destination before commit, and nothing is left
// behind by a failure.
#include "tools/rufex/tool_io.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tools/rufex/tool_test_util.h"

using tool_test::read_file;
using tool_test::TempDir;
using tool_test::write_file;

// The mode 0640 is put on the old file so that the checks after the commit can show that the
// replacement takes over its permissions as well as its name.
TEST(ToolOutputFile, TheDestinationChangesOnlyOnCommit)
{
    TempDir dir;
    write_file(dir / "out", "old");
    chmod((dir / "out").c_str(), 0640);
    {
        tool_io::OutputFile f;
        ASSERT_TRUE(f.open(dir / "out"));
        ASSERT_TRUE(f.write("new data", 8));
        EXPECT_EQ(read_file(dir / "out"), "old");
        EXPECT_EQ(dir.names().size(), 2u);  // the temporary file sits beside it
        ASSERT_TRUE(f.commit()) << f.error();
    }
    EXPECT_EQ(read_file(dir / "out"), "new data");
    struct stat st {};
    stat((dir / "out").c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(dir.names(), std::set<std::string>{"out"});
}

TEST(ToolOutputFile, AnOutputThatIsNotCommittedIsDropped)
{
    TempDir dir;
    {
        tool_io::OutputFile f;
        ASSERT_TRUE(f.open(dir / "out"));
        // At 100000 bytes this is far beyond OutputFile's 4096-byte buffer, so data has already
        // gone to the temporary file when the destructor has to remove it.
        std::string big(100000, 'x');
        ASSERT_TRUE(f.write(big.data(), big.size()));
    }
    EXPECT_TRUE(dir.names().empty());
}

TEST(ToolOutputFile, AFullDeviceFailsAtTheLatestOnCommit)
{
    tool_io::OutputFile f;
    // On Linux /dev/full accepts an open and refuses writes with ENOSPC; being a device, it is
    // written in place, without a temporary file.
    ASSERT_TRUE(f.open("/dev/full"));
    f.write("x", 1);  // buffered: may not fail yet
    EXPECT_FALSE(f.commit());
    EXPECT_NE(f.error().find("No space left on device"), std::string::npos) << f.error();
}

TEST(ToolOutputFile, LinksAreFollowedAndLoopsReported)
{
    TempDir dir;
    std::filesystem::create_directory(dir / "sub");
    // Each link's text is relative to the link's own folder: sub/b leads to ../a, that to
    // sub/target, which does not exist yet.
    ASSERT_EQ(symlink("sub/target", (dir / "a").c_str()), 0);
    ASSERT_EQ(symlink("../a", (dir / "sub/b").c_str()), 0);
    EXPECT_EQ(std::filesystem::weakly_canonical(tool_io::resolve_links(dir / "sub/b")),
              std::filesystem::weakly_canonical(dir / "sub/target"));
    {
        tool_io::OutputFile f;
        ASSERT_TRUE(f.open(dir / "sub/b"));
        ASSERT_TRUE(f.write("t", 1));
        ASSERT_TRUE(f.commit());
    }
    EXPECT_EQ(read_file(dir / "sub/target"), "t");
    // The rename has to replace the final target; done on the name given, it would turn the link
    // into a plain file.
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "sub/b"));
    ASSERT_EQ(symlink("loop", (dir / "loop").c_str()), 0);
    tool_io::OutputFile f;
    EXPECT_FALSE(f.open(dir / "loop"));
}

TEST(ToolInputFile, ReadsTellTheEndFromAnError)
{
    TempDir dir;
    write_file(dir / "in", "abcdef");
    tool_io::InputFile in;
    ASSERT_TRUE(in.open(dir / "in"));
    char buf[4];
    // The six bytes go as abcd, then e skipped, then f; get() then gives -1 for the end and read()
    // gives 0.
    EXPECT_EQ(in.read(buf, 4), 4);
    EXPECT_EQ(in.skip(1), 1);
    EXPECT_EQ(in.get(), 'f');
    EXPECT_EQ(in.get(), -1);
    EXPECT_EQ(in.read(buf, 4), 0);
    EXPECT_FALSE(in.open(dir.path()));
    EXPECT_FALSE(in.open(dir / "missing"));
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    EXPECT_FALSE(in.open(dir / "fifo", true));  // refused at once, not waited for
}
