#include "editor/samples/swap_dir.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "editor/host/screen/signal_guard.h"
#include "editor/samples/sample_store.h"
#include "editor/ui/testing.h"
#include "tools/common/safe_file.h"

namespace samples {
namespace {

namespace fs = std::filesystem;

struct SwapDir : ::testing::Test {
    std::string dir;
    void SetUp() override
    {
        std::string tmpl = (fs::temp_directory_path() / "trako-swapdir-XXXXXX").string();
        dir = ::mkdtemp(tmpl.data());
    }
    void TearDown() override { fs::remove_all(dir); }
};

TEST_F(SwapDir, PrivateFolderMadeOnFirstUseAndRemoved)
{
    SwapFolder f(dir);
    EXPECT_TRUE(f.path().empty());
    std::string a, b;
    const int fa = f.create(a), fb = f.create(b);
    ASSERT_GE(fa, 0);
    ASSERT_GE(fb, 0);
    ::close(fa);
    ::close(fb);
    EXPECT_NE(a, b);
    EXPECT_EQ(fs::path(a).parent_path(), fs::path(f.path()));
    EXPECT_EQ(fs::status(f.path()).permissions() & fs::perms::all, fs::perms::owner_all);
    SwapFolder::remove(a);
    EXPECT_FALSE(fs::exists(a));
    f.remove_all();
    EXPECT_TRUE(fs::is_empty(dir));
    {
        SwapFolder g(dir);
        std::string c;
        ::close(g.create(c));
        EXPECT_TRUE(fs::exists(c));
    }
    EXPECT_TRUE(fs::is_empty(dir));  // gone with its owner
}

// A run stopped by a signal leaves no swap file: in a child that swaps samples out and is then
// stopped, and whose earlier handler for the signal still runs after the clean-up.
TEST_F(SwapDir, StoppingSignalLeavesNothing)
{
    for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGQUIT}) {
        SCOPED_TRACE(sig);
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ui::TestUi t;
            SampleStore store(t.ui, 1000);
            store.SWAP_DIR.parent = dir;
            if (store.INIT_SAMPLES() != 1) ::_exit(3);
            for (int i = 0; i < 5; ++i) {
                sample* s = store.NEW_SAMPLE(nullptr, raw_signed, 8);
                if (!store.ALLOC_BUF(s, 400)) ::_exit(4);
            }
            ::raise(sig);
            ::_exit(5);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFSIGNALED(status)) << status;
        EXPECT_EQ(WTERMSIG(status), sig);
        EXPECT_TRUE(fs::is_empty(dir));
    }
}

void earlier_handler(int) { ::_exit(42); }

TEST_F(SwapDir, EarlierHandlerRunsAfterTheCleanUp)
{
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        struct sigaction sa {};
        sa.sa_handler = earlier_handler;
        sigemptyset(&sa.sa_mask);
        ::sigaction(SIGTERM, &sa, nullptr);
        SwapFolder f(dir);
        std::string a;
        if (f.create(a) < 0) ::_exit(3);
        ::raise(SIGTERM);
        ::_exit(5);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 42);
    EXPECT_TRUE(fs::is_empty(dir));
}

// The swap folder, the terminal's guard and the safe files' temporaries each hang a clean-up
// on the one handler of the ending signals. However they come and go, a signal runs every
// clean-up still wanted and then ends the program: it never goes round between them. Each case
// is a child that sets them up in its order and is sent SIGTERM.
TEST_F(SwapDir, EveryCleanUpRunsOnceWhateverTheOrder)
{
    enum Step { swap_file, terminal_open, terminal_close, temporary };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        bool terminal_put_back;  // the terminal is open at the signal
    };
    const Case cases[] = {
        {"terminal, then swap folder", {temporary, terminal_open, swap_file}, true},
        {"swap folder, then terminal", {swap_file, terminal_open, temporary}, true},
        // The terminal finds the swap folder's handler, and the next swap file the terminal's.
        {"swap folder, terminal, swap file", {swap_file, terminal_open, swap_file}, true},
        {"terminal closed after the swap folder",
         {terminal_open, swap_file, terminal_close},
         false},
        {"terminal again",
         {terminal_open, swap_file, terminal_close, terminal_open, swap_file},
         true},
        {"temporary last", {swap_file, terminal_open, swap_file, temporary}, true},
    };
    const std::string put_back = "<put back>";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string out = dir + "/terminal";
        std::fflush(nullptr);
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::signal(SIGTERM, SIG_DFL);
            const int out_fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            if (out_fd < 0) ::_exit(3);
            SwapFolder f(dir);
            int n = 0;
            for (Step st : c.steps) {
                switch (st) {
                    case swap_file: {
                        std::string name;
                        if (f.create(name) < 0) ::_exit(4);
                        break;
                    }
                    case terminal_open:
                        host::signal_guard::claim(-1, out_fd);
                        host::signal_guard::add_put_back(put_back.c_str());
                        host::signal_guard::save_signals();
                        host::signal_guard::arm();
                        break;
                    case terminal_close: host::signal_guard::restore_signals(); break;
                    case temporary: {
                        safefile::remove_temporaries_on_signal();
                        const std::string t = dir + "/.temporary" + std::to_string(n++);
                        const int fd = ::open(t.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
                        if (fd < 0 || !safefile::note_temporary(t, true)) ::_exit(5);
                        ::close(fd);
                        break;
                    }
                }
            }
            ::kill(::getpid(), SIGTERM);
            ::_exit(6);
        }
        // A signal that went round for ever would never end the child.
        int status = 0;
        pid_t got = 0;
        for (int i = 0; i < 1000 && got == 0; ++i) {
            got = ::waitpid(pid, &status, WNOHANG);
            if (got == 0) ::usleep(10000);
        }
        if (got == 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            ADD_FAILURE() << "the signal never ended the child";
            continue;
        }
        ASSERT_EQ(got, pid);
        ASSERT_TRUE(WIFSIGNALED(status)) << status;
        EXPECT_EQ(WTERMSIG(status), SIGTERM);
        std::set<std::string> left;
        for (const auto& e : fs::directory_iterator(dir)) left.insert(e.path().filename());
        EXPECT_EQ(left, std::set<std::string>{"terminal"});
        std::ifstream in(out);
        const std::string written{std::istreambuf_iterator<char>(in), {}};
        EXPECT_EQ(written, c.terminal_put_back ? put_back : "");
        fs::remove(out);
    }
}

}  // namespace
}  // namespace samples
