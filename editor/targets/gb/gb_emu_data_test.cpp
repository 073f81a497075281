// What the Gameboy target hands the emulation: patch numbers in one range, the converted pattern
// words, the patch records with the gboy_info and raw records behind them, and waveforms as
// samples.
#include "editor/targets/gb/gb_emu_data.h"

#include <gtest/gtest.h>

#include <memory>

namespace targets {
namespace {

using Bytes = std::vector<uint8_t>;

GbPatches counts(int n12, int n3, int n4, int nw = 1)
{
    GbPatches g;
    g.p12.resize(static_cast<size_t>(n12));
    g.p3.resize(static_cast<size_t>(n3));
    g.p4.resize(static_cast<size_t>(n4));
    g.waves.resize(static_cast<size_t>(nw));
    return g;
}

TEST(GbEmuData, PatchNumbersInOneRange)
{
    struct Case {
        int n12, n3, n4, column, patch, want;
    };
    for (const Case& c : {
             Case{2, 5, 1, 2, 3, 5},  // the third wave patch after two pulse patches
             Case{2, 2, 1, 2, 3, 0},  // past the wave patches
             Case{2, 5, 1, 0, 2, 2},
             Case{2, 5, 1, 1, 3, 0},
             Case{2, 5, 3, 3, 3, 10},
             Case{2, 5, 3, 3, 4, 0},
             Case{2, 5, 3, 0, 0, 0},  // no patch stays none on every column
             Case{2, 5, 3, 2, 0, 0},
             Case{2, 5, 3, 3, 0, 0},
             Case{0, 0, 1, 3, 1, 1},
         }) {
        SCOPED_TRACE(testing::Message()
                     << c.n12 << " " << c.n3 << " col " << c.column << " patch " << c.patch);
        EXPECT_EQ(GB_EMU_PATCH(c.column, c.patch, counts(c.n12, c.n3, c.n4)), c.want);
    }
}

TEST(GbEmuData, WordsAsTheEmulationPlaysThem)
{
    const GbPatches g = counts(1, 1, 1);
    struct Case {
        int column;
        core::pattern_word in, want;
    };
    for (const Case& c : {
             Case{0, {1, 1, 0, 0}, {1, 13, 0, 0}},           // pulse: an octave up
             Case{1, {0, 37, 12, 0x10}, {0, 49, 12, 0x40}},  // volume times 4
             Case{1, {0, 37, 12, 0x40}, {0, 49, 12, 0xFF}},  // ... at most 255
             Case{0, {0, 0, 10, 0x40}, {0, 0, 10, 0x40}},    // other effects as they are
             Case{2, {1, 12, 0, 0}, {2, 0, 0, 0}},           // wave: below 13, no note
             Case{2, {1, 13, 0, 0}, {2, 1, 0, 0}},           // an octave down
             Case{3, {1, 40, 0, 0}, {3, 40, 0, 0}},          // noise: as it is
             Case{3, {2, 40, 0, 0}, {0, 40, 0, 0}},          // past the noise patches
             Case{0, {0, 0xF5, 0, 0}, {0, 0xFE, 0, 0}},      // never a run marker
         }) {
        const core::pattern_word w = GB_EMU_WORD(c.column, c.in, g);
        EXPECT_EQ(w, c.want) << "column " << c.column << " note " << int(c.in.note);
    }
    core::pattern p(4), out(14);
    p.at(63, 3) = {1, 40, 12, 2};
    p.at(0, 0) = {1, 1, 0, 0};
    MK_PAT_FROM_GBOY(p, out, g);
    EXPECT_EQ(out.at(63, 3), (core::pattern_word{3, 40, 12, 8}));
    EXPECT_EQ(out.at(0, 0), (core::pattern_word{1, 13, 0, 0}));
    for (int line = 0; line < 64; ++line)
        for (int c = 4; c < 14; ++c) EXPECT_EQ(out.at(line, c), core::pattern_word{});
}

uint32_t u32(const drivers::Segment& s, uint32_t at)
{
    return s[at] | s[at + 1] << 8 | s[at + 2] << 16 | uint32_t(s[at + 3]) << 24;
}

TEST(GbEmuData, PatchRecordsAndRawRecords)
{
    auto img = std::make_unique<drivers::Segment>();
    img->fill(0xEE);
    GbPatches g = counts(2, 2, 1, 2);
    g.p12[0] = {"a", 0x12, 0x85, 0x93, 0x11};  // duty 2
    g.p12[1] = {"b", 0x00, 0xC0, 0xF0, 0x10};  // duty 3
    g.p3[0] = {"w", 0x20, 0x20, 1, 0x44};      // full, wave 1
    g.p3[1] = {"x", 0x00, 0x60, 9, 0x44};      // a quarter, a wave past the list
    g.p4[0] = {"n", 0x05, 0xA1};
    std::string error;
    const auto end = GB_SEND_PATCHES(*img, 100, g, 1042, error);
    ASSERT_TRUE(end) << error;
    struct Rec {
        uint32_t length;
        uint16_t gstrt;
        uint32_t glen;
        uint8_t vol;
    };
    const Rec want[] = {
        {64, 2 + 8, 0x8000, 9 * 4}, {64, 2 + 12, 0x8000, 15 * 4},   {32, 1042 + 2, 0x4000, 64},
        {32, 1042 + 2, 0x4000, 16}, {0x4000, 18, 0x400000, 10 * 4},
    };
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        const uint32_t at = 100 + 32u * i;
        EXPECT_EQ(u32(*img, at), 0u);  // no file position
        EXPECT_EQ(u32(*img, at + 4), want[i].length);
        EXPECT_EQ(drivers::rd16(*img, uint16_t(at + 8)), want[i].gstrt);
        EXPECT_EQ(u32(*img, at + 10), want[i].glen);
        EXPECT_EQ(u32(*img, at + 14), 0u);
        EXPECT_EQ((*img)[at + 18], want[i].vol);
        EXPECT_EQ((*img)[at + 19], GU_FLAG_LOOP);
        for (int k = 20; k < 32; ++k) EXPECT_EQ((*img)[at + k], 0);
    }
    const uint32_t raw = 100 + 5 * 32;
    // off12, off3, off4 counted from offset 15.
    const uint32_t off12 = raw - 15, off3 = off12 + 8, off4 = off3 + 8;
    EXPECT_EQ(Bytes(img->begin() + 15, img->begin() + 24),
              (Bytes{2, 2, 0, uint8_t(off12), uint8_t(off12 >> 8), uint8_t(off3),
                     uint8_t(off3 >> 8), uint8_t(off4), uint8_t(off4 >> 8)}));
    EXPECT_EQ(Bytes(img->begin() + raw, img->begin() + raw + 18),
              (Bytes{0x12, 0x85, 0x93, 0x11, 0x00, 0xC0, 0xF0, 0x10, 0x20, 0x20, 1, 0x44, 0x00,
                     0x60, 9, 0x44, 0x05, 0xA1}));
    EXPECT_EQ(*end, raw + 18);
    EXPECT_EQ((*img)[raw + 18], 0xEE);

    // Without waveforms a wave patch is silent.
    g.waves.clear();
    ASSERT_TRUE(GB_SEND_PATCHES(*img, 100, g, 1042, error));
    EXPECT_EQ((*img)[100 + 2 * 32 + 18], 0);
}

TEST(GbEmuData, RecordsThatWouldNotFitAreRefused)
{
    auto img = std::make_unique<drivers::Segment>();
    img->fill(0xEE);
    const GbPatches g = counts(100, 100, 50);
    std::string error;
    EXPECT_FALSE(GB_SEND_PATCHES(*img, 65536 - 32 * 250, g, 1042, error));
    EXPECT_NE(error.find("exceeds"), std::string::npos);
    EXPECT_EQ((*img)[15], 0xEE);
    EXPECT_FALSE(GB_SEND_PATCHES(*img, 100, counts(200, 50, 6), 1042, error));
    EXPECT_TRUE(GB_SEND_PATCHES(*img, 100, counts(200, 50, 5), 1042, error));
}

TEST(GbEmuData, WaveformsAsSamples)
{
    gb_wave w;
    w.dat[0] = 0xF0;
    w.dat[15] = 0x8F;
    const auto s = GB_WAVE_SAMPLES(w);
    EXPECT_EQ(s[0], 112);
    EXPECT_EQ(s[1], -128);
    EXPECT_EQ(s[2], -16);  // level 7
    EXPECT_EQ(s[30], 0);
    EXPECT_EQ(s[31], 112);
}

}  // namespace
}  // namespace targets
