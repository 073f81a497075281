// The hand-held emulations: envelope traces tick by tick, the noise generator, the patch bound of
// emulation images, and card memory after each start.
#include "editor/drivers/gu_emu.h"

#include <gtest/gtest.h>

#include <vector>

#include "editor/drivers/gu_test_util.h"

namespace drivers {
namespace {

using testing::GuRig;

// Levels (high byte) after each tick until the envelope stops, then whether it still writes.
std::vector<int> gb_trace(uint16_t env, int16_t step)
{
    GbEnvelope e{env, step};
    std::vector<int> levels;
    while (GB_ENV_TICK(e) && levels.size() < 1000) levels.push_back(e.GB1_ENV >> 8);
    return levels;
}

TEST(GbEnvelopeTick, FallsRisesAndStops)
{
    // 0x93: from 9, down 67/256 of a level a tick, to 0 after 35 ticks.
    const std::vector<int> fall = gb_trace(0x900, -ENV_STEP[3]);
    ASSERT_EQ(fall.size(), 35u);
    EXPECT_EQ(std::vector<int>(fall.begin(), fall.begin() + 6),
              (std::vector<int>{8, 8, 8, 7, 7, 7}));
    EXPECT_EQ(fall.back(), 0);
    // Rising stops at 0xFFF, level 15.
    GbEnvelope up{0xE00, ENV_STEP[1]};
    std::vector<uint16_t> raw;
    while (GB_ENV_TICK(up)) raw.push_back(up.GB1_ENV);
    EXPECT_EQ(raw, (std::vector<uint16_t>{0xEC8, 0xF90, 0xFFF}));
    EXPECT_EQ(up.GB1_ENVADD, 0);
    // Speed 0 runs none and writes nothing.
    EXPECT_TRUE(gb_trace(0xF00, 0).empty());
}

struct AdsrCase {
    const char* what;
    TsAdsr start;
    int ticks;
    std::vector<int> levels;  // -1: no volume written that tick
};

TEST(TsAdsrTick, PhasesAsTables)
{
    const uint8_t on = TS_ENV_ON, hold = TS_ENV_ON | TS_ENV_HOLD;
    // flags, attack, decay, sustain, release, level, phase, peak
    for (const AdsrCase& c : {
             AdsrCase{"off", {0, 50, 0, 0, 0, 0, 0, 200}, 3, {-1, -1, -1}},
             AdsrCase{"attack reaches the peak",
                      {on, 30, 10, 40, 5, 0, 0, 100},
                      8,
                      {30, 60, 90, 100, 90, 80, 70, 60}},
             AdsrCase{"attack passes 255", {on, 200, 0, 250, 0, 0, 0, 250}, 3, {200, 250, 250}},
             AdsrCase{"sustain hold holds",
                      {hold, 100, 50, 20, 5, 0, 0, 100},
                      7,
                      {100, 50, 20, 20, 20, 20, 20}},
             AdsrCase{"decay straight to release",
                      {on, 100, 50, 20, 5, 0, 0, 100},
                      7,
                      {100, 50, 20, 20, 15, 10, 5}},
             AdsrCase{"release ends the envelope",
                      {on, 0, 0, 3, 2, 3, TS_RELEASE, 9},
                      4,
                      {1, 0, -1, -1}},
             AdsrCase{"release 0 never fades",
                      {on, 0, 0, 30, 0, 30, TS_SUSTAIN, 9},
                      5,
                      {30, 30, 30, 30, 30}},
         }) {
        SCOPED_TRACE(c.what);
        TsAdsr b = c.start;
        std::vector<int> got;
        for (int i = 0; i < c.ticks; ++i) got.push_back(TS_ADSR_TICK(b) ? b.level : -1);
        EXPECT_EQ(got, c.levels);
    }
}

TEST(HhEmu, NoiseAndSquares)
{
    uint8_t noise[6];
    HH_NOISE(noise, 6);
    EXPECT_EQ(std::vector<uint8_t>(noise, noise + 6),
              (std::vector<uint8_t>{0x46, 0x1C, 0x85, 0xEE, 0x87, 0x77}));
    uint8_t sq[64];
    HH_SQUARE(sq, 16);
    EXPECT_EQ(sq[15], 0x80);
    EXPECT_EQ(sq[16], 0x7F);
    EXPECT_EQ(sq[63], 0x7F);
}

TEST(HhEmu, PatchBoundOfEmulationImages)
{
    Segment s{};
    s[hdr_ptch] = 100;
    s[hdr_numptch] = 77;
    // Gameboy: to 15 + off12.
    s[HH_INFO_AT + 3] = 100 - 15 + 3 * 32;
    EXPECT_EQ(HH_PATCH_COUNT(s, GU_MODE_GBOY), 3);
    // Talisand: to the offset at 15.
    s[HH_INFO_AT] = (100 + 9 * 32) & 0xFF;
    s[HH_INFO_AT + 1] = (100 + 9 * 32) >> 8;
    EXPECT_EQ(HH_PATCH_COUNT(s, GU_MODE_TALIS), 9);
    EXPECT_EQ(HH_PATCH_COUNT(s, GU_MODE_NONE), 77);
    s[HH_INFO_AT] = 50;  // before the records: none
    s[HH_INFO_AT + 1] = 0;
    EXPECT_EQ(HH_PATCH_COUNT(s, GU_MODE_TALIS), 0);
}

#ifndef TRAKO_NO_HANDHELD_EMU
TEST(HhEmu, CardMemoryAfterEachStart)
{
    {
        GuRig r("240,1,1,5,7", {}, false);
        uint16_t used = 0;
        ASSERT_EQ(GU_INIT_GBEMU(r.gu, r.pc.environment(), used), 1);
        EXPECT_EQ(used, 1042);
        EXPECT_EQ(r.gu.GU_MODE, GU_MODE_GBOY);
        EXPECT_TRUE(r.gu.timer_running());
        const int low[4] = {8, 16, 32, 48};
        for (int d = 0; d < 4; ++d)
            for (int i = 0; i < 64; ++i)
                ASSERT_EQ(r.gu.GRAVIS_PEEK((2u + 4 * d) * 16 + i), i < low[d] ? 0x80 : 0x7F)
                    << d << " " << i;
        uint8_t noise[16384];
        HH_NOISE(noise, sizeof noise);
        for (uint32_t i : {0u, 1u, 2u, 1000u, 16383u})
            EXPECT_EQ(r.gu.GRAVIS_PEEK(18 * 16 + i), noise[i]) << i;
        GU_KILL_HHEMU(r.gu);
        EXPECT_FALSE(r.gu.timer_running());
        EXPECT_EQ(r.gu.GU_MODE, GU_MODE_NONE);
    }
    {
        GuRig r("240,1,1,5,7", {}, false);
        uint16_t used = 0;
        ASSERT_EQ(GU_INIT_TSEMU(r.gu, r.pc.environment(), used), 1);
        EXPECT_EQ(used, 1030);
        EXPECT_EQ(r.gu.GU_MODE, GU_MODE_TALIS);
        for (int i = 0; i < 64; ++i)
            ASSERT_EQ(r.gu.GRAVIS_PEEK(32 + i), i <= 32 ? 0x7F : 0x80) << i;
        EXPECT_EQ(r.gu.GRAVIS_PEEK(6 * 16 + 3), 0xEE);
        GU_KILL_HHEMU(r.gu);
    }
    {
        // No card where the setting says (it is at 0x240): nothing starts.
        GuRig r("240,1,1,5,7", {}, false);
        uint16_t used = 0;
        EXPECT_EQ(GU_INIT_GBEMU(r.gu, testing::gu_env("250,1,1,5,7"), used), 0);
        EXPECT_FALSE(r.gu.timer_running());
        EXPECT_EQ(r.gu.GU_MODE, GU_MODE_NONE);
    }
}
#endif

}  // namespace
}  // namespace drivers
