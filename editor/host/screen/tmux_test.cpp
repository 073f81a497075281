// End to end on a real terminal: the probe program runs inside a detached tmux, tmux types keys by
// name, and the probe's key log and tmux's view of the screen are checked.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "editor/testing/tmux_fixture.h"

namespace {

using tmuxtest::slurp;

class HostTmux : public tmuxtest::TmuxTest {
protected:
    HostTmux() : TmuxTest("trako-test") { poll_ = std::chrono::milliseconds(20); }
    void start(int cols, int rows) { start_program(SCREEN_PROBE, {log_}, {}, cols, rows); }
    // Waits for the key log to hold text.
    bool wait_log(const std::string& text) { return TmuxTest::wait_log(log_, text); }
    // Waits for the probe to end; the whole log.
    std::string wait_log_end()
    {
        await([&] { return slurp(log_).find("end\n") != std::string::npos; });
        return slurp(log_);
    }
    void keys(const std::string& names)
    {
        TmuxTest::keys(names);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }

    const std::string log_ = dir_ + "/probe.keys";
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
    ASSERT_EQ(std::system((session_.tmux() + " resize-window -x 80 -y 43").c_str()), 0);
    ASSERT_TRUE(wait_screen("probe ready")) << screen();
    keys("y Q");
    EXPECT_EQ(wait_log_end(), "79\nend\n");
}

}  // namespace
