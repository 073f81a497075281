// The Gameboy played through the emulation on a headless PC's UltraSound: the images of types
// 4-6 byte by byte, the envelopes in the engine tick by tick, typed notes, muting, and what is
// heard.
#include <gtest/gtest.h>

#include <cmath>

#include "editor/drivers/gu_emu.h"
#include "editor/drivers/testing/pitch.h"
#include "editor/targets/gb/gb_target.h"
#include "editor/targets/gb/hh_testing.h"

#ifndef TRAKO_NO_HANDHELD_EMU

namespace targets {
namespace {

using drivers::VOL_TAB;
using hhtest::Bytes;

struct GbPlay : ::testing::Test, hhtest::PlayRig<GbTarget> {
    GbPlay() : hhtest::PlayRig<GbTarget>(core::mt_gboy) {}
    GbTarget& gb = *target;
    gb_patch& pulse(uint8_t env, uint8_t duty = 1)
    {
        gb.GB.p12.push_back({"p", 0, uint8_t(duty << 6), env, 0x11});
        return gb.GB.p12.back();
    }
    double rms(const std::vector<int16_t>& v, size_t from = 0)
    {
        double s = 0;
        for (size_t i = from; i < v.size(); ++i) s += double(v[i]) * v[i];
        return std::sqrt(s / double(v.size() - from));
    }
};

TEST_F(GbPlay, TheStartSetsTheEditorUp)
{
    EXPECT_EQ(gb.EMU, 1);
    EXPECT_EQ(d.TRACK_TARGET, 1);
    EXPECT_EQ(d.EQUI, gb.player().meters.data());
    EXPECT_EQ(gb.player().card_used(), 1042);
    EXPECT_TRUE(t.keys.seen.empty());  // nothing to say
}

TEST_F(GbPlay, ImageOfTheModuleByteByByte)
{
    pm.FIND_PATTERN(0)->at(0, 0) = {1, 49, 0, 0};
    pulse(0x93);
    ASSERT_TRUE(gb.GU_MAKE_MOD(4, 0));
    const drivers::Segment& s = gb.player().image();
    Bytes want = {'V', 'E', 'L', 'K', 'G', 'r', 'a', 'v', 24, 0, 28, 0, 42, 0, 0};
    want.insert(want.end(), {1, 0, 0, 74 - 15, 0, 74 - 15 + 4, 0, 74 - 15 + 4, 0});
    want.insert(want.end(), {0, 0xFF, 1, 0, 2, 0});
    // The pulse note an octave up, then 895 blank words.
    want.insert(want.end(), {61, 1, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 130});
    ASSERT_EQ(want.size(), 42u);
    want.insert(want.end(), {0, 0, 0, 0, 64, 0, 0, 0, 2 + 4, 0, 0, 0x80, 0, 0, 0, 0, 0, 0, 36, 8});
    want.resize(74);
    want.insert(want.end(), {0, 0x40, 0x93, 0x11});
    EXPECT_EQ(Bytes(s.begin(), s.begin() + 78), want);
}

TEST_F(GbPlay, ImagesForNoteTestingAndOnePattern)
{
    pm.APPEND_NEW_PATTERN()->at(0, 2) = {0, 37, 0, 0};
    ASSERT_TRUE(gb.GU_MAKE_MOD(5, 0));
    const drivers::Segment& s = gb.player().image();
    EXPECT_EQ(Bytes(s.begin() + 24, s.begin() + 38),
              (Bytes{0, 0xFF, 1, 0, 2, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 131}));
    ASSERT_TRUE(gb.GU_MAKE_MOD(6, 1));
    // The list names pattern 1; entry 0 of the directory is not used.
    // Its wave note an octave down after a run of two blank words.
    EXPECT_EQ(Bytes(s.begin() + 24, s.begin() + 38),
              (Bytes{1, 0xFF, 2, 0, 0, 0, 4, 0, 0xFF, 2, 25, 0, 0, 0}));
    // A pattern that does not exist is refused with a message, and the image stays.
    t.keys.key(' ');
    EXPECT_FALSE(gb.GU_MAKE_MOD(6, 5));
    EXPECT_TRUE(t.keys.seen.back().contains("There is no pattern 5"));
    EXPECT_EQ(s[24], 1);
}

TEST_F(GbPlay, AModuleWhoseDirectoryLeavesTheSegmentIsTooBig)
{
    // 32767 directory entries alone pass the end of the 64 KB image.
    while (pm.NOPATT < core::MAX_PATTERNS) ASSERT_TRUE(pm.APPEND_NEW_PATTERN());
    ASSERT_TRUE(gb.GU_MAKE_MOD(5, 0));
    const drivers::Segment before = gb.player().image();
    t.keys.key(' ');
    EXPECT_FALSE(gb.GU_MAKE_MOD(4, 0));
    EXPECT_TRUE(t.keys.seen.back().contains("Module exceeds Gravis Ultrasound module buffer"));
    EXPECT_TRUE(gb.player().image() == before);
}

TEST_F(GbPlay, WaveformsGoToCardMemoryAfterTheNoise)
{
    gb.GB.waves.resize(3);
    gb.GB.waves[1].dat[0] = 0xF0;
    gb.GB.waves[2].dat[15] = 0x0F;
    gb.GB.p3.push_back({"w", 0, 0x20, 2, 0x44});
    ASSERT_TRUE(gb.GU_MAKE_MOD(5, 0));
    drivers::GuDriver& g = gu();
    const uint32_t at = 1042u * 16;
    EXPECT_EQ(g.GRAVIS_PEEK(at), uint8_t(-16));  // level 7
    EXPECT_EQ(g.GRAVIS_PEEK(at + 32), 112);      // wave 1 at + 2 units
    EXPECT_EQ(g.GRAVIS_PEEK(at + 33), uint8_t(-128));
    EXPECT_EQ(g.GRAVIS_PEEK(at + 64 + 30), uint8_t(-128));  // wave 2's last pair
    EXPECT_EQ(g.GRAVIS_PEEK(at + 64 + 31), 112);
    // The wave patch's record points at its waveform.
    const uint16_t ptch = drivers::rd16(gb.player().image(), drivers::hdr_ptch);
    EXPECT_EQ(drivers::rd16(gb.player().image(), uint16_t(ptch + 8)), 1042 + 4);
}

TEST_F(GbPlay, EnvelopesInTheEngineTickByTick)
{
    struct Case {
        const char* what;
        uint8_t env;
        core::pattern_word word;
        std::vector<int> levels;  // after the patch load's volume, one per tick
    };
    std::vector<int> fall = {8, 8, 8, 7, 7, 7};
    for (const Case& c : {
             Case{"0xF0 runs none: the record's volume stays", 0xF0, {1, 37, 0, 0}, {}},
             Case{"0x93 falls from 9", 0x93, {1, 37, 0, 0}, fall},
             // 4 x 4 in the image: level 4, falling by 200/256 a tick
             Case{"effect C sets the start", 0x91, {1, 37, 12, 4}, {3, 2, 1, 0, 0, 0}},
             Case{"rising stops at 15", 0xE9, {1, 37, 0, 0}, {14, 15, 15}},
         }) {
        SCOPED_TRACE(c.what);
        gb.GB.p12.clear();
        pulse(c.env);
        pm.FIND_PATTERN(0)->at(0, 0) = c.word;
        gb.PLAY_MOD(0);
        take(0x09, 13);
        ticks(1);
        std::vector<uint16_t> got = take(0x09, 13);
        ticks(static_cast<int>(c.levels.empty() ? 20 : c.levels.size()) - 1);
        const std::vector<uint16_t> more = take(0x09, 13);
        got.insert(got.end(), more.begin(), more.end());
        ASSERT_FALSE(got.empty());
        const int load = c.word.fx == 12 ? 4 * c.word.fxdata : 4 * (c.env >> 4);
        EXPECT_EQ(got[0], VOL_TAB[static_cast<size_t>(std::min(load, 255))]);
        std::vector<uint16_t> want;
        for (int l : c.levels) want.push_back(VOL_TAB[static_cast<size_t>(4 * l)]);
        EXPECT_EQ(std::vector<uint16_t>(got.begin() + 1, got.end()), want);
    }
    // 0x93 reaches 0 after 35 ticks and then writes no more.
    gb.GB.p12.clear();
    pulse(0x93);
    pm.FIND_PATTERN(0)->at(0, 0) = {1, 37, 0, 0};
    gb.PLAY_MOD(0);
    take(0x09, 13);
    ticks(60);
    const std::vector<uint16_t> all = take(0x09, 13);
    ASSERT_EQ(all.size(), 36u);
    EXPECT_EQ(all.back(), VOL_TAB[0]);
}

TEST_F(GbPlay, ANoiseRecordOnlyOnTheNoiseColumn)
{
    pulse(0x93);
    gb.GB.p4.push_back({"n", 0, 0x71});
    // Column 3 with the noise patch: its envelope runs (voice 10); column 0 with a patch number
    // that is no pulse patch runs none.
    pm.FIND_PATTERN(0)->at(0, 3) = {1, 37, 0, 0};
    pm.FIND_PATTERN(0)->at(0, 1) = {2, 37, 0, 0};
    gb.PLAY_MOD(0);
    take(0x09, 10);
    ticks(3);
    EXPECT_EQ(take(0x09, 10).size(), 1u + 3);
    EXPECT_EQ(gb.player().driver()->HH_EMU.gb[1].GB1_ENVADD, 0);
}

TEST_F(GbPlay, TypedNotesSoundAsTheyPlayBack)
{
    pulse(0xF0, 2);
    gb.GB.p3.push_back({"w", 0, 0x20, 0, 0x44});
    gb.GB.waves.resize(1);
    gb.PLAY_TEST();
    EXPECT_EQ(gb.player().playing_type(), HH_IMAGE_EMPTY);
    gb.SEND_NOTE(0, 37, 1);
    EXPECT_EQ(gb.player().driver()->INCOMING[0].load(), 49u | 1u << 8);
    gb.SEND_NOTE(2, 37, 1);  // the wave patch: number 2 in the one range, an octave down
    EXPECT_EQ(gb.player().driver()->INCOMING[2].load(), 25u | 2u << 8);
    gb.SEND_NOTE(3, 37, 1);  // no noise patch: no patch
    EXPECT_EQ(gb.player().driver()->INCOMING[3].load(), 37u);
    // A patch made after the test image was built: the image is built again.
    gb.GB.p4.push_back({});
    gb.SEND_NOTE(3, 37, 1);
    EXPECT_EQ(drivers::HH_PATCH_COUNT(gb.player().image(), drivers::GU_MODE_GBOY), 3);
    gb.STOP_MOD();
    EXPECT_FALSE(gb.PLAYING());
}

TEST_F(GbPlay, ASquareAtItsPitchAndAMutedChannelSilent)
{
    pulse(0xF0, 2);  // volume 15, 50 %
    pm.FIND_PATTERN(0)->at(0, 0) = {1, 37, 0, 0};
    gb.PLAY_MOD(0);
    const std::vector<int16_t> b = render(1.0);
    const int rate = pc.machine().rate();
    const size_t from = static_cast<size_t>(rate) / 10;
    const double want = rate * (drivers::FREQ_TAB[49] >> 1) / 512.0 / 64.0;
    const std::vector<double> dv(b.begin(), b.end());
    const double peak =
        drivers::goertzel_peak(dv, from, dv.size() - from, rate, want * 0.9, want * 1.1);
    EXPECT_NEAR(peak / want, 1.0, 0.005) << peak;
    // 50 % duty: as many samples above the middle as below.
    size_t high = 0;
    for (size_t i = from; i < b.size(); ++i) high += b[i] > 0;
    EXPECT_NEAR(double(high) / double(b.size() - from), 0.5, 0.05);
    EXPECT_GT(rms(b, from), 500);

    {
        core::ChannelsOverride wide(pm, GU_CHANNELS);
        gb.DISABLE_CHANNEL(0);
    }
    gb.PLAY_MOD(0);
    EXPECT_LT(rms(render(1.0), from), 20);
}

TEST_F(GbPlay, ANoiseNoteKeepsSounding)
{
    gb.GB.p4.push_back({"n", 0, 0xF0});
    pm.FIND_PATTERN(0)->at(0, 3) = {1, 37, 0, 0};
    gb.PLAY_MOD(0);
    const std::vector<int16_t> b = render(3.0);
    const size_t late = b.size() - b.size() / 6;
    EXPECT_GT(rms(b, late), 300);
}

TEST_F(GbPlay, TheDisplayFollowsAndTheMetersShow)
{
    pulse(0xF0);
    pm.FIND_PATTERN(0)->at(0, 1) = {1, 37, 0, 0};
    pm.APPEND_NEW_PATTERN();
    pm.PATTLIST_INSERT(1, 1);
    gb.PLAY_MOD(0);
    ticks(2);  // the first tick publishes the position before the first row
    gb.TRACK_REPLAY();
    EXPECT_EQ(d.TRK_PATNO, 0);
    EXPECT_EQ(d.TRK_PATPOS, 64);
    EXPECT_GT(gb.player().meters[1], 0);
    EXPECT_EQ(gb.player().meters[0], 0);
    ticks(7 * 64);
    gb.TRACK_REPLAY();
    EXPECT_EQ(d.TRK_PATNO, 1);
}

}  // namespace
}  // namespace targets

#endif
