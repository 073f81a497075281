// GoogleTest fixtures over tmuxtest::Session: a test of a program in a real terminal, skipped
// where tmux is missing, its failures told with the screen; and one of trako itself.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "editor/testing/tmux.h"

namespace tmuxtest {

class TmuxTest : public ::testing::Test {
protected:
    // prefix names the private folder and the tmux socket.
    explicit TmuxTest(const std::string& prefix) : session_(prefix), dir_(session_.work().string())
    {}

    void SetUp() override
    {
        if (!installed("tmux")) GTEST_SKIP() << "tmux is not installed";
    }

    // Starts the program; false (a failure of the test) when tmux does not.
    bool start_program(const std::string& program, const std::vector<std::string>& args = {},
                       const Env& env = {}, int cols = 80, int rows = 43)
    {
        const bool started = session_.start(program, args, env, cols, rows);
        EXPECT_TRUE(started) << "tmux did not start " << program;
        return started;
    }
    std::string screen() const { return session_.screen(); }
    std::string screen_colours() const { return session_.screen(true); }
    template <typename Pred>
    bool await(Pred done, int seconds = 60) const
    {
        return tmuxtest::await(done, std::chrono::seconds(seconds), poll_);
    }
    bool wait_screen(const std::string& text) const
    {
        return await([&] { return screen().find(text) != std::string::npos; });
    }
    // Waits for the file to hold the text count times.
    bool wait_log(const std::filesystem::path& file, const std::string& text, int times = 1) const
    {
        return await([&] { return count(slurp(file), text) >= times; });
    }
    // Waits for the program to end; it must end well, with nothing from the sanitizers.
    bool wait_gone() const
    {
        if (!await([&] { return !session_.alive(); })) return false;
        EXPECT_EQ(session_.status().value_or(-1), 0) << "exit status; standard error:\n"
                                                     << session_.errors();
        return true;
    }
    bool alive() const { return session_.alive(); }
    void keys(const std::string& names) const
    {
        EXPECT_TRUE(session_.keys(names)) << "tmux send-keys " << names << "\n" << screen();
    }
    void text(const std::string& s) const
    {
        EXPECT_TRUE(session_.text(s)) << "tmux send-keys -l " << s << "\n" << screen();
    }

    Session session_;
    const std::string dir_;  // the working folder
    std::chrono::milliseconds poll_{50};
};

// trako in a tmux of 80 x 43.
class TrakoTest : public TmuxTest {
protected:
    TrakoTest(const std::string& prefix, std::string program)
        : TmuxTest(prefix), program_(std::move(program))
    {}

    bool start_trako(const Env& env = {}) { return start_program(program_, {}, env); }
    // The text typed in a requester, then Enter.
    void type(const std::string& text)
    {
        std::string spaced;
        for (char c : text) (spaced += c) += ' ';
        keys(spaced + "Enter");
    }
    // Escape, then a way through the menu it opens; the keys wait until the menu has its first
    // item highlighted (black on white), so they are never read as part of the Escape.
    void escape_to(const std::string& first, const std::string& way)
    {
        keys("Escape");
        const bool open = await(
            [&] { return screen_colours().find("\x1b[30m\x1b[47m" + first) != std::string::npos; });
        EXPECT_TRUE(open) << screen();
        if (open) keys(way);
    }
    // The main menu, then a way through it.
    void menu(const std::string& way) { escape_to("Next pattern", way); }

    const std::string program_;
};

}  // namespace tmuxtest
