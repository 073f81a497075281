/*
 * Checks the codecs against three kinds of reference: hand-written byte patterns, the platform's
 * own long double, and the output of the sox program when it is installed. The long double
 * comparisons hold only where that type is the 80-bit extended format stored low byte first.
 * Random inputs come from fixed seeds, so a failure repeats on the next run.
 */
#include "convert/codecs.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <random>

#include "convert/test_util.h"

namespace cnvt {
namespace {

using test::Bytes;

// The x86-64 long double is the 80-bit extended format: its bytes, big-endian, are the oracle.
void long_double_bytes(long double v, std::uint8_t* out)
{
    std::uint8_t le[16] = {};
    // Only 10 of the long double's 16 bytes carry the value; the rest are padding and must stay
    // out of the comparison.
    std::memcpy(le, &v, 10);
    for (int i = 0; i < 10; ++i) out[i] = le[9 - i];
}

TEST(Extended, KnownValues)
{
    const std::uint8_t r44100[10] = {0x40, 0x0E, 0xAC, 0x44, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(ConvertFromIeeeExtended(r44100), 44100.0);
    const std::uint8_t zero[10] = {};
    EXPECT_EQ(ConvertFromIeeeExtended(zero), 0.0);
    // The mantissa is deliberately not zero: once the exponent field is 0x7FFF the reader ignores
    // the other eight bytes.
    const std::uint8_t inf[10] = {0x7F, 0xFF, 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0};
    EXPECT_EQ(ConvertFromIeeeExtended(inf), DBL_MAX);
    const std::uint8_t neg_inf[10] = {0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(ConvertFromIeeeExtended(neg_inf), -DBL_MAX);

    std::uint8_t b[10];
    ConvertToIeeeExtended(22050.0, b);
    const std::uint8_t r22050[10] = {0x40, 0x0D, 0xAC, 0x44, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(0, std::memcmp(b, r22050, 10));
    ConvertToIeeeExtended(0.0, b);
    EXPECT_EQ(0, std::memcmp(b, zero, 10));
    ConvertToIeeeExtended(-1.0, b);
    // frexp splits 1.0 into 0.5 and x = 1, so the exponent is 16383 = 0x3FFF, the sign makes it
    // 0xBFFF, and hi is 0x80000000.
    const std::uint8_t m1[10] = {0xBF, 0xFF, 0x80, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(0, std::memcmp(b, m1, 10));
}

TEST(Extended, AgreesWithLongDoubleForRandomDoubles)
{
    std::mt19937_64 rng(42);
    for (int i = 0; i < 20000; ++i) {
        double v;
        // Random bit patterns reach the whole exponent range, tiny and huge values alike; those
        // that form an infinity or a NaN are drawn again.
        do {
            std::uint64_t bits = rng();
            std::memcpy(&v, &bits, sizeof v);
        } while (!std::isfinite(v));
        std::uint8_t ours[10], oracle[10];
        ConvertToIeeeExtended(v, ours);
        long_double_bytes(static_cast<long double>(v), oracle);
        // Doubles (denormals too) are exact in the extended format: the bytes are the same.
        ASSERT_EQ(0, std::memcmp(ours, oracle, 10)) << v;
        ASSERT_EQ(ConvertFromIeeeExtended(oracle), v) << v;
    }
}

TEST(Extended, ReadsLongDoublesRoundedDown)
{
    // Extended values with more mantissa than a double: our reader and the compiler agree within
    // a double's rounding.
    std::mt19937_64 rng(7);
    for (int i = 0; i < 2000; ++i) {
        // Setting the low bit rules out zero and gives every integer above 2^53 more significant
        // bits than a double can hold. The scaling spreads the exponents by -100 to 99.
        long double v =
            std::ldexp(static_cast<long double>(rng() | 1), static_cast<int>(rng() % 200) - 100);
        std::uint8_t b[10];
        long_double_bytes(v, b);
        double ours = ConvertFromIeeeExtended(b);
        EXPECT_NEAR(static_cast<double>(ours / static_cast<double>(v)), 1.0, 1e-15);
    }
}

TEST(MuLaw, Corners)
{
    EXPECT_EQ(ulaw_to_linear(0x00), -32124);
    EXPECT_EQ(ulaw_to_linear(0x7F), 0);
    EXPECT_EQ(ulaw_to_linear(0x80), 32124);
    EXPECT_EQ(ulaw_to_linear(0xFF), 0);
}

TEST(MuLaw, AgreesWithSoxForAllCodes)
{
    if (!test::have_program("sox")) GTEST_SKIP() << "sox not installed";
    test::TempDir tmp;
    Bytes codes(256);
    for (int i = 0; i < 256; ++i) codes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
    test::write_file(tmp.path("in.ul"), codes);
    // -D turns off dithering, which would add noise to the samples and spoil an exact comparison;
    // -L matches the low-byte-first assembly below.
    ASSERT_EQ(0, test::sh("sox -D -t ul -r 8000 -c 1 " + test::q(tmp.path("in.ul")) +
                          " -t raw -e signed -b 16 -L " + test::q(tmp.path("out.raw"))));
    Bytes out = test::read_file(tmp.path("out.raw"));
    ASSERT_EQ(out.size(), 512u);
    for (int i = 0; i < 256; ++i) {
        auto s = static_cast<std::int16_t>(out[2 * i] | (out[2 * i + 1] << 8));
        EXPECT_EQ(ulaw_to_linear(static_cast<std::uint8_t>(i)), s) << "code " << i;
    }
}

TEST(Midi, SevenBitGroupsAndTwentyFourBitNumbers)
{
    const std::uint8_t g[3] = {0x7F, 0x7F, 0x03};
    EXPECT_EQ(MIDI2Long(g), 65535);
    std::uint8_t b[3];
    Long2MIDI(65535, b);
    EXPECT_EQ(b[0], 0x7F);
    EXPECT_EQ(b[1], 0x7F);
    EXPECT_EQ(b[2], 0x03);
    Long2MIDI(0x7FFFFFFF, b);  // higher bits are dropped
    EXPECT_EQ(MIDI2Long(b), (1 << 21) - 1);
    const std::uint8_t high[3] = {0xFF, 0, 0};  // bit 7 is not masked
    EXPECT_EQ(MIDI2Long(high), 255);
    const std::uint8_t n[3] = {0x01, 0x02, 0x03};
    EXPECT_EQ(Len2Size(n), 0x030201);
    EXPECT_EQ(Point2long(n), 0x010203);
}

TEST(Notes, FrequencyToNote)
{
    struct Case {
        std::int32_t freq;
        int note;
    };
    // 7902150 is entry 107, the last real note, so one thousandth more jumps straight to 109.
    // 16351 is entry 0, and 16352 already belongs to note 1.
    const Case cases[] = {{440000, 57},   {440001, 58}, {8000000, 109}, {7902150, 107},
                          {7902151, 109}, {0, 0},       {-5, 0},        {16351, 0},
                          {16352, 1},     {261625, 48}};
    for (const Case& c : cases) EXPECT_EQ(MIDInote(c.freq), c.note) << c.freq;
    // Getting n back for each entry also proves that the table rises strictly, since an equal or
    // larger earlier entry would have stopped the scan sooner. Entry 108 is left out because a
    // frequency of 0 gives note 0.
    for (int n = 0; n < 108; ++n) EXPECT_EQ(MIDInote(scale_table[n]), n);
    EXPECT_EQ(scale_table[108], 0);
}

}  // namespace
}  // namespace cnvt
