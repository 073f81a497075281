// The sample engine: row timing on the shared sequencer, and what it does differently from the FM
// engine, seen in the writes that reach the GF1.
#include <gtest/gtest.h>

#include <vector>

#include "editor/drivers/gu_driver.h"
#include "editor/drivers/gu_test_util.h"

namespace drivers {
namespace {

using testing::GuRig;
using testing::values_of;

// The frequencies written to voice 13 (column 0) on each of n ticks.
std::vector<std::vector<uint16_t>> freq_by_tick(GuRig& r, int n, int voice = 13)
{
    std::vector<std::vector<uint16_t>> out;
    for (int i = 0; i < n; ++i) {
        r.take();
        r.ticks(1);
        out.push_back(values_of(r.writes, 0x01, voice));
    }
    r.take();
    return out;
}

// The ticks (from 1) on which column 0 got a new note, and which.
std::vector<std::pair<int, int>> note_ticks(GuRig& r, int n)
{
    std::vector<std::pair<int, int>> out;
    // A note is recognised by its frequency alone: a written value counts if it equals a FREQ_TAB
    // entry, and one written twice in a tick is listed twice.
    const auto f = freq_by_tick(r, n);
    for (int t = 0; t < n; ++t)
        for (uint16_t v : f[static_cast<size_t>(t)])
            for (int note = 1; note < gu_notes; ++note)
                if (FREQ_TAB[static_cast<size_t>(note)] == v) out.push_back({t + 1, note});
    return out;
}

GuModule patterns(int count, std::vector<uint8_t> list)
{
    GuModule m;
    m.patterns.resize(static_cast<size_t>(count));
    m.list = std::move(list);
    m.patches = {GuPatch::sample(2, 64, true)};
    return m;
}

// Each case puts a control effect in column 1 beside notes in column 0 that rise by one a row, so
// the note tells which row was reached and the tick tells when.
TEST(GuEngine, RowTiming)
{
    struct Case {
        const char* name;
        SbWord control;  // column 1, row 0 (or row 1 for the break)
        int control_row;
        int ticks;
        std::vector<std::pair<int, int>> want;
        uint16_t plidx;
    };
    // At the default speed 7 rows start on ticks 1, 8 and 15. A speed effect already sets the
    // length of its own row: speed 1 brings row 1 on tick 2, speed 0 on tick 257. Break and jump
    // wait for their row to end, and the break's data 0x20 does not choose the row: pattern 1
    // starts at row 0.
    const Case cases[] = {
        {"speed 7", {}, 0, 16, {{1, 10}, {8, 11}, {15, 12}}, 0},
        {"speed 1", {0, 0, 0xF, 1}, 0, 4, {{1, 10}, {2, 11}, {3, 12}, {4, 13}}, 0},
        {"speed 0 is 256", {0, 0, 0xF, 0}, 0, 258, {{1, 10}, {257, 11}}, 0},
        {"break", {0, 0, 0xD, 0x20}, 1, 16, {{1, 10}, {8, 11}, {15, 40}}, 1},
        {"jump", {0, 0, 0xB, 2}, 0, 9, {{1, 10}, {8, 50}}, 2},
    };
    for (const Case& c : cases) {
        GuRig r;
        GuModule m = patterns(3, {0, 1, 2});
        for (int row = 0; row < 8; ++row)
            m.patterns[0].at(row, 0) = {0, static_cast<uint8_t>(10 + row), 0, 0};
        m.patterns[0].at(c.control_row, 1) = c.control;
        m.patterns[1].at(0, 0) = {0, 40, 0, 0};
        m.patterns[2].at(0, 0) = {0, 50, 0, 0};
        r.play(m);
        EXPECT_EQ(note_ticks(r, c.ticks), c.want) << c.name;
        EXPECT_EQ(r.gu.GU_PLIDX(), c.plidx) << c.name;
    }
}

TEST(GuEngine, ArpeggioPlaysBasePlusXThenBasePlusY)
{
    GuRig r;
    GuModule m = patterns(1, {0});
    // 0x47 gives 20 + 4 = 24 on the second tick and 20 + 7 = 27 on the third, then 20 again.
    m.patterns[0].at(0, 0) = {1, 20, 0x0, 0x47};
    m.patterns[0].at(1, 0) = {0, 0, 0x0, 0x00};
    r.play(m);
    const auto f = freq_by_tick(r, 8);
    auto F = [](int n) { return FREQ_TAB[static_cast<size_t>(n)]; };
    EXPECT_EQ(f[0], (std::vector<uint16_t>{F(20), F(20)}));  // the row's note, then step 0
    EXPECT_EQ(f[1], std::vector<uint16_t>{F(24)});
    EXPECT_EQ(f[2], std::vector<uint16_t>{F(27)});
    EXPECT_EQ(f[3], std::vector<uint16_t>{F(20)});
    // Data 0 stops it and restores the base from CV_RESET.
    EXPECT_EQ(f[7], std::vector<uint16_t>{F(20)});
    EXPECT_EQ(r.gu.CHAN_INFO[0].arp_active, 0);
}

TEST(GuEngine, ArpeggioOffsetsAndNotesClampToTheTable)
{
    GuRig r;
    GuModule m = patterns(1, {0});
    // 58 + 15 = 73 lies past the table's last entry, 59, and is cut to it, while 58 + 1 is 59
    // without a cut. Note 90 on the next row is cut the same way.
    m.patterns[0].at(0, 0) = {1, 58, 0x0, 0xF1};
    m.patterns[0].at(1, 0) = {0, 90, 0x0, 0x00};
    r.play(m);
    const auto f = freq_by_tick(r, 8);
    EXPECT_EQ(f[1], std::vector<uint16_t>{FREQ_TAB[59]});
    EXPECT_EQ(f[2], std::vector<uint16_t>{FREQ_TAB[59]});
    EXPECT_EQ(f[7].back(), FREQ_TAB[59]);
}

TEST(GuEngine, VibratoMovesByDepthUnitsDownFirstFromCvReset)
{
    GuRig r;
    GuModule m = patterns(1, {0});
    m.patterns[0].at(0, 0) = {1, 30, 0x4, 0x23};  // speed 2, depth 3
    m.patterns[0].at(1, 0) = {0, 0, 0x0, 0x00};
    r.play(m);
    const auto f = freq_by_tick(r, 8);
    const uint16_t b = FREQ_TAB[30];
    EXPECT_EQ(f[0], (std::vector<uint16_t>{b, static_cast<uint16_t>(b - 3)}));
    EXPECT_EQ(f[1], std::vector<uint16_t>{b});
    EXPECT_EQ(f[2], std::vector<uint16_t>{static_cast<uint16_t>(b + 3)});
    EXPECT_EQ(f[3], std::vector<uint16_t>{b});
    // The saved base stays unchanged, so the offsets do not add up from tick to tick.
    EXPECT_EQ(r.gu.CHAN_INFO[0].base_freq, b);
    // Another effect ends it at the base frequency.
    EXPECT_EQ(f[7].front(), b);
    EXPECT_EQ(r.gu.CHAN_INFO[0].vib_active, 0);
}

TEST(GuEngine, PortamentoSaturatesAndTonePortamentoStopsAtItsTarget)
{
    GuRig r;
    GuModule m = patterns(1, {0});
    m.patterns[0].at(0, 0) = {1, 59, 0xF, 0};  // 256 ticks a row
    m.patterns[0].at(0, 1) = {1, 2, 0x2, 0xFF};
    m.patterns[0].at(1, 0) = {0, 0, 0x1, 0xFF};
    r.play(m);
    const auto down = freq_by_tick(r, 3, 12);
    // One step of 255 already takes note 2 down to 0 in the first tick, and later steps must stay
    // there instead of wrapping.
    EXPECT_EQ(down[0], (std::vector<uint16_t>{FREQ_TAB[2], 0}));
    EXPECT_EQ(down[2], std::vector<uint16_t>{0});
    // With the 3 ticks above this makes 512, the last tick of row 1. That row begins at f[253] and
    // adds 255 on each of its 256 ticks, which takes note 59 to the top.
    const auto f = freq_by_tick(r, 256 + 253);
    ASSERT_EQ(f.back().size(), 1u);
    EXPECT_EQ(f.back()[0], 0xFFFF);
    for (size_t t = 255; t < f.size(); ++t) ASSERT_GE(f[t][0], f[t - 1][0]) << t;

    GuRig p;
    GuModule q = patterns(1, {0});
    q.patterns[0].at(0, 0) = {1, 20, 0, 0};
    q.patterns[0].at(1, 0) = {0, 22, 0x3, 4};
    p.play(q);
    const auto g = freq_by_tick(p, 7 + 30);
    // The note of a tone-portamento row only sets the target; the slide ends there exactly.
    EXPECT_EQ(g[7], std::vector<uint16_t>{static_cast<uint16_t>(FREQ_TAB[20] + 4)});
    // The sixth step, on tick 13, lands on note 22. Row 1 still has a tick left, so the empty
    // g[13] shows that reaching the target ends the effect, not the end of the row.
    EXPECT_EQ(g[12], std::vector<uint16_t>{FREQ_TAB[22]});
    EXPECT_TRUE(g[13].empty());
    EXPECT_TRUE(g.back().empty());
    EXPECT_EQ(p.gu.CHAN_INFO[0].effect, 0);
    EXPECT_EQ(p.gu.CHAN_INFO[0].data, 0);
}

TEST(GuEngine, DisabledColumnsCarryOutBreakAndSpeedOnly)
{
    GuRig r;
    GuModule m = patterns(2, {0, 1});
    for (int row = 0; row < 4; ++row)
        m.patterns[0].at(row, 0) = {0, static_cast<uint8_t>(10 + row), 0, 0};
    // Column 1 gets disabled below, yet its speed 3 brings row 1 on tick 4 and its break starts
    // pattern 1 on tick 7.
    m.patterns[0].at(0, 1) = {1, 40, 0xF, 3};
    m.patterns[0].at(1, 1) = {1, 41, 0xD, 0};
    m.patterns[1].at(0, 0) = {0, 50, 0, 0};
    // The bits are numbered by voice, and column 1 plays on voice 12.
    r.gu.GU_CHANDIS().store(1u << 12);  // column 1
    r.play(m);
    std::vector<std::pair<int, int>> want = {{1, 10}, {4, 11}, {7, 50}};
    EXPECT_EQ(note_ticks(r, 7), want);
    for (const auto& w : r.writes) EXPECT_NE(w.voice, 12);
    // An incoming note plays even on the disabled column.
    r.gu.GU_PLAY_NOTE(1, static_cast<uint16_t>(33 | (1 << 8)), 0);
    r.ticks(3);
    EXPECT_EQ(values_of(r.take(), 0x01, 12), std::vector<uint16_t>{FREQ_TAB[33]});
}

TEST(GuEngine, InitKeepsChannelRecordsAndCvResetIsReadBackOnRowsWithoutANote)
{
    GuRig r;
    GuModule m = patterns(1, {0});
    m.patterns[0].at(0, 0) = {1, 20, 0x1, 5};
    // An arpeggio on a row without a note has no new note to take its base from, so the base is
    // read back from the card.
    m.patterns[0].at(1, 0) = {0, 0, 0x0, 0x30};
    m.patterns[0].at(2, 0) = {0, 0, 0x4, 0x45};
    r.play(m);
    r.ticks(8);
    // Seven ticks of portamento, then the arpeggio row saved what the card plays.
    EXPECT_EQ(r.gu.CHAN_INFO[0].base_freq, FREQ_TAB[20] + 7 * 5);
    r.ticks(7);
    EXPECT_EQ(r.gu.CHAN_INFO[0].vib_param, 0x45);
    r.gu.GU_INIT(*r.seg, 0);
    EXPECT_EQ(r.gu.CHAN_INFO[0].vib_param, 0x45);
    EXPECT_EQ(r.gu.CHAN_INFO[0].vib_active, 1);
}

TEST(GuEngine, VolumeSetOnlyWithoutANoteAndTheMeter)
{
    GuRig r;
    GuModule m = patterns(1, {0});
    m.patterns[0].at(0, 0) = {1, 20, 0, 0};
    m.patterns[0].at(1, 0) = {0, 0, 0xC, 100};
    m.patterns[0].at(2, 0) = {0, 21, 0xC, 50};
    m.patterns[0].at(3, 0) = {7, 21, 0, 0};  // a patch the image does not hold
    r.play(m);
    r.ticks(1);
    EXPECT_EQ(r.gu.GU_EQUI()[13].load(), 0xFF);
    r.take();
    r.ticks(7);
    EXPECT_EQ(values_of(r.take(), 0x09, 13), std::vector<uint16_t>{VOL_TAB[100]});
    // Tick 15, row 2: beside a note the 50 reaches the meter, and register 0x09 is not written.
    r.ticks(7);
    const auto t = r.take();
    EXPECT_TRUE(values_of(t, 0x09, 13).empty());
    EXPECT_EQ(r.gu.GU_EQUI()[13].load(), 50);
    // Tick 22, row 3: the patch number is out of range, but the note's frequency is still written.
    r.ticks(7);
    const auto u = r.take();
    EXPECT_TRUE(values_of(u, 0x0A, 13).empty());  // no patch loaded
    EXPECT_EQ(values_of(u, 0x01, 13), std::vector<uint16_t>{FREQ_TAB[21]});
}

TEST(GuEngine, TheEmulationHooksRunAfterEveryTickWhilePlaying)
{
    GuRig r;
    GuModule m = patterns(1, {0});
    m.patterns[0].at(0, 3) = {4, 20, 0xC, 9};
    // Eight patches less the eight noise records leave no tone records, so patch 4 is noise record
    // 4, one that follows tone column 2.
    m.patches.resize(8, GuPatch::sample(2, 64, true));
    r.play(m);
    r.gu.GU_SET_MODE(2);
    EXPECT_EQ(r.gu.GU_MODE, 2);
    r.gu.GU_SET_MODE(9);
    EXPECT_EQ(r.gu.GU_MODE, 2);
    r.ticks(1);
    // CV_TALISAND takes the marks of columns 2, 1 and 0 only, so column 3's is still there after
    // the tick.
    EXPECT_EQ(r.gu.INST_INIT[3], 4);
    EXPECT_EQ(r.gu.INST_VOL[3], 9);
    EXPECT_EQ(r.gu.TS_FREQ_3N, 1);
}

}  // namespace
}  // namespace drivers
