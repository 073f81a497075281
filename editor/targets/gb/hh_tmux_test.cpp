// trako on each hand-held as a new user runs it, in a real terminal (a detached tmux of 80 x 43):
// a patch made in the patch editor, notes typed with it, the module played and stopped, saved
// with "Save module" and "Save Gameboy module", trako started again, and each file loaded with
// its own item gives the same module. In the build without the emulation the target says so at
// start-up and everything but playing works the same.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "editor/targets/gb/hh_testing.h"

namespace targets {
namespace {

namespace fs = std::filesystem;

#ifdef TRAKO_NO_HANDHELD_EMU
constexpr bool EMULATED = false;
#else
constexpr bool EMULATED = true;
#endif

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

class HhTmux : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (run("command -v tmux").empty()) GTEST_SKIP() << "tmux is not installed";
        sock_ = "trako-hh-" + std::to_string(getpid());
        std::string tmpl = (fs::temp_directory_path() / "trako-hh-XXXXXX").string();
        dir_ = ::mkdtemp(tmpl.data());
    }
    void TearDown() override
    {
        if (!sock_.empty()) run(tmux() + " kill-server 2>/dev/null");
        if (!dir_.empty()) fs::remove_all(dir_);
    }
    std::string tmux() const { return "env -u TMUX tmux -L " + sock_ + " -f /dev/null"; }
    std::string screen() { return run(tmux() + " capture-pane -p 2>/dev/null"); }
    template <typename Pred>
    static bool await(Pred done)
    {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!done()) {
            if (std::chrono::steady_clock::now() > limit) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return true;
    }
    bool wait_screen(const std::string& text)
    {
        return await([&] { return screen().find(text) != std::string::npos; });
    }
    bool wait_gone()
    {
        return await(
            [&] { return std::system((tmux() + " has-session 2>/dev/null").c_str()) != 0; });
    }
    void keys(const std::string& names)
    {
        last_ = screen();
        ASSERT_EQ(std::system((tmux() + " send-keys " + names).c_str()), 0) << names << "\n"
                                                                            << last_;
    }
    void text(const std::string& s)
    {
        ASSERT_EQ(std::system((tmux() + " send-keys -l '" + s + "'").c_str()), 0);
    }
    void menu(const std::string& way)
    {
        keys("Escape");
        ASSERT_TRUE(await([&] {
            return run(tmux() + " capture-pane -p -e 2>/dev/null")
                       .find("\x1b[30m\x1b[47mNext pattern") != std::string::npos;
        })) << screen();
        keys(way);
    }
    // trako started on the target (its place in the target menu), the start-up's message
    // answered where there is one.
    void start(int place, const std::string& name, const std::string& says)
    {
        const std::string cmd = tmux() + " new-session -d -x 80 -y 43 -c '" + dir_ +
                                "' 'env SDL_AUDIODRIVER=dummy " + TRAKO_PROGRAM + "'";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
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
    void patch_menu_quit()
    {
        keys("Escape");
        ASSERT_TRUE(await([&] {
            return run(tmux() + " capture-pane -p -e 2>/dev/null")
                       .find("\x1b[30m\x1b[47mNext patch") != std::string::npos;
        })) << screen();
        keys("Up Enter");
    }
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
        if (std::system((tmux() + " has-session 2>/dev/null").c_str()) == 0) keys("M-x");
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

    std::string sock_, dir_, last_;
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
