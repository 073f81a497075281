// The sequencer apart from any chip: a probe variant with the sample engine's 14 columns records
// what the sequencer hands it, and carries out D and F on disabled columns as that engine does.
#include "editor/drivers/sequencer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "editor/drivers/testing/gu_image.h"

namespace drivers {
namespace {

struct Probe : Sequencer<Probe, 14> {
    std::vector<std::string> log;
    int inits = 0;
    void init_channels() { ++inits; }
    void row_channel(int col, Slot s)
    {
        if (s.note != 0)
            log.push_back("row " + std::to_string(col) + " note " + std::to_string(s.note));
        song_control(s);
    }
    void disabled_row(int col, Slot s)
    {
        if (s.fx == 0xD || s.fx == 0xF) {
            log.push_back("disabled " + std::to_string(col) + " fx " + std::to_string(s.fx));
            song_control(s);
        }
    }
    void tick_channel(int col) { ticked |= 1u << col; }
    void after_tick() { ++after; }
    uint16_t patch_count(const Segment& seg) const { return rd8(seg, hdr_numptch); }
    uint16_t pattern_count(const Segment& seg, uint16_t pdir) const
    {
        return rd16(seg, static_cast<uint16_t>(pdir - 2));
    }

    void song_control(Slot s)
    {
        if (s.fx == 0xD) IFX_PATBREAK();
        if (s.fx == 0xF) IFX_SETSPEED(s.data);
        if (s.fx == 0xB) IFX_PATJMP(s.data);
    }
    unsigned ticked = 0;
    int after = 0;
};

// A 14-column image in the UltraSound layout: plist 15, one-byte patch count.
void image14(Segment& seg, const std::vector<std::vector<SbWord>>& patterns,
             const std::vector<uint8_t>& list)
{
    seg.fill(0);
    GuModule m;
    m.list = list;
    for (const std::vector<SbWord>& words : patterns)
        std::copy(words.begin(), words.end(), m.patterns.emplace_back().w.begin());
    ASSERT_TRUE(build_gu_image(m, seg));
}

TEST(Sequencer, FourteenColumnsWithTheirOwnMaskBits)
{
    auto seg = std::make_unique<Segment>();
    std::vector<SbWord> p0(64 * 14);
    for (int c = 0; c < 14; ++c) p0[static_cast<size_t>(c)].note = static_cast<uint8_t>(c + 1);
    image14(*seg, {p0}, {0});
    auto probe = std::make_unique<Probe>();
    probe->CV_INIT(*seg, 0);
    EXPECT_EQ(probe->inits, 1);
    // Column c is bit 13 - c: disable columns 0 and 13.
    probe->CHANDIS.store((1u << 13) | 1u);
    probe->CV_MAIN();
    ASSERT_EQ(probe->log.size(), 12u);
    EXPECT_EQ(probe->log.front(), "row 1 note 2");
    EXPECT_EQ(probe->log.back(), "row 12 note 13");
    EXPECT_EQ(probe->ticked, 0x3FFEu & ~(1u << 13));
    EXPECT_EQ(probe->after, 1);
}

TEST(Sequencer, DisabledColumnStillBreaksAndSetsSpeedWhereTheVariantSaysSo)
{
    auto seg = std::make_unique<Segment>();
    std::vector<SbWord> p0(64 * 14), p1(64 * 14);
    p0[2] = {0, 5, 0xF, 2};  // column 2: speed 2
    p0[3] = {0, 6, 0xD, 0};  // column 3: break
    p1[0] = {0, 9, 0, 0};
    image14(*seg, {p0, p1}, {0, 1});
    auto probe = std::make_unique<Probe>();
    probe->CV_INIT(*seg, 0);
    probe->CHANDIS.store((1u << 11) | (1u << 10));  // columns 2 and 3
    probe->CV_MAIN();
    EXPECT_EQ(probe->log, (std::vector<std::string>{"disabled 2 fx 15", "disabled 3 fx 13"}));
    probe->log.clear();
    probe->CV_MAIN();
    EXPECT_TRUE(probe->log.empty());  // speed 2: the next row comes a tick later
    probe->CV_MAIN();
    EXPECT_EQ(probe->log.front(), "row 0 note 9");
    EXPECT_EQ(probe->PLIDX_OUT.load(), 1);
}

TEST(Sequencer, StoppedTicksOnlyDecayTheMeters)
{
    auto probe = std::make_unique<Probe>();
    probe->EQUI[13].store(0xFF);
    probe->EQUI[0].store(2);
    // Without CV_INIT, CV_PLAYING is 0, so CV_MAIN returns after the decay and never touches the
    // null CV_MODSEG. Levels of 5 or less end at 0 instead of wrapping.
    probe->CV_MAIN();
    EXPECT_EQ(probe->EQUI[13].load(), 0xFA);
    EXPECT_EQ(probe->EQUI[0].load(), 0);
    EXPECT_EQ(probe->after, 0);
    EXPECT_EQ(probe->ticked, 0u);
}

}  // namespace
}  // namespace drivers
