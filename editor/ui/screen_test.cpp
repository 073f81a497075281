/*
 * Checks the screen primitives by drawing into a TestUi's text memory and reading characters and
 * attributes back. Each test, and each row of a case table, builds its own TestUi, so cursor,
 * colour and screen contents never carry over. Many tests also look at the cells just outside the
 * target, or compare the whole memory with an earlier copy, so that a write one cell too far shows
 * up. The cases run through printing, boxes, saved rectangles, attribute rows, clearing, scrolling
 * and the switch to graphics and back.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "editor/ui/testing.h"

namespace ui {
namespace {

std::string atts(const host::TextMemory& m, int y, int x, int len) { return m.atts(y, x, len); }

TEST(UiPrinter, RedInverseLettersThenGrey)
{
    TestUi t;
    t.ui.CX = 2;
    t.ui.CY = 3;
    // The attribute goes from 0x07 to 0x04, is swapped to 0x40 for the letters, swapped back to
    // 0x04 and ends as 0x07.
    t.ui.SCRPRINT("~f4~iAB~i~f7");
    EXPECT_EQ(t.mem.text(3, 2, 2), "AB");
    EXPECT_EQ(t.mem.att(2, 3), 0x40);
    EXPECT_EQ(t.mem.att(3, 3), 0x40);
    EXPECT_EQ(t.ui.TEXT_ATT, 7);
    // Only the two letters moved the cursor; the markup took no columns.
    EXPECT_EQ(t.ui.CX, 4);
}

TEST(UiPrinter, TabsAndNewline)
{
    TestUi t;
    t.ui.CX = 3;
    t.ui.SCRPRINT("A\tB\nC");
    EXPECT_EQ(t.mem.ch(3, 0), 'A');
    // After 'A' the cursor is at column 4, one past the start, so the tab goes to 3 + 8 = 11.
    EXPECT_EQ(t.mem.ch(11, 0), 'B');
    EXPECT_EQ(t.mem.ch(0, 1), 'C');  // newline goes to column 0, not the starting column
    EXPECT_EQ(t.ui.CX, 1);
    EXPECT_EQ(t.ui.CY, 1);
}

TEST(UiPrinter, EscapesAtTheEndAndStrayCharacters)
{
    struct Case {
        const char* text;
        const char* shown;
        uint8_t att_after;
    } cases[] = {
        {"ab~", "ab", 0x17},    // a lone tilde ends the text
        {"ab~f", "ab", 0x17},   // "~f" with nothing after it reads no further
        {"a~xb", "ab", 0x17},   // unknown escapes skip both characters
        {"a~fzb", "ab", 0x1A},  // 'z' - '0' = 74: only its low nibble reaches the foreground
        {"~f2a", "a", 0x12},   {"~i~ia", "a", 0x17},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        TestUi t;
        // A background other than zero makes it visible if a colour escape touches the high
        // nibble.
        t.ui.TEXT_ATT = 0x17;
        t.ui.SCRPRINT(c.text);
        EXPECT_EQ(t.mem.text(0, 0, static_cast<int>(std::strlen(c.shown))), c.shown);
        // A blank right after the expected text shows that no part of the escape was printed.
        EXPECT_EQ(t.mem.ch(static_cast<int>(std::strlen(c.shown)), 0), ' ');
        EXPECT_EQ(t.ui.TEXT_ATT, c.att_after);
    }
}

TEST(UiPrinter, ZeroTabSizeDoesNotDivideByZero)
{
    TestUi t;
    t.ui.TABSIZE(0);
    t.ui.SCRPRINT("a\tb");
    // The width was raised to 1, so the tab moves from column 1 to column 2.
    EXPECT_EQ(t.mem.text(0, 0, 3), "a b");
    // This goes past the limit in TABSIZE, leaving only the printer's own check to prevent the
    // division by zero.
    t.ui.TABS = 0;  // even when set directly
    t.ui.CX = 0;
    t.ui.CY = 1;
    t.ui.SCRPRINT("\tc");
    EXPECT_EQ(t.mem.ch(1, 1), 'c');
}

TEST(UiPrinter, FormattedTextIsCutAt255Characters)
{
    TestUi t;
    std::string longtext(600, 'x');
    t.ui.CY = 2;
    t.ui.SCRPRINTF("%s", longtext.c_str());
    EXPECT_EQ(t.ui.CX, 255);
    // 255 cells from (0, 2): rows 2, 3, 4 and 15 cells of row 5, as text memory runs on
    EXPECT_EQ(t.mem.ch(14, 5), 'x');
    EXPECT_EQ(t.mem.ch(15, 5), ' ');
    t.ui.CX = 0;
    t.ui.CY = 7;
    t.ui.SCRPRINTF("%d-%s", 42, "z");
    EXPECT_EQ(t.mem.text(7, 0, 4), "42-z");
}

TEST(UiPrinter, WritesOutsideTextMemoryAreDropped)
{
    TestUi t;
    host::TextMemory before = t.mem;
    t.ui.CX = 10;
    t.ui.CY = 49;
    t.ui.SCRPRINT(std::string(200, '#'));  // runs off the end of row 49
    // From column 10 of the last row just 70 of the 200 characters fit.
    EXPECT_EQ(t.mem.text(49, 10, 70), std::string(70, '#'));
    // The five characters fall on columns -5 to -1, so none reaches column 0.
    t.ui.CX = -5;
    t.ui.CY = 0;
    t.ui.SCRPRINT("abcde");  // before the first cell
    t.ui.SCRPUT(0, 50, 'q', 1);
    t.ui.SCRPUT(-1, 0, 'q', 1);
    t.ui.SCRPUT(0, -3000, 'q', 1);
    // Row 49 is left out because the first print did change it.
    for (int y = 0; y < 49; ++y) EXPECT_EQ(t.mem.text(y), before.text(y)) << y;
}

TEST(UiBox, FullWidthBoxWithTitle)
{
    TestUi t;
    t.ui.SCRBOX(0, 0, 79, 25, "Pattern");
    EXPECT_EQ(t.mem.ch(0, 0), BOX_TL);
    EXPECT_EQ(t.mem.ch(79, 0), BOX_TR);
    EXPECT_EQ(t.mem.ch(0, 25), BOX_BL);
    EXPECT_EQ(t.mem.ch(79, 25), BOX_BR);
    EXPECT_EQ(t.mem.ch(1, 25), BOX_H);
    EXPECT_EQ(t.mem.ch(0, 12), BOX_V);
    EXPECT_EQ(t.mem.ch(79, 12), BOX_V);
    // Row 25 holds the bottom edge, so row 26 is the first one the box must not touch.
    EXPECT_EQ(t.mem.ch(0, 26), ' ');
    // title from column 39 - 7/2 = 36, black on light grey
    EXPECT_EQ(t.mem.text(0, 35, 9), std::string(1, char(BOX_H)) + "Pattern" + char(BOX_H));
    EXPECT_EQ(atts(t.mem, 0, 36, 7), std::string(7, char(112)));
    EXPECT_EQ(t.mem.att(35, 0), 7);
}

TEST(UiBox, SmallBoxCellByCell)
{
    TestUi t;
    // The box is expected in attribute 7, so a different TEXT_ATT proves that it is not used.
    t.ui.TEXT_ATT = 0x1F;
    // Dots in another attribute mark every cell around the box that has to survive.
    t.mem.clear('.', 0x21);
    t.ui.SCRBOX(2, 1, 4, 2, nullptr);
    const std::string tl(1, char(BOX_TL)), tr(1, char(BOX_TR)), bl(1, char(BOX_BL)),
        br(1, char(BOX_BR)), h(1, char(BOX_H)), v(1, char(BOX_V));
    EXPECT_EQ(t.mem.text(0, 0, 8), "........");
    EXPECT_EQ(t.mem.text(1, 0, 8), ".." + tl + h + h + h + tr + ".");
    EXPECT_EQ(t.mem.text(2, 0, 8), ".." + v + "   " + v + ".");
    EXPECT_EQ(t.mem.text(3, 0, 8), ".." + bl + h + h + h + br + ".");
    EXPECT_EQ(atts(t.mem, 2, 2, 5), std::string(5, char(7)));  // edges and inside in 7
    EXPECT_EQ(t.mem.att(7, 2), 0x21);
}

TEST(UiStore, RestoreGivesBackEveryByteNested)
{
    TestUi t;
    // Neighbouring cells get different bytes, so a restore shifted by one cell would fail the
    // comparison.
    for (int i = 0; i < host::TextMemory::CELLS; ++i)
        t.mem.put(i % 80, i / 80, static_cast<uint8_t>(i * 7), static_cast<uint8_t>(i * 13));
    host::TextMemory before = t.mem;
    chunk_ptr outer = t.ui.SCR_STORE(5, 5, 30, 10);
    // Sizes of 29 and 9 cover exactly the 30 by 10 cells just saved.
    t.ui.SCRBOX(5, 5, 29, 9, "Outer");
    host::TextMemory middle = t.mem;
    chunk_ptr inner = t.ui.SCR_STORE(10, 8, 12, 4);
    t.ui.SCRBOX(10, 8, 11, 3, "Inner");
    // The inner chunk goes back first, as it was saved with the outer box already on the screen.
    t.ui.SCR_RESTORE(std::move(inner));
    EXPECT_EQ(t.mem, middle);
    t.ui.SCR_RESTORE(std::move(outer));
    EXPECT_EQ(t.mem, before);
}

TEST(UiStore, ChunkHangingOffTheEndRestoresWhatWasInside)
{
    TestUi t;
    t.mem.put(79, 49, 'Z', 3);
    chunk_ptr c = t.ui.SCR_STORE(70, 45, 20, 10);
    // The chunk keeps its full size, two bytes for each of 200 cells, although rows 50 to 54 do
    // not exist.
    EXPECT_EQ(c->dat.size(), 20u * 10 * 2);
    t.mem.clear(' ', 7);
    t.ui.SCR_RESTORE(std::move(c));
    EXPECT_EQ(t.mem.ch(79, 49), 'Z');
    t.ui.SCR_RESTORE(nullptr);  // nothing to do
}

TEST(UiAttributes, SaveFillRestoreAndInverse)
{
    TestUi t;
    // Each attribute equals its column, so the saved bytes are 2, 3, 4 and 5.
    for (int x = 0; x < 10; ++x) t.mem.put(x, 4, 'a', static_cast<uint8_t>(x));
    uint8_t buf[10];
    t.ui.SAVE_ATT(buf, 4, 2, 6);
    t.ui.FILL_ATT(0x70, 4, 2, 6);
    // Starts one column early and ends one late: columns 1 and 6 must keep their values, which
    // shows that the end column 6 is not included.
    EXPECT_EQ(atts(t.mem, 4, 1, 6), std::string("\x01\x70\x70\x70\x70\x06", 6));
    t.ui.RESTORE_ATT(buf, 4, 2, 6);
    EXPECT_EQ(atts(t.mem, 4, 1, 6), std::string("\x01\x02\x03\x04\x05\x06", 6));
    EXPECT_EQ(INVERSE(0x17), 0x71);
    EXPECT_EQ(INVERSE(0xF0), 0x0F);
    // Two bytes a cell and 80 cells a row: (2 * 80 + 3) * 2 = 326.
    EXPECT_EQ(SCR_OFFS(3, 2), 326);
}

TEST(UiClear, ScreenAndLine)
{
    TestUi t;
    t.ui.TEXT_ATT = 0x1E;
    t.ui.CLEAR_SCR();
    EXPECT_EQ(t.mem.ch(79, 49), ' ');
    EXPECT_EQ(t.mem.att(79, 49), 0x1E);
    t.ui.TEXT_ATT = 0x40;
    t.ui.CY = 3;
    t.ui.CLEAR_LINE(5, 3);
    // Columns 5 to 7 are cleared; 4 and 8 still carry the attribute from CLEAR_SCR.
    EXPECT_EQ(atts(t.mem, 3, 4, 5), std::string("\x1E\x40\x40\x40\x1E"));
}

// Fills the inside of a box at (0, 0) of size (sx, sy) with letters by row and digits by column,
// each cell with its own attribute.
void fill_region(TestUi& t)
{
    // Twelve by twelve cells reach past the scrolled region on all sides, which gives the frame
    // checks something to compare.
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 12; ++x)
            t.mem.put(x, y, static_cast<uint8_t>('A' + y), static_cast<uint8_t>(0x10 + x));
}

// One scroll and the region it should leave. In att_rows a digit n stands for attribute 0x10 + n
// and a dot for 0, the value given to blanked cells when attributes move too.
struct ScrollCase {
    const char* name;
    int dy, dx, do_att;
    // expected (char, attribute) of the region's cells at (col, row) relative to (1, 1), for the
    // region of 4 columns by 3 rows given by SCRSCROLL(1, 1, 5, 4, ...)
    const char* rows[3];
    const char* att_rows[3];
};

TEST(UiScroll, AllFourDirectionsWithAndWithoutAttributes)
{
    // Before: rows B C D, each cell's attribute 0x10 + column (columns 1-4 give 1 2 3 4).
    const ScrollCase cases[] = {
        {"up", 1, 0, 1, {"CCCC", "DDDD", "    "}, {"1234", "1234", "...."}},
        {"down", -1, 0, 1, {"    ", "BBBB", "CCCC"}, {"....", "1234", "1234"}},
        {"up2", 2, 0, 1, {"DDDD", "    ", "    "}, {"1234", "....", "...."}},
        {"right", 0, 1, 1, {" BBB", " CCC", " DDD"}, {".123", ".123", ".123"}},
        {"left", 0, -2, 1, {"BB  ", "CC  ", "DD  "}, {"34..", "34..", "34.."}},
        {"up no att", 1, 0, 0, {"CCCC", "DDDD", "    "}, {"1234", "1234", "1234"}},
        {"left no att", 0, -1, 0, {"BBB ", "CCC ", "DDD "}, {"1234", "1234", "1234"}},
        {"too far", 9, 0, 1, {"    ", "    ", "    "}, {"....", "....", "...."}},
    };
    for (const ScrollCase& c : cases) {
        SCOPED_TRACE(c.name);
        TestUi t;
        // A row holds one letter throughout, so in the sideways cases the attributes tell which
        // column a cell came from: "34.." means columns 3 and 4 moved to 1 and 2.
        fill_region(t);
        // give the columns distinct characters in the horizontal cases
        t.ui.SCRSCROLL(1, 1, 5, 4, c.dy, c.dx, c.do_att);
        for (int r = 0; r < 3; ++r) {
            EXPECT_EQ(t.mem.text(1 + r, 1, 4), c.rows[r]) << "row " << r;
            for (int i = 0; i < 4; ++i) {
                char a = c.att_rows[r][i];
                uint8_t want = a == '.' ? 0 : static_cast<uint8_t>(0x10 + (a - '0'));
                EXPECT_EQ(t.mem.att(1 + i, 1 + r), want) << "row " << r << " col " << i;
            }
        }
        // the frame around the region stays as it was
        EXPECT_EQ(t.mem.text(0, 0, 6), "AAAAAA");
        EXPECT_EQ(t.mem.text(4, 0, 6), "EEEEEE");
        EXPECT_EQ(t.mem.ch(0, 2), 'C');
        EXPECT_EQ(t.mem.ch(5, 2), 'C');
    }
}

TEST(UiScroll, PatternGridUpLeavesTheBottomEdge)
{
    TestUi t;
    t.ui.SCRBOX(0, 0, 79, 25, nullptr);
    for (int r = 1; r <= 24; ++r) {
        t.ui.CX = 1;
        t.ui.CY = static_cast<int16_t>(r);
        t.ui.SCRPRINTF("line %02d", r);
    }
    // The numbers that drew the box, used from (1, 1), scroll columns 1 to 78 and rows 1 to 24,
    // exactly its inside.
    t.ui.SCRSCROLL(1, 1, 79, 25, 1, 0, 1);
    EXPECT_EQ(t.mem.text(1, 1, 7), "line 02");
    EXPECT_EQ(t.mem.text(23, 1, 7), "line 24");
    EXPECT_EQ(t.mem.text(24, 1, 78), std::string(78, ' '));
    EXPECT_EQ(t.mem.ch(1, 25), BOX_H);
    EXPECT_EQ(t.mem.ch(0, 24), BOX_V);
    EXPECT_EQ(t.mem.ch(79, 24), BOX_V);
}

TEST(UiScroll, HighlightStaysWhenOnlyCharactersMove)
{
    TestUi t;
    t.ui.CX = 1;
    t.ui.CY = 5;
    t.ui.SCRPRINT("moving");
    // The end column is not included, so the bar covers columns 1 to 78.
    t.ui.FILL_ATT(0x70, 5, 1, 79);
    t.ui.SCRSCROLL(1, 1, 79, 25, 1, 0, 0);
    EXPECT_EQ(t.mem.text(4, 1, 6), "moving");
    EXPECT_EQ(t.mem.att(1, 4), 7);
    // The text has moved up to row 4 while the bar stays on row 5, now over blanks.
    EXPECT_EQ(t.mem.att(1, 5), 0x70);
    EXPECT_EQ(t.mem.text(5, 1, 6), "      ");
}

TEST(UiGraphics, SavesTheScreenAndBringsItBack)
{
    TestUi t;
    t.ui.SCRPRINT("text screen");
    host::TextMemory before = t.mem;
    t.ui.GO_GRAPHICS();
    EXPECT_TRUE(t.video.graphics);
    // Must be an ASSERT: the next lines read through the pointer.
    ASSERT_NE(t.ui.GFXSTOR, nullptr);
    EXPECT_EQ(t.ui.GFXSTOR->sx, 80);
    EXPECT_EQ(t.ui.GFXSTOR->sy, 50);
    // Overwrites every cell, so the final comparison can pass only if GO_TEXT puts the saved
    // screen back.
    t.mem.clear('?', 1);
    t.ui.GO_TEXT();
    EXPECT_FALSE(t.video.graphics);
    EXPECT_EQ(t.ui.GFXSTOR, nullptr);
    EXPECT_EQ(t.mem, before);
    t.ui.GO_TEXT();  // again, with nothing saved: nothing changes
    EXPECT_EQ(t.mem, before);
}

}  // namespace
}  // namespace ui
