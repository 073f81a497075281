// The editor's side of the safe files: what it adds to the shared service (a stdio stream onto a
// save, the editor's choices for FIFOs and signals, stdio reads that never wait).
#include "editor/host/files/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace host {
namespace {

namespace fs = std::filesystem;

struct TempDir {
    fs::path path;
    TempDir()
    {
        std::string t = (fs::temp_directory_path() / "trako_files_XXXXXX").string();
        if (!::mkdtemp(t.data())) std::abort();
        path = t;
    }
    ~TempDir()
    {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

std::string slurp(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

TEST(HostFiles, AStreamWritesIntoTheSaveAndItsFailureFailsIt)
{
    TempDir t;
    const fs::path dest = t.path / "trako.cfg";
    {
        SaveFile f;
        ASSERT_TRUE(f.open(dest.string()));
        std::FILE* s = f.stream();
        ASSERT_NE(s, nullptr);
        // Mixed, the two keep the order they were written in: the stream's buffer goes out
        // before every direct write.
        std::fputs("through stdio, ", s);
        ASSERT_TRUE(f.write("then direct, ", 13));
        std::fputs("stdio again", s);
        EXPECT_FALSE(fs::exists(dest));
        ASSERT_TRUE(f.commit()) << f.error();
    }
    EXPECT_EQ(slurp(dest), "through stdio, then direct, stdio again");
    SaveFile full;
    ASSERT_TRUE(full.open("/dev/full"));
    std::fputs("x", full.stream());
    EXPECT_FALSE(full.commit());
    EXPECT_NE(full.error().find("Cannot write /dev/full"), std::string::npos) << full.error();
}

TEST(HostFiles, TheEditorsSavesNameTheFileAndNeverWait)
{
    TempDir t;
    ASSERT_EQ(::mkfifo((t.path / "fifo").c_str(), 0600), 0);
    std::string error;
    EXPECT_FALSE(save_file((t.path / "fifo").string(), std::vector<uint8_t>{1}, error));
    EXPECT_EQ(error.rfind("Cannot write " + (t.path / "fifo").string() + ": ", 0), 0u) << error;
    fs::create_directory(t.path / "dir");
    EXPECT_FALSE(save_file((t.path / "dir").string(), std::vector<uint8_t>{1}, error));
    EXPECT_NE(error.find("it is a directory"), std::string::npos) << error;
    EXPECT_EQ(open_regular((t.path / "fifo").string()), nullptr);
    EXPECT_EQ(open_regular(t.path.string()), nullptr);
    std::vector<uint8_t> data;
    EXPECT_FALSE(read_file((t.path / "fifo").string(), data, 10));
}

TEST(HostFiles, ASaveKeepsAPrivateModeAndEveryLink)
{
    // The Sound Blaster's saves once made every file 0644, and the editor's replaced the second
    // link of a chain by a plain file.
    TempDir t;
    std::ofstream(t.path / "song.MOD") << "old";
    ::chmod((t.path / "song.MOD").c_str(), 0600);
    fs::create_symlink("song.MOD", t.path / "a");
    fs::create_symlink("a", t.path / "b");
    std::string error;
    ASSERT_TRUE(save_file((t.path / "b").string(), std::vector<uint8_t>{'n', 'e', 'w'}, error))
        << error;
    EXPECT_EQ(slurp(t.path / "song.MOD"), "new");
    EXPECT_TRUE(fs::is_symlink(t.path / "a"));
    EXPECT_TRUE(fs::is_symlink(t.path / "b"));
    EXPECT_EQ(fs::status(t.path / "song.MOD").permissions(),
              fs::perms::owner_read | fs::perms::owner_write);
}

TEST(HostFiles, MemoryFiguresComeFromTheHost)
{
    uint64_t avail = 0, swap = 0;
    ASSERT_TRUE(memory_figures(avail, swap));
    EXPECT_GT(avail, 0u);
}

}  // namespace
}  // namespace host
