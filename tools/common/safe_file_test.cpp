// The safe files: nothing reaches the destination before commit, nothing is left behind by a
// failure, and the destination keeps what it was (its links, its mode, its owner).
#include "tools/common/safe_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <thread>

#include "tools/common/tool_test_util.h"

using tool_test::read_file;
using tool_test::TempDir;
using tool_test::write_file;

TEST(ToolOutputFile, TheDestinationChangesOnlyOnCommit)
{
    TempDir dir;
    write_file(dir / "out", "old");
    chmod((dir / "out").c_str(), 0640);
    {
        safefile::OutputFile f;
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
        safefile::OutputFile f;
        ASSERT_TRUE(f.open(dir / "out"));
        std::string big(100000, 'x');
        ASSERT_TRUE(f.write(big.data(), big.size()));
    }
    EXPECT_TRUE(dir.names().empty());
}

TEST(ToolOutputFile, AFullDeviceFailsAtTheLatestOnCommit)
{
    safefile::OutputFile f;
    ASSERT_TRUE(f.open("/dev/full"));
    f.write("x", 1);  // buffered: may not fail yet
    EXPECT_FALSE(f.commit());
    EXPECT_NE(f.error().find("No space left on device"), std::string::npos) << f.error();
}

TEST(ToolOutputFile, LinksAreFollowedAndLoopsReported)
{
    TempDir dir;
    std::filesystem::create_directory(dir / "sub");
    ASSERT_EQ(symlink("sub/target", (dir / "a").c_str()), 0);
    ASSERT_EQ(symlink("../a", (dir / "sub/b").c_str()), 0);
    EXPECT_EQ(std::filesystem::weakly_canonical(safefile::resolve_links(dir / "sub/b")),
              std::filesystem::weakly_canonical(dir / "sub/target"));
    {
        safefile::OutputFile f;
        ASSERT_TRUE(f.open(dir / "sub/b"));
        ASSERT_TRUE(f.write("t", 1));
        ASSERT_TRUE(f.commit());
    }
    EXPECT_EQ(read_file(dir / "sub/target"), "t");
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "sub/b"));
    ASSERT_EQ(symlink("loop", (dir / "loop").c_str()), 0);
    safefile::OutputFile f;
    EXPECT_FALSE(f.open(dir / "loop"));
}

TEST(ToolInputFile, ReadsTellTheEndFromAnError)
{
    TempDir dir;
    write_file(dir / "in", "abcdef");
    safefile::InputFile in;
    ASSERT_TRUE(in.open(dir / "in"));
    char buf[4];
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

namespace {

namespace fs = std::filesystem;

mode_t mode_of(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// Every name under dir, relative to it: a temporary left anywhere shows.
std::set<std::string> all_names(const TempDir& dir)
{
    std::set<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(dir.path()))
        out.insert(e.path().lexically_relative(dir.path()).string());
    return out;
}

mode_t new_file_mode()
{
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

// One kind of caller: how it wants a FIFO nobody reads and the ending signals handled.
struct Caller {
    const char* name;
    safefile::SaveOptions options;
};
const Caller kCallers[] = {
    {"editor", {false, true}},    // fails at once on a FIFO, holds the signals
    {"convert", {false, false}},  // fails at once, removes its temporary on a signal
    {"tools", {true, false}},     // waits for a FIFO's reader, removes its temporary on a signal
};

// One kind of destination. make() prepares it in dir and returns the name to save to.
struct Destination {
    const char* what;
    std::function<std::string(const TempDir&)> make;
    bool saves;                 // the save succeeds
    std::string written_to;     // where the new bytes land (relative to dir), for a success
    mode_t mode;                // the mode the written file has then (0: do not check)
    std::string error_part;     // a failure's message contains this
    bool needs_no_reader_wait;  // a FIFO without a reader: only for callers that do not wait
};

}  // namespace

TEST(SafeFile, EveryDestinationForEveryCaller)
{
    const std::vector<Destination> cases = {
        {"a new file", [](const TempDir& d) { return d / "new"; }, true, "new", new_file_mode(), "",
         false},
        {"an existing file with mode 0600",
         [](const TempDir& d) {
             write_file(d / "old", "old");
             ::chmod((d / "old").c_str(), 0600);
             return d / "old";
         },
         true, "old", 0600, "", false},
        {"a symlink",
         [](const TempDir& d) {
             write_file(d / "real", "old");
             ::chmod((d / "real").c_str(), 0640);
             fs::create_symlink("real", d / "link");
             return d / "link";
         },
         true, "real", 0640, "", false},
        {"a symlink to a symlink in another folder",
         [](const TempDir& d) {
             fs::create_directory(d / "sub");
             write_file(d / "sub/real", "old");
             ::chmod((d / "sub/real").c_str(), 0604);
             fs::create_symlink("sub/real", d / "first");
             fs::create_symlink(d / "first", d / "second");
             return d / "second";
         },
         true, "sub/real", 0604, "", false},
        {"a dangling symlink",
         [](const TempDir& d) {
             fs::create_symlink("made", d / "link");
             return d / "link";
         },
         true, "made", new_file_mode(), "", false},
        {"a FIFO without a reader",
         [](const TempDir& d) {
             ::mkfifo((d / "fifo").c_str(), 0600);
             return d / "fifo";
         },
         false, "", 0, "No such device or address", true},
        {"/dev/null", [](const TempDir&) { return std::string("/dev/null"); }, true, "", 0, "",
         false},
        {"/dev/full", [](const TempDir&) { return std::string("/dev/full"); }, false, "", 0,
         "No space left on device", false},
        {"a directory in the file's place",
         [](const TempDir& d) {
             fs::create_directory(d / "dir");
             write_file(d / "dir/inside", "old");
             return d / "dir";
         },
         false, "", 0, "Is a directory", false},
        {"a missing folder", [](const TempDir& d) { return d / "missing/file"; }, false, "", 0,
         "No such file or directory", false},
        {"a symlink loop",
         [](const TempDir& d) {
             fs::create_symlink("loop", d / "loop");
             return d / "loop";
         },
         false, "", 0, "Too many levels of symbolic links", false},
    };
    // More than one block, so that the data passes the buffer.
    const std::string data(3 * safefile::kBlock + 17, 'n');
    for (const Caller& caller : kCallers) {
        for (const Destination& c : cases) {
            if (c.needs_no_reader_wait && caller.options.wait_for_reader) continue;
            SCOPED_TRACE(std::string(caller.name) + ", " + c.what);
            TempDir dir;
            const std::string name = c.make(dir);
            const std::set<std::string> before = all_names(dir);
            std::map<std::string, std::string> old_contents;
            for (const auto& e : fs::recursive_directory_iterator(dir.path()))
                if (fs::is_regular_file(e.symlink_status()))
                    old_contents[e.path().string()] = read_file(e.path().string());

            // Streamed, as the tools write.
            {
                safefile::OutputFile f;
                bool ok = f.open(name, caller.options);
                for (size_t at = 0; ok && at < data.size(); at += 1000)
                    ok = f.write(data.data() + at, std::min<size_t>(1000, data.size() - at));
                ok = ok && f.commit();
                EXPECT_EQ(ok, c.saves) << f.error();
                if (!c.saves) {
                    EXPECT_NE(f.error().find(c.error_part), std::string::npos) << f.error();
                }
            }
            // Nothing is left beside it, every link is still a link, every old file that was not
            // the destination is as it was, and after a failure all of them are.
            std::set<std::string> expected = before;
            if (c.saves && !c.written_to.empty()) expected.insert(c.written_to);
            EXPECT_EQ(all_names(dir), expected);
            for (const auto& [path, old] : old_contents) {
                if (!c.saves || path != dir / c.written_to) {
                    EXPECT_EQ(read_file(path), old) << path;
                }
            }
            if (c.saves && !c.written_to.empty()) {
                EXPECT_EQ(read_file(dir / c.written_to), data);
                if (c.mode) {
                    EXPECT_EQ(mode_of(dir / c.written_to), c.mode);
                }
            }
            for (const char* link : {"link", "first", "second", "loop"}) {
                if (before.count(link)) {
                    EXPECT_TRUE(fs::is_symlink(dir / link)) << link;
                }
            }
            if (before.count("fifo")) {
                EXPECT_TRUE(fs::is_fifo(dir / "fifo"));
            }

            // Whole, as the editor saves.
            if (c.saves && !c.written_to.empty()) {
                std::string error;
                EXPECT_TRUE(safefile::save_whole(name, "whole", 5, caller.options, error)) << error;
                EXPECT_EQ(read_file(dir / c.written_to), "whole");
                if (c.mode) {
                    EXPECT_EQ(mode_of(dir / c.written_to), c.mode);
                }
            } else if (!c.saves) {
                std::string error;
                EXPECT_FALSE(safefile::save_whole(name, "whole", 5, caller.options, error));
                EXPECT_NE(error.find(c.error_part), std::string::npos) << error;
                for (const auto& [path, old] : old_contents) {
                    EXPECT_EQ(read_file(path), old);
                }
                EXPECT_EQ(all_names(dir), before);
            }
        }
    }
}

TEST(SafeFile, AFifoWithAReaderIsWrittenInPlace)
{
    for (const Caller& caller : kCallers) {
        SCOPED_TRACE(caller.name);
        TempDir dir;
        ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
        std::string got;
        // The reader comes late: a caller that waits for one waits, the others find it there.
        std::thread reader;
        int early = -1;
        if (!caller.options.wait_for_reader) {
            early = ::open((dir / "fifo").c_str(), O_RDONLY | O_NONBLOCK);
            ASSERT_GE(early, 0);
        } else {
            reader = std::thread([&] {
                ::usleep(50000);
                got = read_file(dir / "fifo");
            });
        }
        safefile::OutputFile f;
        ASSERT_TRUE(f.open(dir / "fifo", caller.options)) << f.error();
        EXPECT_TRUE(f.in_place());
        ASSERT_TRUE(f.write("abc", 3));
        ASSERT_TRUE(f.commit()) << f.error();
        if (reader.joinable()) {
            reader.join();
            EXPECT_EQ(got, "abc");
        } else {
            char back[8] = {};
            EXPECT_EQ(::read(early, back, sizeof back), 3);
            ::close(early);
        }
        EXPECT_TRUE(fs::is_fifo(dir / "fifo"));
        EXPECT_EQ(dir.names(), std::set<std::string>{"fifo"});
    }
}

TEST(SafeFile, AFailedWriteKeepsTheOldFile)
{
    // A file size limit makes a write fail half-way, after the temporary exists.
    TempDir dir;
    write_file(dir / "out", "old");
    struct rlimit was {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &was), 0);
    auto* xfsz = ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = was;
    small.rlim_cur = 100000;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    bool ok = false;
    std::string error;
    {
        safefile::OutputFile f;
        ok = f.open(dir / "out");
        const std::string big(300000, 'x');
        ok = ok && f.write(big.data(), big.size()) && f.commit();
        error = f.error();
    }
    ::setrlimit(RLIMIT_FSIZE, &was);
    ::signal(SIGXFSZ, xfsz);
    EXPECT_FALSE(ok);
    EXPECT_NE(error.find("File too large"), std::string::npos) << error;
    EXPECT_EQ(read_file(dir / "out"), "old");
    EXPECT_EQ(dir.names(), std::set<std::string>{"out"});
}

TEST(SafeFile, OwnerAndGroupStayWithTheFile)
{
    if (::geteuid() != 0) GTEST_SKIP() << "only root may give a file to someone else";
    TempDir dir;
    write_file(dir / "out", "old");
    ASSERT_EQ(::chown((dir / "out").c_str(), 1234, 4321), 0);
    ASSERT_EQ(::chmod((dir / "out").c_str(), 02750), 0);
    std::string error;
    ASSERT_TRUE(safefile::save_whole(dir / "out", "new", 3, {}, error)) << error;
    struct stat st {};
    ASSERT_EQ(::stat((dir / "out").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 1234u);
    EXPECT_EQ(st.st_gid, 4321u);
    EXPECT_EQ(st.st_mode & 07777, 02750u);
}

TEST(SafeFile, ASignalLeavesNoTemporary)
{
    // Stopped while the temporary exists: a caller that holds the signals finishes the save and
    // then stops; one that does not stops at once with the old file kept. Neither leaves the
    // temporary behind.
    for (const Caller& caller : kCallers) {
        for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
            SCOPED_TRACE(std::string(caller.name) + ", " + strsignal(sig));
            TempDir dir;
            write_file(dir / "out", "old");
            std::fflush(nullptr);
            const pid_t pid = ::fork();
            ASSERT_GE(pid, 0);
            if (pid == 0) {
                ::signal(sig, SIG_DFL);
                safefile::OutputFile f;
                if (!f.open(dir / "out", caller.options)) ::_exit(2);
                f.write("new", 3);
                ::raise(sig);
                f.commit();
                ::_exit(0);  // not reached: the signal ends the child
            }
            int status = 0;
            ASSERT_EQ(::waitpid(pid, &status, 0), pid);
            ASSERT_TRUE(WIFSIGNALED(status)) << status;
            EXPECT_EQ(WTERMSIG(status), sig);
            EXPECT_EQ(dir.names(), std::set<std::string>{"out"});
            EXPECT_EQ(read_file(dir / "out"), caller.options.hold_signals ? "new" : "old");
        }
    }
}

TEST(SafeFile, NotedTemporariesGoOnASignal)
{
    TempDir dir;
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::signal(SIGTERM, SIG_DFL);
        safefile::remove_temporaries_on_signal();
        fs::create_directory(dir / "private");
        safefile::note_temporary(dir / "private", true);
        write_file(dir / "private/part", "x");
        safefile::note_temporary(dir / "private/part", true);
        ::raise(SIGTERM);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_TRUE(dir.names().empty());
}

TEST(SafeFile, MoreTemporariesThanTheHandlerKeepsAreRefusedNotStranded)
{
    TempDir dir;
    const safefile::SaveOptions tool{};  // noted for the handler
    std::vector<std::unique_ptr<safefile::OutputFile>> open;
    for (std::size_t i = 0; i < safefile::kMaxTemporaries; ++i) {
        open.push_back(std::make_unique<safefile::OutputFile>());
        ASSERT_TRUE(open.back()->open(dir / ("f" + std::to_string(i)), tool))
            << i << ": " << open.back()->error();
    }
    // One more is refused with a reason, leaving no temporary; so is any other note.
    safefile::OutputFile more;
    EXPECT_FALSE(more.open(dir / "more", tool));
    EXPECT_EQ(more.error_number(), EMFILE);
    EXPECT_EQ(more.error(), dir / "more" + ": Too many open files");
    EXPECT_FALSE(safefile::note_temporary(dir / "other", true));
    EXPECT_EQ(dir.names().size(), safefile::kMaxTemporaries);
    // A save that holds the signals instead needs no note.
    safefile::SaveOptions held;
    held.hold_signals = true;
    safefile::OutputFile quick;
    ASSERT_TRUE(quick.open(dir / "quick", held)) << quick.error();
    ASSERT_TRUE(quick.write("q", 1));
    ASSERT_TRUE(quick.commit()) << quick.error();
    // Once one is done, there is room again.
    open.back()->discard();
    EXPECT_TRUE(more.open(dir / "more", tool)) << more.error();
    ASSERT_TRUE(more.write("m", 1));
    ASSERT_TRUE(more.commit()) << more.error();
    open.clear();
    EXPECT_EQ(dir.names(), (std::set<std::string>{"more", "quick"}));
    EXPECT_TRUE(safefile::note_temporary(dir / "other", true));
    safefile::note_temporary(dir / "other", false);
}

// The one handler of the ending signals: a program's own handler put on after it, that passes
// the signal back to what it found, gets the signal once, and the signal then ends the program.
int g_report = -1;
struct sigaction g_found {};
extern "C" void report_cleanup(int) { (void)!::write(g_report, "c", 1); }
extern "C" void passing_handler(int sig)
{
    (void)!::write(g_report, "g", 1);
    ::sigaction(sig, &g_found, nullptr);
    ::raise(sig);
}

TEST(SafeFile, ASignalPassedBackAndForthEndsTheProgram)
{
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::close(report[0]);
        g_report = report[1];
        ::signal(SIGTERM, SIG_DFL);
        const int sigs[] = {SIGTERM};
        if (!safefile::add_stop_cleanup(report_cleanup, sigs)) ::_exit(3);
        struct sigaction sa {};
        sa.sa_handler = passing_handler;
        sigemptyset(&sa.sa_mask);
        ::sigaction(SIGTERM, &sa, &g_found);
        // Put on again over the program's handler, which passes the signal back to it.
        if (!safefile::add_stop_cleanup(report_cleanup, sigs)) ::_exit(4);
        ::kill(::getpid(), SIGTERM);
        ::_exit(5);
    }
    ::close(report[1]);
    std::string got;
    char buf[64];
    for (ssize_t n; (n = ::read(report[0], buf, sizeof buf)) > 0;) got.append(buf, n);
    ::close(report[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
    EXPECT_EQ(std::count(got.begin(), got.end(), 'g'), 1) << got;  // the program's handler once
    EXPECT_EQ(got.substr(0, 2), "cg") << got;                      // after the clean-up
}

TEST(SafeFile, WholeReadsAreBoundedAndNeverWait)
{
    TempDir dir;
    write_file(dir / "f", std::string(200000, 'a'));
    std::string out = "kept";
    bool too_large = false;
    EXPECT_FALSE(safefile::read_whole(dir / "f", out, 100000, &too_large));
    EXPECT_TRUE(too_large);
    EXPECT_EQ(out, "kept");
    EXPECT_TRUE(safefile::read_whole(dir / "f", out, 200000, &too_large));
    EXPECT_FALSE(too_large);
    EXPECT_EQ(out.size(), 200000u);
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    EXPECT_FALSE(safefile::read_whole(dir / "fifo", out, 100));
    EXPECT_FALSE(safefile::read_whole(dir.path(), out, 100));
    // A file of the kernel's says it is empty and is not.
    std::vector<uint8_t> info;
    ASSERT_TRUE(safefile::read_whole("/proc/self/status", info, 1 << 20));
    EXPECT_FALSE(info.empty());
    // No bound at all: such a file is still read to its end.
    std::string unbounded;
    ASSERT_TRUE(safefile::read_whole("/proc/self/status", unbounded, SIZE_MAX));
    EXPECT_NE(unbounded.find("Name:"), std::string::npos);
}

TEST(SafeFile, ReadsSeekWithinAndBeyondTheBuffer)
{
    TempDir dir;
    std::string data;
    for (int i = 0; i < 200000; ++i) data += static_cast<char>('a' + i % 26);
    write_file(dir / "f", data);
    safefile::InputFile in;
    ASSERT_TRUE(in.open(dir / "f", safefile::Accept::seekable));
    EXPECT_EQ(in.size(), data.size());
    char b[4] = {};
    for (uint64_t at : {0ull, 10ull, 5ull, 150000ull, 149990ull, 199996ull}) {
        ASSERT_TRUE(in.seek(at));
        EXPECT_EQ(in.tell(), at);
        ASSERT_EQ(in.read(b, 4), 4);
        EXPECT_EQ(std::string(b, 4), data.substr(at, 4));
        EXPECT_EQ(in.tell(), at + 4);
    }
    std::string big(100000, '\0');
    ASSERT_TRUE(in.seek(1));
    EXPECT_EQ(in.read(big.data(), big.size()), 100000);
    EXPECT_EQ(big, data.substr(1, 100000));
    EXPECT_EQ(in.read(big.data(), big.size()), 99999);
    EXPECT_EQ(in.read(big.data(), big.size()), 0);
}
