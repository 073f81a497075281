#include "editor/samples/brr.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "editor/samples/sample_store.h"
#include "editor/samples/testing.h"
#include "editor/ui/testing.h"

namespace samples {
namespace {

struct Brr : ::testing::Test {
    ui::TestUi t;
    SampleStore store{t.ui, 1 << 20};
    void SetUp() override { ASSERT_EQ(store.INIT_SAMPLES(), 1); }

    // A sample of these values (8 or 16 bits), with its loop, converted to BRR.
    sample* convert(const std::vector<int>& v, int16_t bits = 8, uint32_t rep = 0,
                    uint32_t rlen = 0)
    {
        sample* s = store.NEW_SAMPLE(nullptr, raw_signed, bits);
        s->len = static_cast<uint32_t>(v.size());
        EXPECT_EQ(store.ALLOC_BUF(s, s->len), 1);
        for (size_t i = 0; i < v.size(); ++i)
            store.PUTSBUF(s, static_cast<uint32_t>(i), static_cast<int16_t>(v[i]));
        s->rep = rep;
        s->rlen = rlen;
        store.MAKERAW(s);
        store.MAKEBRR(s);
        return s;
    }
    static std::vector<uint8_t> bytes(const sample* s) { return {s->buf, s->buf + s->len}; }
    // The headers that carry the loop or end flag, by byte offset (the closing byte left out).
    static std::vector<uint32_t> flagged(const sample* s)
    {
        std::vector<uint32_t> at;
        for (uint32_t i = 0; i + 1 < s->len; i += 9)
            if (s->buf[i] & 3) at.push_back(i);
        return at;
    }
};

TEST_F(Brr, HeaderPacksItsFields)
{
    EXPECT_EQ(BRR_HEADER(12, 0, 0, 0), 0xC0);
    EXPECT_EQ(BRR_HEADER(0, 0, 0, 1), 0x01);
    EXPECT_EQ(BRR_HEADER(5, 3, 1, 1), 0x5F);
    EXPECT_EQ(BRR_HEADER(17, 0, 0, 0), 0x10);  // truncated to 8 bits
}

TEST_F(Brr, SilenceAndLengths)
{
    sample* s = convert(std::vector<int>(32, 0));
    std::vector<uint8_t> want(18, 0);
    want.push_back(0x01);
    EXPECT_EQ(bytes(s), want);
    EXPECT_EQ(s->t, brr);
    EXPECT_EQ(s->rep, 0u);
    EXPECT_EQ(s->rlen, 0u);
    // The PCM stays in the pool, reached through the companion.
    ASSERT_NE(s->raw, nullptr);
    EXPECT_EQ(s->raw->len, 32u);
    EXPECT_EQ(s->raw->buf, store.SAMPLE_MEM + s->pool_offs);
    EXPECT_NE(s->buf, s->raw->buf);

    EXPECT_EQ(convert(std::vector<int>(16, 0))->len, 10u);
    sample* short15 = convert(std::vector<int>(15, 3));
    EXPECT_EQ(bytes(short15), std::vector<uint8_t>{0x01});
}

TEST_F(Brr, ExtremesAndSmallValues)
{
    struct Case {
        int value;
        int range;
        uint8_t nibble;
    };
    for (const Case& c :
         {Case{127, 12, 7}, Case{-128, 12, 8}, Case{1, 6, 4}, Case{-1, 5, 8}, Case{0, 0, 0}}) {
        sample* s = convert(std::vector<int>(16, c.value));
        ASSERT_EQ(s->len, 10u);
        EXPECT_EQ(s->buf[0], BRR_HEADER(c.range, 0, 0, 0)) << c.value;
        for (int j = 1; j <= 8; ++j) EXPECT_EQ(s->buf[j], c.nibble << 4 | c.nibble) << c.value;
    }
    // A block whose largest magnitude is 1 gets range 6 and codes every value exactly.
    sample* s = convert({1, -1, 0, 1, 0, 0, -1, -1, 1, 1, 0, -1, 0, 1, 0, 0});
    EXPECT_EQ(s->buf[0] >> 4, 6);
    const testing::Decoded d = testing::decode_brr(s->buf, s->len);
    const std::vector<int> src = {1, -1, 0, 1, 0, 0, -1, -1, 1, 1, 0, -1, 0, 1, 0, 0};
    ASSERT_EQ(d.pcm.size(), 16u);
    for (int j = 0; j < 16; ++j) EXPECT_EQ(d.pcm[j], src[j] * 256) << j;
}

// Every 16-bit value as a constant block: the range is the smallest that holds it, and the
// decoded value lies at most one step of that range below it.
TEST_F(Brr, EveryValueGetsTheSmallestRange)
{
    sample* s = store.NEW_SAMPLE(nullptr, raw_signed, 16);
    s->len = 65536 * 16;
    ASSERT_EQ(store.ALLOC_BUF(s, 16), 1);  // one block at a time, in a small slot
    s->len = 16;
    store.MAKERAW(s);
    for (int v = -32768; v <= 32767; ++v) {
        for (uint32_t i = 0; i < 16; ++i) store.PUTSBUF(s->raw.get(), i, static_cast<int16_t>(v));
        store.MAKEBRR(s);
        ASSERT_EQ(s->len, 10u);
        const int r = s->buf[0] >> 4;
        int smallest = 0;
        while ((v >> smallest) < -8 || (v >> smallest) > 7) ++smallest;
        ASSERT_EQ(r, smallest) << v;
        int n = s->buf[1] >> 4;
        if (n >= 8) n -= 16;
        const int back = n * (1 << r);
        ASSERT_GE(v - back, 0) << v;
        ASSERT_LT(v - back, 1 << r) << v;
        ASSERT_EQ(BRR_SHIFT(static_cast<int16_t>(v)), r) << v;
    }
}

TEST_F(Brr, LoopsAsATable)
{
    struct Case {
        const char* what;
        uint32_t frames, rep, rlen;
        uint32_t want_rep, want_rlen;
        std::vector<uint32_t> flags;
        bool oops;
    };
    const Case cases[] = {
        {"no loop", 64, 16, 0, 0, 0, {}, false},
        {"loop of three blocks from the second", 64, 16, 32, 9, 18, {18}, false},
        {"rounded down to whole blocks", 64, 5, 20, 0, 9, {0}, false},
        {"loop from 0", 64, 0, 64, 0, 36, {27}, false},
        {"shorter than a block", 64, 16, 10, 9, 0, {}, false},
        {"past the data", 64, 32, 48, 0, 0, {}, true},
        {"past the data once rounded", 40, 16, 32, 0, 0, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const size_t before = t.keys.seen.size();
        if (c.oops) t.keys.key(' ');
        sample* s = convert(std::vector<int>(c.frames, 5), 8, c.rep, c.rlen);
        EXPECT_EQ(s->len, c.frames / 16 * 9 + 1);
        EXPECT_EQ(s->rep, c.want_rep);
        EXPECT_EQ(s->rlen, c.want_rlen);
        EXPECT_EQ(flagged(s), c.flags);
        EXPECT_EQ(s->buf[s->len - 1], 0x01);
        ASSERT_EQ(t.keys.seen.size(), before + (c.oops ? 1 : 0));
        if (c.oops) {
            EXPECT_TRUE(t.keys.seen.back().contains(TXT_REPEAT_TOO_LONG));
        }
        // The companion keeps the loop in frames.
        EXPECT_EQ(s->raw->rep, c.rep);
        EXPECT_EQ(s->raw->rlen, c.rlen);
    }
}

TEST_F(Brr, MoveLoop)
{
    struct Case {
        const char* what;
        uint32_t from_rep, from_rlen, to_rep, to_rlen;
        std::vector<uint32_t> flags;
        uint32_t rep, rlen;
    };
    // 64 frames: four blocks at 0, 9, 18, 27; the closing byte at 36.
    const Case cases[] = {
        {"(9, 18) to (18, 9): the same block", 16, 32, 18, 9, {18}, 18, 9},
        {"(9, 9) to (18, 18)", 16, 16, 18, 18, {27}, 18, 18},
        {"to start at 0", 16, 16, 0, 18, {9}, 0, 18},
        {"rlen 0 takes the loop away", 16, 16, 18, 0, {}, 18, 0},
        {"from no loop", 0, 0, 9, 27, {27}, 9, 27},
        {"past the data: nothing changes", 16, 16, 18, 27, {9}, 9, 9},
        {"off the block boundaries: nothing changes", 16, 16, 10, 9, {9}, 9, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sample* s = convert(std::vector<int>(64, -3), 8, c.from_rep, c.from_rlen);
        const std::vector<uint8_t> before = bytes(s);
        store.MOVE_LOOP(s, c.to_rep, c.to_rlen);
        EXPECT_EQ(flagged(s), c.flags);
        EXPECT_EQ(s->rep, c.rep);
        EXPECT_EQ(s->rlen, c.rlen);
        // Only the flag bits of the headers change.
        const std::vector<uint8_t> after = bytes(s);
        for (size_t i = 0; i < after.size(); ++i)
            EXPECT_EQ(after[i] & (i % 9 == 0 && i + 1 < after.size() ? 0xFC : 0xFF),
                      before[i] & (i % 9 == 0 && i + 1 < before.size() ? 0xFC : 0xFF))
                << i;
    }
    // Samples that are not BRR are left alone.
    sample* pcm = store.NEW_SAMPLE(nullptr, raw_signed, 8);
    pcm->len = 64;
    ASSERT_EQ(store.ALLOC_BUF(pcm, 64), 1);
    store.MOVE_LOOP(pcm, 9, 9);
    EXPECT_EQ(pcm->rep, 0u);
    EXPECT_EQ(pcm->rlen, 0u);
}

TEST_F(Brr, NothingToConvert)
{
    // Without a companion, or with one without data, the sample stays as it was.
    sample* s = store.NEW_SAMPLE(nullptr, raw_signed, 8);
    store.MAKEBRR(s);
    EXPECT_EQ(s->t, raw_signed);
    store.MAKERAW(s);
    store.MAKEBRR(s);
    EXPECT_EQ(s->t, raw_signed);
    EXPECT_EQ(s->buf, nullptr);
}

TEST_F(Brr, SixteenBitSamples)
{
    sample* s = convert({0x7FFF, -0x8000, 0x0100, 7, -8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 16);
    ASSERT_EQ(s->len, 10u);
    EXPECT_EQ(s->buf[0] >> 4, 12);
    EXPECT_EQ(s->buf[1], 0x78);
    EXPECT_EQ(s->buf[2], 0x00);  // 256 >> 12 and 7 >> 12
}

// The optional encoder: the same block format, filter 0 where a block must stand alone, and a
// closer result on real-looking waves.
TEST_F(Brr, FilterSearchKeepsTheFormat)
{
    std::vector<int> wave(4096);
    std::mt19937 rng(7);
    std::normal_distribution<double> noise(0, 2);
    for (size_t i = 0; i < wave.size(); ++i)
        wave[i] = std::clamp(static_cast<int>(std::lround(
                                 100 * std::sin(static_cast<double>(i) * 0.05) + noise(rng))),
                             -128, 127);
    auto snr = [&](const sample* s) {
        const testing::Decoded d = testing::decode_brr(s->buf, s->len);
        double sig = 0, err = 0;
        for (size_t i = 0; i < d.pcm.size(); ++i) {
            const double x = wave[i] * 256.0;
            sig += x * x;
            err += (d.pcm[i] - x) * (d.pcm[i] - x);
        }
        return 10 * std::log10(sig / std::max(err, 1.0));
    };
    sample* plain = convert(wave, 8, 1024, 2048);
    store.BRR_FILTER_SEARCH = 1;
    sample* searched = convert(wave, 8, 1024, 2048);
    EXPECT_EQ(searched->len, plain->len);
    EXPECT_EQ(flagged(searched), flagged(plain));
    EXPECT_EQ(searched->buf[0] >> 2 & 3, 0);
    EXPECT_EQ(searched->buf[searched->rep] >> 2 & 3, 0);
    bool other_filters = false;
    for (uint32_t i = 0; i + 1 < searched->len; i += 9) other_filters |= (searched->buf[i] & 0x0C);
    EXPECT_TRUE(other_filters);
    EXPECT_GT(snr(searched), snr(plain) + 3) << snr(plain);

    // A moved loop is coded again, so that its new first block uses filter 0 too.
    store.MOVE_LOOP(searched, 9 * 10, 9 * 100);
    EXPECT_EQ(searched->rep, 90u);
    EXPECT_EQ(searched->rlen, 900u);
    EXPECT_EQ(searched->buf[90] >> 2 & 3, 0);
    EXPECT_EQ(flagged(searched), std::vector<uint32_t>{90 + 900 - 9});
}

}  // namespace
}  // namespace samples
