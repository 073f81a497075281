/*
 * Checks the message box, menus, number and text inputs and key reading of Ui with scripted keys
 * and a text screen in memory. The tests queue keys in t.keys, call the Ui and compare its result
 * and the cells of the screen. t.keys.seen holds the screen as it stood at each key read, and
 * t.mem the screen as it is now. An extended key is read as two bytes, 0 and a scan code, so it
 * takes two entries of seen. Keys must be queued before the call, since reading past the end of
 * the script throws.
 */
#include <gtest/gtest.h>

#include <string>

#include "editor/ui/testing.h"

namespace ui {
namespace {

const std::string H(1, char(BOX_H)), V(1, char(BOX_V));

TEST(UiDialogue, GeometryOfATwoLineQuestion)
{
    TestUi t;
    host::TextMemory before = t.mem;
    t.keys.type("y");
    EXPECT_EQ(t.ui.DIALOGUE("This is the last pattern\nCreate a new one (y/n)?"), 'y');
    // A plain key costs one read; DIALOGUE asks for a second byte only after a 0.
    ASSERT_EQ(t.keys.seen.size(), 1u);
    // The lines count 24 and 23 + 1 for the newline, so w = 24, sx = w + 2 and x0 = 40 - 26 / 2 =
    // 27. With nl = 1, y0 = 20 - 3 / 2 = 19.
    const host::TextMemory& s = t.keys.seen[0];
    // box of sx = 26, sy = 3 at (27, 19): columns 27-53, rows 19-22
    EXPECT_EQ(s.ch(27, 19), BOX_TL);
    EXPECT_EQ(s.ch(53, 19), BOX_TR);
    EXPECT_EQ(s.ch(27, 22), BOX_BL);
    EXPECT_EQ(s.ch(53, 22), BOX_BR);
    EXPECT_EQ(s.ch(54, 19), ' ');
    EXPECT_EQ(s.text(19, 36, 9), H + "Message" + H);  // 27 + 13 - 3 = 37
    // line 0 (24) from 12 + 27 - 12 + 1 = 28, line 1 (23) from 12 + 27 - 11 + 1 = 29
    EXPECT_EQ(s.text(20, 27, 27), V + "This is the last pattern " + V);
    EXPECT_EQ(s.text(21, 27, 27), V + " Create a new one (y/n)? " + V);
    EXPECT_EQ(t.mem, before);  // the box is gone again
}

TEST(UiDialogue, ExtendedKeyIsTakenWholeAndReturnsZero)
{
    TestUi t;
    t.keys.ext(0x48).type("n");
    EXPECT_EQ(t.ui.DIALOGUE("Quit?"), 0);
    EXPECT_EQ(t.keys.left(), 1u);  // the scan code did not stay behind
    EXPECT_EQ(t.ui.DIALOGUE("Quit?"), 'n');
}

TEST(UiDialogue, PrintsInTheCurrentAttributeAndKeepsTildes)
{
    TestUi t;
    // An attribute other than 7 tells the text from the frame, which is expected to stay 7 at
    // column 31.
    t.ui.TEXT_ATT = 0x1E;
    t.keys.key(' ');
    t.ui.DIALOGUE("C:\\PROGRA~1\\A.MOD");
    const host::TextMemory& s = t.keys.seen[0];
    EXPECT_TRUE(s.contains("C:\\PROGRA~1\\A.MOD"));
    // one line of 17: box at x0 = 40 - 19/2 = 31, the line from 17/2 + 31 - 8 + 1 = 32
    EXPECT_EQ(s.text(20, 32, 17), "C:\\PROGRA~1\\A.MOD");
    EXPECT_EQ(s.att(32, 20), 0x1E);
    EXPECT_EQ(s.att(31, 20), 7);
}

TEST(UiDialogue, HugeTextStaysOnScreen)
{
    TestUi t;
    // 61 lines, the first 200 wide: the box is cut to w = 77 and nl = 40, which fills columns 0-79
    // and rows 0-42.
    std::string text(200, 'w');
    for (int i = 0; i < 60; ++i) text += "\nline " + std::to_string(i);
    t.keys.key(13);
    t.ui.DIALOGUE(text);
    const host::TextMemory& s = t.keys.seen[0];
    EXPECT_EQ(s.ch(0, 0), BOX_TL);
    EXPECT_EQ(s.ch(79, 0), BOX_TR);
    EXPECT_EQ(s.ch(0, 42), BOX_BL);
    EXPECT_EQ(s.ch(79, 42), BOX_BR);
    for (int y = 43; y < 50; ++y) EXPECT_EQ(s.text(y), std::string(80, ' '));
    // The cut line starts at 77 / 2 + 0 - 77 / 2 + 1 = 1 and ends at column 77; column 78 stays
    // blank before the frame.
    EXPECT_EQ(s.text(1, 0, 80), V + std::string(77, 'w') + " " + V);
    EXPECT_EQ(s.text(41, 36, 7), "line 39");  // the 41st line is the last one shown
    EXPECT_EQ(s.ch(0, 41), BOX_V);
}

TEST(UiMessage, StaysUpUntilRestoredAndIsFlushed)
{
    TestUi t;
    host::TextMemory before = t.mem;
    // MESSAGE reads no key, so its own flush is what brings the box to the display before the
    // caller goes on.
    int flushes = t.video.flushes;
    chunk_ptr box = t.ui.MESSAGE("Downloading...");
    EXPECT_GT(t.video.flushes, flushes);
    EXPECT_TRUE(t.mem.contains("Downloading..."));
    EXPECT_TRUE(t.mem.contains("Message"));
    t.ui.SCR_RESTORE(std::move(box));
    EXPECT_EQ(t.mem, before);
}

TEST(UiMenu, ThreeColumnsOfNine)
{
    TestUi t;
    menu_ptr m = NEW_MENU("Main menu", 79, 10);
    // Codes start at 1, because SELECT_MENU returns 0 when nothing is chosen.
    for (int i = 0; i < 27; ++i) ADD_MENU_ITEM(*m, ("Item " + std::to_string(i)).c_str(), i + 1);
    t.ui.DISPLAY_MENU(*m, 0, 26);
    EXPECT_EQ(m->colsize, 9);  // "Item 10" + 2
    EXPECT_EQ(t.mem.text(27, 1, 6), "Item 0");
    EXPECT_EQ(t.mem.text(35, 1, 6), "Item 8");
    EXPECT_EQ(t.mem.text(27, 10, 6), "Item 9");
    EXPECT_EQ(t.mem.text(35, 19, 7), "Item 26");
    EXPECT_EQ(t.mem.ch(0, 36), BOX_BL);
    EXPECT_EQ(t.mem.text(26, 35, 9), "Main menu");

    // Every selection starts at item 0, and the code is the item's index + 1. Right and Left move
    // by the nine items of a column: 3 + 9 = 12 gives code 13, while 20 + 9 = 29 is past the last
    // item, 26, so the cursor stays and the code is 21.
    struct Case {
        const char* name;
        std::vector<uint8_t> scans;
        int code;
    } cases[] = {
        {"right from 3 goes to 12", {0x50, 0x50, 0x50, 0x4D}, 13},
        {"right from 20 stays", {0x4D, 0x4D, 0x50, 0x50, 0x4D}, 21},
        {"left from 5 stays", {0x50, 0x50, 0x50, 0x50, 0x50, 0x4B}, 6},
        {"left from 12 to 3", {0x4D, 0x50, 0x50, 0x50, 0x4B}, 4},
        {"up from 0 is the last", {0x48}, 27},
        {"down from the last is 0", {0x48, 0x50}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (uint8_t s : c.scans) t.keys.ext(s);
        t.keys.key(13);
        EXPECT_EQ(t.ui.SELECT_MENU(*m), c.code);
        // A key left over would be read by the next case, which uses the same script.
        EXPECT_TRUE(t.keys.empty());
    }
    // A letter does nothing in the menu, and Escape leaves it with 0.
    t.keys.type("x").key(27);
    EXPECT_EQ(t.ui.SELECT_MENU(*m), 0);
}

TEST(UiMenu, HighlightAndBackToNormal)
{
    TestUi t;
    menu_ptr m = NEW_MENU("M", 20, 3);
    ADD_MENU_ITEM(*m, "One", 1);
    ADD_MENU_ITEM(*m, "Two", 2);
    ADD_MENU_ITEM(*m, "Three", 3);
    t.ui.DISPLAY_MENU(*m, 10, 5);
    // Taken before the first highlight, to prove at the end that the selection leaves no inverse
    // row behind.
    host::TextMemory shown = t.mem;
    t.keys.ext(0x50).key(13);
    EXPECT_EQ(t.ui.SELECT_MENU(*m), 2);
    EXPECT_EQ(t.keys.seen[0].att(11, 6), 0x70);  // item 0 highlighted
    EXPECT_EQ(t.keys.seen[0].att(14, 6), 7);
    // Down filled seen[0] and seen[1], so the read of Enter is the first to show the moved
    // highlight.
    EXPECT_EQ(t.keys.seen[2].att(11, 6), 7);  // after Down: item 1 (row 7) highlighted
    EXPECT_EQ(t.keys.seen[2].att(11, 7), 0x70);
    // column 2 of a two-row menu: item 2 at column 10 + 1 + 7
    EXPECT_EQ(t.mem.text(6, 18, 5), "Three");
    EXPECT_EQ(t.mem, shown);  // the menu stays, in normal colours
    EXPECT_EQ(t.ui.TEXT_ATT, 7);
}

TEST(UiMenu, EmptyAndOneRowMenusDoNotDivideByZero)
{
    TestUi t;
    menu_ptr empty = NEW_MENU("Empty", 10, 2);
    t.ui.DISPLAY_MENU(*empty, 0, 0);
    // Down and Right have no item to go to here, and Enter has none to choose.
    t.keys.ext(0x50).ext(0x4D).key(13);
    EXPECT_EQ(t.ui.SELECT_MENU(*empty), 0);

    menu_ptr flat = NEW_MENU("Flat", 30, 1);
    ADD_MENU_ITEM(*flat, "a", 5);
    ADD_MENU_ITEM(*flat, "b", 6);
    t.ui.DISPLAY_MENU(*flat, 0, 5);
    // The two items stand side by side in the one row, so Right goes from "a" to "b".
    t.keys.ext(0x4D).key(13);
    EXPECT_EQ(t.ui.SELECT_MENU(*flat), 6);
    EXPECT_EQ(FIND_ITEM(*flat, 2), nullptr);
    EXPECT_EQ(FIND_ITEM(*flat, -1), nullptr);
    EXPECT_EQ(FIND_ITEM(*flat, 1)->code, 6);
}

TEST(UiInputInt, Numbers)
{
    // Letters are refused while typing, so "1a2" becomes 12. A minus is accepted anywhere but read
    // only in front: "1-2" stops at 1, and "--5" has no digit after its first minus and gives 0.
    // Of "-99999999" the field keeps "-9999999", which is then held at the limit.
    struct Case {
        const char* typed;
        int16_t value;
    } cases[] = {
        {"", 0},
        {"-12", -12},
        {"1a2", 12},
        {"abc", 0},
        {"32767", 32767},
        {"32768", 32767},
        {"99999999", 32767},
        {"-99999999", -32768},
        {"-32768", -32768},
        {"1-2", 1},
        {"--5", 0},
        {"123456789", 32767},  // only 8 characters fit
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        TestUi t;
        host::TextMemory before = t.mem;
        t.keys.type(c.typed).key(13);
        EXPECT_EQ(t.ui.INPUT_INT("Number"), c.value);
        EXPECT_EQ(t.mem, before);
    }
}

TEST(UiInputInt, BoxAndField)
{
    TestUi t;
    t.keys.type("7").key(13);
    t.ui.INPUT_INT("Speed");
    const host::TextMemory& s = t.keys.seen[1];  // after typing 7
    EXPECT_EQ(s.ch(20, 10), BOX_TL);
    EXPECT_EQ(s.ch(60, 12), BOX_BR);
    EXPECT_EQ(s.text(10, 38, 5), "Speed");  // 20 + 20 - 2
    EXPECT_EQ(s.ch(21, 11), '7');
    EXPECT_EQ(s.att(22, 11), 0x70);  // the cursor after it
}

TEST(UiEditString, CharacterMasks)
{
    // The typed text mixes the kinds of character, so the result shows which ones a mask lets
    // through. CH_PUNCT takes the minus, the space and the dot but not the tilde; CH_MINUS takes a
    // minus at any place; mask 0 takes nothing.
    struct Case {
        int chmask;
        const char* typed;
        const char* result;
    } cases[] = {
        {CH_DIGITS, "a1-b2 .", "12"},
        {CH_LETTERS, "a1-B2 .", "aB"},
        {CH_PUNCT, "a1-B2 .~", "- ."},
        {CH_MINUS, "a1-B2 .", "-"},
        {CH_DIGITS | CH_MINUS, "-1x-", "-1-"},
        {CH_DIGITS | CH_LETTERS | CH_PUNCT, "Ab9 (x)", "Ab9 (x)"},
        {0, "abc", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        TestUi t;
        char buf[21] = "";
        t.keys.type(c.typed).key(13);
        t.ui.EDIT_STRING(0, 0, buf, 20, c.chmask);
        EXPECT_STREQ(buf, c.result);
    }
}

TEST(UiEditString, FullTextStillEditsWithCursorAndBackspace)
{
    TestUi t;
    char buf[6] = "abcde";
    // The text is full, so "xy" is refused. Two steps left put the cursor on 'd', and Backspace
    // takes the 'c' before it.
    t.keys.type("xy").ext(S_LEFT).ext(S_LEFT).key(K_BACKSPACE).key(13);
    t.ui.EDIT_STRING(4, 2, buf, 5, CH_LETTERS);
    EXPECT_STREQ(buf, "abde");
    // Each edit starts with the cursor at the end. Left puts it on 'e', Q goes in before that, and
    // the second Right finds the cursor at the end already.
    t.keys.ext(S_LEFT).type("Q").ext(S_RIGHT).ext(S_RIGHT).type("Z").key(13);
    t.ui.EDIT_STRING(4, 2, buf, 5, CH_LETTERS);
    EXPECT_STREQ(buf, "abdQe");  // full again after Q: Z is refused
    // drawn text, padding of maxlen - length + 1 and the cursor cell
    EXPECT_EQ(t.mem.text(2, 4, 7), "abdQe  ");
    EXPECT_EQ(t.mem.att(9, 2), 7);
}

TEST(UiEditString, DrawsTextPaddingAndCursor)
{
    TestUi t;
    // Dots around the field show exactly which cells the editor writes.
    t.mem.clear('.', 7);
    char buf[9] = "ab";
    t.keys.ext(S_LEFT).key(13);
    t.ui.EDIT_STRING(3, 1, buf, 8, CH_LETTERS);
    const host::TextMemory& first = t.keys.seen[0];
    EXPECT_EQ(first.text(1, 2, 13), ".ab       ...");  // 8 - 2 + 1 = 7 spaces
    EXPECT_EQ(first.att(5, 1), 0x70);                  // cursor at the end
    const host::TextMemory& second = t.keys.seen[2];
    EXPECT_EQ(second.att(4, 1), 0x70);  // after Left: on the 'b'
    EXPECT_EQ(second.att(5, 1), 7);
    EXPECT_EQ(t.mem.att(4, 1), 7);
}

TEST(UiInputTxt, LeftAndRightMoveWithoutChanging)
{
    TestUi t;
    std::string name = "Piano";
    t.keys.ext(S_LEFT).ext(S_LEFT).ext(S_RIGHT).key(13);
    host::TextMemory before = t.mem;
    t.ui.INPUT_TXT("Patch name", name);
    EXPECT_EQ(name, "Piano");
    EXPECT_EQ(t.mem, before);
    EXPECT_EQ(t.keys.seen[0].text(10, 35, 10), "Patch name");  // 19 + 21 - 5
    EXPECT_EQ(t.keys.seen[0].text(11, 21, 5), "Piano");

    // The overload for a char array: room for the 40 characters INPUT_TXT allows and the closing
    // NUL.
    char buf[41] = "Bass";
    t.keys.ext(S_LEFT).type(" 2").key(13);
    t.ui.INPUT_TXT("Patch name", buf);
    EXPECT_STREQ(buf, "Bas 2s");
}

TEST(UiInputTxt, TextLongerThanTheMaximumIsSafe)
{
    TestUi t;
    // Longer than the 40 allowed: typing is refused, but Backspace still works and the rest of the
    // text is not cut.
    std::string longname(60, 'n');
    t.keys.type("x").key(K_BACKSPACE).key(13);
    t.ui.INPUT_TXT("Name", longname);
    EXPECT_EQ(longname, std::string(59, 'n'));
}

TEST(UiKeys, ShiftCursorCodesReadAsCursorKeysButTypedCharactersStay)
{
    // 0xB0-0xB3 are also characters of code page 437 (the shades and the bar): typed, they
    // stay characters.
    TestUi t;
    t.keys.ext(0xB0).ext(0xB1).ext(0xB2).ext(0xB3).key(0xB1).ext(0x3B).ext(0xB3);
    // The eleven bytes use up everything but the last extended key, which is left to show that
    // READ_KEY_SHIFTED keeps the code 0xB3.
    const uint8_t plain[] = {0, S_UP, 0, S_DOWN, 0, S_LEFT, 0, S_RIGHT, 0xB1, 0, 0x3B};
    for (uint8_t want : plain) EXPECT_EQ(t.ui.READ_KEY(), want);
    EXPECT_EQ(t.ui.READ_KEY_SHIFTED(), 0);
    EXPECT_EQ(t.ui.READ_KEY_SHIFTED(), 0xB3);

    // The line editor moves on them as on the cursor keys.
    std::string name = "Bass";
    t.keys.ext(0xB2).type("2").ext(0xB3).type("!").key(13);
    t.ui.INPUT_TXT("Patch name", name);
    EXPECT_EQ(name, "Bas2s!");
}

TEST(UiKeys, EmptyScriptFailsInsteadOfHanging)
{
    TestUi t;
    EXPECT_THROW(t.ui.DIALOGUE("waiting"), host::KeyScriptEnded);
    // Three polls may find no key; the fourth throws, so a loop that only polls ends as well.
    t.keys.empty_polls_allowed = 3;
    EXPECT_FALSE(t.ui.KEY_WAITING());
    EXPECT_FALSE(t.ui.KEY_WAITING());
    EXPECT_FALSE(t.ui.KEY_WAITING());
    EXPECT_THROW(t.ui.KEY_WAITING(), host::KeyScriptEnded);
}

TEST(UiKeys, IdleStepsRunTheIdleRoutine)
{
    TestUi t;
    int idles = 0;
    t.keys.idle = [&] { ++idles; };
    t.keys.idle_steps(3).type("k");
    EXPECT_FALSE(t.ui.KEY_WAITING());
    EXPECT_EQ(idles, 1);
    // KEY_WAITING used one of the three idle steps; the read in DIALOGUE runs the other two before
    // it gets the key.
    EXPECT_EQ(t.ui.DIALOGUE("x"), 'k');
    EXPECT_EQ(idles, 3);
}

}  // namespace
}  // namespace ui
