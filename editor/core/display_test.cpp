#include "editor/core/display.h"

#include <gtest/gtest.h>

#include <string>

#include "editor/ui/testing.h"

namespace core {
namespace {

struct Screen {
    explicit Screen(int channels)
    {
        m.SET_CHANNELS(channels);
        EXPECT_TRUE(m.CREATE_PATTERNS());
        p = m.FIND_PATTERN(0);
        d.MEMORY = [] { return MemoryFigures{123456, 7654321}; };
    }
    ui::TestUi t;
    PatternModel m{t.ui};
    Display d{t.ui, m};
    pattern* p = nullptr;

    host::TextMemory& mem() { return t.mem; }
};

std::string rep(char c, int n) { return std::string(static_cast<size_t>(n), c); }
std::string rep_att(uint8_t a, int n) { return std::string(static_cast<size_t>(n), char(a)); }

// Each channel's word on a line is told apart by its patch number (the channel + 1), so a grid
// that starts at the wrong channel or leaves one out shows.
void fill_line(pattern& p, int line)
{
    for (int ch = 0; ch < p.channels; ++ch)
        p.at(line, ch) = {
            .inst = uint8_t(ch + 1), .note = uint8_t(49 + ch), .fx = 12, .fxdata = 0x40};
}

// The 12 columns one of those words shows.
std::string word_text(int ch)
{
    return std::string(NOTE(49 + ch).c_str()) + " " + HEXBYTE(ch + 1).c_str() + "0C40  ";
}

TEST(Display, PatternRowsCellExactAtEachChannelCount)
{
    struct Case {
        int channels;
        int xoff;
        int shown;
    };
    const Case cases[] = {{4, 0, 4}, {6, 0, 6}, {9, 0, 6}, {9, 3, 6}, {14, 0, 6}, {14, 8, 6}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.channels << " channels from " << c.xoff);
        Screen s(c.channels);
        fill_line(*s.p, 5);
        s.d.DRAW_PATTERN_BOX();
        s.d.OUT_CHANNEL_NUMBERS(c.xoff);
        s.d.OUT_PATTERN(*s.p, PATT_ROWS, 1, 0, c.xoff);

        // Line 5 is on row 6: number, colon, space, then the words of the channels shown.
        std::string want = "05: ";
        for (int k = 0; k < c.shown; ++k) want += word_text(c.xoff + k);
        EXPECT_EQ(s.mem().text(6, 1, 4 + 12 * c.shown), want);
        EXPECT_EQ(s.mem().atts(6, 1, 4), rep_att(7, 4));
        EXPECT_EQ(s.mem().atts(6, 5, 12 * c.shown), rep_att(PATT_ATT, 12 * c.shown));
        // Past the last channel shown the box's interior is untouched, up to its right edge.
        const int after = 5 + 12 * c.shown;
        EXPECT_EQ(s.mem().text(6, after, 79 - after), rep(' ', 79 - after));
        EXPECT_EQ(s.mem().atts(6, after, 79 - after), rep_att(7, 79 - after));
        EXPECT_EQ(s.mem().ch(79, 6), ui::BOX_V);
        EXPECT_EQ(s.mem().ch(0, 6), ui::BOX_V);

        // A blank word: "---" and zero digits.
        std::string blank = "00: ";
        for (int k = 0; k < c.shown; ++k) blank += "--- 000000  ";
        EXPECT_EQ(s.mem().text(1, 1, 4 + 12 * c.shown), blank);
        EXPECT_EQ(s.mem().text(24, 1, 4), "23: ");

        // Row 0: always six numbers from xoff + 1 in green inverse (black on green), each in
        // three columns at 12k + 5; the box's top edge between them.
        for (int k = 0; k < 6; ++k) {
            char num[16];
            std::snprintf(num, sizeof num, "%3d", c.xoff + k + 1);
            EXPECT_EQ(s.mem().text(0, 12 * k + 5, 3), num) << k;
            EXPECT_EQ(s.mem().atts(0, 12 * k + 5, 3), rep_att(0x20, 3)) << k;
            EXPECT_EQ(s.mem().ch(12 * k + 8, 0), ui::BOX_H);
            EXPECT_EQ(s.mem().att(12 * k + 8, 0), 7);
        }
        EXPECT_EQ(s.mem().ch(4, 0), ui::BOX_H);
        EXPECT_EQ(s.mem().ch(0, 0), ui::BOX_TL);
        EXPECT_EQ(s.mem().ch(79, 25), ui::BOX_BR);
        EXPECT_EQ(s.t.ui.TEXT_ATT, 7);
    }
}

TEST(Display, WordOfTheExample)
{
    Screen s(6);
    s.p->at(5, 0) = {.inst = 1, .note = 49, .fx = 12, .fxdata = 0x40};
    s.d.OUT_PATTERN(*s.p, PATT_ROWS, 1, 0, 0);
    EXPECT_EQ(s.mem().text(6, 1, 16), "05: C-4 010C40  ");
}

TEST(Display, LinesPastTheEndAreBlankRows)
{
    Screen s(6);
    s.t.ui.SCRBOX(0, 0, 79, 25, "");
    // Something on the lower rows that the blanks must wipe.
    for (int r = 1; r <= 24; ++r) s.t.ui.SCRPUT(78, r, 'X', 0x4F);
    s.d.OUT_PATTERN(*s.p, PATT_ROWS, 1, 48, 0);
    for (int r = 1; r <= 16; ++r) {
        char num[16];
        std::snprintf(num, sizeof num, "%02d", 47 + r);
        EXPECT_EQ(s.mem().text(r, 1, 3), std::string(num) + ":") << r;
        EXPECT_EQ(s.mem().ch(78, r), 'X') << r;
    }
    for (int r = 17; r <= 24; ++r) {
        EXPECT_EQ(s.mem().text(r, 1, 78), rep(' ', 78)) << r;
        EXPECT_EQ(s.mem().atts(r, 1, 78), rep_att(7, 78)) << r;
    }
}

TEST(Display, RowsBelowTheTopAreMovedOnToTheirLines)
{
    Screen s(4);
    fill_line(*s.p, 30);
    // Row 11 of a view from line 20 is line 30; the caller passes the view's top line.
    s.d.OUT_PATTERN(*s.p, 1, 11, 20, 0);
    EXPECT_EQ(s.mem().text(11, 1, 16), "30: " + word_text(0));
    EXPECT_EQ(s.mem().text(1, 1, 4), rep(' ', 4));
}

TEST(Display, CursorHighlightsEachField)
{
    // Channel 2 of a view from channel 1, line 13 on row 4: cursx 7 + field, cursy 3.
    struct Case {
        int field;
        int col;  // relative to the channel's column
        std::string text;
    };
    const Case cases[] = {{0, 0, "F#4"}, {1, 4, "1"}, {2, 5, "A"}, {3, 6, "2"},
                          {4, 7, "B"},   {5, 8, "3"}, {6, 9, "C"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        Screen s(9);
        s.p->at(13, 2) = {.inst = 0x1A, .note = 55, .fx = 0x2B, .fxdata = 0x3C};
        s.d.DRAW_PATTERN_BOX();
        s.d.OUT_PATTERN(*s.p, PATT_ROWS, 1, 10, 1);
        const host::TextMemory before = s.mem();
        ui::chunk_ptr row = s.d.SHOW_CURSOR(*s.p, 10, 7 + c.field, 3, 1);
        const int x = 12 + 5 + c.col;
        const int len = static_cast<int>(c.text.size());
        EXPECT_EQ(s.mem().text(4, x, len), c.text);
        EXPECT_EQ(s.mem().atts(4, x, len), rep_att(0x70, len));
        // Nothing else changed.
        EXPECT_EQ(s.mem().atts(4, x - 1, 1), std::string(1, char(PATT_ATT)));
        EXPECT_EQ(s.mem().atts(4, x + len, 1), std::string(1, char(PATT_ATT)));
        EXPECT_EQ(s.mem().text(4), before.text(4));
        EXPECT_EQ(s.t.ui.TEXT_ATT, 7);
        // The print position is just after the field, where an unknown key's code goes.
        EXPECT_EQ(s.t.ui.CX, x + len);
        EXPECT_EQ(s.t.ui.CY, 4);
        s.t.ui.SCR_RESTORE(std::move(row));
        EXPECT_TRUE(s.mem() == before);
    }
}

TEST(Display, EditorStatusOnTheBoxEdge)
{
    Screen s(6);
    s.d.DRAW_PATTERN_BOX();
    s.d.OUT_EDITOR_STATUS(3, 1, 4, 17);
    const std::string want = "Pattern :   3  Skip :  1  Octave : 4  Patch :  17";
    EXPECT_EQ(s.mem().text(25, 15, int(want.size())), want);
    EXPECT_EQ(s.mem().atts(25, 15, int(want.size())), rep_att(0x40, int(want.size())));
    EXPECT_EQ(s.mem().ch(14, 25), ui::BOX_H);
    EXPECT_EQ(s.mem().ch(15 + int(want.size()), 25), ui::BOX_H);
    EXPECT_EQ(s.t.ui.TEXT_ATT, 7);
}

TEST(Display, ModuleStatusRows)
{
    Screen s(14);
    s.m.MOD_TYPE = mt_gravis;
    s.m.MODNAME = "A module name much longer than its field of 29";
    s.m.DISABLED[1] = 1;
    s.m.DISABLED[13] = 1;
    ASSERT_TRUE(s.m.PATTLIST_INSERT(1, 0));
    s.d.UPDATE_STATUS(1);
    EXPECT_EQ(s.mem().text(38, 1, 78),
              "  Patterns :    1  Pattern list length :    2  Module type : PC Gravis Ultrsnd");
    const std::string mutes = "*-" + rep('*', 11) + "-";
    EXPECT_EQ(s.mem().text(39, 1, 72),
              "  Module name : A module name much longer tha  Channels : " + mutes);
    EXPECT_EQ(s.mem().text(40, 1, 58),
              "  Free memory : 123456   Free far memory : 7654321  [Edit]");
    for (int r = 38; r <= 40; ++r) EXPECT_EQ(s.mem().atts(r, 1, 72), rep_att(7, 72)) << r;

    // Out of edit mode the mark is wiped; figures too large for the field are held to it.
    s.d.MEMORY = [] { return MemoryFigures{4000000000u, 12}; };
    s.m.MODNAME = "Short~f4\n";
    s.d.UPDATE_STATUS(0);
    EXPECT_EQ(s.mem().text(40, 1, 58),
              "  Free memory : 9999999  Free far memory : 12" + rep(' ', 13));
    // A name is shown as it stands, never taken as markup, and padded over the old one; a
    // control character shows as a space.
    EXPECT_EQ(s.mem().text(39, 1, 72),
              "  Module name : Short~f4" + rep(' ', 21) + "  Channels : " + mutes);
    EXPECT_EQ(s.mem().atts(39, 1, 72), rep_att(7, 72));
}

TEST(Display, HostMemoryFiguresFitTheirFields)
{
    const MemoryFigures m = HOST_MEMORY();
    EXPECT_LE(m.free_memory, MEMORY_FIGURE_MAX);
    EXPECT_LE(m.free_memory, m.free_far_memory);
    EXPECT_GT(m.free_memory, 0u);  // Linux always has /proc/meminfo
}

TEST(Display, LevelMeterLastChannelFirst)
{
    Screen s(4);
    const uint8_t levels[4] = {0, 31, 32, 255};
    s.d.OUT_LEVELS(levels);
    EXPECT_EQ(s.mem().ch(59, 40), 219);  // channel 3, loudest
    EXPECT_EQ(s.mem().ch(60, 40), '-');  // channel 2: 32 is EQ[6]
    EXPECT_EQ(s.mem().ch(61, 40), 250);  // channel 1: 31 is the softest mark
    EXPECT_EQ(s.mem().ch(62, 40), ' ');  // channel 0: silent
    EXPECT_EQ(s.t.ui.CX, 63);
    s.d.BLANK_LEVELS();
    EXPECT_EQ(s.mem().text(40, 59, 4), "    ");

    // Every step of the scale, over 14 channels.
    Screen w(14);
    uint8_t lv[14];
    const uint8_t steps[14] = {1, 31, 32, 63, 64, 96, 128, 160, 192, 223, 224, 255, 0, 100};
    const uint8_t want[14] = {250, 250, '-', '-', '=', 240, 176, 177, 178, 178, 219, 219, ' ', 240};
    for (int i = 0; i < 14; ++i) lv[i] = steps[i];
    w.d.OUT_LEVELS(lv);
    for (int i = 0; i < 14; ++i) EXPECT_EQ(w.mem().ch(59 + 13 - i, 40), want[i]) << i;
    EXPECT_EQ(w.t.ui.CX, 59 + 14);
}

TEST(Display, PlayingLineMark)
{
    struct Case {
        int channels;
        int end;  // first column after the mark
    };
    const Case cases[] = {{4, 51}, {6, 75}, {9, 75}, {14, 75}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.channels);
        Screen s(c.channels);
        s.d.DRAW_PATTERN_BOX();
        s.d.OUT_PATTERN(*s.p, PATT_ROWS, 1, 0, 0);
        const host::TextMemory before = s.mem();
        s.d.MARK_PLAYING_LINE(7);
        EXPECT_EQ(s.mem().atts(7, 5, c.end - 5), rep_att(PLAYING_ATT, c.end - 5));
        EXPECT_EQ(s.mem().att(4, 7), 7);
        EXPECT_EQ(s.mem().att(c.end, 7), before.att(c.end, 7));
        EXPECT_EQ(s.mem().text(7), before.text(7));
        EXPECT_EQ(s.d.PLAYING_MARK_ROW(), 7);
        // Moving the mark puts the first row back.
        s.d.MARK_PLAYING_LINE(8);
        EXPECT_EQ(s.mem().atts(7), before.atts(7));
        EXPECT_EQ(s.mem().atts(8, 5, c.end - 5), rep_att(PLAYING_ATT, c.end - 5));
        s.d.REMOVE_PLAYING_MARK();
        EXPECT_TRUE(s.mem() == before);
        EXPECT_EQ(s.d.PLAYING_MARK_ROW(), 0);
    }
}

TEST(Display, ScrollingDrawsOnlyTheNewLine)
{
    Screen s(14);
    for (int l = 0; l < 64; ++l) fill_line(*s.p, l);
    s.p->at(24, 0).fxdata = 0x77;
    s.d.DRAW_PATTERN_BOX();
    s.d.OUT_PATTERN(*s.p, PATT_ROWS, 1, 0, 0);
    s.d.MARK_PLAYING_LINE(5);
    s.d.SCROLL_LINES(*s.p, 1, 0, 1);
    EXPECT_EQ(s.mem().text(1, 1, 4), "01: ");
    EXPECT_EQ(s.mem().text(24, 1, 16), "24: C-4 010C77  ");
    EXPECT_EQ(s.d.PLAYING_MARK_ROW(), 4);  // the marked line moved up with the grid
    EXPECT_EQ(s.mem().att(5, 4), PLAYING_ATT);
    s.d.SCROLL_LINES(*s.p, 0, 0, -1);
    EXPECT_EQ(s.mem().text(1, 1, 4), "00: ");
    EXPECT_EQ(s.mem().text(24, 1, 4), "23: ");
    EXPECT_EQ(s.d.PLAYING_MARK_ROW(), 5);

    // One channel to the right: the grid shows channels 1-6.
    s.d.SCROLL_CHANNELS(*s.p, 0, 1, 1);
    EXPECT_EQ(s.mem().text(3, 5, 12), word_text(1));
    EXPECT_EQ(s.mem().text(3, 65, 12), word_text(6));
    EXPECT_EQ(s.mem().ch(79, 3), ui::BOX_V);

    // And back: the sixth channel's note moves past the last column a line prints, and is
    // wiped from there, on every row.
    s.d.SCROLL_CHANNELS(*s.p, 0, 0, -1);
    EXPECT_EQ(s.mem().text(3, 5, 12), word_text(0));
    EXPECT_EQ(s.mem().text(3, 65, 12), word_text(5));
    for (int r = 1; r <= PATT_ROWS; ++r) {
        EXPECT_EQ(s.mem().text(r, 77, 2), "  ") << r;
        EXPECT_EQ(s.mem().atts(r, 77, 2), rep_att(7, 2)) << r;
    }
    EXPECT_EQ(s.mem().ch(79, 3), ui::BOX_V);
}

}  // namespace
}  // namespace core
