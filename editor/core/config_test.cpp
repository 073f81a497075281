/*
 * Checks that remembered paths survive a round trip through the configuration file, and that a bad
 * file or a failed save does no damage. Each test works in its own TempDir; config_of() builds
 * file contents by hand and pairs_of() lists what a load entered. Saves are tried against
 * directories, devices, FIFOs and links. Two tests fork a child, so that a file size limit or a
 * fatal signal hits only that child, and the parent then looks at what is left in the directory.
 */
#include "editor/core/config.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "editor/ui/testing.h"

namespace core {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// Removes the directory and its contents when it goes out of scope, also when an ASSERT returns
// early. Forked children leave through _exit or a signal, which both skip the destructor, so they
// do not delete the directory the parent still has to inspect.
struct TempDir {
    fs::path dir;
    TempDir()
    {
        // mkdtemp replaces the X characters in place, so it needs a writable string and not a
        // literal.
        std::string t = (fs::temp_directory_path() / "trako-cfg-XXXXXX").string();
        dir = ::mkdtemp(t.data());
    }
    ~TempDir() { fs::remove_all(dir); }
    std::string cfg() const { return (dir / "trako.cfg").string(); }
};

Bytes bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

Bytes read_file(const std::string& f)
{
    std::ifstream in(f, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

void write_file(const std::string& f, const Bytes& b)
{
    std::ofstream out(f, std::ios::binary);
    out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

using Pairs = std::vector<std::pair<std::string, std::string>>;

// Walks the list from DP_ROOT, so the result also shows the order of the entries, on which a
// byte-identical save depends.
Pairs pairs_of(const ui::RememberedPaths& p)
{
    Pairs out;
    for (const ui::dir_path* e = p.DP_ROOT.get(); e; e = e->next.get())
        out.emplace_back(e->name, e->path);
    return out;
}

// "VELKCfg", NUL, the count, then the records as given.
Bytes config_of(uint16_t count, const std::string& records)
{
    Bytes b = bytes(std::string("VELKCfg\0", 8));
    // Low byte first: a count of 60000 is 0xEA60 and is stored as 60 EA.
    b.push_back(static_cast<uint8_t>(count & 0xFF));
    b.push_back(static_cast<uint8_t>(count >> 8));
    b.insert(b.end(), records.begin(), records.end());
    return b;
}

// The lengths are given because a string made from a bare literal would end at its first NUL. The
// first record is 9 bytes of key and 16 of path, each with its NUL, hence 25.
const std::string THREE = std::string("ptn_path\0/home/ann/music\0", 25) +
                          std::string("cv_mod_path\0.\0", 14) +
                          std::string("smp_path\0/srv/samples/drums\0", 28);

TEST(Config, GoldenBytesForOnePair)
{
    TempDir d;
    ui::TestUi t;
    t.ui.paths.NEW_PATH("sb_mod_path", "/home/ann/songs");
    ASSERT_TRUE(SAVE_CONFIG(t.ui.paths, t.ui, d.cfg()));
    // 8 bytes of magic, the count 1 in two bytes, 12 for the key and 16 for the path with their
    // NULs: 38 in all.
    const Bytes want = {'V', 'E', 'L', 'K', 'C', 'f', 'g', 0,   1,   0,   's', 'b', '_',
                        'm', 'o', 'd', '_', 'p', 'a', 't', 'h', 0,   '/', 'h', 'o', 'm',
                        'e', '/', 'a', 'n', 'n', '/', 's', 'o', 'n', 'g', 's', 0};
    EXPECT_EQ(read_file(d.cfg()), want);
    EXPECT_EQ(::access(d.cfg().c_str(), R_OK), 0);
}

TEST(Config, LoadThenSaveIsByteIdentical)
{
    TempDir d;
    const Bytes file = config_of(3, THREE);
    write_file(d.cfg(), file);
    ui::TestUi t;
    ASSERT_TRUE(LOAD_CONFIG(t.ui.paths, d.cfg()));
    EXPECT_EQ(pairs_of(t.ui.paths), (Pairs{{"ptn_path", "/home/ann/music"},
                                           {"cv_mod_path", "."},
                                           {"smp_path", "/srv/samples/drums"}}));
    // Paths loaded at start-up count as a change: the file is written again at exit.
    EXPECT_TRUE(t.ui.paths.PATHS_CHANGED);
    // The old file goes first, so equal bytes can only come from the new save.
    fs::remove(d.cfg());
    ASSERT_TRUE(SAVE_CONFIG(t.ui.paths, t.ui, d.cfg()));
    EXPECT_EQ(read_file(d.cfg()), file);
}

TEST(Config, ForeignOrMissingFilesLoadNothing)
{
    // The first two fail because fewer than 8 bytes can be read, the other three when those 8
    // bytes are compared with the magic.
    const std::vector<std::pair<const char*, Bytes>> cases = {
        {"empty", {}},
        {"seven bytes of magic", bytes("VELKCfg")},
        {"magic without its NUL", bytes("VELKCfgX\1\0a\0b\0")},
        {"other magic", bytes(std::string("VELKCfh\0\1\0a\0b\0", 14))},
        {"lower case", bytes(std::string("velkcfg\0\1\0a\0b\0", 14))},
    };
    for (const auto& [name, content] : cases) {
        TempDir d;
        write_file(d.cfg(), content);
        ui::TestUi t;
        EXPECT_FALSE(LOAD_CONFIG(t.ui.paths, d.cfg())) << name;
        EXPECT_EQ(t.ui.paths.count(), 0u) << name;
        EXPECT_FALSE(t.ui.paths.PATHS_CHANGED) << name;
    }
    TempDir d;
    ui::TestUi t;
    EXPECT_FALSE(LOAD_CONFIG(t.ui.paths, d.cfg()));  // no file
    fs::create_directory(d.cfg());
    EXPECT_FALSE(LOAD_CONFIG(t.ui.paths, d.cfg()));  // a directory of that name
    fs::remove(d.cfg());
    ASSERT_EQ(::mkfifo(d.cfg().c_str(), 0600), 0);
    EXPECT_FALSE(LOAD_CONFIG(t.ui.paths, d.cfg()));  // a FIFO: not opened, so nothing blocks
    EXPECT_EQ(t.ui.paths.count(), 0u);
}

TEST(Config, TruncatedFileKeepsTheCompletePairsBeforeTheCut)
{
    const Bytes full = config_of(3, THREE);
    // Where each pair ends in the file.
    const size_t ends[] = {10 + 25, 10 + 25 + 14, 10 + 25 + 14 + 28};
    // The cuts start just after the count, so the magic matches every time. A cut at 34 lacks only
    // the NUL that closes the first path and gives no pair; 35 gives one and 49 gives two.
    for (size_t len = 10; len < full.size(); ++len) {
        TempDir d;
        write_file(d.cfg(), Bytes(full.begin(), full.begin() + static_cast<long>(len)));
        ui::TestUi t;
        LOAD_CONFIG(t.ui.paths, d.cfg());
        size_t complete = 0;
        for (size_t e : ends) complete += e <= len;
        EXPECT_EQ(t.ui.paths.count(), complete) << "cut at " << len;
    }
    // A count larger than the records there: the end of the file ends the loading.
    TempDir d;
    write_file(d.cfg(), config_of(60000, THREE));
    ui::TestUi t;
    LOAD_CONFIG(t.ui.paths, d.cfg());
    EXPECT_EQ(t.ui.paths.count(), 3u);
}

TEST(Config, OverLongRecordEndsTheLoad)
{
    for (const bool long_key : {true, false}) {
        const std::string huge(1024, 'x');
        // The bad record stands between two good ones, with either its key or its path one
        // character over the limit.
        const std::string rec = long_key ? huge + std::string("\0/p\0", 4)
                                         : std::string("key\0", 4) + huge + std::string("\0", 1);
        TempDir d;
        write_file(d.cfg(),
                   config_of(3, std::string("a\0/one\0", 7) + rec + std::string("b\0/two\0", 7)));
        ui::TestUi t;
        LOAD_CONFIG(t.ui.paths, d.cfg());
        // Nothing of the bad record, nor after it, is entered.
        EXPECT_EQ(t.ui.paths.FIND_PATH("b"), nullptr);
        EXPECT_EQ(t.ui.paths.FIND_PATH("key"), nullptr);
        // Only "a", which comes before the bad record, may be there; the test accepts it kept or
        // dropped.
        EXPECT_LE(t.ui.paths.count(), 1u);
    }
    // 1023 characters is the longest text that still loads.
    TempDir d;
    const std::string longest(1023, 'y');
    write_file(d.cfg(), config_of(1, "k" + std::string("\0", 1) + longest + std::string("\0", 1)));
    ui::TestUi t;
    ASSERT_TRUE(LOAD_CONFIG(t.ui.paths, d.cfg()));
    // Asserted first, since comparing a null C string with a std::string is undefined.
    ASSERT_NE(t.ui.paths.GET_PATH("k"), nullptr);
    EXPECT_EQ(t.ui.paths.GET_PATH("k"), longest);
}

TEST(Config, NothingChangedWritesNothing)
{
    TempDir d;
    ui::TestUi t;
    // Having nothing to save counts as success, so the missing file below is what shows that no
    // write took place.
    EXPECT_TRUE(SAVE_CONFIG(t.ui.paths, t.ui, d.cfg()));
    EXPECT_FALSE(fs::exists(d.cfg()));
}

TEST(Config, FailedSaveKeepsWhatWasThereAndSaysSo)
{
    TempDir d;
    // A directory in the file's place.
    fs::create_directory(d.cfg());
    write_file((fs::path(d.cfg()) / "inside").string(), bytes("kept"));
    ui::TestUi t;
    t.ui.paths.NEW_PATH("ptn_path", "/x");
    // The key is queued before the save because the failure message takes one; the check for an
    // empty queue at the end shows that it was used.
    t.keys.key(' ');
    EXPECT_FALSE(SAVE_CONFIG(t.ui.paths, t.ui, d.cfg()));
    EXPECT_TRUE(t.keys.seen[0].contains("Can't save config"));
    EXPECT_TRUE(fs::is_directory(d.cfg()));
    EXPECT_EQ(read_file((fs::path(d.cfg()) / "inside").string()), bytes("kept"));
    // No temporary file is left behind.
    size_t entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(d.dir)) ++entries;
    // The one entry is the directory trako.cfg itself.
    EXPECT_EQ(entries, 1u);
    EXPECT_TRUE(t.keys.empty());
}

TEST(Config, WriteFailureHalfWayKeepsTheOldFile)
{
    TempDir d;
    const Bytes old = config_of(1, std::string("ptn_path\0/old\0", 14));
    write_file(d.cfg(), old);
    ui::RememberedPaths paths;
    // The whole file would take 10 + 9 + 201 = 220 bytes, far past the limit set in the child.
    paths.NEW_PATH("ptn_path", std::string(200, 'n').c_str());
    // A child whose files may not grow past 16 bytes: the new file fails part of the way.
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // By default this signal would kill the child at the limit. Ignored, it leaves the write
        // to fail with an error that WRITE_CONFIG can return.
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit lim{16, 16};
        // The exit code tells the parent what happened: 3 when the limit could not be set, 1 when
        // the save claimed success, 0 when it failed as it should.
        if (::setrlimit(RLIMIT_FSIZE, &lim) != 0) ::_exit(3);
        ::_exit(WRITE_CONFIG(paths, d.cfg()) ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the failed write was not noticed";
    EXPECT_EQ(read_file(d.cfg()), old);
    size_t entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(d.dir)) ++entries;
    EXPECT_EQ(entries, 1u);  // no temporary file left
}

TEST(Config, DeviceIsWrittenInPlaceAndAFullOneFails)
{
    TempDir d;
    // Writes to /dev/full fail with ENOSPC. The link must still be a link afterwards, not a
    // regular file renamed over it.
    fs::create_symlink("/dev/full", d.cfg());
    ui::TestUi t;
    t.ui.paths.NEW_PATH("ptn_path", "/x");
    t.keys.key(' ');
    EXPECT_FALSE(SAVE_CONFIG(t.ui.paths, t.ui, d.cfg()));
    EXPECT_TRUE(t.keys.seen[0].contains("Can't save config"));
    EXPECT_TRUE(fs::is_symlink(d.cfg()));
    // Calling WRITE_CONFIG directly shows no message, so no further key has to be queued from here
    // on.
    EXPECT_TRUE(WRITE_CONFIG(t.ui.paths, "/dev/null"));
    // A FIFO that nobody reads: the save fails at once instead of waiting for a reader.
    fs::remove(d.cfg());
    ASSERT_EQ(::mkfifo(d.cfg().c_str(), 0600), 0);
    EXPECT_FALSE(WRITE_CONFIG(t.ui.paths, d.cfg()));
    EXPECT_EQ(fs::status(d.cfg()).type(), fs::file_type::fifo);
    // With a reader, the bytes go through it.
    const int rd = ::open(d.cfg().c_str(), O_RDONLY | O_NONBLOCK);
    // O_NONBLOCK lets the reading end open before there is a writer; a blocking open would hang
    // this single thread. The 22 bytes written next stay in the pipe until the read.
    ASSERT_GE(rd, 0);
    EXPECT_TRUE(WRITE_CONFIG(t.ui.paths, d.cfg()));
    uint8_t buf[64];
    const ssize_t n = ::read(rd, buf, sizeof buf);
    ::close(rd);
    const Bytes want = config_of(1, std::string("ptn_path\0/x\0", 12));
    // A failed read returns -1, which max turns into an empty range instead of one that ends
    // before buf.
    EXPECT_EQ(Bytes(buf, buf + std::max<ssize_t>(n, 0)), want);
}

TEST(Config, SymlinkIsFollowedAndKept)
{
    TempDir d;
    fs::create_directory(d.dir / "real");
    const std::string real = (d.dir / "real" / "my.cfg").string();
    write_file(real, bytes("old"));
    // A relative target is resolved from the directory of the link, whatever the current directory
    // is.
    fs::create_symlink("real/my.cfg", d.cfg());
    ui::TestUi t;
    t.ui.paths.NEW_PATH("a", "b");
    ASSERT_TRUE(SAVE_CONFIG(t.ui.paths, t.ui, d.cfg()));
    EXPECT_TRUE(fs::is_symlink(d.cfg()));
    EXPECT_EQ(read_file(real), config_of(1, std::string("a\0b\0", 4)));
}

TEST(Config, AChainOfLinksAndAPrivateModeAreKept)
{
    // Once only the first link was followed and the second replaced by a plain file.
    TempDir d;
    fs::create_directory(d.dir / "real");
    const std::string real = (d.dir / "real" / "my.cfg").string();
    write_file(real, bytes("old"));
    ::chmod(real.c_str(), 0600);
    fs::create_symlink("real/my.cfg", d.dir / "middle");
    // The chain runs from trako.cfg over middle to real/my.cfg, and only the last may change.
    fs::create_symlink("middle", d.cfg());
    ui::TestUi t;
    t.ui.paths.NEW_PATH("a", "b");
    ASSERT_TRUE(SAVE_CONFIG(t.ui.paths, t.ui, d.cfg()));
    EXPECT_TRUE(fs::is_symlink(d.cfg()));
    EXPECT_TRUE(fs::is_symlink(d.dir / "middle"));
    EXPECT_EQ(read_file(real), config_of(1, std::string("a\0b\0", 4)));
    struct stat st {};
    ASSERT_EQ(::stat(real.c_str(), &st), 0);
    // The mask keeps the permission bits and drops the file type. Since a save renames a new file
    // over the old one, the mode has to be carried over to it.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
}

// The signal a child sends itself half-way through a save.
int g_interrupt = 0;

TEST(Config, SaveInterruptedBySignalLeavesNoTemporary)
{
    struct Case {
        int sig;
        bool dir_in_place;  // a directory where the file goes: the rename fails
    };
    for (const Case c :
         {Case{SIGHUP, false}, Case{SIGTERM, false}, Case{SIGINT, false}, Case{SIGHUP, true}}) {
        SCOPED_TRACE(std::string(strsignal(c.sig)) + (c.dir_in_place ? ", failing" : ""));
        TempDir d;
        if (c.dir_in_place) fs::create_directory(d.cfg());
        ui::RememberedPaths paths;
        paths.NEW_PATH("ptn_path", "/new");
        // The signal travels in a global because CONFIG_SAVE_POINT is a plain function pointer, so
        // the lambda assigned to it cannot capture. It is set before the fork for the child to
        // inherit.
        g_interrupt = c.sig;
        std::fflush(nullptr);
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // An ignored signal stays ignored across a fork, as SIGHUP does under nohup, and raise
            // would then not end the child.
            std::signal(c.sig, SIG_DFL);
            // Set in the child only, so saves made later by the parent are not interrupted.
            CONFIG_SAVE_POINT = [] { ::raise(g_interrupt); };
            WRITE_CONFIG(paths, d.cfg());
            ::_exit(0);  // not reached: the signal ends the child once the save is done
        }
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        // A normal exit would mean that the signal was lost instead of held back until the save
        // was over.
        ASSERT_TRUE(WIFSIGNALED(status));
        EXPECT_EQ(WTERMSIG(status), c.sig);
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(d.dir)) names.push_back(e.path().filename());
        // This holds for both outcomes: the single entry is either the new file or the directory
        // that blocked it.
        EXPECT_EQ(names, std::vector<std::string>{"trako.cfg"});
        if (c.dir_in_place) {
            EXPECT_TRUE(fs::is_directory(d.cfg()));
        } else {
            // The signal was raised before the rename, yet the save still completes with all 24
            // bytes in place.
            EXPECT_EQ(read_file(d.cfg()), config_of(1, std::string("ptn_path\0/new\0", 14)));
        }
    }
}

}  // namespace
}  // namespace core
