// The UltraSound target under the editor's own loop, driven by scripted keys: a typed note
// sounds through the idling type-1 image, "Play pattern" loops one pattern, "Play module" plays
// with the display following the playing line and the level meter showing column 0 first. The
// emulated card runs only when the test renders, so each stretch of keys ends with Alt+X, the
// test renders, and the loop goes on with the next stretch.
#include <gtest/gtest.h>

#include "editor/core/display.h"
#include "editor/core/editor_loop.h"
#include "editor/core/startup.h"
#include "editor/targets/gu/gu_testing.h"

namespace targets {
namespace {

using namespace targets::testing;

int marked_row(const host::TextMemory& screen)
{
    int found = 0;
    for (int row = 1; row <= core::PATT_ROWS; ++row)
        if (screen.att(core::MARK_FIRST + core::CHANNEL_COLS + 1, row) == core::PLAYING_ATT)
            found = found ? -1 : row;
    return found;
}

struct GuInTheEditor : ::testing::Test, GuFixture {
    core::Session s{t.ui, pm, d};
    std::unique_ptr<core::EditorLoop> loop;

    GuInTheEditor()
    {
        s.INIT();
        pm.MOD_TYPE = core::mt_gravis;
        EXPECT_TRUE(d.INIT_TARGET());
        samples.INIT_SAMPLES();
        s.INIT_SCR();
        EXPECT_TRUE(pm.CREATE_PATTERNS());
        Bytes square(64);
        for (size_t i = 0; i < square.size(); ++i) square[i] = i < 32 ? 0x60 : 0xA0;
        EXPECT_TRUE(add("square", square, 64, 0, 64));
        loop = std::make_unique<core::EditorLoop>(s);
    }
    void run()
    {
        t.keys.ext(core::sc_alt_x);
        loop->EDIT_MODULE();
        EXPECT_TRUE(t.keys.empty());
    }
};

TEST_F(GuInTheEditor, ATypedNoteSoundsThroughTheIdlingImage)
{
    for (int i = 0; i < 2; ++i) t.keys.ext(core::sc_f2);  // octave 2
    t.keys.ext(core::sc_f10);                             // patch 1
    t.keys.key('z');
    run();
    EXPECT_EQ(gu->playing_type(), GU_IMAGE_AUDITION);
    EXPECT_EQ(incoming(0), 25u | 1u << 8);
    const auto sound = render(0.3);
    EXPECT_EQ(incoming(0), 0u);
    EXPECT_GT(rms(sound, 4410), 500.0);
    EXPECT_EQ(pm.FIND_PATTERN(0)->at(0, 0), core::pattern_word{});
}

TEST_F(GuInTheEditor, PlayPatternLoopsThePatternOfTheScreen)
{
    pm.APPEND_NEW_PATTERN();
    pm.FIND_PATTERN(0)->at(0, 1) = {1, 30, 0, 0};
    t.keys.key(core::K_PLAY_PATTERN);
    run();
    EXPECT_EQ(gu->playing_type(), GU_IMAGE_PATTERN);
    EXPECT_EQ(gu->GU_MOD()[15], 0);
    EXPECT_GT(rms(render(0.3), 4410), 100.0);
}

TEST_F(GuInTheEditor, PlayModuleIsFollowedOnTheScreenWithItsMeter)
{
    core::pattern* p0 = pm.FIND_PATTERN(0);
    core::pattern* p1 = pm.APPEND_NEW_PATTERN();
    for (core::pattern* p : {p0, p1}) p->at(0, 0) = {1, 40, 15, 1};  // speed 1: a row a tick
    // column 0 loud, column 13 quiet: the meter's first place is column 0's
    for (core::pattern* p : {p0, p1})
        for (int row = 0; row < 64; ++row) {
            if (row) p->at(row, 0) = {1, 40, 12, 255};
            p->at(row, 13) = {1, 40, 12, 40};
        }
    p1->at(30, 2) = {1, 53, 0, 0};
    pm.PATTLIST_SET(0, 1);
    pm.PATTLIST_INSERT(1, 0);

    t.keys.key(core::K_PLAY_MODULE);
    run();
    EXPECT_EQ(gu->playing_type(), GU_IMAGE_MODULE);
    render(0.5);
    t.keys.idle_steps(1);
    run();
    EXPECT_EQ(loop->curr_patno, 1);
    const int line = 64 - d.TRK_PATPOS;
    EXPECT_NEAR(line, 25, 2);
    EXPECT_EQ(loop->topline, line + 1 - core::FOLLOW_ROW);
    const host::TextMemory& seen = t.keys.seen.back();
    EXPECT_EQ(marked_row(seen), core::FOLLOW_ROW);
    const std::string meter = seen.text(core::EQ_Y, core::EQ_X, 14);
    EXPECT_EQ(static_cast<uint8_t>(meter[0]), core::EQ_CHAR(255 - 5));
    EXPECT_EQ(static_cast<uint8_t>(meter[13]), core::EQ_CHAR(40 - 5));
    EXPECT_EQ(meter[1], ' ');

    render(1.0);
    t.keys.idle_steps(1);
    run();
    EXPECT_EQ(loop->curr_patno, 0);
    t.keys.key(' ');
    run();
    EXPECT_EQ(gu->playing_type(), -1);
    render(0.3);
    EXPECT_LT(rms(render(0.2)), 1.0);
}

}  // namespace
}  // namespace targets
