/*
 * Checks the block operations: marking a rectangle, copying, clearing and pasting it, and stepping
 * its notes. The copy, cut and paste test takes each rectangle from a fresh filled() pattern,
 * works out the word expected in every cell and compares, so cells outside the rectangle are
 * covered too. The other tests pin the edges: an empty buffer, positions off the pattern and the
 * ends of the note range.
 */
#include "editor/core/block.h"

#include <gtest/gtest.h>

namespace core {
namespace {

constexpr int CHANNELS = 9;

// Every word distinct, except that every third is blank (for pasting over blanks).
pattern filled()
{
    pattern p(CHANNELS);
    for (int l = 0; l < LINES_IN_PATTERN; ++l)
        for (int c = 0; c < CHANNELS; ++c)
            if ((l + c) % 3 != 0)
                p.at(l, c) = {uint8_t(c + 1), uint8_t(1 + (l * 7 + c) % 120), uint8_t(l),
                              uint8_t(c)};
    return p;
}

TEST(Block, MarkIsNormalisedWhicheverWayItWasDrawn)
{
    block_mark m;
    EXPECT_FALSE(m.in(0));
    m.start(2, 40, 5);
    m.corner_line = 10;
    m.corner_ch = 1;
    EXPECT_EQ(m.in(2), (block_rect{10, 40, 1, 5}));
    EXPECT_FALSE(m.in(1));  // it belongs to its pattern
    m.unmark();
    EXPECT_FALSE(m.in(2));
}

TEST(Block, ShapesCopyCutAndPasteClippedToThePattern)
{
    struct Case {
        const char* name;
        block_rect r;
        int line, ch;            // where it is pasted
        int pasted_l, pasted_c;  // what of it lands there
    };
    // Both ends of a rectangle are included: {10, 20, 4, 7} is 11 lines by 4 channels, and pasted
    // at channel 7 of 9 only 2 of those channels fit.
    const Case cases[] = {
        {"one cell", {5, 5, 2, 2}, 63, 8, 1, 1},
        {"one channel", {0, 63, 3, 3}, 0, 0, 64, 1},
        {"one channel at the edge", {0, 63, 3, 3}, 60, 4, 4, 1},
        {"across the channel scroll", {10, 20, 4, 7}, 30, 2, 11, 4},
        {"past the last channel", {10, 20, 4, 7}, 0, 7, 11, 2},
        {"whole pattern", {0, 63, 0, 8}, 0, 0, 64, 9},
        {"whole pattern at the corner", {0, 63, 0, 8}, 62, 7, 2, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const pattern src = filled();

        const block_buf b = BLOCK_COPY(src, c.r);
        ASSERT_EQ(b.lines, c.r.lines());
        ASSERT_EQ(b.channels, c.r.channels());
        EXPECT_EQ(b.pw.front(), src.at(c.r.line0, c.r.ch0));
        EXPECT_EQ(b.pw.back(), src.at(c.r.line1, c.r.ch1));

        pattern cut = filled();
        BLOCK_CLEAR(cut, c.r);
        for (int l = 0; l < LINES_IN_PATTERN; ++l)
            for (int ch = 0; ch < CHANNELS; ++ch)
                EXPECT_EQ(cut.at(l, ch), c.r.contains(l, ch) ? pattern_word{} : src.at(l, ch))
                    << l << " " << ch;

        for (bool blanks_only : {false, true}) {
            SCOPED_TRACE(blanks_only ? "over blanks" : "over all");
            pattern dst(CHANNELS);
            // One word in four is occupied, with an instrument 0x7F that filled() never gives, so
            // a kept word cannot pass for a pasted one.
            for (int l = 0; l < LINES_IN_PATTERN; ++l)
                for (int ch = 0; ch < CHANNELS; ++ch)
                    if ((l * 5 + ch) % 4 == 0) dst.at(l, ch) = {0x7F, 100, 1, 2};
            const std::vector<pattern_word> before = dst.pw;
            ASSERT_TRUE(BLOCK_PASTE(dst, b, c.line, c.ch, blanks_only));
            int landed_l = 0, landed_c = 0;
            for (int l = 0; l < LINES_IN_PATTERN; ++l)
                for (int ch = 0; ch < CHANNELS; ++ch) {
                    const int bl = l - c.line, bc = ch - c.ch;
                    const bool inside = bl >= 0 && bc >= 0 && bl < b.lines && bc < b.channels;
                    pattern_word want = before[static_cast<size_t>(l) * CHANNELS + ch];
                    // When pasting over all, a blank in the buffer also replaces what was there.
                    if (inside && (!blanks_only || PW_BLANK(want))) {
                        want = b.pw[static_cast<size_t>(bl) * b.channels + bc];
                    }
                    if (inside) {
                        landed_l = std::max(landed_l, bl + 1);
                        landed_c = std::max(landed_c, bc + 1);
                    }
                    ASSERT_EQ(dst.at(l, ch), want) << l << " " << ch;
                }
            EXPECT_EQ(landed_l, c.pasted_l);
            EXPECT_EQ(landed_c, c.pasted_c);
        }
    }
}

TEST(Block, PasteOutsideThePatternOrOfNothingDoesNothing)
{
    pattern p = filled();
    const std::vector<pattern_word> before = p.pw;
    const block_buf b = BLOCK_COPY(p, {0, 1, 0, 1});
    EXPECT_FALSE(BLOCK_PASTE(p, b, 64, 0, false));
    EXPECT_FALSE(BLOCK_PASTE(p, b, 0, CHANNELS, false));
    EXPECT_FALSE(BLOCK_PASTE(p, block_buf{}, 0, 0, false));
    EXPECT_EQ(p.pw, before);
    // A rectangle reaching past the pattern copies what is inside it.
    const block_buf wide = BLOCK_COPY(p, {60, 70, 7, 12});
    EXPECT_EQ(wide.lines, 4);
    EXPECT_EQ(wide.channels, 2);
}

TEST(Block, NotesStepWithinOneTo120AndBlanksStay)
{
    struct Case {
        uint8_t note;
        int d;
        uint8_t want;
    };
    // The range ends hold instead of wrapping: 120 stepped up stays 120, and 1 stepped down stays
    // 1 rather than becoming the blank 0.
    const Case cases[] = {
        {1, 1, 2}, {1, -1, 1}, {120, 1, 120}, {120, -1, 119}, {0, 1, 0}, {0, -1, 0}, {60, 1, 61},
    };
    for (const Case& c : cases) {
        pattern p(4);
        p.at(3, 2) = {5, c.note, 0x0C, 0x20};
        p.at(4, 2) = {6, 50, 0, 0};  // outside the block
        BLOCK_STEP_NOTES(p, {0, 3, 1, 2}, c.d);
        EXPECT_EQ(p.at(3, 2), (pattern_word{5, c.want, 0x0C, 0x20})) << int(c.note) << " " << c.d;
        EXPECT_EQ(p.at(4, 2).note, 50);
    }
}

}  // namespace
}  // namespace core
