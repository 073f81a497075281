// Start-up of the editor with each of the six targets, as a user would choose them.
#include "editor/targets/registry.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "editor/core/editor_loop.h"
#include "editor/core/startup.h"
#include "editor/host/sound/pc.h"
#include "editor/link/pds_link.h"
#include "editor/ui/testing.h"

namespace targets {
namespace {

namespace fs = std::filesystem;

struct Program {
    // A headless PC: its clock moves only when slept on, so the Corvalane's start-up waits out
    // the link's time-out at once when no console answers, and no sound device is opened.
    host::Pc pc;
    ui::TestUi t;
    core::PatternModel pm{t.ui};
    core::SamplePool samples;
    core::Dispatch d{pm, t.ui, samples};
    pds::PdsLink link{pc.board(), t.ui};
    core::Session s{t.ui, pm, d};
    std::string dir;

    Program()
    {
        ADD_ALL_TARGETS(d, Devices{link, pc});
        std::string tmpl = (fs::temp_directory_path() / "trako-start-XXXXXX").string();
        dir = ::mkdtemp(tmpl.data());
        s.config_file = dir + "/trako.cfg";
    }
    ~Program() { fs::remove_all(dir); }
};

#ifdef TRAKO_NO_HANDHELD_EMU
constexpr bool HANDHELD_EMU = false;
#else
constexpr bool HANDHELD_EMU = true;
#endif

struct Case {
    core::mod_type type;
    int channels;
    const char* mod_dir;
    int16_t track;
    bool equi;
    int16_t disable_samples;
    int16_t internal_update;
    int16_t status;
};

const Case CASES[] = {
    {core::mt_corvalane, 6, "#cv_mod_path", 0, false, 0, 0, 0},
    {core::mt_snes, 8, "#sn_mod_path", 0, false, 0, 1, 1},
    {core::mt_gravis, 14, "#gu_mod_path", 1, true, 0, 0, 0},
    {core::mt_sblast, 9, "#sb_mod_path", 1, true, 1, 0, 0},
    {core::mt_gboy, 4, "#gb_mod_path", 0, false, 1, 0, 0},
    {core::mt_tals, 4, "#ts_mod_path", 0, false, 1, 0, 0},
};

TEST(StartUp, EachTargetFromTheMenu)
{
    for (const Case& c : CASES) {
        SCOPED_TRACE(core::MOD_TYPES[c.type]);
        Program p;
        p.t.keys.key(' ');  // the About box
        for (int i = 0; i < c.type; ++i) p.t.keys.ext(ui::S_DOWN);
        p.t.keys.key(ui::K_ENTER);
        // The Corvalane talks to its console at once; with none there it says so.
        if (c.type == core::mt_corvalane) p.t.keys.key(' ');
        // Without the emulation (the second build) the hand-helds say so and edit on; with it
        // they play on the PC's UltraSound and follow as it does.
        const bool hand_held = c.type == core::mt_gboy || c.type == core::mt_tals;
        const bool no_emu = hand_held && !HANDHELD_EMU;
        if (no_emu) p.t.keys.key(' ');
        bool ran = false;
        p.s.EDIT_MODULE = [&] {
            ran = true;
            EXPECT_EQ(p.pm.MOD_TYPE, c.type);
            EXPECT_EQ(p.pm.PW_ON_LINE, c.channels);
            EXPECT_EQ(p.pm.PW_ON_SCR, std::min(c.channels, 6));
            EXPECT_EQ(p.d.MOD_DIR, c.mod_dir);
            EXPECT_EQ(p.d.TRACK_TARGET, hand_held && !no_emu ? 1 : c.track);
            EXPECT_EQ(p.d.EQUI != nullptr, hand_held && !no_emu ? true : c.equi);
            EXPECT_EQ(p.samples.DISABLE_SAMPLES, c.disable_samples);
            EXPECT_EQ(p.d.INTERNAL_UPDATE, c.internal_update);
            EXPECT_EQ(p.d.TARGET_STATUS(), c.status);
            EXPECT_EQ(p.d.TARGET_READY(), !no_emu);
            // One pattern of the target's width, the list one entry, both clipboards.
            EXPECT_EQ(p.pm.NOPATT, 1);
            ASSERT_NE(p.pm.FIND_PATTERN(0), nullptr);
            EXPECT_EQ(p.pm.FIND_PATTERN(0)->channels, c.channels);
            EXPECT_EQ(p.pm.PATTLEN, 1);
            EXPECT_EQ(p.pm.PATTLIST[0], 0);
            EXPECT_EQ(p.pm.PATTLIST[1], -1);
            ASSERT_TRUE(p.pm.PATT_BUF && p.pm.TRACK_BUF);
            EXPECT_EQ(p.pm.PATT_BUF->channels, c.channels);

            // The main menu under the pattern display, three columns of nine.
            const host::TextMemory& m = p.t.mem;
            EXPECT_EQ(m.ch(0, 26), 0xC9);
            EXPECT_EQ(m.ch(79, 26), 0xBB);
            EXPECT_EQ(m.ch(0, 36), 0xC8);
            EXPECT_NE(m.text(26, 0, 80).find("Main menu"), std::string::npos);
            EXPECT_EQ(m.text(27, 1, 12), "Next pattern");
            EXPECT_EQ(m.text(35, 1, 19), "Pattern list editor");
            EXPECT_EQ(m.text(27, 22, 12), "Patch editor");
            EXPECT_EQ(m.text(35, 22, 10), "Test patch");
            EXPECT_EQ(m.text(27, 43, 12), "Create chord");
            EXPECT_EQ(m.text(31, 43, 4), "Quit");
            EXPECT_EQ(m.text(35, 43, 4), "Temp");
            // The status box below it.
            EXPECT_EQ(m.ch(0, 37), 0xC9);
            EXPECT_NE(m.text(37, 0, 80).find("Status"), std::string::npos);
            EXPECT_EQ(m.ch(0, 42), 0xC8);
            EXPECT_EQ(m.ch(79, 42), 0xBC);
            EXPECT_EQ(m.text(38, 1, 78), std::string(78, ' '));
            // The target menu is gone again.
            EXPECT_FALSE(m.contains("Module Type"));
        };
        p.s.MAIN();
        EXPECT_TRUE(ran);
        EXPECT_TRUE(p.t.keys.empty());
        if (c.type == core::mt_corvalane) {
            ASSERT_FALSE(p.t.keys.seen.empty());
            EXPECT_TRUE(p.t.keys.seen.back().contains("Target computer is not responding"));
        }
        if (no_emu) {
            ASSERT_FALSE(p.t.keys.seen.empty());
            EXPECT_TRUE(p.t.keys.seen.back().contains("emulation on Gravis Ultrasound"));
        }
        // A clean shut-down: nothing left of the module, the screen cleared, no file written.
        EXPECT_EQ(p.pm.NOPATT, 0);
        EXPECT_FALSE(p.t.mem.contains("Main menu"));
        EXPECT_FALSE(fs::exists(p.s.config_file));
    }
}

TEST(StartUp, HandHeldTargetsMuteOnTheUltraSoundsChannels)
{
    for (core::mod_type type : {core::mt_gboy, core::mt_tals}) {
        Program p;
        p.pm.MOD_TYPE = type;
        if (!HANDHELD_EMU) p.t.keys.key(' ');  // no emulation to play on in this build
        p.d.INIT_TARGET();
        EXPECT_EQ(p.d.TARGET().MUTE_CHANNELS(), std::optional<int>(14));
        p.d.DISABLE_CHANNEL(2);
        EXPECT_EQ(p.pm.PW_ON_LINE, 4);
    }
    for (core::mod_type type :
         {core::mt_corvalane, core::mt_snes, core::mt_gravis, core::mt_sblast}) {
        Program p;
        p.pm.MOD_TYPE = type;
        EXPECT_EQ(p.d.TARGET().MUTE_CHANNELS(), std::nullopt);
    }
}

TEST(StartUp, EachTargetSaysWhatItCanDo)
{
    struct Says {
        core::mod_type type;
        int pt_transpose;  // imported Protracker notes
        bool kill_at_exit;
        bool loads_headerless;
        bool saves_gb_packed;
        bool saves_notedata;
    };
    const Says says[] = {
        {core::mt_corvalane, 0, false, true, false, false},
        {core::mt_snes, 0, true, false, false, true},
        {core::mt_gravis, -6, false, false, false, false},
        {core::mt_sblast, 0, false, false, false, false},
        {core::mt_gboy, 0, false, false, true, false},
        {core::mt_tals, 0, false, false, true, false},
    };
    Program p;
    for (const Says& c : says) {
        SCOPED_TRACE(core::MOD_TYPES[c.type]);
        const core::Target* t = p.d.FIND_TARGET(c.type);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->PT_TRANSPOSE(), c.pt_transpose);
        EXPECT_EQ(t->KILL_AT_EXIT(), c.kill_at_exit);
        EXPECT_EQ(t->LOADS_HEADERLESS(), c.loads_headerless);
        EXPECT_TRUE(t->SAVES(core::sv_module));
        EXPECT_EQ(t->SAVES(core::sv_gb_packed), c.saves_gb_packed);
        EXPECT_EQ(t->SAVES(core::sv_notedata), c.saves_notedata);
    }
}

TEST(StartUp, TargetsWithoutTheirOperationsYetSayWhatTheTableSays)
{
    // Select patch on the Sound Blaster: the text, and the current patch becomes 0.
    Program p;
    p.pm.MOD_TYPE = core::mt_sblast;
    p.t.keys.key(' ');
    EXPECT_EQ(p.d.SELECT_PATCH(), 0);
    EXPECT_TRUE(p.t.keys.seen[0].contains("That function is not available"));
    // Module info on the Corvalane.
    p.pm.MOD_TYPE = core::mt_corvalane;
    p.t.keys.key(' ');
    p.d.MODULE_INFO();
    EXPECT_TRUE(p.t.keys.seen[1].contains("for this module type"));
    // UPDATE_TARGET on the UltraSound does nothing and leaves the flags.
    p.pm.MOD_TYPE = core::mt_gravis;
    p.d.PATT_CHANGED = p.d.PTCH_CHANGED = p.d.PLST_CHANGED = 1;
    p.d.UPDATE_TARGET(core::UPD_ALL);
    EXPECT_TRUE(p.d.PATT_CHANGED && p.d.PTCH_CHANGED && p.d.PLST_CHANGED);
}

TEST(StartUp, CorvalaneStatusIsTheLinks)
{
    Program p;
    p.pm.MOD_TYPE = core::mt_corvalane;
    // No console: the start-up's first bytes time out, once, with the message.
    p.t.keys.key(' ');
    ASSERT_TRUE(p.d.INIT_TARGET());
    EXPECT_TRUE(p.t.keys.empty());
    EXPECT_TRUE(p.t.keys.seen[0].contains("Target computer is not responding"));
    p.pm.APPEND_NEW_PATTERN();
    p.d.CHANGE_PATT(0);
    p.d.PATT_CHANGED = 1;
    // The link is down: nothing is sent and everything stays pending.
    EXPECT_EQ(p.d.TARGET_STATUS(), 0);
    p.d.UPDATE_TARGET(core::UPD_ALL);
    EXPECT_EQ(p.d.PDC_ROOT.size(), 1u);
    EXPECT_EQ(p.d.PATT_CHANGED, 1);
    // Up, the status says so; down again after a time-out, it does not.
    p.link.TARGET_OK = 1;
    EXPECT_NE(p.d.TARGET_STATUS(), 0);
    p.link.TARGET_OK = 0;
    EXPECT_EQ(p.d.TARGET_STATUS(), 0);
}

TEST(StartUp, SuperNesHasChangesFromTheFirstTurn)
{
    Program p;
    p.pm.MOD_TYPE = core::mt_snes;
    ASSERT_TRUE(p.d.INIT_TARGET());
    p.d.UPDATE_HAS_CHANGED();
    EXPECT_EQ(p.d.HAS_CHANGED, 1);
}

}  // namespace
}  // namespace targets
