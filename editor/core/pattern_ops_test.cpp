/*
 * Drives the pattern operations with scripted keys and checks the list or pattern words, the
 * change records and the screen. A Fixture joins a pattern model, a dispatch, both menus and the
 * operations on one scripted screen and keyboard. Keys are queued before the call, since each
 * operation runs until it has its answers, and an empty queue afterwards shows that exactly the
 * expected ones were read. One screen is recorded per key read, which lets a test look at the
 * display as it stood at any moment of the dialogue.
 */
#include "editor/core/pattern_ops.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "editor/core/crunch.h"
#include "editor/core/display.h"
#include "editor/core/log_target.h"
#include "editor/ui/testing.h"

namespace core {
namespace {

using List = std::vector<int16_t>;

// The same scan codes that EDIT_PATTLIST compares against for its insert and delete keys.
constexpr uint8_t S_INSERT = 0x52, S_DELETE = 0x53;

// A module of `patterns` blank patterns of `channels` channels, the start-up menus, and the
// operations over them. The list editor's status calls record the list length they saw.
struct Fixture {
    // Members are built in the order they are declared, and later ones take references to earlier
    // ones: pm needs t, d needs pm and samples, ops needs all three of t, pm and d. Reordering
    // them would bind references to objects not yet built.
    ui::TestUi t;
    PatternModel pm{t.ui};
    SamplePool samples;
    Dispatch d{pm, t.ui, samples};
    ui::menu_ptr block = ui::NEW_MENU("Block", 20, 6);
    ui::menu_ptr where = ui::NEW_MENU("Load where", 20, 3);
    PatternOps ops{t.ui, pm, d};
    std::vector<int> status_lengths;

    explicit Fixture(int channels = 6, int patterns = 2)
    {
        // Set before any pattern is appended, so that the patterns get this width.
        pm.SET_CHANNELS(channels);
        pm.RESET_PATTLIST();
        for (int i = 0; i < patterns; ++i) pm.APPEND_NEW_PATTERN();
        // Each item's code is its position counted from 1, which has to agree with block_code:
        // "This track" is 1 and "Patch" is 5.
        for (const char* item :
             {"This track", "This pattern", "All patterns", "Selected range", "Patch"})
            ui::ADD_MENU_ITEM(*block, item, block->noitems + 1);
        ui::ADD_MENU_ITEM(*where, "Over current", 1);
        ui::ADD_MENU_ITEM(*where, "As new", 2);
        ops.BLOCK_MENU = block.get();
        // Given to the dispatch and not to ops, so ASK_WHERE is tested through its fallback.
        d.WHERE_MENU = where.get();
        ops.REPRINT_STATUS = [this] { status_lengths.push_back(pm.PATTLEN); };
    }

    void set_list(const List& l) { ASSERT_TRUE(pm.SET_PATTLIST(l)); }
    List list() const
    {
        // The entries without the ending -1, so lists compare directly with what a test wrote.
        auto e = pm.PATTLIST_ENTRIES();
        return {e.begin(), e.end()};
    }
    pattern& patt(int n) { return *pm.FIND_PATTERN(n); }
    // A number typed into an input box.
    void number(int v) { t.keys.type(std::to_string(v)).key(ui::K_ENTER); }
    // Item n (from 0) of the block menu.
    void choose(int n)
    {
        // The menu opens on its first item, so item n is n steps down.
        for (int i = 0; i < n; ++i) t.keys.ext(ui::S_DOWN);
        t.keys.key(ui::K_ENTER);
    }
};

// ---- the pattern-list editor ----

struct ListCase {
    // One run of the editor: the list before, the keys pressed, the list expected after, and
    // whether the edit should be reported to the dispatch.
    const char* name;
    List before;
    std::function<void(host::ScriptedKeys&)> keys;  // Escape follows
    List after;
    bool changed;
};

host::ScriptedKeys& right(host::ScriptedKeys& k, int n)
{
    // Each step is an extended key, which costs the editor two reads. The reference is handed back
    // so that more keys can be chained on.
    for (int i = 0; i < n; ++i) k.ext(ui::S_RIGHT);
    return k;
}

TEST(PatternList, KeysEditTheListAndKeepTheCursorOnIt)
{
    // Many cases end in '+', which raises the entry under the cursor and so shows where the cursor
    // came to rest. In the first case the cursor goes to entry 1, the delete leaves 0, 2, and
    // after Left the insert puts a new 0 in front.
    const std::vector<ListCase> cases = {
        {"delete in the middle, then insert at the front",
         {0, 1, 2},
         [](auto& k) { right(k, 1).ext(S_DELETE).ext(ui::S_LEFT).ext(S_INSERT); },
         {0, 0, 2},
         true},
        {"delete of the last entry moves the cursor back one",
         {0, 1, 2},
         [](auto& k) { right(k, 2).ext(S_DELETE).key('+'); },
         {0, 2},
         true},
        {"a one-entry list is never emptied", {7}, [](auto& k) { k.ext(S_DELETE); }, {7}, false},
        {"insert at the cursor pushes the rest and the -1 up",
         {3, 4},
         [](auto& k) { right(k, 1).ext(S_INSERT).key('+').key('+'); },
         {3, 2, 4},
         true},
        {"'+' and '-' change the entry under the cursor",
         {5, 5},
         [](auto& k) {
             // The first '+' turns entry 0 from 5 into 6; after Right, two '-' turn entry 1 from 5
             // into 3.
             k.key('+');
             right(k, 1).key('-').key('-');
         },
         {6, 3},
         true},
        {"'-' stops at 0 so that no -1 cuts the list",
         {0, 9},
         [](auto& k) { k.key('-'); },
         {0, 9},
         false},
        {"Right at column 12 goes to the next row", List(20, 0),
         [](auto& k) { right(k, 13).key('+'); },
         [] {
             // Twelve steps reach column 12 and the thirteenth wraps to column 0 of the next row,
             // which is entry 13.
             List l(20, 0);
             l[13] = 1;
             return l;
         }(),
         true},
        {"Right at column 12 of a 13-entry list stays", List(13, 0),
         [](auto& k) { right(k, 13).key('+'); },
         [] {
             // The thirteenth step would land on entry 13, past the end of a 13-entry list, so the
             // cursor is put back on 12.
             List l(13, 0);
             l[12] = 1;
             return l;
         }(),
         true},
        {"Left at column 0 goes to column 12 of the row above", List(20, 0),
         [](auto& k) { k.ext(ui::S_DOWN).ext(ui::S_LEFT).key('+'); },
         [] {
             // Down goes from entry 0 to 13, the first column of the second row, and Left from
             // there goes to 12.
             List l(20, 0);
             l[12] = 1;
             return l;
         }(),
         true},
        {"Left and Up at the first entry stay",
         {0, 0},
         [](auto& k) { k.ext(ui::S_LEFT).ext(ui::S_UP).key('+'); },
         {1, 0},
         true},
        {"Down past the end stays", List(20, 0),
         [](auto& k) { right(k, 8).ext(ui::S_DOWN).key('+'); },
         [] {
             // Down from entry 8 would be entry 21 of 20, so the cursor stays and '+' changes
             // entry 8.
             List l(20, 0);
             l[8] = 1;
             return l;
         }(),
         true},
        {"other extended keys do nothing",
         {1, 2},
         [](auto& k) { k.ext(0x47).ext(0x3B); },
         {1, 2},
         false},
    };
    for (const ListCase& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        f.set_list(c.before);
        c.keys(f.t.keys);
        // Queued last, as nothing but Escape ends the editor's loop.
        f.t.keys.key(ui::K_ESC);
        f.ops.EDIT_PATTLIST();
        EXPECT_EQ(f.list(), c.after);
        // Whatever the edits were, the slot after the last entry has to hold the end mark.
        EXPECT_EQ(f.pm.PATTLIST[f.pm.PATTLEN], -1);
        EXPECT_EQ(f.d.PLST_CHANGED, c.changed ? 1 : 0);
        EXPECT_TRUE(f.t.keys.empty());
    }
}

TEST(PatternList, StatusFollowsTheLengthAndTheGridShowsTheEdits)
{
    Fixture f;
    f.set_list({0, 1, 2});
    f.t.keys.ext(ui::S_RIGHT).ext(S_DELETE).key(ui::K_ESC);
    f.ops.EDIT_PATTLIST();
    ASSERT_FALSE(f.t.keys.seen.empty());
    // The status is reprinted at the start of each turn, before the key is read, so the last
    // report already counts the delete.
    EXPECT_EQ(f.status_lengths.back(), 2);
    EXPECT_EQ(f.status_lengths.front(), 3);
    // The screen at the Escape: entry 1 now holds 2 and the old entry 2 is wiped.
    const host::TextMemory& last = f.t.keys.seen.back();
    // The deleted tail is covered by one blank field of five characters, which is why the expected
    // text ends in spaces and not in a leftover 0002.
    EXPECT_EQ(last.text(PL_Y, PL_X, 3 * PL_FIELD), "0000 0002      ");
}

TEST(PatternList, TheModuleStatusShowsTheNewLengthAtOnce)
{
    Fixture f;
    Display display(f.t.ui, f.pm);
    display.MEMORY = [] { return MemoryFigures{1000, 2000}; };
    // Replaces the fixture's recorder with the real status display, to show that the two work
    // together through the callback.
    f.ops.REPRINT_STATUS = [&] { display.UPDATE_STATUS(1); };
    f.set_list({0, 1, 2});
    f.t.keys.ext(ui::S_RIGHT).ext(S_DELETE).ext(S_INSERT).ext(S_INSERT).key(ui::K_ESC);
    f.ops.EDIT_PATTLIST();
    const auto& seen = f.t.keys.seen;
    // Right takes screens 0 and 1, Delete 2 and 3, the two inserts 4 to 7, and Escape 8. The
    // effect of a key is first visible on the screen recorded for the key after it.
    ASSERT_EQ(seen.size(), 9u);  // two bytes for each extended key
    EXPECT_TRUE(seen[0].contains("Pattern list length :    3"));
    EXPECT_TRUE(seen[4].contains("Pattern list length :    2"));  // after the Delete
    EXPECT_TRUE(seen[8].contains("Pattern list length :    4"));  // after two inserts
    // The cursor stays on entry 1 throughout: the delete leaves 0, 2, and both inserts put a 0 in
    // front of the 2.
    EXPECT_EQ(f.list(), (List{0, 0, 0, 2}));
}

TEST(PatternList, EntriesAreShownInHexAndTheCursorEntryInInverse)
{
    Fixture f;
    f.set_list({10, 0x1234, 0, 5});
    f.t.keys.ext(ui::S_RIGHT).key(ui::K_ESC);
    f.ops.EDIT_PATTLIST();
    ASSERT_EQ(f.t.keys.seen.size(), 3u);  // the two bytes of Right, then Escape
    const host::TextMemory& s = f.t.keys.seen[0];
    EXPECT_TRUE(s.contains("Edit pattern list"));
    EXPECT_EQ(s.text(PL_Y, PL_X, 4 * PL_FIELD), "000A 1234 0000 0005 ");
    // Before the first key the cursor stands on entry 0, so only that field is inverse.
    EXPECT_EQ(s.att(PL_X, PL_Y), ui::INVERSE(7));
    EXPECT_EQ(s.att(PL_X + PL_FIELD, PL_Y), 7);
    const host::TextMemory& moved = f.t.keys.seen[2];
    // The row was put back after the key, so the field left behind has its normal attribute again.
    EXPECT_EQ(moved.att(PL_X, PL_Y), 7);
    EXPECT_EQ(moved.att(PL_X + PL_FIELD, PL_Y), ui::INVERSE(7));
}

TEST(PatternList, WrongKeyIsToldAndChangesNothing)
{
    Fixture f;
    f.set_list({1, 2});
    f.t.keys.key('x').key(' ').key(ui::K_ESC);  // the space dismisses the message
    f.ops.EDIT_PATTLIST();
    EXPECT_EQ(f.list(), (List{1, 2}));
    EXPECT_EQ(f.d.PLST_CHANGED, 0);
    ASSERT_GE(f.t.keys.seen.size(), 2u);
    // Screen 0 belongs to the wrong key itself; screen 1 is taken while the message waits for the
    // space.
    EXPECT_TRUE(f.t.keys.seen[1].contains("Wrong key sucker..."));
}

TEST(PatternList, EscapeLeavesTheScreenAsItWas)
{
    Fixture f;
    f.set_list({1, 2, 3});
    // Characters and attributes both vary from cell to cell, so a cell not restored, or restored
    // in the wrong place, shows up in the comparison.
    for (int y = 0; y < ui::SCR_ROWS; ++y)
        for (int x = 0; x < ui::SCR_COLS; ++x)
            f.t.mem.put(x, y, static_cast<uint8_t>('A' + (x + y) % 26),
                        static_cast<uint8_t>(y % 8));
    const host::TextMemory before = f.t.mem;
    f.t.keys.ext(S_INSERT).key('+').ext(ui::S_RIGHT).key(ui::K_ESC);
    f.ops.EDIT_PATTLIST();
    EXPECT_EQ(f.t.mem, before);
    // The screen is put back but the edits are kept: the insert gives 0, 1, 2, 3 and '+' raises
    // the new 0 to 1.
    EXPECT_EQ(f.list(), (List{1, 1, 2, 3}));
}

TEST(PatternList, InsertIntoAFullListIsRefused)
{
    Fixture f;
    // 511 entries fill the list, with only the slot for the ending -1 after them.
    f.set_list(List(PATTLIST_MAX, 4));
    f.t.keys.ext(S_INSERT).key(' ').key(ui::K_ESC);
    f.ops.EDIT_PATTLIST();
    EXPECT_EQ(f.pm.PATTLEN, PATTLIST_MAX);
    EXPECT_EQ(f.pm.PATTLIST[PATTLIST_MAX], -1);
    // A refused insert must not count as a change, or the list would be reported for an edit that
    // never happened.
    EXPECT_EQ(f.d.PLST_CHANGED, 0);
    ASSERT_GE(f.t.keys.seen.size(), 3u);
    EXPECT_TRUE(f.t.keys.seen[2].contains("The pattern list is full"));
}

TEST(PatternList, LongListsScrollInsideTheBox)
{
    Fixture f;
    List l(400);
    // Each entry holds its own index, so the hex text on the screen tells which entry is shown
    // there.
    for (size_t i = 0; i < l.size(); ++i) l[i] = static_cast<int16_t>(i);
    f.set_list(l);
    // Twenty-three steps reach the last row of the grid; the twenty-fourth leaves the cursor on
    // that row and scrolls the view to start at entry 13.
    for (int i = 0; i < PL_ROWS; ++i) f.t.keys.ext(ui::S_DOWN);  // one row past the grid
    f.t.keys.key('+').key(ui::K_ESC);
    f.ops.EDIT_PATTLIST();
    // 13 + 13 * 23 = 312, which is also PL_VIEW. The '+' makes it 313, shown below as 0139.
    l[PL_VIEW] += 1;  // entry 312, on the last row of the view that starts at entry 13
    EXPECT_EQ(f.list(), l);

    const host::TextMemory& s = f.t.keys.seen.back();
    EXPECT_EQ(s.text(PL_Y, PL_X, 2 * PL_FIELD), "000D 000E ");
    EXPECT_EQ(s.text(PL_Y + PL_ROWS - 1, PL_X, PL_FIELD), "0139 ");
    // The box's bottom edge is still there: nothing was drawn below the grid.
    EXPECT_EQ(s.ch(PL_X, PL_BOX_Y + PL_BOX_SY), ui::BOX_H);
    EXPECT_EQ(s.ch(PL_BOX_X, PL_BOX_Y + PL_BOX_SY), ui::BOX_BL);
}

TEST(PatternList, ScrolledViewWipesEntriesPastTheEnd)
{
    Fixture f;
    List l(PL_VIEW + 2, 1);  // 314 entries: the last row of a view scrolled by one is short
    f.set_list(l);
    for (int i = 0; i < PL_ROWS; ++i) f.t.keys.ext(ui::S_DOWN);
    // The cursor stands on entry 312, so the delete moves 313 into its place and the field to its
    // right has to be wiped.
    f.t.keys.ext(S_DELETE).key(ui::K_ESC);
    f.ops.EDIT_PATTLIST();
    EXPECT_EQ(f.pm.PATTLEN, PL_VIEW + 1);
    const host::TextMemory& s = f.t.keys.seen.back();
    // The view starts at entry 13; its last row shows entries 312 and beyond: only 312 is left.
    EXPECT_EQ(s.text(PL_Y + PL_ROWS - 1, PL_X, 3 * PL_FIELD), "0001           ");
}

// ---- the small menus ----

TEST(AskMenus, CodesAndTheScreenPutBack)
{
    struct Case {
        const char* name;
        bool block;
        int downs;  // -1: Escape
        int code;
    };
    // Both menus go through the same routine, so each is tried with its first item, another item
    // and Escape.
    const std::vector<Case> cases = {
        {"This track", true, 0, blk_track}, {"Patch", true, 4, blk_patch},
        {"Escape", true, -1, blk_none},     {"As new", false, 1, 2},
        {"Over current", false, 0, 1},      {"Escape from where", false, -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        // Fills the screen with a known character and attribute, so that any part of the menu box
        // left behind would differ from the saved copy.
        f.t.mem.clear('.', 3);
        const host::TextMemory before = f.t.mem;
        if (c.downs < 0)
            f.t.keys.key(ui::K_ESC);
        else
            f.choose(c.downs);
        EXPECT_EQ(c.block ? f.ops.ASK_BLOCK() : f.ops.ASK_WHERE(), c.code);
        EXPECT_TRUE(f.t.keys.seen.front().contains(c.block ? "Block" : "Load where"));
        EXPECT_EQ(f.t.mem, before);
    }
}

TEST(AskMenus, NoMenuAsksNothing)
{
    Fixture f;
    // Both pointers for the second menu are null now, since ops.WHERE_MENU was never set, so no
    // fallback remains.
    f.ops.BLOCK_MENU = nullptr;
    f.d.WHERE_MENU = nullptr;
    EXPECT_EQ(f.ops.ASK_BLOCK(), 0);
    EXPECT_EQ(f.ops.ASK_WHERE(), 0);
    EXPECT_EQ(f.t.keys.reads(), 0u);
}

// ---- transposition ----

TEST(TransNote, KeepsNotesWithinTheRange)
{
    struct Case {
        int note, d, want;
    };
    // The largest note, 120, can be reached exactly but not by overshooting: 118 + 2 gives 120 and
    // 118 + 3 gives 119. As a byte, 60 + 200 = 260 would wrap to 4, and 60 + 195 would be 0xFF.
    const std::vector<Case> cases = {
        {118, 2, 120},
        {118, 3, 119},
        {5, -5, 1},
        {5, -10, 1},
        {0, 12, 0},
        {0, -12, 0},
        {60, 0, 60},
        {130, 0, 1},
        {130, -5, 1},
        {130, -20, 110},
        // Worked in int: a large step neither wraps round into the range nor reaches 0xFF.
        {60, 200, 119},
        {60, 195, 119},
        {100, 155, 119},
        {60, -100, 1},
        {1, -32768, 1},
        {120, 32767, 119},
    };
    for (const Case& c : cases) {
        pattern_word w{3, static_cast<uint8_t>(c.note), 12, 40};
        TRANS_NOTE(w, c.d);
        EXPECT_EQ(w.note, c.want) << c.note << " by " << c.d;
        // The other three fields hold values of their own, to show that only the note is touched.
        EXPECT_EQ(w.inst, 3);
        EXPECT_EQ(w.fx, 12);
        EXPECT_EQ(w.fxdata, 40);
    }
}

// Every word of the pattern gets a note: line + 10 * channel + 1.
void fill(pattern& p, uint8_t inst = 1)
{
    // In the first four channels the notes run from 1 to 63 + 30 + 1 = 94, so a step of 5 stays
    // below 120 and every line moves by the full amount.
    for (int line = 0; line < LINES_IN_PATTERN; ++line)
        for (int ch = 0; ch < p.channels; ++ch)
            p.at(line, ch) = {inst, static_cast<uint8_t>(line + 10 * ch + 1), 0, 0};
}

// How far each channel of p moved from fill(), or -999 where the channels' lines differ.
std::vector<int> moved(const pattern& p)
{
    std::vector<int> out;
    for (int ch = 0; ch < p.channels; ++ch) {
        int m = p.at(0, ch).note - (10 * ch + 1);
        for (int line = 1; line < LINES_IN_PATTERN; ++line)
            if (p.at(line, ch).note - (line + 10 * ch + 1) != m) m = -999;
        out.push_back(m);
    }
    return out;
}

TEST(Transpose, EachBlockMovesItsChannelsAndRecordsTheChange)
{
    struct Case {
        const char* name;
        int item;
        int channels;
        std::vector<int> moved0, moved1;  // of patterns 0 and 1; pattern 1 is current
        List changed_list;
        int all_changed;
    };
    // Channels 4 and up stay at 0 even for whole patterns, because only the first four are
    // transposed. "This track" moves channel 2, the cursor channel passed to TRANSPOSE.
    const std::vector<Case> cases = {
        {"This track", 0, 6, {0, 0, 0, 0, 0, 0}, {0, 0, 5, 0, 0, 0}, {1}, 0},
        {"This pattern, 6 channels", 1, 6, {0, 0, 0, 0, 0, 0}, {5, 5, 5, 5, 0, 0}, {1}, 0},
        {"This pattern, 4 channels", 1, 4, {0, 0, 0, 0}, {5, 5, 5, 5}, {1}, 0},
        {"All patterns, 14 channels",
         2,
         14,
         {5, 5, 5, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
         {5, 5, 5, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
         {},
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f(c.channels);
        fill(f.patt(0));
        fill(f.patt(1));
        // Answers in the order they are asked: the block first, then the semitones.
        f.choose(c.item);
        f.number(5);
        f.ops.TRANSPOSE(2, 1);
        EXPECT_EQ(moved(f.patt(0)), c.moved0);
        EXPECT_EQ(moved(f.patt(1)), c.moved1);
        // A change to one pattern is listed by number; a change to all of them leaves the list
        // empty and sets the flag instead.
        EXPECT_EQ(List(f.d.PDC_ROOT.begin(), f.d.PDC_ROOT.end()), c.changed_list);
        EXPECT_EQ(f.d.PATT_CHANGED, c.all_changed);
        EXPECT_TRUE(f.t.keys.empty());
    }
}

TEST(Transpose, DownwardsAndPastTheBoundsFromTheKeyboard)
{
    Fixture f(4, 1);
    pattern& p = f.patt(0);
    p.at(0, 0) = {1, 118, 0, 0};
    p.at(1, 0) = {1, 5, 0, 0};
    p.at(2, 0) = {1, 0, 3, 4};  // an effect without a note stays as it is
    f.choose(0);
    f.number(3);
    f.ops.TRANSPOSE(0, 0);
    // 118 + 3 = 121 is past the top and ends at 119. From there the step of -10 gives 109, while 8
    // - 10 = -2 ends at 1.
    EXPECT_EQ(p.at(0, 0).note, 119);
    EXPECT_EQ(p.at(1, 0).note, 8);
    EXPECT_EQ(p.at(2, 0), (pattern_word{1, 0, 3, 4}));
    f.choose(0);
    f.number(-10);
    f.ops.TRANSPOSE(0, 0);
    EXPECT_EQ(p.at(0, 0).note, 109);
    EXPECT_EQ(p.at(1, 0).note, 1);
}

TEST(Transpose, NothingBeyondTheBoundsEverNeedsAnUnwritableNote)
{
    // Note entry gives notes up to 137; whatever the step, the result packs.
    for (int d : {-32768, -300, -1, 0, 1, 137, 138, 255, 300, 32767}) {
        Fixture f(6, 1);
        pattern& p = f.patt(0);
        // The notes run from 1 to 127, so some start above 120. One word is filled on each line,
        // in channels 0 to 3 by turns, so all of them lie within the transposed channels.
        for (int line = 0; line < LINES_IN_PATTERN; ++line)
            p.at(line, line % 4) = {2, static_cast<uint8_t>(1 + line * 2 + (line % 3)), 0, 0};
        ASSERT_TRUE(f.ops.TRANSPOSE_BLOCK(blk_pattern, 0, 0, d, 0));
        std::vector<uint8_t> out(8192);
        // Packing has to succeed for every step, which it could not if a note had become the 0xFF
        // that packed patterns reserve.
        EXPECT_TRUE(CRUNCH_PATTERN(out, p, true).ok()) << d;
        for (const pattern_word& w : p.pw)
            if (w.inst) {
                EXPECT_TRUE(w.note >= 1 && w.note <= 120) << int(w.note) << " by " << d;
            }
    }
}

TEST(Transpose, PatchMovesItsNotesAndTheUnpatchedNotesThatFollow)
{
    Fixture f(6, 2);
    pattern& p = f.patt(0);
    // Channel 0, the example: patch 3, then no patch, then patch 5.
    p.at(0, 0) = {3, 40, 0, 0};
    p.at(1, 0) = {0, 42, 0, 0};
    p.at(2, 0) = {5, 44, 0, 0};
    p.at(3, 0) = {0, 46, 0, 0};  // follows patch 5: stays
    // Channel 1: a word without a note does not stop the run; patch 3 again starts one.
    p.at(0, 1) = {3, 50, 0, 0};
    p.at(1, 1) = {0, 0, 10, 3};
    p.at(2, 1) = {0, 52, 0, 0};
    p.at(3, 1) = {3, 0, 0, 0};   // the patch alone, no note
    p.at(4, 1) = {0, 54, 0, 0};  // moves once, not twice
    // Channel 4 is past the first four: not moved even with patch 3.
    p.at(0, 4) = {3, 60, 0, 0};
    // Pattern 1 holds patch 3 too.
    f.patt(1).at(10, 3) = {3, 70, 0, 0};

    // Patch is the fifth item, and it asks for the semitones, 2, before the patch number, 3.
    f.choose(4);
    f.number(2);
    f.number(3);
    f.ops.TRANSPOSE(0, 0);

    EXPECT_EQ(p.at(0, 0).note, 42);
    EXPECT_EQ(p.at(1, 0).note, 44);
    // Patch 5 with a note ends the run, so neither this word nor the unpatched one after it moves.
    EXPECT_EQ(p.at(2, 0).note, 44);
    EXPECT_EQ(p.at(3, 0).note, 46);
    EXPECT_EQ(p.at(0, 1).note, 52);
    EXPECT_EQ(p.at(1, 1), (pattern_word{0, 0, 10, 3}));
    EXPECT_EQ(p.at(2, 1).note, 54);
    EXPECT_EQ(p.at(3, 1).note, 0);
    EXPECT_EQ(p.at(4, 1).note, 56);
    EXPECT_EQ(p.at(0, 4).note, 60);
    // All patterns are worked on, not only the current one, though TRANSPOSE was called for
    // pattern 0.
    EXPECT_EQ(f.patt(1).at(10, 3).note, 72);
    EXPECT_EQ(f.d.PATT_CHANGED, 1);
}

TEST(Transpose, RefusalsAndEscapesChangeNothing)
{
    struct Case {
        const char* name;
        std::function<void(Fixture&)> keys;
        const char* told;  // or null
    };
    const std::vector<Case> cases = {
        {"Escape from the block menu", [](Fixture& f) { f.t.keys.key(ui::K_ESC); }, nullptr},
        {"Selected range",
         [](Fixture& f) {
             f.choose(3);
             // Dismisses the message. No number is queued, as the absence of a range is found
             // before the semitones are asked for.
             f.t.keys.key(' ');
         },
         TXT_NO_RANGE},
        {"Patch 0",
         [](Fixture& f) {
             f.choose(4);
             // The semitones are asked for before the patch number, so a valid step has to be
             // typed ahead of the one that is refused.
             f.number(5);
             f.number(0);
             f.t.keys.key(' ');
         },
         TXT_BAD_PATCH},
        {"Patch 256",
         [](Fixture& f) {
             f.choose(4);
             f.number(5);
             f.number(256);
             f.t.keys.key(' ');
         },
         TXT_BAD_PATCH},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        fill(f.patt(0), 0);  // notes without a patch: patch 0 would have moved them all
        fill(f.patt(1));
        c.keys(f);
        f.ops.TRANSPOSE(0, 0);
        EXPECT_EQ(moved(f.patt(0)), std::vector<int>(6, 0));
        EXPECT_EQ(moved(f.patt(1)), std::vector<int>(6, 0));
        EXPECT_TRUE(f.d.PDC_ROOT.empty());
        EXPECT_EQ(f.d.PATT_CHANGED, 0);
        EXPECT_TRUE(f.t.keys.empty());
        bool shown = false;
        // The test of c.told comes first so that contains is not called with a null text. A case
        // without a message then has to leave shown false.
        for (const auto& s : f.t.keys.seen) shown |= c.told && s.contains(c.told);
        EXPECT_EQ(shown, c.told != nullptr);
    }
}

TEST(Transpose, ChangesReachAConsoleTargetBeforeItPlays)
{
    Fixture f(6, 3);
    std::vector<std::string> log;
    // The dispatch takes ownership of the target; the pointer kept here is only for setting its
    // status.
    auto* tg =
        static_cast<LogTarget*>(&f.d.ADD_TARGET(std::make_unique<LogTarget>(mt_corvalane, log)));
    tg->status = 1;
    f.pm.MOD_TYPE = mt_corvalane;
    fill(f.patt(2));
    // Pattern 2 is changed twice, before and after pattern 0. The log has to name each once, in
    // rising order, and the list of changes has to be empty after the update.
    ASSERT_TRUE(f.ops.TRANSPOSE_BLOCK(blk_track, 1, 2, 1, 0));
    ASSERT_TRUE(f.ops.TRANSPOSE_BLOCK(blk_pattern, 0, 0, 1, 0));
    ASSERT_TRUE(f.ops.TRANSPOSE_BLOCK(blk_track, 3, 2, 1, 0));
    f.d.UPDATE_TARGET(UPD_PATTERNS);
    EXPECT_EQ(log, (std::vector<std::string>{"Corv SEND_PATTERN 0", "Corv SEND_PATTERN 2"}));
    EXPECT_TRUE(f.d.PDC_ROOT.empty());
}

TEST(Transpose, BlocksThatNameNothingAreRefused)
{
    Fixture f(6, 1);
    // Valid channels are 0 to 5, so 6 is the first past the end. The calls after it name channel
    // -1, pattern 1 where only 0 exists, patch 0, and a range when none is marked.
    EXPECT_FALSE(f.ops.TRANSPOSE_BLOCK(blk_track, 6, 0, 1, 0));
    EXPECT_FALSE(f.ops.TRANSPOSE_BLOCK(blk_track, -1, 0, 1, 0));
    EXPECT_FALSE(f.ops.TRANSPOSE_BLOCK(blk_pattern, 0, 1, 1, 0));
    EXPECT_FALSE(f.ops.TRANSPOSE_BLOCK(blk_patch, 0, 0, 1, 0));
    EXPECT_FALSE(f.ops.TRANSPOSE_BLOCK(blk_range, 0, 0, 1, 0));
    EXPECT_TRUE(f.d.PDC_ROOT.empty());
    EXPECT_EQ(f.d.PATT_CHANGED, 0);
}

// ---- chords ----

// Width, next channel and the offsets, as typed.
void chord_keys(Fixture& f, int width, int next, const std::vector<int>& offsets)
{
    // The order in which CREATE_CHORD asks. The offsets number one less than the width, since the
    // track's own note needs none.
    f.number(width);
    f.number(next);
    for (int o : offsets) f.number(o);
}

TEST(Chord, TheExampleWritesTheChordOnTheNotesLines)
{
    Fixture f(6, 2);
    pattern& p = f.patt(1);
    p.at(0, 0) = {7, 37, 0, 0};
    p.at(5, 0) = {2, 49, 0, 0};
    p.at(0, 1) = {0, 0, 12, 0x20};  // effects stay
    p.at(3, 1) = {9, 9, 9, 9};      // a line without a note in the track is left alone
    // Next channel 2 is typed counting from 1, so the notes go to channels 1 and 2 of the pattern:
    // 37 becomes 41 and 44, and 49 becomes 53 and 56.
    chord_keys(f, 3, 2, {4, 7});
    f.ops.CREATE_CHORD(0, 1);
    EXPECT_EQ(p.at(0, 1), (pattern_word{7, 41, 12, 0x20}));
    EXPECT_EQ(p.at(0, 2), (pattern_word{7, 44, 0, 0}));
    EXPECT_EQ(p.at(5, 1), (pattern_word{2, 53, 0, 0}));
    EXPECT_EQ(p.at(5, 2), (pattern_word{2, 56, 0, 0}));
    EXPECT_EQ(p.at(3, 1), (pattern_word{9, 9, 9, 9}));
    EXPECT_EQ(p.at(0, 0), (pattern_word{7, 37, 0, 0}));
    EXPECT_TRUE(PW_BLANK(p.at(0, 3)));
    // Width and channel each took a digit and Enter, four reads in all, so screen 4 is the first
    // taken in the box for the first offset.
    EXPECT_TRUE(f.t.keys.seen[4].contains("Semitone offset #1"));
    EXPECT_TRUE(f.t.keys.seen.back().contains("Semitone offset #2"));
    EXPECT_EQ(List(f.d.PDC_ROOT.begin(), f.d.PDC_ROOT.end()), List{1});
    EXPECT_TRUE(PW_BLANK(f.patt(0).at(0, 1)));
}

TEST(Chord, StaysOnItsLineAndWithinTheNoteRange)
{
    Fixture f(6, 1);
    pattern& p = f.patt(0);
    p.at(0, 2) = {1, 118, 0, 0};
    p.at(1, 2) = {1, 3, 0, 0};
    // Width 5 from channel 5: channels 4 and 5 exist, 6 and 7 would be the next line's 0 and 1.
    chord_keys(f, 5, 5, {7, -12, 1, 1});
    f.ops.CREATE_CHORD(2, 0);
    EXPECT_EQ(p.at(0, 4).note, 120);
    EXPECT_EQ(p.at(0, 5).note, 106);
    EXPECT_EQ(p.at(1, 4).note, 10);
    EXPECT_EQ(p.at(1, 5).note, 1);
    // Channels 0 and 1 are where notes past channel 5 would land on the following line. Channel 2
    // is left out because it holds the source notes.
    for (int line = 0; line < LINES_IN_PATTERN; ++line)
        for (int ch : {0, 1, 3}) EXPECT_TRUE(PW_BLANK(p.at(line, ch))) << line << " " << ch;
}

TEST(Chord, TheTrackItselfMayTakeAChordNote)
{
    Fixture f(6, 1);
    pattern& p = f.patt(0);
    p.at(0, 1) = {4, 30, 0, 0};
    chord_keys(f, 3, 2, {5, 9});  // the first chord note overwrites the track's own word
    f.ops.CREATE_CHORD(1, 0);
    EXPECT_EQ(p.at(0, 1), (pattern_word{4, 35, 0, 0}));
    // 30 + 9 = 39, worked from the note as it was before the first chord note replaced it.
    EXPECT_EQ(p.at(0, 2), (pattern_word{4, 39, 0, 0}));
}

TEST(Chord, OutOfRangeAnswersAreToldAndChangeNothing)
{
    struct Case {
        int channels, width, next;
    };
    // The width has to lie between 2 and one less than the channel count, so 6 of 6 and 4 of 4 are
    // refused. The next channel counts from 1, which makes 0 and 7 the nearest wrong answers for
    // six channels.
    const std::vector<Case> cases = {
        {6, 1, 2}, {6, 0, 2}, {6, -3, 2}, {6, 6, 2}, {4, 4, 1}, {6, 3, 0}, {6, 3, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.channels) + " channels, width " + std::to_string(c.width) +
                     ", next " + std::to_string(c.next));
        Fixture f(c.channels, 1);
        fill(f.patt(0));
        // No offsets are queued: both answers are taken before they are checked, and the refusal
        // comes ahead of the first offset prompt.
        chord_keys(f, c.width, c.next, {});
        f.t.keys.key(' ');
        f.ops.CREATE_CHORD(0, 0);
        EXPECT_EQ(moved(f.patt(0)), std::vector<int>(static_cast<size_t>(c.channels), 0));
        EXPECT_TRUE(f.t.keys.seen.back().contains(TXT_HMMM));
        EXPECT_TRUE(f.t.keys.empty());
        EXPECT_TRUE(f.d.PDC_ROOT.empty());
    }
}

}  // namespace
}  // namespace core
