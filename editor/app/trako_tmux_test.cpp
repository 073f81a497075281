// trako as a user runs it: in a real terminal (a detached tmux of 80 x 43), keys typed by tmux,
// the screen read back from tmux.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "editor/testing/tmux_fixture.h"

namespace {

namespace fs = std::filesystem;

using tmuxtest::run;

std::vector<std::string> lines_of(const std::string& s)
{
    std::vector<std::string> out;
    std::istringstream in(s);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

class TrakoTmux : public tmuxtest::TrakoTest {
protected:
    TrakoTmux() : TrakoTest("trako-app", TRAKO_PROGRAM) {}
    void start() { start_trako(); }
    // A target may say something as it starts (no card, no console): answered with Space, as
    // a user would, until the main screen is free. Each Space waits until its message has been
    // taken away (the screen changes), so a second one never reaches the main screen.
    void dismiss_messages()
    {
        for (int i = 0; i < 5; ++i) {
            const std::string before = screen();
            if (before.find("Message") == std::string::npos) break;
            keys("Space");
            ASSERT_TRUE(await([&] { return screen() != before; })) << before;
        }
    }
};

TEST_F(TrakoTmux, AboutTargetMenuAndMainScreen)
{
    // A configuration from an earlier run, which is read at start and written back at exit.
    const std::string cfg = std::string("VELKCfg\0\1\0sb_mod_path\0/tmp\0", 27);
    {
        std::ofstream out(dir_ + "/trako.cfg", std::ios::binary);
        out << cfg;
    }
    start();
    ASSERT_TRUE(wait_screen("Formats supported :-")) << screen();
    std::string s = screen();
    for (const char* line :
         {"Oxbrim Multiformat Music Editor", "Version 1.5 7/93", "(Sample pool : 0)", "Corvalane",
          "Super NES", "PC Gravis Ultrsnd", "PC Soundblaster", "Gameboy", "Talisand"})
        EXPECT_NE(s.find(line), std::string::npos) << line << "\n" << s;
    std::string rule;
    for (int i = 0; i < 31; ++i) rule += "\u2500";
    EXPECT_NE(s.find(rule), std::string::npos) << s;

    keys("Enter");
    ASSERT_TRUE(wait_screen("Module Type")) << screen();
    std::vector<std::string> rows = lines_of(screen());
    ASSERT_GE(rows.size(), 25u);
    EXPECT_NE(rows[17].find("Module Type"), std::string::npos) << rows[17];
    const char* names[] = {"Corvalane",       "Super NES", "PC Gravis Ultrsnd",
                           "PC Soundblaster", "Gameboy",   "Talisand"};
    for (int i = 0; i < 6; ++i)
        EXPECT_NE(rows[static_cast<size_t>(18 + i)].find(names[i]), std::string::npos)
            << rows[static_cast<size_t>(18 + i)];
    EXPECT_EQ(screen().find("Oxbrim"), std::string::npos);

    keys("Down Down Down Enter");  // the Sound Blaster
    ASSERT_TRUE(wait_screen("Main menu")) << screen();
    ASSERT_TRUE(wait_screen("Status")) << screen();
    dismiss_messages();
    rows = lines_of(screen());
    ASSERT_GE(rows.size(), 43u);
    EXPECT_NE(rows[26].find("Main menu"), std::string::npos) << rows[26];
    const std::string side = "\u2551", pad(24, ' ');
    EXPECT_EQ(rows[27],
              side + "Next pattern         Patch editor         Create chord" + pad + side);
    EXPECT_EQ(rows[31],
              side + "Save pattern         Rename module        Quit        " + pad + side);
    EXPECT_EQ(rows[35],
              side + "Pattern list editor  Test patch           Temp        " + pad + side);
    EXPECT_NE(rows[37].find("Status"), std::string::npos) << rows[37];
    EXPECT_EQ(rows[42].rfind("\u255A", 0), 0u) << rows[42];
    EXPECT_EQ(screen().find("Module Type"), std::string::npos);

    keys("M-x");  // Alt+X: leave at once
    ASSERT_TRUE(wait_gone()) << screen();
    std::ifstream in(dir_ + "/trako.cfg", std::ios::binary);
    const std::string back((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(back, cfg);
}

TEST_F(TrakoTmux, FirstRunWithEscapeChoosesCorvalaneAndWritesNoConfig)
{
    start();
    ASSERT_TRUE(wait_screen("Formats supported :-")) << screen();
    keys("Space");
    ASSERT_TRUE(wait_screen("Module Type")) << screen();
    keys("Escape");
    ASSERT_TRUE(wait_screen("Main menu")) << screen();
    dismiss_messages();
    keys("M-x");
    ASSERT_TRUE(wait_gone()) << screen();
    EXPECT_FALSE(fs::exists(dir_ + "/trako.cfg"));
}

// A pattern typed in one run is saved, and loaded again in the next.
TEST_F(TrakoTmux, NotesTypedSavedAndLoadedInTheNextRun)
{
    auto choose_sound_blaster = [&] {
        ASSERT_TRUE(wait_screen("Formats supported :-")) << screen();
        keys("Space");
        ASSERT_TRUE(wait_screen("Module Type")) << screen();
        keys("Down Down Down Enter");
        ASSERT_TRUE(wait_screen("Main menu")) << screen();
        ASSERT_TRUE(wait_screen("Module type : PC Soundblaster")) << screen();
        dismiss_messages();
    };
    start();
    choose_sound_blaster();
    keys("Space");  // edit on
    ASSERT_TRUE(wait_screen("[Edit]")) << screen();
    keys("z x c Tab Tab q");
    ASSERT_TRUE(wait_screen("02: E-0 000000")) << screen();
    ASSERT_TRUE(wait_screen("03: --- 000000  --- 000000  C-1 000000")) << screen();
    menu("Down Down Down Down Enter");  // "Save pattern"
    ASSERT_TRUE(wait_screen("Save pattern as")) << screen();
    keys("S O N G Enter");
    ASSERT_TRUE(await([&] { return fs::exists(dir_ + "/SONG.PTN"); })) << screen();
    EXPECT_EQ(fs::file_size(dir_ + "/SONG.PTN"), 10u + 64 * 9 * 4);
    // Something changed: Quit asks first; 'n' stays, Alt+X leaves without asking.
    menu("Down Down Down Down Right Right Enter");
    ASSERT_TRUE(wait_screen("Are you sure you want to lose changes? (y/n)")) << screen();
    keys("n");
    keys("M-x");
    ASSERT_TRUE(wait_gone()) << screen();

    start();
    choose_sound_blaster();
    EXPECT_EQ(screen().find("E-0"), std::string::npos) << screen();
    menu("Down Down Down Enter");  // "Load pattern"
    ASSERT_TRUE(wait_screen("Over current")) << screen();
    keys("Enter");
    ASSERT_TRUE(wait_screen("Load pattern")) << screen();
    ASSERT_TRUE(wait_screen("SONG.PTN")) << screen();
    keys("S O N G Enter");
    ASSERT_TRUE(wait_screen("00: C-0 000000")) << screen();
    const std::string s = screen();
    EXPECT_NE(s.find("01: D-0 000000"), std::string::npos) << s;
    EXPECT_NE(s.find("02: E-0 000000"), std::string::npos) << s;
    EXPECT_NE(s.find("03: --- 000000  --- 000000  C-1 000000"), std::string::npos) << s;
    menu("Down Down Down Down Right Right Enter");  // "Quit": loading is a change too
    ASSERT_TRUE(wait_screen("Are you sure you want to lose changes? (y/n)")) << screen();
    keys("y");
    ASSERT_TRUE(wait_gone()) << screen();
}

// The About box from the main menu gives the sample pool's size on a target with samples, and
// leaves the line out on one that switches samples off.
// What a hand-held says at start-up in the build without their emulation.
#ifdef TRAKO_NO_HANDHELD_EMU
constexpr const char* NO_EMU_SAYS = "emulation on Gravis Ultrasound";
#else
constexpr const char* NO_EMU_SAYS = nullptr;
#endif

TEST_F(TrakoTmux, AboutFromTheMainMenuShowsTheSamplePool)
{
    struct Case {
        const char* keys;  // in the target menu
        const char* name;
        bool pool;
        const char* says;  // a message of the target's start-up, or null
    };
    for (const Case& c : {Case{"Down Enter", "Super NES", true, nullptr},
                          Case{"Down Down Down Down Enter", "Gameboy", false, NO_EMU_SAYS}}) {
        SCOPED_TRACE(c.name);
        start();
        ASSERT_TRUE(wait_screen("Formats supported :-")) << screen();
        keys("Space");
        ASSERT_TRUE(wait_screen("Module Type")) << screen();
        keys(c.keys);
        if (c.says) {
            ASSERT_TRUE(wait_screen(c.says)) << screen();
            keys("Space");
        }
        ASSERT_TRUE(wait_screen(std::string("Module type : ") + c.name)) << screen();
        dismiss_messages();
        menu("Down Down Down Right Right Enter");  // "About"
        ASSERT_TRUE(wait_screen("Formats supported :-")) << screen();
        const std::string s = screen();
        EXPECT_EQ(s.find("(Sample pool : 200000)") != std::string::npos, c.pool) << s;
        EXPECT_EQ(s.find("(Sample pool"), s.find("(Sample pool : 200000)")) << s;
        keys("Space");
        keys("M-x");
        ASSERT_TRUE(wait_gone()) << screen();
    }
}

// Undo and redo, and a block marked with Shift and the cursor keys, as the terminal sends them.
TEST_F(TrakoTmux, UndoRedoAndABlockMarkedWithShiftArrows)
{
    start();
    ASSERT_TRUE(wait_screen("Formats supported :-")) << screen();
    keys("Space");
    ASSERT_TRUE(wait_screen("Module Type")) << screen();
    keys("Down Down Down Enter");  // the Sound Blaster
    ASSERT_TRUE(wait_screen("Module type : PC Soundblaster")) << screen();
    dismiss_messages();
    keys("Space");
    ASSERT_TRUE(wait_screen("[Edit]")) << screen();
    keys("z x c");
    ASSERT_TRUE(wait_screen("02: E-0 000000")) << screen();
    keys("C-z C-z");
    ASSERT_TRUE(wait_screen("01: --- 000000")) << screen();
    EXPECT_NE(screen().find("00: C-0 000000"), std::string::npos) << screen();
    keys("C-y");
    ASSERT_TRUE(wait_screen("01: D-0 000000")) << screen();
    keys("C-y C-y");
    ASSERT_TRUE(wait_screen("Nothing to redo")) << screen();

    // Lines 0-2 of channel 1 marked (bright white on cyan), copied to line 2 of channel 3.
    keys("F5 S-Down S-Down");
    ASSERT_TRUE(await([&] {
        return screen_colours().find("\x1b[46mD-0 000000") != std::string::npos;
    })) << screen();
    keys("M-c Tab Tab M-p");
    ASSERT_TRUE(wait_screen("02: E-0 000000  --- 000000  C-0 000000")) << screen();
    EXPECT_NE(screen().find("04: --- 000000  --- 000000  E-0 000000"), std::string::npos);
    keys("C-z");
    ASSERT_TRUE(wait_screen("02: E-0 000000  --- 000000  --- 000000")) << screen();

    // In the menu Shift+Down is Down: the fifth item, "Save pattern".
    menu("S-Down S-Down S-Down S-Down Enter");
    ASSERT_TRUE(wait_screen("Save pattern as")) << screen();
    keys("Escape");
    ASSERT_TRUE(await([&] { return screen().find("Save pattern as") == std::string::npos; }));
    keys("M-x");
    ASSERT_TRUE(wait_gone()) << screen();
}

TEST_F(TrakoTmux, CtrlWRendersTheModuleWhileTheEditorGoesOn)
{
    start();
    ASSERT_TRUE(wait_screen("Formats supported :-")) << screen();
    keys("Space");
    ASSERT_TRUE(wait_screen("Module Type")) << screen();
    keys("Down Down Down Enter");
    ASSERT_TRUE(wait_screen("Module type : PC Soundblaster")) << screen();
    dismiss_messages();
    keys("Space");  // edit on
    ASSERT_TRUE(wait_screen("[Edit]")) << screen();
    keys("z x c");
    ASSERT_TRUE(wait_screen("02: E-0 000000")) << screen();
    keys("C-w");
    ASSERT_TRUE(wait_screen("Render module to")) << screen();
    keys("T U N E Enter");
    ASSERT_TRUE(wait_screen("Rendered TUNE.WAV")) << screen();
    ASSERT_TRUE(fs::exists(dir_ + "/TUNE.WAV"));
    // One pattern of 64 rows at the engine's first speed, 7: 8.96 seconds of 16-bit mono at
    // 44,100 Hz.
    EXPECT_NEAR(double(fs::file_size(dir_ + "/TUNE.WAV") - 44) / 88200,
                64 * 7 * 23860.0 / 1193182.0, 0.002);
    keys("v");  // the editor answers keys as before
    ASSERT_TRUE(wait_screen("03: F-0 000000")) << screen();
    keys("M-x");
    ASSERT_TRUE(wait_gone()) << screen();
    std::ifstream cfg(dir_ + "/trako.cfg");
    const std::string text((std::istreambuf_iterator<char>(cfg)), {});
    EXPECT_NE(text.find(std::string("wav_path\0.", 10)), std::string::npos) << text;
}

// Without a terminal, or with arguments, trako says why and does not start.
TEST(TrakoCommandLine, UsageAndNoTerminal)
{
    const std::string prog = TRAKO_PROGRAM;
    EXPECT_NE(run(prog + " --help").find("usage: trako"), std::string::npos);
    EXPECT_EQ(WEXITSTATUS(std::system((prog + " --help >/dev/null").c_str())), 0);
    EXPECT_EQ(WEXITSTATUS(std::system((prog + " song.mod >/dev/null 2>&1").c_str())), 2);
    const std::string out = run(prog + " </dev/null 2>&1 >/dev/null");
    EXPECT_NE(out.find("not a terminal"), std::string::npos) << out;
    EXPECT_EQ(WEXITSTATUS(std::system((prog + " </dev/null >/dev/null 2>&1").c_str())), 1);
}

}  // namespace
