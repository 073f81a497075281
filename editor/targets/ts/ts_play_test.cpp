// The Talisand played through the emulation on a headless PC's UltraSound: the image, the ADSR
// envelopes in the engine, the noise that follows tone column 2, typed noise notes, and what is
// heard.
#include <gtest/gtest.h>

#include <cmath>

#include "editor/drivers/gu_emu.h"
#include "editor/targets/gb/hh_testing.h"
#include "editor/targets/ts/ts_target.h"

#ifndef TRAKO_NO_HANDHELD_EMU

namespace targets {
namespace {

using drivers::VOL_TAB;
using hhtest::Bytes;

struct TsPlay : ::testing::Test, hhtest::PlayRig<TsTarget> {
    TsPlay() : hhtest::PlayRig<TsTarget>(core::mt_tals) {}
    TsTarget& ts = *target;
    double rms(const std::vector<int16_t>& v, size_t from, size_t n)
    {
        double s = 0;
        for (size_t i = from; i < from + n; ++i) s += double(v[i]) * v[i];
        return std::sqrt(s / double(n));
    }
};

TEST_F(TsPlay, ImageOfTheModule)
{
    ts.TS_PATCHES = {{"a", 200, 0x08, 1, 2, 3, 4}};
    pm.FIND_PATTERN(0)->at(0, 3) = {0xA6, 1, 0, 0};
    ASSERT_TRUE(ts.GU_MAKE_MOD(7, 0));
    const drivers::Segment& s = ts.player().image();
    // plist 17, the list, N, the directory at 21; a noise word: record 6 + 1, pitch, volume.
    const Bytes head = {'V', 'E', 'L', 'K', 'G', 'r', 'a', 'v', 17, 0, 21, 0};
    EXPECT_EQ(Bytes(s.begin(), s.begin() + 12), head);
    EXPECT_EQ(s[14], 0);
    EXPECT_EQ(Bytes(s.begin() + 17, s.begin() + 31),
              (Bytes{0, 0xFF, 1, 0, 2, 0, 0xFF, 3, 0x21, 7, 12, 0xA0, 0xFF, 0xFF}));
    const uint16_t ptch = drivers::rd16(s, drivers::hdr_ptch);
    EXPECT_EQ(drivers::rd16(s, 15), ptch + 9 * 32);
    EXPECT_EQ(drivers::HH_PATCH_COUNT(s, drivers::GU_MODE_TALIS), 9);
    EXPECT_EQ(s[ptch + 18], 50);
}

TEST_F(TsPlay, AnAdsrShapeInTheEngine)
{
    // peak 200, attack 100, decay 50, sustain 20, release 5, without sustain hold.
    ts.TS_PATCHES = {{"a", 200, 0x08, 100, 50, 20, 5}};
    pm.FIND_PATTERN(0)->at(0, 0) = {1, 37, 0, 0};
    ts.PLAY_MOD(0);
    take(0x09, 13);
    ticks(9);
    std::vector<uint16_t> want = {VOL_TAB[50]};  // the patch load
    for (int l : {100, 200, 150, 100, 50, 20, 20, 15, 10}) want.push_back(VOL_TAB[l]);
    EXPECT_EQ(take(0x09, 13), want);
    // With the envelope off the patch load's volume stays.
    ts.TS_PATCHES[0].flags = 0;
    ts.PLAY_MOD(0);
    take(0x09, 13);
    ticks(9);
    EXPECT_EQ(take(0x09, 13), (std::vector<uint16_t>{VOL_TAB[50]}));
}

TEST_F(TsPlay, NoiseFollowsToneColumnTwo)
{
    ts.TS_PATCHES = {{"a", 200, 0, 0, 0, 0, 0}, {"b", 100, 0, 0, 0, 0, 0}};
    // Mode 4 follows column 2; mode 1 does not (whatever the number of tone patches).
    for (const auto& [b, follows] : {std::pair{0x54, true}, {0x51, false}, {0x58, true}}) {
        SCOPED_TRACE(b);
        pm.FIND_PATTERN(0)->at(0, 2) = {1, 40, 0, 0};
        pm.FIND_PATTERN(0)->at(0, 3) = {uint8_t(b), 0, 0, 0};
        ts.PLAY_MOD(0);
        ticks(1);
        EXPECT_EQ(ts.player().driver()->TS_FREQ_3N, follows ? 1 : 0);
        take(0x01, 10);
        ticks(3);
        const std::vector<uint16_t> f = take(0x01, 10);
        if (follows)
            EXPECT_EQ(f, std::vector<uint16_t>(3, drivers::FREQ_TAB[40]));
        else
            EXPECT_TRUE(f.empty());
    }
}

TEST_F(TsPlay, TypedNoiseNotesAsTheyPlayBack)
{
    ts.TS_PATCHES.resize(2);
    ts.PLAY_TEST();
    ts.SEND_NOTE(3, 30, 0xA6);
    EXPECT_EQ(ts.player().driver()->INCOMING[3].load(), 0x21u | 8u << 8 | 12u << 16 | 0xA0u << 24);
    ts.SEND_NOTE(3, 30, 9);  // mode 9: no record
    EXPECT_EQ(ts.player().driver()->INCOMING[3].load() >> 8 & 0xFF, 0u);
    ts.SEND_NOTE(1, 30, 3);  // past the tone patches
    EXPECT_EQ(ts.player().driver()->INCOMING[1].load(), 30u);
}

TEST_F(TsPlay, HeardAttackDecayAndANoiseThatKeepsSounding)
{
    // Slow: up over half a second, down to a quiet sustain.
    ts.TS_PATCHES = {{"a", 255, 0x18, 10, 4, 40, 0}};
    pm.FIND_PATTERN(0)->at(0, 0) = {1, 37, 0, 0};
    pm.FIND_PATTERN(0)->at(0, 3) = {0xF5, 0, 0, 0};
    {
        core::ChannelsOverride wide(pm, GU_CHANNELS);
        ts.DISABLE_CHANNEL(3);
    }
    ts.PLAY_MOD(0);
    const std::vector<int16_t> b = render(3.0);
    const size_t w = b.size() / 30;  // 0.1 s
    const double early = rms(b, w, w), peak = rms(b, 5 * w, w), late = rms(b, 25 * w, w);
    EXPECT_GT(peak, early * 1.5);
    EXPECT_GT(peak, late * 1.5);
    EXPECT_GT(late, 50);  // sustained

    // The noise column alone, 3 seconds on.
    {
        core::ChannelsOverride wide(pm, GU_CHANNELS);
        ts.ENABLE_CHANNEL(3);
        ts.DISABLE_CHANNEL(0);
    }
    ts.PLAY_MOD(0);
    const std::vector<int16_t> n = render(3.0);
    EXPECT_GT(rms(n, n.size() - w, w), 300);
}

}  // namespace
}  // namespace targets

#endif
