/*
 * The tests play whole editor sessions from scripted keys against a text screen held in memory,
 * then check what was called, drawn and written to disk. The recording targets, the sample store
 * and the editor hook all append to one shared log, so a single comparison covers the order of
 * calls across them. Keys and forced failures have to be set up before MAIN or ABOUT runs, since
 * each takes its input from the queue. Other tests call INIT alone to examine the menus and the
 * reset model.
 */
#include "editor/core/startup.h"
#include <cstring>
#include <iterator>

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "editor/core/log_target.h"
#include "editor/ui/testing.h"

namespace core {
namespace {

namespace fs = std::filesystem;
using Log = std::vector<std::string>;

// A sample store that records its calls.
struct LogPool : SamplePool {
    explicit LogPool(Log& log) : log(log) {}
    // A reference to the run's log, so the log has to outlive the store.
    Log& log;
    int16_t init_result = 1;
    int16_t INIT_SAMPLES() override
    {
        log.push_back("INIT_SAMPLES");
        // The base initialisation still runs, but its result is dropped: init_result alone decides
        // what the caller sees, which lets a test force a failure with 0.
        SamplePool::INIT_SAMPLES();
        return init_result;
    }
    void KILL_SAMPLES() override { log.push_back("KILL_SAMPLES"); }
};

// A target that also notes what the screen and the configuration file look like at each call.
struct WatchTarget : LogTarget {
    WatchTarget(mod_type t, Log& log, const host::TextMemory& mem, std::string cfg)
        : LogTarget(t, log), mem(mem), cfg(std::move(cfg))
    {}
    const host::TextMemory& mem;
    std::string cfg;
    bool INIT() override
    {
        // The screen is examined at the moment of the call, so the entry proves that the main menu
        // and the status box were drawn before the target was initialised.
        add(std::string("INIT main menu ") + (mem.contains("Main menu") ? "up" : "missing") +
            ", status " + (mem.contains("Status") ? "up" : "missing"));
        // The channel count is set even when init_ok is false, so the editor has one to work with
        // after a failed initialisation.
        d().pm.SET_CHANNELS(channels);
        return init_ok;
    }
    void KILL() override
    {
        // "clear" means only that the main menu's title is gone from the screen.
        add(std::string("KILL screen ") + (mem.contains("Main menu") ? "full" : "clear"));
    }
    bool KILL_PATCHES() override
    {
        // The pattern count goes into the entry to show whether the patterns were dropped before
        // the patches: 0 means they were.
        add("KILL_PATCHES patterns " + std::to_string(d().pm.NOPATT));
        return true;
    }
};

// One complete editor with its fakes. The member order matters: each member takes references to
// ones declared above it, so they are built first and destroyed last.
struct EditorRun {
    ui::TestUi t;
    PatternModel pm{t.ui};
    Log log;
    LogPool pool{log};
    Dispatch d{pm, t.ui, pool};
    Session s{t.ui, pm, d};
    std::string dir;

    EditorRun()
    {
        // mkdtemp replaces the six X in place, so the template has to be a writable string and not
        // a literal.
        std::string tmpl = (fs::temp_directory_path() / "trako-run-XXXXXX").string();
        dir = ::mkdtemp(tmpl.data());
        // Only the name is set here. With no file behind it, a test starts as a first run unless
        // it writes one itself.
        s.config_file = dir + "/trako.cfg";
        for (int i = 0; i < MOD_TYPE_COUNT; ++i)
            d.ADD_TARGET(
                std::make_unique<WatchTarget>(static_cast<mod_type>(i), log, t.mem, s.config_file));
        // Replaces the interactive editor, so MAIN needs no keys beyond the about box and the
        // target menu. The hook captures this, which ties it to the object's address, and it reads
        // remember when it runs, so a test may set that after construction.
        s.EDIT_MODULE = [this] {
            log.push_back("EDIT_MODULE patterns " + std::to_string(pm.NOPATT) + " list " +
                          std::to_string(pm.PATTLEN));
            // As if the user had chosen a directory in a file requester.
            if (remember) t.ui.paths.NEW_PATH("ptn_path", "/music");
        };
    }
    ~EditorRun() { fs::remove_all(dir); }
    bool remember = false;
};

TEST(Startup, RunsAndShutsDownInOrder)
{
    EditorRun r;
    r.remember = true;
    r.t.keys.key(' ').ext(0x50).ext(0x50).ext(0x50).key('\r');  // About; Sound Blaster
    r.s.MAIN();
    // The pattern count falls from 1 in the editor to 0 at KILL_PATCHES: the patterns go first,
    // then the patches, the screen, the target and last the samples.
    EXPECT_EQ(r.log, (Log{"SBla INIT main menu up, status up", "INIT_SAMPLES",
                          "EDIT_MODULE patterns 1 list 1", "SBla KILL_PATCHES patterns 0",
                          "SBla KILL screen clear", "KILL_SAMPLES"}));
    // The configuration was written last, with the path remembered during the run.
    EXPECT_TRUE(fs::exists(r.s.config_file));
    // An empty queue shows that every scripted key was used.
    EXPECT_TRUE(r.t.keys.empty());
}

TEST(Startup, SuperNesIsEndedBySnKillsnesAfterTheOtherTarget)
{
    EditorRun r;
    // One step down from the first entry picks index 1, the Super NES.
    r.t.keys.key(' ').ext(0x50).key('\r');
    r.s.MAIN();
    // The whole log is compared, so a second KILL from the separate exit step would fail here too.
    EXPECT_EQ(r.log, (Log{"SNES INIT main menu up, status up", "INIT_SAMPLES",
                          "EDIT_MODULE patterns 1 list 1", "SNES KILL_PATCHES patterns 0",
                          "SNES KILL screen clear", "KILL_SAMPLES"}));
    // A first run that remembered nothing writes no file.
    EXPECT_FALSE(fs::exists(r.s.config_file));
}

TEST(Startup, FailedSampleStoreSkipsTheEditor)
{
    EditorRun r;
    // Without samples the editor hook must not appear in the log, yet the shut-down still runs in
    // full, KILL_SAMPLES included.
    r.pool.init_result = 0;
    r.t.keys.key(' ').key('\r');
    r.s.MAIN();
    EXPECT_EQ(r.log,
              (Log{"Corv INIT main menu up, status up", "INIT_SAMPLES",
                   "Corv KILL_PATCHES patterns 0", "Corv KILL screen clear", "KILL_SAMPLES"}));
}

TEST(Startup, FailedTargetIsNotShutDown)
{
    EditorRun r;
    // The cast holds because the constructor registers a WatchTarget, derived from LogTarget, for
    // every type.
    static_cast<LogTarget*>(r.d.FIND_TARGET(mt_gravis))->init_ok = false;
    r.t.keys.key(' ').ext(0x50).ext(0x50).key('\r');
    r.s.MAIN();
    // The editor runs and the patches are freed despite the failure; only the target's KILL entry
    // is absent.
    EXPECT_EQ(r.log, (Log{"Grav INIT main menu up, status up", "INIT_SAMPLES",
                          "EDIT_MODULE patterns 1 list 1", "Grav KILL_PATCHES patterns 0",
                          "KILL_SAMPLES"}));
}

TEST(Startup, AboutBoxComesFirstThenTheTargetMenu)
{
    EditorRun r;
    r.t.keys.key(' ').key(27);  // Escape in the target menu: the Corvalane
    r.s.MAIN();
    EXPECT_EQ(r.pm.MOD_TYPE, mt_corvalane);
    EXPECT_EQ(r.log.front(), "Corv INIT main menu up, status up");
    // The screens are kept in the order the keys were read: seen[0] is the one the space answered,
    // seen[1] the one Escape answered.
    const host::TextMemory& about = r.t.keys.seen[0];
    EXPECT_TRUE(about.contains("Oxbrim Multiformat Music Editor"));
    EXPECT_FALSE(about.contains("Module Type"));
    const host::TextMemory& menu = r.t.keys.seen[1];
    EXPECT_FALSE(menu.contains("Oxbrim"));
    // The frame is 26 cells wide: two corners and 24 cells between. The 11-letter title leaves 13
    // for the line, split 6 and 7, with the odd cell on the right.
    EXPECT_EQ(menu.text(17, 28, 26),
              "\xC9\xCD\xCD\xCD\xCD\xCD\xCDModule Type\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xBB");
    // Item i stands on row 18 + i, one row below and one column inside the frame's corner at row
    // 17, column 28.
    for (int i = 0; i < MOD_TYPE_COUNT; ++i)
        EXPECT_EQ(menu.text(18 + i, 29, static_cast<int>(std::strlen(MOD_TYPES[i]))), MOD_TYPES[i]);
}

TEST(Startup, AboutTextVerbatim)
{
    EditorRun r;
    // 31 line characters, as many as the title line above has letters and spaces.
    const std::string rule(31, '\xC4');
    const std::string names =
        "Formats supported :-\nCorvalane\nSuper NES\nPC Gravis Ultrsnd\n"
        "PC Soundblaster\nGameboy\nTalisand";
    EXPECT_EQ(r.s.ABOUT_TEXT(),
              "Oxbrim Multiformat Music Editor\nVersion 1.5 7/93\n"
              "(Sample pool : 0)\n" +
                  rule + "\n" + names);
    r.pool.SAMPLE_POOL = 200000;
    EXPECT_NE(r.s.ABOUT_TEXT().find("(Sample pool : 200000)\n"), std::string::npos);
    // The pool line disappears altogether, although SAMPLE_POOL still holds 200000.
    r.pool.DISABLE_SAMPLES = 1;
    EXPECT_EQ(r.s.ABOUT_TEXT(),
              "Oxbrim Multiformat Music Editor\nVersion 1.5 7/93\n" + rule + "\n" + names);
    // Shown in red, and the text attribute is 7 again afterwards.
    r.t.keys.key(' ');
    r.s.ABOUT();
    const host::TextMemory& s = r.t.keys.seen[0];
    int found = 0;
    // Searches the whole 80 by 43 screen, so the test does not depend on where the box is placed.
    // Note that ch and att take the column first, text the row first.
    for (int y = 0; y < 43; ++y)
        for (int x = 0; x < 80; ++x)
            if (s.ch(x, y) == 'O' && s.text(y, x, 6) == "Oxbrim") {
                EXPECT_EQ(s.att(x, y), 4);
                ++found;
            }
    // Without this count the colour check would pass unnoticed if the title were never found.
    EXPECT_EQ(found, 1);
    EXPECT_EQ(r.t.ui.TEXT_ATT, 7);
}

TEST(Startup, MenusHoldTheirItemsAndCodes)
{
    EditorRun r;
    r.s.INIT();
    // Flattens the linked items in chain order, so the comparisons cover order as well as names
    // and codes.
    auto items = [](const ui::menu& m) {
        std::vector<std::pair<std::string, int>> out;
        for (const ui::menu_item* it = m.mi.get(); it; it = it->next.get())
            out.emplace_back(it->name, it->code);
        return out;
    };
    using Items = std::vector<std::pair<std::string, int>>;
    // Codes do not follow positions: "Load patch" is fifth but has code 8.
    EXPECT_EQ(items(*r.s.PATCH_MENU), (Items{{"Next patch", 1},
                                             {"Previous patch", 2},
                                             {"New patch", 3},
                                             {"Delete patch", 4},
                                             {"Load patch", 8},
                                             {"Save patch", 5},
                                             {"Load bank", 9},
                                             {"Save bank", 6},
                                             {"Quit", 7}}));
    EXPECT_EQ(items(*r.s.EFFECT_MENU), (Items{{"Pitch bend up", 1},
                                              {"Pitch bend down", 2},
                                              {"Pitch bend to note", 3},
                                              {"Vibrato", 4},
                                              {"Volume slide", 10},
                                              {"Volume set", 12},
                                              {"Pattern break", 13},
                                              {"Tempo set", 15}}));
    EXPECT_EQ(items(*r.s.BLOCK_MENU), (Items{{"This track", 1},
                                             {"This pattern", 2},
                                             {"All patterns", 3},
                                             {"Selected range", 4},
                                             {"Patch", 5}}));
    EXPECT_EQ(items(*r.s.WHERE_MENU), (Items{{"Over current", 1}, {"As new", 2}}));
    // The targets' patch editors find theirs through the dispatch.
    EXPECT_EQ(r.d.PATCH_MENU, r.s.PATCH_MENU.get());
    EXPECT_EQ(r.d.WHERE_MENU, r.s.WHERE_MENU.get());
    const Items main = items(*r.s.MAIN_MENU);
    // An assertion that stops the test, because the lines below index up to 26.
    ASSERT_EQ(main.size(), 27u);
    // Items 0, 9 and 18 are the heads of the three columns of nine.
    const Items want_first = {{"Next pattern", 6}, {"Patch editor", 3}, {"Create chord", 20}};
    EXPECT_EQ(main[0], want_first[0]);
    EXPECT_EQ(main[9], want_first[1]);
    EXPECT_EQ(main[18], want_first[2]);
    EXPECT_EQ(main[26], (std::pair<std::string, int>{"Temp", 25}));
    struct Box {
        const ui::menu& m;
        const char* title;
        int sx, sy;
    };
    for (const Box& b :
         {Box{*r.s.MAIN_MENU, "Main menu", 79, 10}, Box{*r.s.PATCH_MENU, "Patch menu", 69, 5},
          Box{*r.s.EFFECT_MENU, "Effects", 20, 9}, Box{*r.s.BLOCK_MENU, "Block", 20, 6},
          Box{*r.s.WHERE_MENU, "Load where", 20, 3}}) {
        EXPECT_EQ(b.m.name, b.title);
        EXPECT_EQ(b.m.sx, b.sx) << b.title;
        EXPECT_EQ(b.m.sy, b.sy) << b.title;
    }
    // Every main-menu code chooses its item through the menu itself.
    for (size_t i = 0; i < main.size(); ++i) {
        // A fresh screen and key queue for each item, so no selection is left over from the one
        // before.
        ui::TestUi t;
        // Item i lies in row i % 9 of column i / 9: item 20 takes two steps down and two to the
        // right.
        for (size_t k = 0; k < i % 9; ++k) t.keys.ext(0x50);
        for (size_t k = 0; k < i / 9; ++k) t.keys.ext(0x4D);
        t.keys.key('\r');
        t.ui.DISPLAY_MENU(*r.s.MAIN_MENU, 0, 26);
        EXPECT_EQ(t.ui.SELECT_MENU(*r.s.MAIN_MENU), main[i].second) << main[i].first;
    }
}

TEST(Startup, InitResetsTheModel)
{
    EditorRun r;
    // Every value checked below is first set to something INIT must overwrite; otherwise the
    // defaults could pass by themselves.
    r.pm.DISABLED[3] = 1;
    r.pm.MODNAME = "Old";
    r.d.MOD_DIR = "#x";
    r.pm.MOD_TYPE = mt_tals;
    r.t.ui.SCRPRINTF("junk");
    r.s.INIT();
    EXPECT_EQ(r.pm.DISABLED[3], 0);
    EXPECT_EQ(r.pm.MODNAME, "Unnamed");
    EXPECT_EQ(r.d.MOD_DIR, ".");
    EXPECT_EQ(r.pm.MOD_TYPE, mt_corvalane);
    EXPECT_EQ(r.pm.PATTLEN, 1);
    EXPECT_EQ(r.pm.PATTLIST[0], 0);
    // The -1 behind the single entry ends the list.
    EXPECT_EQ(r.pm.PATTLIST[1], -1);
    EXPECT_FALSE(r.t.mem.contains("junk"));
}

TEST(Startup, ConfigIsReadBeforeTheTargetIsChosenAndRewrittenAtExit)
{
    EditorRun r;
    {
        std::ofstream out(r.s.config_file, std::ios::binary);
        // The length is given because the data holds zero bytes: 8 for the first word with its
        // zero, 2 more, 9 for the key and 7 for the path, 26 in all.
        out.write("VELKCfg\0\1\0ptn_path\0/songs\0", 26);
    }
    std::string seen_at_menu;
    r.t.keys.key(' ').key('\r');
    // Replaces the fixture's hook, so nothing is remembered during the run and the path can only
    // come from the file.
    r.s.EDIT_MODULE = [&] {
        const char* p = r.t.ui.paths.GET_PATH("ptn_path");
        seen_at_menu = p ? p : "";
    };
    r.s.MAIN();
    EXPECT_EQ(seen_at_menu, "/songs");
    std::ifstream in(r.s.config_file, std::ios::binary);
    std::string back((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(back, std::string("VELKCfg\0\1\0ptn_path\0/songs\0", 26));
}

TEST(Startup, TheEditorRunsUntilAltXOrQuit)
{
    EditorRun r;
    // With no hook set, MAIN runs the real editing loop, which has to be ended by keys.
    r.s.EDIT_MODULE = nullptr;
    // Typed letters and an arrow key must not end the loop; the last key, Alt-X, does.
    r.t.keys.key(' ').key('\r').type("abc").ext(0x48).ext(0x2D);
    r.s.MAIN();
    EXPECT_TRUE(r.t.keys.empty());
    // The screen as it stood when Alt-X was read, before the shut-down cleared it.
    const host::TextMemory& last = r.t.keys.seen.back();
    EXPECT_TRUE(last.contains("Main menu"));
    EXPECT_EQ(last.text(1, 1, 4), "00: ");
    EXPECT_TRUE(last.contains("Pattern :   0  Skip :  1  Octave : 0  Patch :   0"));
    EXPECT_FALSE(r.t.mem.contains("Main menu"));  // cleared at shut-down
    EXPECT_EQ(r.log.back(), "KILL_SAMPLES");
    // "Quit" in the main menu (bottom of its third column) leaves too.
    EditorRun r2;
    r2.s.EDIT_MODULE = nullptr;
    // The second Escape is read by the editor and brings up the main menu, where the arrows then
    // move.
    r2.t.keys.key(' ').key('\r').key(27);
    for (int i = 0; i < 4; ++i) r2.t.keys.ext(0x50);
    r2.t.keys.ext(0x4D).ext(0x4D).key('\r');
    r2.s.MAIN();
    EXPECT_TRUE(r2.t.keys.empty());
    EXPECT_EQ(r2.log.back(), "KILL_SAMPLES");
}

}  // namespace
}  // namespace core
