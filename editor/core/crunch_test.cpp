/*
 * Checks the packers and unpackers of both byte formats in three ways: against bytes worked out by
 * hand, by round trips of random patterns, and with patterns and input that must be refused. Where
 * packing has to succeed, the tests go through crunch and crunch_gboy; where an error or the exact
 * output space matters, they call the core routines directly. The random test computes the
 * expected size from the pattern's words alone, so it does not lean on the packer it checks.
 * Refusal tests put a marker in the pattern first, to show that a failed read changed nothing.
 */
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "editor/core/crunch.h"

namespace core {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes crunch(const pattern& p)
{
    // The largest packed size is allocated, so lack of room cannot be the cause of a failure here;
    // the unused tail is cut off below.
    Bytes out(CRUNCH_MAX_SIZE(p.channels));
    CrunchResult r = CRUNCH_PATTERN(out, p, true);
    EXPECT_TRUE(r.ok()) << crunch_error_text(r.error);
    out.resize(r.size);
    return out;
}

Bytes crunch_gboy(const pattern& p)
{
    // Room for the worst case: 64 masks of two bytes are 128, and 256 words of four non-zero bytes
    // are 1024, together 1152.
    Bytes out(GBOY_MAX_SIZE);
    CrunchResult r = CRUNCH_GBOY_PATTERN(out, p, true);
    EXPECT_TRUE(r.ok()) << crunch_error_text(r.error);
    out.resize(r.size);
    return out;
}

Bytes cat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& b : parts) all.insert(all.end(), b.begin(), b.end());
    return all;
}

Bytes repeat(Bytes b, int n)
{
    Bytes all;
    for (int i = 0; i < n; ++i) all.insert(all.end(), b.begin(), b.end());
    return all;
}

// ---- golden bytes ----

TEST(Crunch, OneWordInBothFormats)
{
    pattern p(4);
    p.at(0, 0) = {.inst = 1, .note = 49};
    // Four channels hold 256 words, so one used word leaves 255 blank ones. That is the longest
    // run a writer emits, and the closing 0xFF 0xFF is one run with count 255, not two run bytes.
    EXPECT_EQ(crunch(p), (Bytes{0x31, 0x01, 0x00, 0x00, 0xFF, 0xFF}));
    // 0xC0 sets bits 15 and 14, the note and inst of channel 0. The other 63 lines have a zero
    // mask and no data after it.
    EXPECT_EQ(crunch_gboy(p), cat({{0xC0, 0x00, 0x31, 0x01}, repeat({0, 0}, 63)}));
}

TEST(Crunch, BlankPatternAtEveryWidth)
{
    struct Case {
        int channels;
        Bytes packed;
    };
    // A pattern has 64 words per channel, split into runs of 255 and a remainder. Nine channels
    // give 576 words: 255 + 255 + 66, and 66 is 0x42.
    const Case cases[] = {
        {4, {0xFF, 0xFF, 0xFF, 0x01}},
        {6, {0xFF, 0xFF, 0xFF, 0x81}},
        {8, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x02}},
        {9, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x42}},
        {14, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x83}},
    };
    for (const Case& c : cases) {
        pattern p(c.channels);
        EXPECT_EQ(crunch(p), c.packed) << c.channels << " channels";
        // Measuring needs no output at all, so an empty span must not count as a full one.
        EXPECT_EQ(CRUNCH_PATTERN({}, p, false).size, c.packed.size());
    }
}

TEST(Crunch, RunsOf255And256BetweenTwoNotes)
{
    const pattern_word a{.inst = 2, .note = 13, .fx = 3, .fxdata = 4};
    const pattern_word b{.inst = 5, .note = 60, .fx = 0, .fxdata = 9};
    pattern p(8);  // 512 words
    p.pw[0] = a;
    p.pw[256] = b;  // 255 blank words between, 255 after
    EXPECT_EQ(crunch(p), (Bytes{13, 2, 3, 4, 0xFF, 0xFF, 60, 5, 0, 9, 0xFF, 0xFF}));
    p.pw[256] = {};
    p.pw[257] = b;  // 256 between, 254 after
    // The 256 blank words split into runs of 255 and 1; the writer does not use the count 0,
    // though a reader would take it as 256.
    EXPECT_EQ(crunch(p), (Bytes{13, 2, 3, 4, 0xFF, 0xFF, 0xFF, 0x01, 60, 5, 0, 9, 0xFF, 0xFE}));
}

TEST(Crunch, WordWithOnlyEffectDataIsNotBlank)
{
    for (int ch = 0; ch < 4; ++ch) {
        pattern p(4);
        p.at(0, ch).fxdata = 0x5A;
        Bytes std = crunch(p);
        // The words before channel ch form a run of ch. For channel 0 there must be no run,
        // because a count of 0 would read back as 256 blank words.
        Bytes lead = ch ? Bytes{0xFF, static_cast<uint8_t>(ch)} : Bytes{};
        EXPECT_EQ(std, cat({lead, {0, 0, 0, 0x5A}, {0xFF, static_cast<uint8_t>(255 - ch)}}))
            << "channel " << ch;
        Bytes gb = crunch_gboy(p);
        // Channel 0's fxdata is bit 12 and each further channel lies four bits lower: channel 2
        // gives bit 4, so the two mask bytes are 0x00 and 0x10.
        unsigned mask = 1u << (12 - 4 * ch);
        EXPECT_EQ(gb[0], mask >> 8);
        EXPECT_EQ(gb[1], mask & 0xFF);
        EXPECT_EQ(gb[2], 0x5A);
        // 64 masks of two bytes and the single non-zero byte.
        EXPECT_EQ(gb.size(), 129u);
    }
}

TEST(Crunch, GameboyMasksFollowTheByteOrderOfTheLine)
{
    pattern p(4);
    p.at(0, 1) = {.inst = 7, .note = 0x25, .fx = 0x0C, .fxdata = 0x40};
    p.at(1, 0) = {.inst = 0, .note = 0x30, .fx = 0x02, .fxdata = 0};
    p.at(1, 3) = {.inst = 9, .note = 0, .fx = 0, .fxdata = 0x11};
    for (int ch = 0; ch < 4; ++ch)
        p.at(2, ch) = {.inst = uint8_t(ch + 1), .note = uint8_t(ch + 10), .fx = 1, .fxdata = 2};
    Bytes gb = crunch_gboy(p);
    Bytes want = cat({{0x0F, 0x00, 0x25, 0x07, 0x0C, 0x40},
                      {0xA0, 0x05, 0x30, 0x02, 0x09, 0x11},
                      {0xFF, 0xFF, 10, 1, 1, 2, 11, 2, 1, 2, 12, 3, 1, 2, 13, 4, 1, 2},
                      repeat({0, 0}, 61)});
    EXPECT_EQ(gb, want);

    pattern back(4);
    UncrunchResult r = UNCRUNCH_GBOY_PATTERN(gb, back);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.consumed, gb.size());
    EXPECT_EQ(back.pw, p.pw);
}

// ---- random patterns: round trip, measured size, size bounds ----

pattern random_pattern(std::mt19937& rng, int channels, double density)
{
    pattern p(channels);
    std::bernoulli_distribution used(density), zero(0.3);
    // Notes stop at 0xFE because the standard writer refuses 0xFF, and these patterns must pack in
    // both formats.
    std::uniform_int_distribution<int> byte(1, 255), note(1, 0xFE);
    for (pattern_word& w : p.pw) {
        if (!used(rng)) continue;
        // Draws again when all four bytes come out zero. Without this some chosen words would be
        // blank, and density 1.0 would no longer give a pattern without runs.
        do {
            w.note = zero(rng) ? 0 : static_cast<uint8_t>(note(rng));
            w.inst = zero(rng) ? 0 : static_cast<uint8_t>(byte(rng));
            w.fx = zero(rng) ? 0 : static_cast<uint8_t>(byte(rng));
            w.fxdata = zero(rng) ? 0 : static_cast<uint8_t>(byte(rng));
        } while (PW_BLANK(w));
    }
    return p;
}

TEST(Crunch, RandomPatternsRoundTripAtEveryWidthAndDensity)
{
    // The fixed seed makes a failing pattern come back on the next run.
    std::mt19937 rng(1234);
    for (int channels : {1, 4, 6, 8, 9, 14, 40}) {
        for (double density : {0.0, 0.01, 0.25, 0.5, 0.9, 1.0}) {
            for (int rep = 0; rep < 8; ++rep) {
                SCOPED_TRACE(testing::Message() << channels << " channels, density " << density);
                pattern p = random_pattern(rng, channels, density);

                // Expected size from the layout: 4 per word, 2 per run of at most 255.
                size_t expect = 0, pending = 0;
                // A run is counted as soon as it reaches 255, so a pattern that ends exactly there
                // adds nothing after the loop. For 256 blank words the 255th adds 2 and the one
                // left pending adds 2 more.
                for (const pattern_word& w : p.pw) {
                    if (PW_BLANK(w)) {
                        if (++pending == 255) expect += 2, pending = 0;
                    } else {
                        expect += (pending ? 2 : 0) + 4;
                        pending = 0;
                    }
                }
                expect += pending ? 2 : 0;

                CrunchResult measured = CRUNCH_PATTERN({}, p, false);
                ASSERT_TRUE(measured.ok());
                EXPECT_EQ(measured.size, expect);
                EXPECT_LE(measured.size, CRUNCH_MAX_SIZE(channels));
                // The lower bound is the blank pattern, with the number of runs rounded up: four
                // channels have 256 words, (256 + 254) / 255 is 2 runs, so 4 bytes.
                EXPECT_GE(measured.size, 2 * ((64u * channels + 254) / 255));

                // Written into a buffer of exactly that size, nothing past it is touched.
                Bytes out(measured.size + 16, 0xEE);
                CrunchResult written = CRUNCH_PATTERN(std::span(out).first(measured.size), p, true);
                ASSERT_TRUE(written.ok());
                EXPECT_EQ(written.size, measured.size);
                // The 16 bytes of 0xEE after the span are a guard; a changed one shows a write
                // past the end.
                for (size_t i = measured.size; i < out.size(); ++i) ASSERT_EQ(out[i], 0xEE);

                // One byte short is refused, again without writing past the end.
                Bytes small(measured.size + 16, 0xEE);
                // Taking one off cannot wrap below zero: even a blank one-channel pattern, a
                // single run of 64, measures 2 bytes.
                CrunchResult refused =
                    CRUNCH_PATTERN(std::span(small).first(measured.size - 1), p, true);
                EXPECT_EQ(refused.error, CrunchError::output_full);
                for (size_t i = measured.size - 1; i < small.size(); ++i) ASSERT_EQ(small[i], 0xEE);

                // Read back with trailing bytes after it: only the pattern is taken.
                pattern back = random_pattern(rng, channels, 0.5);
                // The target pattern starts with random words, so one that the reader fails to
                // blank shows up in the comparison. The input still carries its 16 guard bytes.
                UncrunchResult r = UNCRUNCH_PATTERN(out, back);
                ASSERT_TRUE(r.ok()) << crunch_error_text(r.error);
                EXPECT_EQ(r.consumed, measured.size);
                EXPECT_EQ(back.pw, p.pw);

                if (channels == 4) {
                    size_t nonzero = 0;
                    for (const pattern_word& w : p.pw)
                        nonzero += (w.note != 0) + (w.inst != 0) + (w.fx != 0) + (w.fxdata != 0);
                    CrunchResult gm = CRUNCH_GBOY_PATTERN({}, p, false);
                    ASSERT_TRUE(gm.ok());
                    // Each of the 64 lines costs its two mask bytes even when blank; beyond that
                    // only non-zero bytes take room.
                    EXPECT_EQ(gm.size, 128 + nonzero);
                    EXPECT_LE(gm.size, GBOY_MAX_SIZE);
                    Bytes gb(gm.size);
                    EXPECT_EQ(CRUNCH_GBOY_PATTERN(std::span(gb).first(gm.size - 1), p, true).error,
                              CrunchError::output_full);
                    ASSERT_EQ(CRUNCH_GBOY_PATTERN(gb, p, true).size, gm.size);
                    pattern gback(4);
                    UncrunchResult gr = UNCRUNCH_GBOY_PATTERN(gb, gback);
                    ASSERT_TRUE(gr.ok());
                    EXPECT_EQ(gr.consumed, gm.size);
                    EXPECT_EQ(gback.pw, p.pw);
                }
            }
        }
    }
}

// ---- what the writer refuses ----

TEST(Crunch, NoteFFIsRefusedWhenMeasuringAndWriting)
{
    pattern p(6);
    p.at(10, 2) = {.inst = 1, .note = 0xFF};
    EXPECT_EQ(CRUNCH_PATTERN({}, p, false).error, CrunchError::note_ff);
    // With room for the largest pattern, output_full cannot hide the refusal that is tested.
    Bytes out(CRUNCH_MAX_SIZE(6));
    EXPECT_EQ(CRUNCH_PATTERN(out, p, true).error, CrunchError::note_ff);
    // The Gameboy format has no escape byte, so it carries the note as it is.
    pattern g(4);
    g.at(0, 0).note = 0xFF;
    EXPECT_TRUE(CRUNCH_GBOY_PATTERN({}, g, false).ok());
}

TEST(Crunch, GameboyRoutinesRefuseOtherWidths)
{
    // 64 zero masks are a valid blank four-channel pattern, so only the width can make the reader
    // refuse it.
    Bytes in = repeat({0, 0}, 64);
    for (int channels : {1, 3, 5, 6, 14}) {
        pattern p(channels);
        // A marker: reading the blank input into the pattern would clear it.
        p.pw[0].note = 1;
        EXPECT_EQ(CRUNCH_GBOY_PATTERN({}, p, false).error, CrunchError::bad_width);
        Bytes out(GBOY_MAX_SIZE);
        EXPECT_EQ(CRUNCH_GBOY_PATTERN(out, p, true).error, CrunchError::bad_width);
        EXPECT_EQ(UNCRUNCH_GBOY_PATTERN(in, p).error, CrunchError::bad_width);
        EXPECT_EQ(p.pw[0].note, 1);
    }
}

// ---- malformed input ----

TEST(Uncrunch, ZeroRunCountMeans256BlankWords)
{
    pattern p(4);
    // The blank run has to overwrite this note, not merely skip over its word.
    p.pw[7].note = 3;
    // The last byte lies beyond the pattern and must not be consumed.
    Bytes in{0xFF, 0x00, 0x99};
    UncrunchResult r = UNCRUNCH_PATTERN(in, p);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.consumed, 2u);
    EXPECT_EQ(p.pw, pattern(4).pw);

    pattern q(6);  // 384 words: 256 + 127 blank, then one word
    Bytes in2{0xFF, 0x00, 0xFF, 127, 0x31, 0x01, 0x00, 0x00};
    r = UNCRUNCH_PATTERN(in2, q);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.consumed, in2.size());
    EXPECT_EQ(q.pw[383], (pattern_word{.inst = 1, .note = 0x31}));
}

TEST(Uncrunch, MalformedInputIsRefusedAndChangesNothing)
{
    pattern valid(4);
    valid.at(0, 0) = {.inst = 1, .note = 49};
    valid.at(63, 3) = {.inst = 2, .note = 50, .fx = 1, .fxdata = 1};
    Bytes good = crunch(valid);  // 31 01 00 00 FF FF FF 00 ... word
    struct Case {
        const char* what;
        Bytes in;
        CrunchError error;
    };
    // Each run error overshoots the 256 words of a four-channel pattern. In the second case one
    // word is taken and 255 are left, but count 0 asks for 256; in the third, 128 + 1 words leave
    // 127.
    const Case cases[] = {
        {"empty input", {}, CrunchError::truncated},
        {"run longer than what is left", {0x31, 1, 0, 0, 0xFF, 0x00}, CrunchError::run_too_long},
        {"zero run after 129 words",
         {0xFF, 0x80, 0x31, 1, 0, 0, 0xFF, 0x00},
         CrunchError::run_too_long},
        {"run byte without its count", {0xFF}, CrunchError::truncated},
        // The same with plenty of bytes after it, so the reader is not near the end of its input.
        {"run past the end, more input after",
         cat({{0xFF, 250, 0xFF, 10}, repeat({0x31, 1, 0, 0}, 8)}), CrunchError::run_too_long},
        {"zero run past the end, more input after",
         cat({{0xFF, 0x80, 0xFF, 0x00}, repeat({0xFF, 1}, 16)}), CrunchError::run_too_long},
        {"word cut short", {0xFF, 0xFF, 0x31, 1}, CrunchError::truncated},
    };
    for (const Case& c : cases) {
        pattern p(4);
        // The marker shows whether the reader wrote to the pattern before it found the error.
        p.at(5, 1).note = 77;
        const auto before = p.pw;
        UncrunchResult r = UNCRUNCH_PATTERN(c.in, p);
        EXPECT_EQ(r.error, c.error) << c.what;
        EXPECT_LE(r.consumed, c.in.size()) << c.what;
        EXPECT_EQ(p.pw, before) << c.what;
    }
    // The widest pattern fills the reader's scratch exactly: a run past its end must not
    // write past it either.
    {
        pattern wide(MAX_CHANNELS);  // 2560 words: ten full runs leave 10
        // The 40 words after the bad run keep the end of the input far away, so the error can come
        // only from the run's length.
        Bytes in = cat({repeat({0xFF, 0xFF}, 10), {0xFF, 20}, repeat({0x31, 1, 0, 0}, 40)});
        EXPECT_EQ(UNCRUNCH_PATTERN(in, wide).error, CrunchError::run_too_long);
        EXPECT_EQ(wide.pw, pattern(MAX_CHANNELS).pw);
    }
    // Every proper prefix of a good stream is truncated, in both formats.
    Bytes gb = crunch_gboy(valid);
    // The stream is 31 01 00 00 FF FE 32 02 01 01, with 254 blank words between the two used ones.
    // Its last word is also the pattern's last, so a cut at any byte leaves the pattern
    // incomplete.
    for (size_t n = 0; n < good.size(); ++n) {
        pattern p(4);
        EXPECT_EQ(UNCRUNCH_PATTERN(std::span(good).first(n), p).error, CrunchError::truncated) << n;
        EXPECT_EQ(p.pw, pattern(4).pw);
    }
    for (size_t n = 0; n < gb.size(); ++n) {
        pattern p(4);
        p.pw[9].fx = 4;
        EXPECT_EQ(UNCRUNCH_GBOY_PATTERN(std::span(gb).first(n), p).error, CrunchError::truncated)
            << n;
        EXPECT_EQ(p.pw[9].fx, 4);
    }
}

TEST(CalcPdatSize, AddsTheStandardSizesOfTheChain)
{
    // An empty chain is no error and measures 0.
    EXPECT_EQ(CALC_PDAT_SIZE(nullptr).size, 0u);
    auto root = std::make_unique<pattern>(6);
    // 384 blank words are two runs, 255 + 129, of two bytes each.
    EXPECT_EQ(CALC_PDAT_SIZE(root.get()).size, 4u);
    root->next = std::make_unique<pattern>(6);
    root->next->at(0, 0).note = 1;  // 4 + 2 (run of 255) + 2 (run of 128)
    EXPECT_EQ(CALC_PDAT_SIZE(root.get()).size, 12u);
    root->next->next = std::make_unique<pattern>(6);
    root->next->next->at(1, 1).note = 0xFF;
    // The first two patterns measure without trouble, so the error must come through from further
    // down the chain.
    EXPECT_EQ(CALC_PDAT_SIZE(root.get()).error, CrunchError::note_ff);
}

}  // namespace
}  // namespace core
