// The coder, the power measure and the segmentation, against values worked out by hand.
#include "kivopcm/adpcm.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "kivopcm/test_util.h"

using namespace kivopcm;
using kivo_test::encode;

struct RateCase {
    int nsamp, framelen;
    double silencelen;
    long maxsilencelen;
};

TEST(KivoRates, DerivedValuesIncludingTheHalfwayRoundings)
{
    // 17 and 41 give 899.5 and 385.5 before rounding, and must come out as 900 and 386.
    const RateCase cases[] = {
        {17, 36, 14.2778, 900}, {31, 20, 8.03125, 506},  {41, 15, 6.1190, 386},
        {49, 13, 5.14, 324},    {63, 10, 4.015625, 253}, {19, 32, 12.85, 810},
    };
    for (const RateCase& c : cases) {
        Rates r = derive_rates(c.nsamp);
        EXPECT_EQ(r.framelen, c.framelen) << c.nsamp;
        EXPECT_NEAR(r.silencelen, c.silencelen, 5e-5) << c.nsamp;
        EXPECT_EQ(r.maxsilencelen, c.maxsilencelen) << c.nsamp;
        EXPECT_NEAR(r.silencelen, 257.0 / (c.nsamp + 1), 1e-9);
    }
}

TEST(KivoTables, LowerRowsMirrorTheUpperOnesAndStepsFollowTheMagnitude)
{
    for (int k = 0; k < 8; ++k)
        for (int t = 0; t < 16; ++t) EXPECT_EQ(qtable[k][t], -qtable[15 - k][t]) << k << "," << t;
    EXPECT_EQ(qtable[15][15], 214);
    EXPECT_EQ(qtable[8][7], 1);
    EXPECT_EQ(qtable[0][0], -10);
    const int by_magnitude[8] = {-1, -1, 0, 0, 1, 2, 2, 3};
    for (int code = 0; code < 16; ++code) {
        int k = code < 8 ? code + 8 : 15 - code;
        EXPECT_EQ(qstep[k], by_magnitude[code & 7]) << code;
    }
}

TEST(KivoPower, ThresholdsRoundUpAndClamp)
{
    EXPECT_EQ(xlog10(0), 19);
    EXPECT_EQ(xlog10(79), 19);
    EXPECT_EQ(xlog10(80), 20);
    EXPECT_EQ(xlog10(100), 20);
    EXPECT_EQ(xlog10(101), 21);
    EXPECT_EQ(xlog10(125892), 51);
    EXPECT_EQ(xlog10(125893), 52);
}

TEST(KivoPower, MeanSquareOfDifferencesFromThePreviousFrame)
{
    std::vector<int16_t> flat(10, 1000);
    EXPECT_EQ(power_cal(flat.data(), 10, 0), 50);     // 1000^2 / 10 = 100000
    EXPECT_EQ(power_cal(flat.data(), 10, 1000), 19);  // no change at all
    std::vector<int16_t> ramp{10, 20, 30, 40, 50, 60, 70, 80, 90, 100};
    EXPECT_EQ(power_cal(ramp.data(), 10, 0), 20);  // every step is 10: mean square 100
}

TEST(KivoPower, RunningSumPastTheLimitGives51)
{
    // The whole frame would average above every threshold (52), but the sum passes len * 100001
    // at the first sample.
    std::vector<int16_t> f(10, 3163);
    EXPECT_EQ(power_cal(f.data(), 10, 0), 51);
}

TEST(KivoPower, FullScaleStepsAreLoud)
{
    // A step of 65535 squared does not fit in 32 bits; a loud frame must not read as quiet.
    std::vector<int16_t> f;
    for (int i = 0; i < 36; ++i) f.push_back(i % 2 ? -32768 : 32767);
    EXPECT_EQ(power_cal(f.data(), 36, -32768), 51);
    EXPECT_EQ(power_cal(f.data() + 1, 35, 32767), 51);
}

TEST(KivoCoder, HandTracedRun)
{
    // Worked out by hand from the tables: a jump to 10000 and back to 0.
    std::vector<int16_t> x{10000, 10000, 10000, 10000, 10000, 10000, 10000, 10000, 10000, 0};
    std::vector<uint8_t> codes(x.size());
    int32_t q = 0;
    int t = 0;
    enco9(x.data(), 10, q, t, codes.data());
    EXPECT_EQ(codes, (std::vector<uint8_t>{6, 6, 6, 6, 5, 9, 1, 0, 9, 15}));
    EXPECT_EQ(q, 5376);
    EXPECT_EQ(t, 9);
}

TEST(KivoCoder, EqualErrorsGoToTheLaterCandidate)
{
    // At step 0 the candidates 8 and 9 both add nothing: a silent input codes as 1.
    std::vector<int16_t> x(4, 0);
    std::vector<uint8_t> codes(4);
    int32_t q = 0;
    int t = 0;
    enco9(x.data(), 4, q, t, codes.data());
    EXPECT_EQ(codes, (std::vector<uint8_t>(4, 1)));
    EXPECT_EQ(q, 0);
    EXPECT_EQ(t, 0);
}

struct RangeCase {
    int32_t q;
    int t;
    int16_t x;
    uint8_t code;
    int32_t q_after;
    int t_after;
};

TEST(KivoCoder, OutOfRangeCandidates)
{
    const RangeCase cases[] = {
        // Every candidate above 32767: the smallest step up (768 over), not the largest.
        {32700, 15, 32767, 0, 32700 + 768, 14},
        // Every candidate below -32767: the smallest step down (2560 under).
        {-32700, 15, -32768, 9, -32700 - 2560, 14},
        // -32768 itself counts as out of range; the in-range candidate wins although farther away.
        {-32640, 0, -32768, 9, -32640, 0},
        // A prediction left above the range comes back down.
        {33468, 14, 32767, 9, 33468 - 128 * 16, 13},
    };
    for (const RangeCase& c : cases) {
        int32_t q = c.q;
        int t = c.t;
        uint8_t code = 99;
        int16_t x = c.x;
        enco9(&x, 1, q, t, &code);
        EXPECT_EQ(code, c.code) << c.q;
        EXPECT_EQ(q, c.q_after) << c.q;
        EXPECT_EQ(t, c.t_after) << c.q;
    }
}

TEST(KivoCoder, NeverEmitsCodesSevenOrEight)
{
    std::vector<int16_t> x;
    uint32_t r = 1;
    for (int i = 0; i < 20000; ++i) {
        r = r * 1664525u + 1013904223u;
        x.push_back(static_cast<int16_t>(r >> 16));
    }
    for (int i = 0; i < 2000; ++i) x.push_back(i % 2 ? 32767 : -32768);
    std::vector<uint8_t> codes(x.size());
    int32_t q = 0;
    int t = 0;
    enco9(x.data(), static_cast<int>(x.size()), q, t, codes.data());
    for (uint8_t c : codes) ASSERT_TRUE(c != 7 && c != 8 && c < 16);
}

// A loud frame of alternating +-4000 whose last sample is 0, so that a silent frame after it is
// quiet.
std::vector<int16_t> loud(int samples)
{
    std::vector<int16_t> v;
    for (int i = 0; i < samples; ++i) v.push_back(i % 2 ? 4000 : -4000);
    if (!v.empty()) v.back() = 0;
    return v;
}

std::vector<int16_t> cat(std::vector<int16_t> a, const std::vector<int16_t>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(KivoSegments, EmptyInputIsOnePause)
{
    auto s = encode({}, 20, 31);
    // 20 samples / 8.03125 = 2.49 units.
    ASSERT_EQ(s.blocks.size(), 4u);
    EXPECT_EQ(s.blocks[0], (std::vector<uint8_t>{0x00}));
    EXPECT_TRUE(s.blocks[1].empty());  // the empty first voice segment
    EXPECT_EQ(s.blocks[2], (std::vector<uint8_t>{0x02}));
    EXPECT_EQ(s.blocks[3], (std::vector<uint8_t>{0x00}));
}

TEST(KivoSegments, SilentStartWritesAnEmptyVoiceBlockThenAPause)
{
    auto pcm = cat(std::vector<int16_t>(100, 0), loud(100));
    long size = 0;
    auto s = encode(pcm, 30, 63, &size);
    ASSERT_GE(s.blocks.size(), 4u);
    EXPECT_TRUE(s.blocks[1].empty());
    EXPECT_EQ(s.blocks[2], (std::vector<uint8_t>{static_cast<uint8_t>(100 / 4.015625 + 0.5)}));
    EXPECT_EQ(s.blocks[3][0], 0x80 + 63);
    EXPECT_EQ(static_cast<size_t>(size), s.bytes.size());
}

TEST(KivoSegments, AVoiceSegmentOf256SamplesIsOneVariableBlock)
{
    // nsamp 19 has frames of 32 samples: eight loud frames make 256.
    auto s = encode(cat(loud(256), std::vector<int16_t>(64, 0)), 20, 19);
    ASSERT_GE(s.blocks.size(), 3u);
    EXPECT_TRUE(s.blocks[0] == std::vector<uint8_t>{0});
    ASSERT_EQ(s.blocks[1].size(), 2u + 128u);
    EXPECT_EQ(s.blocks[1][0], 0x80 + 19);
    EXPECT_EQ(s.blocks[1][1], 0xFF);

    // One frame more, and the first 256 go out as a fixed block, the last 32 as a variable one.
    auto t = encode(cat(loud(288), std::vector<int16_t>(64, 0)), 20, 19);
    ASSERT_GE(t.blocks.size(), 3u);
    ASSERT_EQ(t.blocks[1].size(), 129u);
    EXPECT_EQ(t.blocks[1][0], 0x40 + 19);
    ASSERT_EQ(t.blocks[2].size(), 2u + 16u);
    EXPECT_EQ(t.blocks[2][0], 0x80 + 19);
    EXPECT_EQ(t.blocks[2][1], 31);
}

TEST(KivoSegments, LongPauseIsCutInto63UnitCodes)
{
    const int pause = 2000;
    auto s = encode(cat(cat(loud(100), std::vector<int16_t>(pause, 0)), loud(100)), 20, 63);
    // Blocks: 00, the voice, then the pause bytes, then the voice again.
    ASSERT_GE(s.blocks.size(), 4u);
    ASSERT_EQ(s.blocks[1][0], 0x80 + 63);
    size_t i = 2;
    int full = 0;
    while (i < s.blocks.size() && s.blocks[i].size() == 1 && s.blocks[i][0] == 0x3F) ++full, ++i;
    ASSERT_LT(i, s.blocks.size());
    ASSERT_EQ(s.blocks[i].size(), 1u);
    const int closing = s.blocks[i][0];
    EXPECT_LE(closing, 63);
    EXPECT_EQ(full, (pause - 1) / 253);
    EXPECT_NEAR(full * 253 + closing * 4.015625, pause, 4.015625 / 2 + 1e-9);
    EXPECT_EQ(s.blocks[i + 1][0], 0x80 + 63);
}

TEST(KivoSegments, CoderStateRunsOnAcrossFixedBlocksAndRestartsAfterVariableOnes)
{
    // The same voice twice, with a pause between: both segments code identically because the coder
    // starts from 0 again; inside a segment the fixed blocks differ because the state runs on.
    auto voice = loud(600);
    auto s = encode(cat(cat(voice, std::vector<int16_t>(400, 0)), voice), 20, 63);
    std::vector<std::vector<uint8_t>> voice_blocks;
    for (const auto& b : s.blocks)
        if (b.size() > 1) voice_blocks.push_back(b);
    ASSERT_GE(voice_blocks.size(), 6u);
    EXPECT_EQ(voice_blocks[0], voice_blocks[3]);
    EXPECT_EQ(voice_blocks[1], voice_blocks[4]);
    EXPECT_EQ(voice_blocks[2], voice_blocks[5]);
    EXPECT_EQ(voice_blocks[0][0], 0x40 + 63);
    EXPECT_NE(voice_blocks[0], voice_blocks[1]);
}

// The coding rule written out plainly, one candidate after another, to hold the fast coder to.
void enco9_reference(const int16_t* x, int len, int32_t& q, int& t, uint8_t* codes)
{
    for (int i = 0; i < len; ++i) {
        const int first = q > x[i] ? 0 : 8;
        int best = -1;
        int32_t best_err = 0x7FFFFFFF;
        for (int k = first; k < first + 7; ++k) {
            int32_t c = q + 128 * qtable[k][t];
            int32_t err = std::abs(c) > 32767 ? 0x7FFFFFFF : std::abs(x[i] - c);
            if (err <= best_err) best = k, best_err = err;
        }
        if (best_err == 0x7FFFFFFF) {  // nothing in range: the nearest
            int32_t near_err = 0x7FFFFFFF;
            for (int k = first; k < first + 7; ++k) {
                int32_t err = std::abs(x[i] - (q + 128 * qtable[k][t]));
                if (err <= near_err) best = k, near_err = err;
            }
        }
        q += 128 * qtable[best][t];
        t = std::min(15, std::max(0, t + qstep[best]));
        codes[i] = static_cast<uint8_t>(best < 8 ? 15 - best : best - 8);
    }
}

TEST(KivoCoder, MatchesThePlainRuleOnEveryKindOfInput)
{
    uint32_t r = 99;
    auto rnd = [&] { return r = r * 1664525u + 1013904223u; };
    std::vector<std::vector<int16_t>> inputs;
    for (int kind = 0; kind < 8; ++kind) {
        std::vector<int16_t> v;
        for (int i = 0; i < 40000; ++i) {
            double s = 0;
            switch (kind) {
                case 0: s = static_cast<int32_t>(rnd() >> 16) - 32768; break;  // full-scale noise
                case 1:
                    s = (static_cast<int32_t>(rnd() >> 16) - 32768) / 256.0;
                    break;                                                     // quiet noise
                case 2: s = 40000 * std::sin(i * 0.05); break;                 // clipped sine
                case 3: s = (i / 37) % 2 ? 32767 : -32768; break;              // full-scale square
                case 4: s = 33000 * std::sin(i * 0.9) + (rnd() >> 28); break;  // fast and clipped
                case 5: s = (i / 5) % 2 ? 32767 : 32000; break;                // hugging the top
                case 6: s = (i / 3) % 2 ? -32768 : -31000; break;              // hugging the bottom
                case 7: s = 20000 * std::sin(i * 0.01 * (1 + i / 4000.0)); break;  // sweep
            }
            v.push_back(static_cast<int16_t>(std::max(-32768.0, std::min(32767.0, s))));
        }
        inputs.push_back(v);
    }
    for (size_t n = 0; n < inputs.size(); ++n) {
        const auto& v = inputs[n];
        for (int t0 = 0; t0 < 16; t0 += 5) {
            int32_t qa = 0, qb = 0;
            int ta = t0, tb = t0;
            std::vector<uint8_t> a(v.size()), b(v.size());
            // In pieces of odd lengths, as the blocks call it.
            for (size_t at = 0; at < v.size(); at += 97) {
                int len = static_cast<int>(std::min<size_t>(97, v.size() - at));
                enco9(v.data() + at, len, qa, ta, a.data() + at);
                enco9_reference(v.data() + at, len, qb, tb, b.data() + at);
                ASSERT_EQ(qa, qb) << "input " << n << " at " << at;
                ASSERT_EQ(ta, tb) << "input " << n << " at " << at;
            }
            ASSERT_EQ(a, b) << "input " << n;
        }
    }
}

TEST(KivoCoder, MatchesThePlainRuleAtTheLimits)
{
    // Every step index, with predictions that leave each candidate exactly at, just inside and just
    // beyond the limits, and inputs at and near full scale.
    const int16_t xs[] = {32767, 32766, 32000, -32768, -32767, -32000, 0};
    for (int t = 0; t < 16; ++t)
        for (int k = 0; k < 16; ++k)
            for (int delta = -130; delta <= 130; delta += 65)
                for (int side = 0; side < 2; ++side) {
                    const int32_t mag = 128 * std::abs(qtable[k][t]);
                    const int32_t q0 = side ? 32767 - mag + delta : -32767 + mag + delta;
                    for (int16_t x : xs) {
                        int32_t qa = q0, qb = q0;
                        int ta = t, tb = t;
                        uint8_t a = 99, b = 99;
                        enco9(&x, 1, qa, ta, &a);
                        enco9_reference(&x, 1, qb, tb, &b);
                        ASSERT_EQ(a, b) << "t " << t << " q " << q0 << " x " << x;
                        ASSERT_EQ(qa, qb);
                        ASSERT_EQ(ta, tb);
                    }
                }
}
