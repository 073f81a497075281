#include "editor/samples/swap_dir.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "editor/samples/sample_store.h"
#include "editor/ui/testing.h"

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

}  // namespace
}  // namespace samples
