// End to end on a real terminal: the probe program runs inside a detached tmux, tmux types keys by
// name, and the probe's key log and tmux's view of the screen are checked.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace {

std::string run(const std::string& cmd)
{
    std::string out;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    pclose(p);
    return out;
}

std::string slurp(const std::string& path)
{
    std::ifstream f(path);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

class HostTmux : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (run("command -v tmux").empty()) GTEST_SKIP() << "tmux is not installed";
        sock_ = "trako-test-" + std::to_string(getpid());
        log_ = std::string(::testing::TempDir()) + sock_ + ".keys";
        std::remove(log_.c_str());
    }
    void TearDown() override
    {
        if (!sock_.empty()) run(tmux() + " kill-server 2>/dev/null");
        std::remove(log_.c_str());
    }
    std::string tmux() const { return "env -u TMUX tmux -L " + sock_ + " -f /dev/null"; }
    void start(int cols, int rows)
    {
        std::string cmd = tmux() + " new-session -d -x " + std::to_string(cols) + " -y " +
                          std::to_string(rows) + " '" SCREEN_PROBE " " + log_ + "'";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
    }
    std::string screen() { return run(tmux() + " capture-pane -p"); }
    // Looks until done() holds. The limit only catches a probe that hangs: on a loaded machine
    // the probe may not run for seconds.
    template <typename Pred>
    static bool await(Pred done)
    {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!done()) {
            if (std::chrono::steady_clock::now() > limit) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }
    // Waits for text to appear on the screen.
    bool wait_screen(const std::string& text)
    {
        return await([&] { return screen().find(text) != std::string::npos; });
    }
    // Waits for the key log to hold text.
    bool wait_log(const std::string& text)
    {
        return await([&] { return slurp(log_).find(text) != std::string::npos; });
    }
    // Waits for the probe to end; the whole log.
    std::string wait_log_end()
    {
        await([&] { return slurp(log_).find("end\n") != std::string::npos; });
        return slurp(log_);
    }
    void keys(const std::string& names)
    {
        ASSERT_EQ(std::system((tmux() + " send-keys " + names).c_str()), 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }

    std::string sock_, log_;
};

TEST_F(HostTmux, KeysArriveAsThePcSentThem)
{
    start(80, 43);
    ASSERT_TRUE(wait_screen("probe ready")) << screen();
    EXPECT_NE(screen().find("\u2554"), std::string::npos);  // CP437 201 as a box corner
    // and the very last cell of the screen, which a terminal cannot write without care
    EXPECT_NE(screen().find("\u255D\n"), std::string::npos);
    keys("F1 F5 F10 S-F3 S-F4 S-F5 C-F1 C-F10 M-F3 M-F5 C-Left C-Right C-Up C-Down");
    keys("Up Down Left Right M-x BTab IC DC Home End PPage NPage");
    keys("Escape");
    // a lone Escape is told from a sequence by the pause after it: nothing more goes until it
    // has been read, however slow the machine is
    ASSERT_TRUE(wait_log("1B\n")) << slurp(log_);
    keys("a Enter BSpace C-r Tab M-- M-= M-, M-.");
    keys("C-c C-z C-s C-q");  // keys, not signals or flow control
    keys("Q");
    const std::string expect =
        "00 3B\n00 3F\n00 44\n00 56\n00 57\n00 58\n00 5E\n00 67\n00 6A\n00 6C\n"
        "00 73\n00 74\n00 8D\n00 91\n"
        "00 48\n00 50\n00 4B\n00 4D\n00 2D\n00 0F\n00 52\n00 53\n00 47\n00 4F\n00 49\n00 51\n"
        "1B\n"
        "61\n0D\n08\n12\n09\n00 4A\n00 4E\n00 8E\n00 90\n"
        "03\n1A\n13\n11\n"
        "end\n";
    EXPECT_EQ(wait_log_end(), expect);
}

TEST_F(HostTmux, SmallTerminalShowsAMessageUntilEnlarged)
{
    start(60, 20);
    ASSERT_TRUE(wait_screen("80 x 43")) << screen();
    EXPECT_NE(screen().find("60 x 20"), std::string::npos);
    ASSERT_EQ(std::system((tmux() + " resize-window -x 80 -y 43").c_str()), 0);
    ASSERT_TRUE(wait_screen("probe ready")) << screen();
    keys("y Q");
    EXPECT_EQ(wait_log_end(), "79\nend\n");
}

}  // namespace
