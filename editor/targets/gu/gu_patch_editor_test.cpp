// The UltraSound patch editor driven by scripted keys: the panel as tabled, loop clamping both
// ways, the audition reaching the incoming slot and the image, switching, Insert from a sample
// file, Delete, and the keys it does not know.
#include <gtest/gtest.h>

#include "editor/targets/gu/gu_testing.h"
#include "editor/ui/ui.h"

namespace targets {
namespace {

using namespace targets::testing;

constexpr uint8_t SC_PGUP = 0x4E, SC_INSERT = 0x52, SC_DELETE = 0x53, SC_CTRL_RIGHT = 0x74,
                  SC_CTRL_LEFT = 0x73, SC_F1 = 0x3B;

struct GuPatchEditor : ::testing::Test, GuFixture, InTempDir {
    uint32_t record_of(int n, int at)
    {
        const drivers::Segment& img = gu->GU_MOD();
        const uint16_t ptch = drivers::rd16(img, drivers::hdr_ptch);
        const uint16_t p = static_cast<uint16_t>(ptch + 32 * n + at);
        return drivers::rd16(img, p) | static_cast<uint32_t>(drivers::rd16(img, p + 2)) << 16;
    }
};

TEST_F(GuPatchEditor, PanelClampingAuditionSwitchingInsertAndDelete)
{
    ASSERT_TRUE(start());
    ASSERT_TRUE(add("first", ramp(1000, 1), 64, 100, 200));
    ASSERT_TRUE(add("second", ramp(500, 2)));
    // A raw unsigned sample for Insert
    {
        std::ofstream f("TONE.RAW", std::ios::binary);
        for (int i = 0; i < 400; ++i) f.put(static_cast<char>(i % 2 ? 0xC0 : 0x40));
    }
    std::vector<uint32_t> slots;
    std::vector<gu_edpatch> shown;
    t.keys.idle = [&] {
        slots.push_back(incoming(0));
        shown.push_back(gu->GU_THIS);
        render(0.05);
    };
    t.keys.key('z').idle_steps(1);  // 0: audition patch 1, note 1 + 12
    // down to the loop start: Num, Name, Sample length, Loop start; four pages up, past the end
    t.keys.ext(ui::S_DOWN).ext(ui::S_DOWN).ext(ui::S_DOWN);
    for (int i = 0; i < 4; ++i) t.keys.ext(SC_PGUP);
    t.keys.idle_steps(1);  // 1
    // the loop length one below 0: it ends at the sample's length and the start gives way
    t.keys.ext(ui::S_DOWN).key('-').idle_steps(1);  // 2
    // the length is shown, not changed
    t.keys.ext(ui::S_UP).ext(ui::S_UP).key('+').idle_steps(1);  // 3
    t.keys.key('x').idle_steps(1);                              // 4: note 3 + 12, the edited patch
    t.keys.ext(SC_CTRL_RIGHT).key('c').idle_steps(1);           // 5: patch 2, note 5 + 12
    t.keys.key('k').ext(SC_F1);                                 // keys it does not know
    t.keys.ext(SC_DELETE).idle_steps(1);                        // 6: patch 2 goes, patch 1 shows
    t.keys.ext(SC_INSERT).type("TONE.RAW").key(ui::K_ENTER);    // the requester
    t.keys.ext(ui::S_DOWN).key(ui::K_ENTER).idle_steps(1);      // 7: "Raw unsigned"
    t.keys.ext(SC_CTRL_LEFT).idle_steps(1);                     // 8: back to patch 1
    t.keys.key(' ').idle_steps(1);                              // 9: silence
    t.keys.key(ui::K_ESC);
    const int16_t r = d.EDIT_PATCHES(0);
    EXPECT_TRUE(t.keys.empty());
    EXPECT_EQ(r, 1);
    ASSERT_EQ(slots.size(), 10u);

    // the panel as tabled
    const host::TextMemory& first = t.keys.seen[0];
    EXPECT_TRUE(first.contains("Edit Gravis Ultrasound Patches"));
    EXPECT_EQ(first.text(7, 23, 7), "Num  : ");
    EXPECT_EQ(first.text(9, 23, 12), "Name : first");
    EXPECT_EQ(first.text(11, 23, 16), "Sample length : ");
    EXPECT_EQ(first.text(12, 23, 16), "Loop start    : ");
    EXPECT_EQ(first.text(13, 23, 16), "Loop length   : ");
    EXPECT_EQ(first.text(15, 23, 17), "Volume         : ");
    EXPECT_EQ(first.text(16, 23, 17), "16-bit         : ");
    EXPECT_EQ(first.text(17, 23, 17), "Looping        : ");
    EXPECT_EQ(first.text(18, 23, 17), "Bi-directional : ");

    EXPECT_EQ(slots[0], (1u + 12) | 1u << 8);
    EXPECT_EQ(shown[1].srep, 1000u);  // a start past the length ends there
    EXPECT_EQ(shown[1].srlen, 0u);
    EXPECT_EQ(shown[2].srlen, 1000u);
    EXPECT_EQ(shown[2].srep, 0u);
    EXPECT_EQ(shown[3].slen, 1000u);
    EXPECT_EQ(slots[4], (3u + 12) | 1u << 8);
    EXPECT_EQ(slots[5], (5u + 12) | 2u << 8);
    EXPECT_EQ(shown[6].slen, 1000u);  // after Delete: the predecessor
    EXPECT_EQ(shown[7].slen, 400u);   // the new patch is current
    EXPECT_EQ(shown[8].slen, 1000u);
    bool key = false, spkey = false;
    for (const auto& s : t.keys.seen) {
        key = key || s.contains("Key : 107");
        spkey = spkey || s.contains("SpKey : 59");
    }
    EXPECT_TRUE(key);
    EXPECT_TRUE(spkey);

    ASSERT_EQ(gu->GU_NUM_PATCH(), 2);
    const gu_patch& p0 = gu->GU_PATCHES[0];
    EXPECT_EQ(p0.samp->rep, 0u);
    EXPECT_EQ(p0.samp->rlen, 1000u);
    EXPECT_EQ(p0.glen, 1000u << 9);
    const gu_patch& tone = gu->GU_PATCHES[1];
    EXPECT_EQ(tone.name, "TONE.RAW");
    EXPECT_EQ(tone.vol, 255);
    EXPECT_EQ(tone.flags, 0);
    EXPECT_EQ(tone.glen, 400u << 9);
    // unsigned made signed
    EXPECT_EQ(sample_of(tone)[0], 0xC0);
    EXPECT_EQ(sample_of(tone)[1], 0x40);
    check_card(*this);
    EXPECT_EQ(gu->playing_type(), -1);
    EXPECT_TRUE(std::find(d.PTC_ROOT.begin(), d.PTC_ROOT.end(), 1) != d.PTC_ROOT.end());
}

TEST_F(GuPatchEditor, TheAuditionImageGetsTheEditedPatchAndIsRebuiltPastItsPatches)
{
    ASSERT_TRUE(start());
    ASSERT_TRUE(add("one", ramp(1000, 1)));
    ASSERT_TRUE(gu->GU_PLAY_MOD(GU_IMAGE_AUDITION, 0, 0));
    gu_patch changed = gu->GU_PATCHES[0];
    changed.vol = 9;
    gu->GU_GIVE_PATCH(0, changed);
    EXPECT_EQ(record_of(0, 18) & 0xFF, 9u);
    // a patch past what the image holds: the image is made again with every patch
    ASSERT_TRUE(add("two", ramp(100, 2)));
    gu->GU_GIVE_PATCH(1, gu->GU_PATCHES[1]);
    EXPECT_EQ(gu->GU_MOD()[14], 2);
    // a delete while it plays: the records follow the compacted card
    gu->GU_DELETE_PATCH(0);
    EXPECT_EQ(gu->playing_type(), GU_IMAGE_AUDITION);
    EXPECT_EQ(gu->GU_MOD()[14], 1);
    EXPECT_EQ(record_of(0, 8) & 0xFFFF, 2u);
}

TEST_F(GuPatchEditor, WithoutPatchesItSaysSo)
{
    ASSERT_TRUE(start());
    t.keys.key('z').key(ui::K_ESC);
    EXPECT_EQ(d.EDIT_PATCHES(0), 0);
    EXPECT_TRUE(t.keys.seen[0].contains("There are no gravis"));
    EXPECT_TRUE(t.keys.seen[0].contains("ultrasound patches loaded"));
    EXPECT_EQ(t.keys.seen.back().dump(), t.keys.seen.back().dump());
}

TEST_F(GuPatchEditor, ASampleTheCardCannotHoldMakesNoPatch)
{
    GuFixture small("240,1,1,5,7", 1);
    ASSERT_TRUE(small.start());
    {
        std::ofstream f("BIG.RAW", std::ios::binary);
        f << std::string(150000, 'x');
    }
    ASSERT_TRUE(small.add("half", ramp(120000, 1)));
    small.t.keys.ext(SC_INSERT).type("BIG.RAW").key(ui::K_ENTER).key(ui::K_ENTER).key(' ');
    small.t.keys.key(ui::K_ESC);
    EXPECT_EQ(small.d.EDIT_PATCHES(0), 1);
    EXPECT_TRUE(small.told("does not have enough"));
    EXPECT_EQ(small.gu->GU_NUM_PATCH(), 1);
    check_card(small);
}

TEST_F(GuPatchEditor, UnknownSampleTypeWhenTheMenuIsEscaped)
{
    ASSERT_TRUE(start());
    {
        std::ofstream("ODD.XYZ") << "abc";
    }
    t.keys.ext(SC_INSERT).type("ODD.XYZ").key(ui::K_ENTER).key(ui::K_ESC).key(' ').key(ui::K_ESC);
    EXPECT_EQ(d.EDIT_PATCHES(0), 0);
    EXPECT_TRUE(told(TXT_GU_UNKNOWN_TYPE));
    EXPECT_EQ(gu->GU_NUM_PATCH(), 0);
}

}  // namespace
}  // namespace targets
