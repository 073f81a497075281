// The Gameboy patch and waveform editors with scripted keys, and the target in the editor's own
// loop: typed notes, saving with both save items and loading with the matching ones.
#include <gtest/gtest.h>

#include "editor/core/editor_loop.h"
#include "editor/core/startup.h"
#include "editor/targets/gb/gb_target.h"
#include "editor/targets/gb/hh_testing.h"

namespace targets {
namespace {

constexpr uint8_t K_CTRL_W = 23;
constexpr uint8_t SC_INSERT = 0x52, SC_DELETE = 0x53, SC_CTRL_LEFT = 0x73;

struct GbEditor : ::testing::Test, hhtest::Rig<GbTarget> {
    GbEditor() : hhtest::Rig<GbTarget>(core::mt_gboy) {}
    GbTarget& gb = *target;
    void quit() { t.keys.key(ui::K_ESC).ext(ui::S_UP).key(ui::K_ENTER); }
    void menu(int downs)
    {
        t.keys.key(ui::K_ESC);
        for (int i = 0; i < downs; ++i) t.keys.ext(ui::S_DOWN);
        t.keys.key(ui::K_ENTER);
    }
    // The first (or last) screen seen at a key read that shows the text; null for none.
    const host::TextMemory* seen_with(const std::string& text, bool last = false) const
    {
        const host::TextMemory* found = nullptr;
        for (const auto& m : t.keys.seen)
            if (m.contains(text)) {
                found = &m;
                if (!last) break;
            }
        return found;
    }
    bool label_seen(const std::string& label) const
    {
        for (const auto& m : t.keys.seen)
            if (m.text(24, 30, static_cast<int>(label.size())) == label) return true;
        return false;
    }
};

TEST_F(GbEditor, PatchesOfEachKindMadeEditedAndDeleted)
{
    // No patches: the message; Insert makes one, which the panel then edits.
    t.keys.ext(SC_INSERT).ext(ui::S_DOWN).ext(ui::S_DOWN).key('+');      // sweep time 1
    t.keys.ext(ui::S_DOWN).ext(ui::S_DOWN).ext(ui::S_DOWN).key('+');     // duty 25 %
    t.keys.key(ui::K_TAB).ext(SC_INSERT);                                // a wave patch
    t.keys.key(ui::K_TAB).ext(SC_INSERT).ext(SC_INSERT).ext(SC_DELETE);  // noise, two, one left
    t.keys.key(ui::K_TAB);
    quit();
    const int16_t r = gb.GB_EDIT_PATCHES(0);
    EXPECT_TRUE(t.keys.empty());
    EXPECT_EQ(r, 1);
    ASSERT_EQ(gb.GB_NUM_PATCH(), 1);
    EXPECT_EQ(gb.GB.p12[0].sweep, 0x10);
    EXPECT_EQ(gb.GB.p12[0].wave_sl, 0x40);
    EXPECT_EQ(gb.GB.p12[0].stereo, 0x11);
    EXPECT_EQ(gb.GB_NUM_PATCH_3(), 1);
    EXPECT_EQ(gb.GB.p3[0].stereo, 0x44);
    EXPECT_EQ(gb.GB_NUM_PATCH_4(), 1);
    EXPECT_EQ(gb.GB.p4[0].name, "Unnamed");
    EXPECT_TRUE(d.HAS_CHANGED || !d.PTC_ROOT.empty() || d.PTCH_CHANGED);

    // What was shown: the empty kind with its label, each kind's panel.
    const host::TextMemory* first = seen_with("Edit Gameboy Patches");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->text(12, 23, 28), "There are no Gameboy patches");
    EXPECT_EQ(first->text(14, 27, 19), "of this type loaded");
    EXPECT_EQ(first->text(24, 30, 13),
              "(Channel\xCD"
              "1/2)");
    const host::TextMemory* pulse = seen_with("Sweep step time");
    ASSERT_NE(pulse, nullptr);
    EXPECT_EQ(pulse->text(7, 23, 7), "Num  : ");
    EXPECT_EQ(pulse->text(11, 23, 24), "Sweep step time :    Off");
    EXPECT_EQ(pulse->text(22, 23, 20), "Stereo position : LR");
    EXPECT_TRUE(
        label_seen("\xCD(Channel\xCD"
                   "3)\xCD"));
    EXPECT_TRUE(
        label_seen("\xCD(Channel\xCD"
                   "4)\xCD"));
    EXPECT_NE(seen_with("Output level : Mute"), nullptr);
    EXPECT_NE(seen_with("Envelope effect  : Attenuate"), nullptr);
    // The screen under the editor is back.
    EXPECT_FALSE(t.mem.contains("Edit Gameboy Patches"));
}

TEST_F(GbEditor, TheMenuMovesAddsAndDeletes)
{
    gb.GB.p12.resize(3);
    gb.GB.p12[1].name = "Second";
    gb.GB.p12[2].name = "Third";
    menu(0);  // next
    menu(0);
    menu(1);  // previous: the second
    menu(3);  // delete it: the third shows
    menu(2);  // new: a fourth
    t.keys.ext(SC_CTRL_LEFT);
    quit();
    EXPECT_EQ(gb.GB_EDIT_PATCHES(0), 2);
    ASSERT_EQ(gb.GB_NUM_PATCH(), 3);
    EXPECT_EQ(gb.GB.p12[1].name, "Third");
    EXPECT_EQ(gb.GB.p12[2].name, "Unnamed");
}

TEST_F(GbEditor, WaveformsFromTheirPatch)
{
    gb.GB.p3.resize(1);
    // Tab to the wave patches, Ctrl+W: no waveform yet, Insert makes one (level 7 everywhere).
    t.keys.key(ui::K_TAB).key(K_CTRL_W).ext(SC_INSERT);
    t.keys.ext(ui::S_UP);                                     // step 0 to 8
    t.keys.ext(ui::S_RIGHT).ext(ui::S_DOWN).ext(ui::S_DOWN);  // step 1 to 5
    t.keys.ext(ui::S_LEFT).ext(ui::S_LEFT);                   // not past step 0
    for (int i = 0; i < 9; ++i) t.keys.ext(ui::S_UP);         // step 0 to 15, no more
    t.keys.ext(SC_INSERT).ext(ui::S_DOWN);                    // a copy, its step 0 to 14
    t.keys.ext(SC_CTRL_LEFT);                                 // back to the first
    t.keys.key(ui::K_ESC);
    quit();
    gb.GB_EDIT_PATCHES(0);
    EXPECT_TRUE(t.keys.empty());
    ASSERT_EQ(gb.GB_NUM_WAVE(), 2);
    EXPECT_EQ(gb.GB.waves[0].dat[0], 0xF5);
    EXPECT_EQ(gb.GB.waves[1].dat[0], 0xE5);
    EXPECT_EQ(gb.GB.waves[0].dat[1], 0x77);

    // The last screen of the waveform editor: the first waveform, its axis and points.
    const host::TextMemory* last = seen_with("Edit Gameboy Waveforms", true);
    ASSERT_NE(last, nullptr);
    const host::TextMemory& w = *last;
    EXPECT_EQ(w.text(23, 35, 13), "Waveform :  0");
    EXPECT_EQ(w.ch(23, 21), '0');
    EXPECT_EQ(w.ch(23, 14), '7');
    EXPECT_EQ(w.ch(23, 6), 'f');
    EXPECT_EQ(w.ch(23, 10), '-');
    EXPECT_EQ(w.ch(25, 21 - 15), '*');  // the cursor's step, inverse
    EXPECT_NE(w.att(25, 21 - 15), 7);
    EXPECT_EQ(w.ch(26, 21 - 5), '*');
    EXPECT_EQ(w.att(26, 21 - 5), 7);
    EXPECT_EQ(w.ch(56, 21 - 7), '*');
    EXPECT_FALSE(t.mem.contains("Edit Gameboy Waveforms"));
}

TEST_F(GbEditor, NoMoreThan255RecordsOfAllKinds)
{
    gb.GB.p12.resize(200);
    gb.GB.p3.resize(50);
    gb.GB.p4.resize(5);
    t.keys.ext(SC_INSERT).key(' ');
    quit();
    gb.GB_EDIT_PATCHES(199);
    EXPECT_EQ(gb.GB_RECORDS(), 255);
    EXPECT_TRUE(told("at most 255"));
}

// The target in the editor's loop: notes typed with a patch write the pattern and play nothing,
// and the module goes out and comes back through both save items and both load items.
struct GbInTheEditor : ::testing::Test {
    hhtest::TempFolder tmp{"gb_loop"};
    ui::TestUi t;
    core::PatternModel pm{t.ui};
    core::SamplePool samples;
    core::Dispatch d{pm, t.ui, samples};
    core::Session s{t.ui, pm, d};
    GbTarget* gb = nullptr;

    GbInTheEditor()
    {
        s.INIT();
        pm.MOD_TYPE = core::mt_gboy;
        gb = static_cast<GbTarget*>(&d.ADD_TARGET(std::make_unique<GbTarget>()));
        t.keys.key(' ');
        d.INIT_TARGET();
        s.INIT_SCR();
        EXPECT_TRUE(pm.CREATE_PATTERNS());
        t.ui.paths.NEW_PATH("gb_mod_path", tmp.dir.c_str());
    }
    void choose(int code)
    {
        int i = 0;
        const ui::menu_item* it = s.MAIN_MENU->mi.get();
        for (; it && it->code != code; it = it->next.get()) ++i;
        ASSERT_NE(it, nullptr) << code;
        t.keys.key(ui::K_ESC);
        for (int k = 0; k < i % 9; ++k) t.keys.ext(ui::S_DOWN);
        for (int k = 0; k < i / 9; ++k) t.keys.ext(ui::S_RIGHT);
        t.keys.key(ui::K_ENTER);
    }
};

TEST_F(GbInTheEditor, ComposeSaveBothWaysAndLoadBack)
{
    gb->GB.p12.resize(1);
    gb->GB.p12[0].name = "Lead";
    // Edit mode, patch 1, three notes.
    t.keys.key(' ').ext(0x44).type("zxc");
    choose(core::mm_save_module);
    t.keys.type("PLAIN").key(ui::K_ENTER);
    choose(core::mm_save_gb_module);
    t.keys.type("PACKED").key(ui::K_ENTER);
    t.keys.ext(core::sc_alt_x);
    core::EditorLoop loop(s);
    loop.EDIT_MODULE();
    EXPECT_TRUE(t.keys.empty());
    const core::pattern_word c0{1, 1, 0, 0};
    ASSERT_EQ(pm.FIND_PATTERN(0)->at(0, 0), c0);
    EXPECT_EQ(pm.FIND_PATTERN(0)->at(2, 0), (core::pattern_word{1, 5, 0, 0}));
    ASSERT_TRUE(hhtest::fs::exists(tmp.dir / "PLAIN.MOD"));
    ASSERT_TRUE(hhtest::fs::exists(tmp.dir / "PACKED.INF"));
    const hhtest::Bytes plain = hhtest::read_bytes(tmp.dir / "PLAIN.MOD");
    const hhtest::Bytes packed = hhtest::read_bytes(tmp.dir / "PACKED.MOD");
    EXPECT_NE(plain, packed);

    // Each file loads back with its own item; the patches are the module's.
    for (const char* name : {"PLAIN", "PACKED"}) {
        SCOPED_TRACE(name);
        gb->GB.p12.resize(4);
        pm.FIND_PATTERN(0)->at(0, 0) = {};
        choose(std::string(name) == "PLAIN" ? core::mm_load_module : core::mm_load_gb_module);
        t.keys.type(name).key(ui::K_ENTER);
        t.keys.ext(core::sc_alt_x);
        loop.EDIT_MODULE();
        EXPECT_TRUE(t.keys.empty());
        EXPECT_EQ(pm.FIND_PATTERN(0)->at(0, 0), c0);
        ASSERT_EQ(gb->GB_NUM_PATCH(), 1);
        EXPECT_EQ(gb->GB.p12[0].name, "Lead");
    }
    // The packed file through "Load module" is refused, and nothing changes.
    pm.FIND_PATTERN(0)->at(9, 1) = {1, 2, 3, 4};
    choose(core::mm_load_module);
    t.keys.type("PACKED").key(ui::K_ENTER).key(' ');
    t.keys.ext(core::sc_alt_x);
    loop.EDIT_MODULE();
    EXPECT_TRUE(t.keys.empty());
    EXPECT_EQ(pm.FIND_PATTERN(0)->at(9, 1), (core::pattern_word{1, 2, 3, 4}));
    bool told = false;
    for (const auto& m : t.keys.seen) told = told || m.contains("damaged Gameboy module");
    EXPECT_TRUE(told);
}

}  // namespace
}  // namespace targets
