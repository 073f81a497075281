// trako on each hand-held as a new user runs it, in a real terminal (a detached tmux of 80 x 43):
// a patch made in the patch editor, notes typed with it, the module played and stopped, saved
// with "Save module" and "Save Gameboy module", trako started again, and each file loaded with
// its own item gives the same module. In the build without the emulation the target says so at
// start-up and everything but playing works the same.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "editor/targets/gb/hh_testing.h"
#include "editor/testing/tmux_fixture.h"

namespace targets {
namespace {

namespace fs = std::filesystem;

#ifdef TRAKO_NO_HANDHELD_EMU
constexpr bool EMULATED = false;
#else
constexpr bool EMULATED = true;
#endif

class HhTmux : public tmuxtest::TrakoTest {
protected:
    HhTmux() : TrakoTest("trako-hh", TRAKO_PROGRAM) {}
    // trako started on the target (its place in the target menu), the start-up's message
    // answered where there is one.
    void start(int place, const std::string& name, const std::string& says)
    {
        if (!start_trako()) return;
        ASSERT_TRUE(wait_screen("Formats supported :-")) << screen();
        keys("Space");
        ASSERT_TRUE(wait_screen("Module Type")) << screen();
        std::string way;
        for (int i = 0; i < place; ++i) way += "Down ";
        keys(way + "Enter");
        if (!EMULATED) {
            ASSERT_TRUE(wait_screen(says)) << screen();
            keys("Space");
        }
        ASSERT_TRUE(wait_screen("Module type : " + name)) << screen();
        EXPECT_EQ(screen().find("Unable to initialise"), std::string::npos) << screen();
    }
    // The patch editor's menu, once its first item is highlighted, and its Quit.
    void patch_menu_quit() { escape_to("Next patch", "Up Enter"); }
    void save(const std::string& way, const std::string& file)
    {
        menu(way);
        ASSERT_TRUE(wait_screen("Filename:")) << screen();
        text(file);
        keys("Enter");
        ASSERT_TRUE(await([&] { return fs::exists(fs::path(dir_) / file); })) << screen();
    }
    void quit_and_load(int place, const std::string& name, const std::string& says,
                       const std::string& way, const std::string& file, const std::string& want)
    {
        // Left at once (Alt+X), unless an earlier load has left already.
        if (alive()) keys("M-x");
        ASSERT_TRUE(wait_gone()) << screen();
        start(place, name, says);
        menu(way);
        ASSERT_TRUE(wait_screen("Filename:")) << screen();
        text(file);
        keys("Enter");
        ASSERT_TRUE(wait_screen(want)) << screen();
        keys("M-x");
        ASSERT_TRUE(wait_gone()) << screen();
    }
};

constexpr char SAVE_MODULE[] = "Right Down Down Enter";
constexpr char SAVE_GB_MODULE[] = "Right Right Down Down Down Down Down Enter";
constexpr char LOAD_MODULE[] = "Right Down Enter";
constexpr char LOAD_GB_MODULE[] = "Right Right Down Down Down Down Down Down Enter";
constexpr char PLAY_MODULE[] = "Right Down Down Down Down Down Down Enter";

TEST_F(HhTmux, GameboyPatchNotesPlaySaveAndLoadBothWays)
{
    const std::string says = "Unable to initialise Gameboy emulation on Gravis Ultrasound";
    start(4, "Gameboy", says);
    menu("Right Enter");  // "Patch editor"
    ASSERT_TRUE(wait_screen("There are no Gameboy patches")) << screen();
    keys("IC");  // Insert: a pulse patch
    ASSERT_TRUE(wait_screen("Sweep step time")) << screen();
    keys("z");  // a test note
    patch_menu_quit();
    ASSERT_TRUE(await([&] { return screen().find("Edit Gameboy Patches") == std::string::npos; }))
        << screen();
    keys("Space");  // edit mode
    ASSERT_TRUE(wait_screen("[Edit]")) << screen();
    keys("z x c");
    ASSERT_TRUE(wait_screen("02: E-0 010000")) << screen();
    menu(PLAY_MODULE);
    keys("Space");  // stop
    save(SAVE_MODULE, "PLAIN.MOD");
    save(SAVE_GB_MODULE, "PACKED.MOD");
    EXPECT_NE(hhtest::read_bytes(fs::path(dir_) / "PLAIN.MOD"),
              hhtest::read_bytes(fs::path(dir_) / "PACKED.MOD"));
    quit_and_load(4, "Gameboy", says, LOAD_GB_MODULE, "PACKED.MOD", "02: E-0 010000");
    quit_and_load(4, "Gameboy", says, LOAD_MODULE, "PLAIN.MOD", "02: E-0 010000");
}

TEST_F(HhTmux, TalisandPatchNotesSaveAndLoad)
{
    const std::string says = "Unable to initialise Talisand emulation on Gravis Ultrasound";
    start(5, "Talisand", says);
    menu("Right Enter");
    ASSERT_TRUE(wait_screen("There are no Talisand patches")) << screen();
    keys("IC");
    ASSERT_TRUE(wait_screen("Release speed")) << screen();
    patch_menu_quit();
    ASSERT_TRUE(await([&] { return screen().find("Edit Talisand") == std::string::npos; }))
        << screen();
    keys("Space");
    ASSERT_TRUE(wait_screen("[Edit]")) << screen();
    keys("z x");
    ASSERT_TRUE(wait_screen("01: D-0 010000")) << screen();
    menu(PLAY_MODULE);
    keys("Space");
    save(SAVE_GB_MODULE, "TALS.MOD");
    quit_and_load(5, "Talisand", says, LOAD_GB_MODULE, "TALS.MOD", "01: D-0 010000");
}

}  // namespace
}  // namespace targets
