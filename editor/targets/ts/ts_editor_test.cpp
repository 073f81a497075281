// The Talisand patch editor with scripted keys.
#include <gtest/gtest.h>

#include "editor/targets/gb/hh_testing.h"
#include "editor/targets/ts/ts_target.h"

namespace targets {
namespace {

constexpr uint8_t SC_INSERT = 0x52, SC_DELETE = 0x53, SC_CTRL_LEFT = 0x73, SC_CTRL_RIGHT = 0x74;

// Scripts are queued first and consumed when TS_EDIT_PATCHES runs; the screens met on the way stay
// in t.keys.seen for checks afterwards.
struct TsEditor : ::testing::Test, hhtest::Rig<TsTarget> {
    TsEditor() : hhtest::Rig<TsTarget>(core::mt_tals) {}
    TsTarget& ts = *target;
    // One Up from the entry the menu opens on reaches the one that leaves the editor.
    void quit() { t.keys.key(ui::K_ESC).ext(ui::S_UP).key(ui::K_ENTER); }
    // downs counts from the entry the menu opens on: 1 picks previous, 2 picks new.
    void menu(int downs)
    {
        t.keys.key(ui::K_ESC);
        for (int i = 0; i < downs; ++i) t.keys.ext(ui::S_DOWN);
        t.keys.key(ui::K_ENTER);
    }
    // Gives the earliest screen holding the text, or null if there is none; the pointer leads into
    // t.keys.seen.
    const host::TextMemory* seen_with(const std::string& text) const
    {
        for (const auto& m : t.keys.seen)
            if (m.contains(text)) return &m;
        return nullptr;
    }
};

TEST_F(TsEditor, PatchesMadeEditedMovedAndDeleted)
{
    t.keys.ext(SC_INSERT).ext(SC_INSERT);                      // two patches, the second shown
    t.keys.ext(ui::S_DOWN).ext(ui::S_DOWN).key('+').key('+');  // its volume 2
    t.keys.ext(ui::S_DOWN).key('+');                           // ADSR on
    t.keys.ext(ui::S_DOWN).ext(ui::S_DOWN).key('+');           // attack 1
    // Deleting the first patch moves the edited one to index 0, where the checks below look for
    // it.
    t.keys.ext(SC_CTRL_LEFT).ext(SC_DELETE);                   // the first goes
    t.keys.ext(SC_CTRL_RIGHT);                                 // nothing after it
    menu(2);                                                   // new
    menu(1);                                                   // previous
    quit();
    // The script ends on index 0 after stepping back from the new blank patch; the result counts
    // from 1.
    EXPECT_EQ(ts.TS_EDIT_PATCHES(0), 1);
    EXPECT_TRUE(t.keys.empty());
    ASSERT_EQ(ts.TS_NUM_PATCH(), 2);
    EXPECT_EQ(ts.TS_PATCHES[0].vol, 2);
    EXPECT_EQ(ts.TS_PATCHES[0].flags, TS_ADSR_ON);
    EXPECT_EQ(ts.TS_PATCHES[0].att, 1);
    EXPECT_EQ(ts.TS_PATCHES[1], ts_patch{});

    // The list starts out empty, so the earliest screen with this title is the one with the
    // notice.
    const host::TextMemory* empty = seen_with("Edit Talisand Patches");
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->text(12, 23, 29), "There are no Talisand patches");
    EXPECT_EQ(empty->text(14, 35, 6), "loaded");
    const host::TextMemory* panel = seen_with("Release speed");
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->text(11, 23, 9), "Volume : ");
    EXPECT_EQ(panel->text(13, 23, 15), "ADSR enable  : ");
    EXPECT_EQ(panel->text(14, 23, 15), "Sustain hold : ");
    EXPECT_EQ(panel->text(19, 23, 16), "Release speed : ");
    EXPECT_FALSE(t.mem.contains("Edit Talisand Patches"));
}

TEST_F(TsEditor, NoTestNotesAndAFullList)
{
    // The list is at its limit of 247, so the insert below is refused with a message.
    ts.TS_PATCHES.resize(TS_MAX_PATCHES);
    t.keys.type("zx");  // note keys do nothing here
    t.keys.ext(SC_INSERT).key(' ');
    quit();
    EXPECT_EQ(ts.TS_EDIT_PATCHES(5), 6);
    EXPECT_EQ(ts.TS_NUM_PATCH(), TS_MAX_PATCHES);
    EXPECT_TRUE(told("at most 247"));
    // The module kill routine empties the list.
    EXPECT_TRUE(ts.KILL_PATCHES());
    EXPECT_EQ(ts.TS_NUM_PATCH(), 0);
    EXPECT_EQ(ts.TS_PATCH_NUM, 0);
}

}  // namespace
}  // namespace targets
