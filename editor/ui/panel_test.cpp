#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "editor/ui/testing.h"

namespace ui {
namespace {

constexpr uint8_t ALT_KP_MINUS = 0x4A, ALT_KP_PLUS = 0x4E, CTRL_KP_MINUS = 0x8E,
                  CTRL_KP_PLUS = 0x90;

// Runs one key through a one-gadget panel and returns the notification.
panel_notify one_key(TestUi& t, panel& p, uint8_t key, uint8_t scan = 0)
{
    if (key == 0)
        t.keys.ext(scan);
    else
        t.keys.key(key);
    return t.ui.USE_PANEL(p, PN_CHANGED | PN_KEY);
}

TEST(UiPanel, StepKeysOnEachType)
{
    struct Case {
        const char* what;
        gadget_type type;
        int mn, mx, selnum;
        uint32_t start;
        uint8_t key, scan;
        uint32_t result;
    } cases[] = {
        {"cint - at 0 stays", gt_cint, 0, 15, 0, 0, '-', 0, 0},
        {"cint + from 0", gt_cint, 0, 15, 0, 0, '+', 0, 1},
        {"cint ctrl- from 5", gt_cint, 0, 15, 0, 5, 0, CTRL_KP_MINUS, 0},
        {"cint alt+ from 12", gt_cint, 0, 15, 0, 12, 0, ALT_KP_PLUS, 15},
        {"cint ctrl+ from 250 of 255", gt_cint, 0, 255, 0, 250, 0, CTRL_KP_PLUS, 255},
        {"int alt- from 50", gt_int, -200, 300, 0, 50, 0, ALT_KP_MINUS, static_cast<uint16_t>(-50)},
        {"int alt+ to max", gt_int, -200, 300, 0, 250, 0, ALT_KP_PLUS, 300},
        {"int at max +", gt_int, 0, 99, 0, 99, '+', 0, 99},
        {"int negative limits", gt_int, -20, -10, 0, static_cast<uint16_t>(-15), 0, ALT_KP_MINUS,
         static_cast<uint16_t>(-20)},
        {"sel + wraps from 2", gt_sel, 0, 0, 3, 2, '+', 0, 0},
        {"sel - wraps from 0", gt_sel, 0, 0, 3, 0, '-', 0, 2},
        {"sel ctrl- from 1", gt_sel, 0, 0, 3, 1, 0, CTRL_KP_MINUS, 0},
        {"sel alt+ from 1", gt_sel, 0, 0, 3, 1, 0, ALT_KP_PLUS, 2},
        {"bit +", gt_bit, 0, 0, 0x40, 0x85, '+', 0, 0xC5},
        {"bit -", gt_bit, 0, 0, 0x40, 0xC5, '-', 0, 0x85},
        {"bit alt+ toggles once", gt_bit, 0, 0, 0x40, 0x00, 0, ALT_KP_PLUS, 0x40},
        {"hex ctrl+ steps 9", gt_hex, 0, 0, 9, 0, 0, CTRL_KP_PLUS, 144},
        {"hex alt- steps 1", gt_hex, 0, 0, 1, 0x1000, 0, ALT_KP_MINUS, 0xF00},
        {"hex + wraps 32 bits", gt_hex, 0, 0, 2, 0xFFFFFFFF, '+', 0, 1},
        {"hex steps 0 is read-only", gt_hex, 0, 0, 0, 77, '+', 0, 77},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestUi t;
        panel_ptr p = NEW_PANEL();
        uint8_t b = static_cast<uint8_t>(c.start);
        int16_t i = static_cast<int16_t>(c.start);
        uint32_t h = c.start;
        switch (c.type) {
            case gt_cint: ADD_CINT_GADGET(*p, 1, 1, "V", &b, c.mn, c.mx); break;
            case gt_int: ADD_INT_GADGET(*p, 1, 1, "V", &i, c.mn, c.mx); break;
            case gt_sel: ADD_SEL_GADGET(*p, 1, 1, "V", &b, "AAABBBCCC", c.selnum, 3); break;
            case gt_bit: ADD_BIT_GADGET(*p, 1, 1, "V", &b, c.selnum); break;
            case gt_hex: ADD_HEX_GADGET(*p, 1, 1, "V", &h, c.selnum); break;
            default: FAIL();
        }
        panel_notify n = one_key(t, *p, c.key, c.scan);
        EXPECT_EQ(n.type, PN_CHANGED);  // reported even when the value stayed
        EXPECT_EQ(n.val, 0);
        uint32_t got = c.type == gt_int ? static_cast<uint16_t>(i) : c.type == gt_hex ? h : b;
        EXPECT_EQ(got, c.result);
    }
}

TEST(UiPanel, TypedNumbersAreClamped)
{
    struct Case {
        const char* what;
        gadget_type type;
        int mn, mx, start;
        const char* typed;  // after clearing the old value with backspaces
        int result;
    } cases[] = {
        {"cint 300 into 0-255", gt_cint, 0, 255, 7, "300", 255},
        {"int 0 into 1-99", gt_int, 1, 99, 50, "0", 1},
        {"int 40000 into 0-32767", gt_int, 0, 32767, 1, "40000", 32767},
        {"int empty into 5-10", gt_int, 5, 10, 7, "", 5},
        {"cint 12 into 0-15", gt_cint, 0, 15, 3, "12", 12},
        {"int 99999 is five digits at most", gt_int, 0, 32000, 0, "999999", 32000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestUi t;
        panel_ptr p = NEW_PANEL();
        uint8_t b = static_cast<uint8_t>(c.start);
        int16_t i = static_cast<int16_t>(c.start);
        if (c.type == gt_cint)
            ADD_CINT_GADGET(*p, 5, 3, "Vol:", &b, c.mn, c.mx);
        else
            ADD_INT_GADGET(*p, 5, 3, "Vol:", &i, c.mn, c.mx);
        t.keys.key(K_ENTER);
        for (int k = 0; k < 6; ++k) t.keys.key(K_BACKSPACE);
        t.keys.type(c.typed).key(K_ENTER);
        panel_notify n = t.ui.USE_PANEL(*p, PN_CHANGED);
        EXPECT_EQ(n.type, PN_CHANGED);
        EXPECT_EQ(c.type == gt_cint ? b : i, c.result);
        // the value was edited right after the label
        EXPECT_EQ(t.keys.seen[1].att(9 + (c.start >= 10 ? 2 : 1), 3), 0x70);
    }
}

TEST(UiPanel, TextGadgetEditsInPlace)
{
    TestUi t;
    panel_ptr p = NEW_PANEL();
    char name[11] = "Bass";
    ADD_TXT_GADGET(*p, 2, 4, "Name: ", name, 10);
    t.keys.key(K_ENTER).type(" 2~x").key(K_ENTER);
    panel_notify n = t.ui.USE_PANEL(*p, PN_CHANGED);
    EXPECT_EQ(n.type, PN_CHANGED);
    EXPECT_STREQ(name, "Bass 2x");  // '~' is no text character
    t.ui.REDRAW_PANEL(*p);
    EXPECT_EQ(t.mem.text(4, 2, 13), "Name: Bass 2x");
}

// A screen row and the row below it filled with '#', to see exactly which cells a gadget writes.
void mark_rows(TestUi& t, int y)
{
    for (int row = y; row <= y + 1; ++row)
        for (int x = 0; x < SCR_COLS; ++x) t.mem.put(x, row, '#', 7);
}

TEST(UiPanel, TextIsDrawnInItsFieldOnly)
{
    const std::string long_name(79, 'n');
    for (const size_t len : {0u, 5u, 19u, 20u, 21u, 40u, 79u}) {
        SCOPED_TRACE(len);
        TestUi t;
        std::string name = long_name.substr(0, len);
        panel_ptr p = NEW_PANEL();
        ADD_TXT_GADGET(*p, 10, 4, "Name : ", name.data(), 20);
        mark_rows(t, 4);
        t.ui.REDRAW_PANEL(*p);
        // the start of the name, the rest of the 20-cell field blank, nothing after it
        const std::string field = long_name.substr(0, std::min<size_t>(len, 20)) +
                                  std::string(20 - std::min<size_t>(len, 20), ' ');
        EXPECT_EQ(t.mem.text(4, 0, 80),
                  std::string(10, '#') + "Name : " + field + std::string(43, '#'));
        EXPECT_EQ(t.mem.text(5, 0, 80), std::string(80, '#'));
        // highlighted: the shown characters only are inverted
        t.ui.HIGHLIGHT_GADGET(*p, 0);
        const size_t shown = std::min<size_t>(len, 20);
        EXPECT_EQ(t.mem.atts(4, 17, 20),
                  std::string(shown, char(0x70)) + std::string(20 - shown, char(7)));
        EXPECT_EQ(t.mem.text(4, 37, 43), std::string(43, '#'));
        EXPECT_EQ(name.size(), len);  // the value is never cut
    }
}

TEST(UiPanel, AShorterTextReplacesALongerOneWhole)
{
    TestUi t;
    char name[21] = "A rather long name";
    panel_ptr p = NEW_PANEL();
    ADD_TXT_GADGET(*p, 0, 2, "", name, 20);
    t.ui.REDRAW_PANEL(*p);
    std::strcpy(name, "Bell");
    t.ui.REDRAW_PANEL(*p);
    EXPECT_EQ(t.mem.text(2, 0, 21), "Bell" + std::string(17, ' '));
}

TEST(UiPanel, ATextLongerThanItsFieldIsEditedWithinTheField)
{
    TestUi t;
    // a 30-character name in a 20-character field, as read from a patch file
    std::vector<char> buf(80, 0);
    std::strcpy(buf.data(), "abcdefghijklmnopqrstuvwxyz0123");
    panel_ptr p = NEW_PANEL();
    ADD_TXT_GADGET(*p, 10, 4, "Name : ", buf.data(), 20);
    mark_rows(t, 4);
    t.keys.key(K_ENTER);
    for (int i = 0; i < 25; ++i) t.keys.ext(S_LEFT);
    t.keys.key(K_BACKSPACE).type("EX").key(K_ENTER);
    EXPECT_EQ(t.ui.USE_PANEL(*p, PN_CHANGED).type, PN_CHANGED);

    // The screens seen by each key byte read: [0] the panel's Enter, then the editor's, an
    // extended key taking two. Before key k of the editor (from 0, each Left counting as one):
    auto before = [&](int k) -> const host::TextMemory& {
        return t.keys.seen[static_cast<size_t>(1 + 2 * std::min(k, 25) + std::max(k - 25, 0))];
    };
    // The editor uses the field's 21 cells (20 and the cursor's place after the end) and never
    // a cell beyond them, whatever it shows.
    ASSERT_EQ(t.keys.seen.size(), 55u);
    for (size_t i = 1; i < t.keys.seen.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(t.keys.seen[i].text(4, 0, 17), std::string(10, '#') + "Name : ");
        EXPECT_EQ(t.keys.seen[i].text(4, 38, 42), std::string(42, '#'));
        EXPECT_EQ(t.keys.seen[i].text(5, 0, 80), std::string(80, '#'));
    }
    // It starts with the cursor after the end, showing the end of the name.
    EXPECT_EQ(before(0).text(4, 17, 21), "klmnopqrstuvwxyz0123 ");
    EXPECT_EQ(before(0).att(37, 4), 0x70);
    EXPECT_EQ(before(0).att(36, 4), 7);
    // Moving left scrolls the window once the cursor reaches its left edge.
    EXPECT_EQ(before(20).text(4, 17, 21), "klmnopqrstuvwxyz0123 ");  // 20 left: at its edge
    EXPECT_EQ(before(20).att(17, 4), 0x70);
    EXPECT_EQ(before(21).text(4, 17, 21), "jklmnopqrstuvwxyz0123");
    EXPECT_EQ(before(25).text(4, 17, 21), "fghijklmnopqrstuvwxyz");  // 25 left: on 'f'
    EXPECT_EQ(before(25).att(17, 4), 0x70);
    // Backspace takes the 'e' before the cursor; 'E' goes in its place; 'X' finds no room, as
    // the name may grow back to its first length only.
    EXPECT_EQ(before(26).text(4, 17, 21), "fghijklmnopqrstuvwxyz");  // scrolled to keep 'f' in view
    EXPECT_EQ(before(26).att(17, 4), 0x70);
    EXPECT_EQ(before(27).text(4, 17, 21), "Efghijklmnopqrstuvwxy");
    EXPECT_EQ(before(27).att(18, 4), 0x70);
    EXPECT_EQ(before(28).text(4, 17, 21), before(27).text(4, 17, 21));
    EXPECT_STREQ(buf.data(), "abcdEfghijklmnopqrstuvwxyz0123");
    // Afterwards the field shows the start of the name again.
    EXPECT_EQ(t.mem.text(4, 0, 80),
              std::string(10, '#') + "Name : abcdEfghijklmnopqrst " + std::string(42, '#'));
    EXPECT_EQ(t.mem.atts(4, 17, 21), std::string(21, char(7)));
    t.ui.REDRAW_PANEL(*p);
    EXPECT_EQ(t.mem.text(4, 17, 21), "abcdEfghijklmnopqrst ");
}

TEST(UiPanel, DrawingLabelsAndValues)
{
    TestUi t;
    panel_ptr p = NEW_PANEL();
    uint8_t wave = 1, vol = 7, flags = 0x40;
    int16_t len = -1;
    uint32_t addr = 0xBEEF;
    char name[9] = "Pi~f4no";
    ADD_CTXT_GADGET(*p, 0, 0, "Patch");
    ADD_SEL_GADGET(*p, 0, 1, "Wave:", &wave, "SineSqr Saw ", 3, 4);
    ADD_CINT_GADGET(*p, 20, 1, "Vol:", &vol, 0, 15);
    ADD_BIT_GADGET(*p, 40, 1, "Loop:", &flags, 0x40);
    ADD_INT_GADGET(*p, 0, 2, "Len:", &len, -32768, 32767);
    ADD_HEX_GADGET(*p, 20, 2, "At:", &addr, 1);
    ADD_TXT_GADGET(*p, 40, 2, "Name:", name, 8);
    t.ui.REDRAW_PANEL(*p);
    EXPECT_EQ(t.mem.text(0, 0, 5), "Patch");
    EXPECT_EQ(t.mem.text(1, 0, 9), "Wave:Sqr ");
    EXPECT_EQ(t.mem.text(1, 20, 7), "Vol:  7");
    EXPECT_EQ(t.mem.text(1, 40, 8), "Loop:On ");
    EXPECT_EQ(t.mem.text(2, 0, 9), "Len:65535");
    EXPECT_EQ(t.mem.text(2, 20, 8), "At:beef ");
    EXPECT_EQ(t.mem.text(2, 40, 12), "Name:Pi~f4no");  // a value is never markup
    EXPECT_EQ(t.mem.att(0, 1), 6);                     // labels in colour 6
    EXPECT_EQ(t.mem.att(5, 1), 7);                     // values in 7
    EXPECT_EQ(t.ui.TEXT_ATT, 7);
    t.ui.HIGHLIGHT_GADGET(*p, 2);
    EXPECT_EQ(t.mem.atts(1, 24, 3), std::string(3, char(0x70)));
    EXPECT_EQ(t.mem.att(23, 1), 6);
    t.ui.UNHIGHLIGHT_GADGET(*p, 2);
    EXPECT_EQ(t.mem.atts(1, 24, 3), std::string(3, char(7)));
    // an index past its table shows a mark, and reads nothing beyond the table
    wave = 200;
    t.ui.DRAW_GADGET(*FIND_GADGET(*p, 1), 0);
    EXPECT_EQ(t.mem.text(1, 5, 4), "?   ");
    flags = 0;
    t.ui.DRAW_GADGET(*FIND_GADGET(*p, 3), 0);
    EXPECT_EQ(t.mem.text(1, 45, 3), "Off");
}

// Two rows of three at x = 10, 30, 50, with a label at the start of each row.
panel_ptr grid(uint8_t* v)
{
    panel_ptr p = NEW_PANEL();
    ADD_CTXT_GADGET(*p, 0, 5, "Row 1");                                             // 0
    for (int i = 0; i < 3; ++i) ADD_CINT_GADGET(*p, 10 + 20 * i, 5, "a", v, 0, 9);  // 1-3
    ADD_CTXT_GADGET(*p, 0, 6, "Row 2");                                             // 4
    for (int i = 0; i < 3; ++i) ADD_CINT_GADGET(*p, 10 + 20 * i, 6, "b", v, 0, 9);  // 5-7
    return p;
}

TEST(UiPanel, MovingBetweenGadgets)
{
    uint8_t v = 0;
    panel_ptr p = grid(&v);
    struct Case {
        const char* what;
        int from, dir;
        bool vertical;
        int to;
    } cases[] = {
        {"down from x=30 to x=30", 2, +1, true, 6},
        {"down from x=10 skips the label", 1, +1, true, 5},
        {"up from x=50", 7, -1, true, 3},
        {"down from the last row stays", 6, +1, true, 6},
        {"up from the first row stays", 2, -1, true, 2},
        {"right", 1, +1, false, 2},
        {"right from the end of a row stays", 3, +1, false, 3},
        {"left from the first skips the label", 5, -1, false, 5},
        {"left", 7, -1, false, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int got = c.vertical ? VNEXT_GADGET(*p, c.from, c.dir) : HNEXT_GADGET(*p, c.from, c.dir);
        EXPECT_EQ(got, c.to);
    }
    EXPECT_EQ(VNEXT_GADGET(*p, 99, 1), 99);
    EXPECT_EQ(FIND_GADGET(*p, 8), nullptr);
    EXPECT_EQ(FIND_GADGET(*p, -1), nullptr);

    // through the key loop: moves are reported with the new index and remembered
    TestUi t;
    p->curr_gadget = 2;
    t.keys.ext(S_DOWN);
    panel_notify n = t.ui.USE_PANEL(*p, PN_MOVED | PN_KEY);
    EXPECT_EQ(n.type, PN_MOVED);
    EXPECT_EQ(n.val, 6);
    EXPECT_EQ(p->curr_gadget, 6);
    // without bit 1 the moves are silent, and the loop goes on to the next key
    t.keys.ext(S_LEFT).ext(S_UP).key(27);
    n = t.ui.USE_PANEL(*p, PN_KEY);
    EXPECT_EQ(n.type, PN_KEY);
    EXPECT_EQ(n.val, 27);
    EXPECT_EQ(p->curr_gadget, 1);
}

TEST(UiPanel, UnhandledKeysComeBack)
{
    TestUi t;
    uint8_t v = 3;
    panel_ptr p = grid(&v);
    p->curr_gadget = 1;
    t.keys.type("x");
    panel_notify n = t.ui.USE_PANEL(*p, PN_KEY);
    EXPECT_EQ(n.type, PN_KEY);
    EXPECT_EQ(n.val, 'x');
    t.keys.ext(0x52);  // Insert
    n = t.ui.USE_PANEL(*p, PN_KEY);
    EXPECT_EQ(n.type, PN_KEY);
    EXPECT_EQ(n.val, 0);
    EXPECT_EQ(n.val2, 0x52);
    // a change is not reported without bit 2: the loop waits for the Escape
    t.keys.key('+').key(27);
    n = t.ui.USE_PANEL(*p, PN_KEY);
    EXPECT_EQ(n.val, 27);
    EXPECT_EQ(v, 4);
    EXPECT_TRUE(t.keys.empty());
}

TEST(UiPanel, EmptyPanelPassesKeysOn)
{
    TestUi t;
    panel& p = t.ui.EMPTY_PANEL;
    // Enter, '+', '-' and the step keys do nothing; everything else comes back
    t.keys.key(K_ENTER).key('+').key('-').ext(ALT_KP_MINUS).ext(CTRL_KP_PLUS).key('q');
    panel_notify n = t.ui.USE_PANEL(p, PN_MOVED | PN_CHANGED | PN_KEY);
    EXPECT_EQ(n.type, PN_KEY);
    EXPECT_EQ(n.val, 'q');
    const uint8_t scans[] = {S_UP, S_DOWN, S_LEFT, S_RIGHT, 0x73, 0x3B};
    for (uint8_t s : scans) {
        t.keys.ext(s);
        n = t.ui.USE_PANEL(p, PN_KEY);
        EXPECT_EQ(n.type, PN_KEY);
        EXPECT_EQ(n.val, 0);
        EXPECT_EQ(n.val2, s);
    }
    t.keys.key(27);
    EXPECT_EQ(t.ui.USE_PANEL(p, 0).val, 27);  // no notify bits at all still returns keys
}

TEST(UiPanel, KillPanelLeavesBoundVariables)
{
    uint8_t v = 9;
    panel_ptr p = NEW_PANEL();
    for (int i = 0; i < 100000; ++i) ADD_CINT_GADGET(*p, 0, i, "x", &v, 0, 9);
    KILL_PANEL(std::move(p));
    EXPECT_EQ(v, 9);
}

}  // namespace
}  // namespace ui

namespace ui {
namespace {

TEST(UiPanel, AVariableOfTheWrongTypeIsNeverTouched)
{
    TestUi t;
    panel_ptr p = NEW_PANEL();
    int16_t wide = 0x1234;
    gadget_ptr g = NEW_GADGET(gt_cint, 0, 0, "x");  // wants a uint8_t
    g->pnt = &wide;
    g->max = 255;
    gadget* raw = ADD_GADGET(*p, std::move(g));
    ADD_TO_GADGET(*raw, 5);
    t.keys.key(K_ENTER).type("9").key(K_ENTER);
    t.ui.USE_PANEL(*p, PN_CHANGED);
    t.ui.REDRAW_PANEL(*p);
    EXPECT_EQ(wide, 0x1234);
    EXPECT_EQ(bound<uint8_t>(*raw), nullptr);
    EXPECT_EQ(bound<int16_t>(*raw), &wide);
}

}  // namespace
}  // namespace ui
