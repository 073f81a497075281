#include "editor/core/editor_loop.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "editor/core/log_target.h"
#include "editor/ui/testing.h"

namespace core {
namespace {

using Log = std::vector<std::string>;

constexpr uint8_t ALT_X = sc_alt_x;

// A target whose replay plays a scripted sequence of positions, one per poll.
struct TrackTarget : LogTarget {
    using LogTarget::LogTarget;
    std::deque<std::pair<int, int>> positions;
    std::array<uint8_t, 32> levels{};
    bool INIT() override
    {
        LogTarget::INIT();
        d().TRACK_TARGET = 1;
        d().EQUI = levels.data();
        return true;
    }
    // What the replay does: it plays from PLAY_MOD to STOP_MOD. While its patch editor is open
    // the replay moves on to line 8; told to, the patch editor auditions, which stops the replay
    // on leaving (its last place stays published).
    bool plays = false;
    bool patch_editor_auditions = false;
    void PLAY_MOD(int from) override
    {
        LogTarget::PLAY_MOD(from);
        plays = true;
    }
    void STOP_MOD() override
    {
        LogTarget::STOP_MOD();
        plays = false;
    }
    bool PLAYING() const override { return plays; }
    std::optional<int16_t> EDIT_PATCHES(int16_t p) override
    {
        const std::optional<int16_t> r = LogTarget::EDIT_PATCHES(p);
        positions = {{0, 56}};
        if (patch_editor_auditions) plays = false;
        return r;
    }
    void TRACK_REPLAY() override
    {
        if (positions.empty()) return;
        d().TRK_PATNO = static_cast<int16_t>(positions.front().first);
        d().TRK_PATPOS = static_cast<int16_t>(positions.front().second);
        positions.pop_front();
    }
};

// An editor over a logging target of the given type and channel count.
struct Editor {
    ui::TestUi t;
    PatternModel pm{t.ui};
    Log log;
    SamplePool pool;
    Dispatch d{pm, t.ui, pool};
    Session s{t.ui, pm, d};
    LogTarget* target = nullptr;
    std::unique_ptr<EditorLoop> loop;

    explicit Editor(int channels = 4, mod_type type = mt_sblast, bool tracking = false)
    {
        s.INIT();
        pm.MOD_TYPE = type;
        std::unique_ptr<LogTarget> t0 = tracking ? std::make_unique<TrackTarget>(type, log)
                                                 : std::make_unique<LogTarget>(type, log);
        t0->channels = channels;
        t0->own_replay = type == mt_sblast || type == mt_gravis;
        target = static_cast<LogTarget*>(&d.ADD_TARGET(std::move(t0)));
        d.INIT_TARGET();
        s.INIT_SCR();
        EXPECT_TRUE(pm.CREATE_PATTERNS());
        loop = std::make_unique<EditorLoop>(s);
        log.clear();
    }
    TrackTarget& tracker() { return *static_cast<TrackTarget*>(target); }
    host::ScriptedKeys& keys() { return t.keys; }
    // Runs the loop over the keys given so far, then Alt+X.
    void run()
    {
        t.keys.ext(ALT_X);
        loop->EDIT_MODULE();
        EXPECT_TRUE(t.keys.empty());
    }
    pattern& patt(int n = 0) { return *pm.FIND_PATTERN(n); }
    pattern_word& word(int line, int ch, int n = 0) { return patt(n).at(line, ch); }
    // Keys that choose a main-menu item: Escape, then the way to it in the menu's columns of 9.
    void menu(int code)
    {
        int i = 0;
        const ui::menu_item* it = s.MAIN_MENU->mi.get();
        for (; it && it->code != code; it = it->next.get()) ++i;
        ASSERT_NE(it, nullptr) << code;
        t.keys.key(ui::K_ESC);
        for (int k = 0; k < i % 9; ++k) t.keys.ext(ui::S_DOWN);
        for (int k = 0; k < i / 9; ++k) t.keys.ext(ui::S_RIGHT);
        t.keys.key(ui::K_ENTER);
    }
    bool logged(const std::string& entry) const
    {
        return std::find(log.begin(), log.end(), entry) != log.end();
    }
};

// ---- note and value entry ----

TEST(EditorLoop, NoteKeysByOctaveEditAndPatch)
{
    struct Case {
        int octave, edit, patch;
        char key;
        int note;          // what the pattern word gets, 0 when left alone
        const char* sent;  // the SEND_NOTE logged, or null
    };
    const Case cases[] = {
        {3, 1, 0, 'z', 37, nullptr},  // C-3; no patch: silent, but written with inst 0
        {3, 1, 0, 'p', 65, nullptr},  // E-5
        {9, 1, 0, 'p', 137, nullptr},
        {0, 1, 0, 'q', 13, nullptr},  // 'q' and ',' are the same C
        {0, 1, 0, ',', 13, nullptr},
        {3, 0, 5, 'z', 0, "SBla SEND_NOTE 0 37 5"},  // edit off: sounds, pattern unchanged
        {3, 1, 5, 'm', 48, "SBla SEND_NOTE 0 48 5"},
        {0, 1, 0, 'Z', 0, nullptr},  // capitals are not notes
    };
    for (const Case& c : cases) {
        Editor e;
        e.loop->octave = c.octave;
        e.loop->EDIT = c.edit;
        e.loop->patch = c.patch;
        e.keys().key(static_cast<uint8_t>(c.key));
        e.run();
        const pattern_word& w = e.word(0, 0);
        EXPECT_EQ(w.note, c.note) << c.key << " octave " << c.octave;
        EXPECT_EQ(w.inst, c.note ? c.patch : 0) << c.key;
        if (c.sent) {
            EXPECT_EQ(e.log, (Log{"SBla PLAY_TEST", c.sent})) << c.key;
        } else {
            EXPECT_EQ(e.log, Log{}) << c.key;
        }
        // Only a written note is recorded as a change.
        EXPECT_EQ(e.d.PDC_ROOT.size(), c.note ? 1u : 0u) << c.key;
    }
}

TEST(EditorLoop, UnrecognisedKeysAreShownAtThePrintPosition)
{
    Editor e;
    e.keys().key('a').ext(0x99);
    e.run();
    EXPECT_TRUE(e.t.keys.seen[1].contains("Key : 61"));
    EXPECT_TRUE(e.t.mem.contains("SpKey : 99"));
    EXPECT_TRUE(PW_BLANK(e.word(0, 0)));
}

TEST(EditorLoop, UnrecognisedKeysStayInsideTheFrame)
{
    // On the last field of the sixth channel the print position is column 75: the text would
    // run over the pattern box's right edge into the next row.
    for (int channels : {6, 9}) {
        SCOPED_TRACE(channels);
        Editor e(channels);
        e.keys().key(ui::K_TAB).key(ui::K_TAB).key(ui::K_TAB).key(ui::K_TAB).key(ui::K_TAB);
        for (int i = 0; i < 6; ++i) e.keys().ext(ui::S_RIGHT);
        e.keys().ext(0x99);
        e.run();
        EXPECT_EQ(e.t.mem.text(1, 69, 10), "SpKey : 99");
        EXPECT_EQ(e.t.mem.ch(79, 1), ui::BOX_V);
        EXPECT_EQ(e.t.mem.ch(0, 2), ui::BOX_V);
        EXPECT_EQ(e.t.mem.text(2, 1, 4), "01: ");
    }
}

TEST(EditorLoop, NoteTestingStartsEachKindOfTargetOnce)
{
    // A PC card starts its replay idling, once.
    Editor card;
    card.loop->patch = 2;
    card.keys().type("zx");
    card.run();
    EXPECT_EQ(card.log, (Log{"SBla PLAY_TEST", "SBla SEND_NOTE 0 1 2", "SBla SEND_NOTE 0 3 2"}));
    EXPECT_TRUE(card.loop->testing);
    EXPECT_FALSE(card.loop->playing);

    // A console plays a silent pattern 0; the real one and the real list are sent again later.
    Editor console(6, mt_corvalane);
    console.target->status = 1;
    console.loop->patch = 1;
    console.keys().type("z").key(K_SPACE).type("z");
    console.run();
    EXPECT_EQ(console.log,
              (Log{"Corv SEND_BLANK_PATTERN 0", "Corv SEND_SINGLE_PLIST 0", "Corv PLAY_MOD 0",
                   "Corv SEND_NOTE 0 1 1", "Corv STOP_MOD", "Corv SEND_BLANK_PATTERN 0",
                   "Corv SEND_SINGLE_PLIST 0", "Corv PLAY_MOD 0", "Corv SEND_NOTE 0 1 1"}));
    EXPECT_EQ(console.d.PDC_ROOT, (std::deque<int16_t>{0}));
    EXPECT_EQ(console.d.PLST_CHANGED, 1);
}

TEST(EditorLoop, HexDigitsSetNibblesAndStopAtTheLastField)
{
    Editor e(4);
    e.loop->EDIT = 1;
    // From the high digit of inst: 'g' is no digit and leaves the cursor where it is.
    e.keys().ext(ui::S_RIGHT).type("1a0cfg4");
    e.run();
    EXPECT_EQ(e.word(0, 0), (pattern_word{0x1A, 0, 0x0C, 0xF4}));
    EXPECT_EQ(e.loop->cursx, 7);  // on to the note field of channel 1
    EXPECT_EQ(e.d.PDC_ROOT, (std::deque<int16_t>{0}));

    // The last field of the last channel on screen keeps the cursor.
    Editor last(4);
    last.loop->EDIT = 1;
    for (int i = 0; i < 30; ++i) last.keys().ext(ui::S_RIGHT);
    last.keys().type("5");
    last.run();
    EXPECT_EQ(last.loop->cursx, 27);
    EXPECT_EQ(last.word(0, 3).fxdata, 0x05);

    // Edit off: digits change nothing.
    Editor off(4);
    off.keys().ext(ui::S_RIGHT).type("12");
    off.run();
    EXPECT_TRUE(PW_BLANK(off.word(0, 0)));
    EXPECT_EQ(off.loop->cursx, 1);
}

TEST(EditorLoop, DeleteBlanksTheWordOrItsEffect)
{
    Editor e(4);
    e.word(0, 0) = {5, 49, 12, 0x40};
    e.word(1, 0) = {5, 49, 12, 0x40};
    // Delete works with edit off, and moves on by the skip.
    e.keys().ext(sc_delete).ext(ui::S_RIGHT).ext(ui::S_RIGHT).ext(ui::S_RIGHT).ext(sc_delete);
    e.run();
    EXPECT_TRUE(PW_BLANK(e.word(0, 0)));
    EXPECT_EQ(e.word(1, 0), (pattern_word{5, 49, 0, 0}));
    EXPECT_EQ(e.loop->cursor_line(), 2);
    EXPECT_EQ(e.d.PDC_ROOT, (std::deque<int16_t>{0}));
}

// ---- skip, cursor and scrolling ----

TEST(EditorLoop, SkipMovesDownAfterANoteButNotPastTheEnd)
{
    struct Case {
        int f_key;  // F5-F8 view, 0 for line 0
        int downs;
        int skip;
        int note_line, want_line;
    };
    const Case cases[] = {
        {0, 10, 4, 10, 14},     {sc_f8, 14, 4, 62, 62},  // 62 + 4 is not below 64: no move
        {sc_f8, 14, 1, 62, 63}, {0, 0, 0, 0, 0},        {0, 0, 16, 0, 16},
    };
    for (const Case& c : cases) {
        Editor e;
        e.loop->EDIT = 1;
        e.loop->skip = c.skip;
        if (c.f_key) e.keys().ext(static_cast<uint8_t>(c.f_key));
        for (int i = 0; i < c.downs; ++i) e.keys().ext(ui::S_DOWN);
        e.keys().type("z");
        e.run();
        EXPECT_EQ(e.loop->cursor_line(), c.want_line) << c.downs << " skip " << c.skip;
        EXPECT_EQ(e.word(c.note_line, 0).note, 1) << c.downs << " skip " << c.skip;
    }
}

TEST(EditorLoop, CursorNeverLeavesThePattern)
{
    Editor e;
    // F8 shows lines 48-63 and blank rows: the cursor stops on line 63.
    e.keys().ext(sc_f8);
    for (int i = 0; i < 30; ++i) e.keys().ext(ui::S_DOWN);
    e.run();
    EXPECT_EQ(e.loop->topline, 48);
    EXPECT_EQ(e.loop->cursor_line(), 63);

    // From the top, Down scrolls the grid from row 23 until line 63 is on the last row.
    Editor down;
    for (int i = 0; i < 80; ++i) down.keys().ext(ui::S_DOWN);
    down.run();
    EXPECT_EQ(down.loop->topline, 40);
    EXPECT_EQ(down.loop->cursy, 23);
    EXPECT_EQ(down.t.mem.text(24, 1, 4), "63: ");
    EXPECT_EQ(down.t.mem.text(1, 1, 4), "40: ");

    // Up at row 0 scrolls back and draws the new top line.
    Editor up;
    up.keys().ext(sc_f5 + 1);  // F6: line 16
    for (int i = 0; i < 3; ++i) up.keys().ext(ui::S_UP);
    up.run();
    EXPECT_EQ(up.loop->topline, 13);
    EXPECT_EQ(up.loop->cursy, 0);
    EXPECT_EQ(up.t.mem.text(1, 1, 4), "13: ");
    EXPECT_EQ(up.t.mem.text(24, 1, 4), "36: ");
}

TEST(EditorLoop, HorizontalScrollingAtFourEightAndFourteenChannels)
{
    struct Case {
        int channels;
        int rights;  // Right presses from field 0 of channel 0
        int tabs;    // then Tab presses
        int want_xoff, want_cursx;
    };
    const Case cases[] = {
        {4, 40, 0, 0, 27},  // no scrolling with four channels
        {4, 0, 5, 0, 21},   // Tab stops on the last channel
        {8, 41, 0, 0, 41},  // the last field of the sixth channel
        {8, 42, 0, 1, 35},  // one more scrolls one channel: note field of channel 6
        {8, 60, 0, 2, 41},  // two channels at most
        {8, 0, 9, 2, 35},   // Tab scrolls and keeps the screen column
        {14, 200, 0, 8, 41}, {14, 0, 20, 8, 35},
    };
    for (const Case& c : cases) {
        Editor e(c.channels);
        for (int i = 0; i < c.rights; ++i) e.keys().ext(ui::S_RIGHT);
        for (int i = 0; i < c.tabs; ++i) e.keys().key(ui::K_TAB);
        e.run();
        EXPECT_EQ(e.loop->xoff, c.want_xoff) << c.channels << " " << c.rights << " " << c.tabs;
        EXPECT_EQ(e.loop->cursx, c.want_cursx) << c.channels << " " << c.rights << " " << c.tabs;
        // The header numbers the channels from xoff + 1.
        EXPECT_EQ(e.t.mem.text(0, 5, 3),
                  std::to_string(c.want_xoff + 1).insert(0, c.want_xoff + 1 < 10 ? 2 : 1, ' '));
    }

    // Back again: Left at field 0 and Shift+Tab on the first channel scroll right.
    Editor e(8);
    for (int i = 0; i < 43; ++i) e.keys().ext(ui::S_RIGHT);
    e.keys().ext(sc_shift_tab);
    for (int i = 0; i < 40; ++i) e.keys().ext(ui::S_LEFT);
    e.run();
    EXPECT_EQ(e.loop->xoff, 0);
    EXPECT_EQ(e.loop->cursx, 0);
}

TEST(EditorLoop, EnteringOnAScrolledChannelWritesThatChannel)
{
    Editor e(14);
    e.loop->EDIT = 1;
    for (int i = 0; i < 20; ++i) e.keys().key(ui::K_TAB);  // xoff 8, screen column 5: channel 13
    e.keys().type("c");
    e.run();
    EXPECT_EQ(e.word(0, 13).note, 5);
    EXPECT_EQ(e.t.mem.text(1, 65, 3), "E-0");
}

TEST(EditorLoop, OctaveSkipAndPatchLimits)
{
    Editor e;
    for (int i = 0; i < 12; ++i) e.keys().ext(sc_f2);
    for (int i = 0; i < 20; ++i) e.keys().ext(sc_f4);
    for (int i = 0; i < 300; ++i) e.keys().ext(sc_f10);
    e.run();
    EXPECT_EQ(e.loop->octave, 9);
    EXPECT_EQ(e.loop->skip, 16);
    EXPECT_EQ(e.loop->patch, 255);
    EXPECT_TRUE(e.t.mem.contains("Pattern :   0  Skip : 16  Octave : 9  Patch : 255"));
    Editor low;
    low.keys().ext(sc_f1).ext(sc_f3).ext(sc_f3).ext(sc_f9);
    low.run();
    EXPECT_EQ(low.loop->octave, 0);
    EXPECT_EQ(low.loop->skip, 0);
    EXPECT_EQ(low.loop->patch, 0);
}

// ---- clipboards and mutes ----

TEST(EditorLoop, ClipboardsCopyCutAndPasteAndRecordTheirChanges)
{
    Editor e(4);
    e.word(3, 1) = {1, 2, 3, 4};
    e.word(5, 2) = {9, 9, 9, 9};
    // Cut channel 1's track, paste it into channel 3.
    e.keys().key(ui::K_TAB).ext(sc_shift_f3).key(ui::K_TAB).key(ui::K_TAB).ext(sc_shift_f5);
    e.run();
    EXPECT_TRUE(PW_BLANK(e.word(3, 1)));
    EXPECT_EQ(e.word(3, 3), (pattern_word{1, 2, 3, 4}));
    EXPECT_EQ(e.d.PDC_ROOT, (std::deque<int16_t>{0}));
    EXPECT_EQ(e.t.mem.text(4, 41, 10), "C#0 010304");

    // Pattern clipboard: copy, paste into a second pattern, cut the first.
    Editor p(4);
    p.word(5, 2) = {9, 9, 9, 9};
    ASSERT_TRUE(p.pm.APPEND_NEW_PATTERN());
    p.keys().ext(sc_alt_f4).ext(sc_ctrl_right).ext(sc_alt_f5).ext(sc_ctrl_left).ext(sc_alt_f3);
    p.run();
    EXPECT_EQ(p.word(5, 2, 1), (pattern_word{9, 9, 9, 9}));
    EXPECT_TRUE(PW_BLANK(p.word(5, 2, 0)));
    EXPECT_EQ(p.d.PDC_ROOT, (std::deque<int16_t>{0, 1}));
    // Copies alone change nothing.
    Editor c(4);
    c.keys().ext(sc_alt_f4).ext(sc_shift_f4);
    c.run();
    EXPECT_TRUE(c.d.PDC_ROOT.empty());
}

TEST(EditorLoop, MuteKeysAndBanks)
{
    Editor e(4);
    e.keys().ext(sc_ctrl_f1 + 2).ext(sc_ctrl_f1 + 4);  // Ctrl+F3; Ctrl+F5 is past 4 channels
    e.run();
    EXPECT_EQ(e.log, (Log{"SBla DISABLE_CHANNEL 2"}));
    EXPECT_EQ(e.pm.DISABLED[2], 1);
    EXPECT_TRUE(e.t.mem.contains("Channels : **-*"));

    Editor wide(14);
    // Bank 10: Ctrl+F1 is channel 10, Alt+F1 channel 20 (past 14); back to bank 0.
    wide.keys().ext(sc_ctrl_up).ext(sc_ctrl_f1).ext(sc_alt_f1).ext(sc_ctrl_down).ext(sc_ctrl_f1);
    wide.keys().ext(sc_ctrl_up).ext(sc_ctrl_f1);  // unmutes 10
    wide.run();
    EXPECT_EQ(wide.log,
              (Log{"SBla DISABLE_CHANNEL 10", "SBla DISABLE_CHANNEL 0", "SBla ENABLE_CHANNEL 10"}));
    EXPECT_TRUE(wide.t.mem.contains("Channels : -*************"));
}

// ---- macros ----

TEST(EditorLoop, MacroRecordsKeysButNotTheSkipAndReplaysThem)
{
    Editor e;
    e.loop->EDIT = 1;
    e.keys().key(K_CTRL_R).key(' ');  // the box waits for a key
    e.keys().type("z").ext(ui::S_DOWN).key(K_CTRL_R).key(' ');
    e.keys().key(ui::K_ENTER);
    e.run();
    const auto& m = e.loop->macro.key_macro;
    EXPECT_EQ(std::vector<uint8_t>(m.begin(), m.begin() + 4),
              (std::vector<uint8_t>{0x7A, 0, 0x50, 0xFF}));
    EXPECT_TRUE(e.t.keys.seen[1].contains(TXT_MACRO_START));
    EXPECT_TRUE(e.t.keys.seen[6].contains(TXT_MACRO_DONE));
    // Recorded: note on line 0, skip to 1, Down to 2. Played: note on line 2, skip, Down: 4.
    EXPECT_EQ(e.word(0, 0).note, 1);
    EXPECT_EQ(e.word(2, 0).note, 1);
    EXPECT_EQ(e.loop->cursor_line(), 4);
    EXPECT_FALSE(e.loop->macro.play_macro);
}

TEST(EditorLoop, EnterEndsRecordingAndPlaysAtOnce)
{
    Editor e;
    e.loop->EDIT = 1;
    e.keys().key(K_CTRL_R).key(' ').type("x").key(ui::K_ENTER);
    e.run();
    EXPECT_EQ(e.word(0, 0).note, 3);
    EXPECT_EQ(e.word(2, 0).note, 0);
    EXPECT_EQ(e.word(1, 0).note, 3);  // played once, after the skip of the recorded one
    EXPECT_EQ(e.loop->macro.key_macro[1], MACRO_END);
    // An empty macro ends at once.
    Editor empty;
    empty.keys().key(ui::K_ENTER).key(ui::K_ENTER);
    empty.run();
    EXPECT_FALSE(empty.loop->macro.play_macro);
}

TEST(EditorLoop, MacroKeepsTheEscapeThatOpensTheMenuButNotTheMenuItsKey)
{
    Editor e;
    e.keys().key(K_CTRL_R).key(' ');
    e.menu(mm_next_pattern);  // Escape is recorded; the item's injected Ctrl+Right is not
    e.keys().key('y');        // a new pattern 1
    e.keys().key(K_CTRL_R).key(' ');
    // Played back, the menu opens again and waits for the user.
    e.keys().key(ui::K_ENTER);
    e.keys().ext(ui::S_DOWN).key(ui::K_ENTER);  // "Previous pattern"
    e.run();
    EXPECT_EQ(e.loop->macro.key_macro[0], ui::K_ESC);
    EXPECT_EQ(e.loop->macro.key_macro[1], MACRO_END);
    EXPECT_EQ(e.pm.NOPATT, 2);
    EXPECT_EQ(e.loop->curr_patno, 0);
}

TEST(EditorLoop, MacroStopsRecordingAtItsCapacity)
{
    struct Case {
        int plain;      // plain keys typed first
        bool extended;  // then one extended key
        int want_end;   // where the end marker lands
    };
    const Case cases[] = {
        {MACRO_ROOM, false, MACRO_ROOM},         // 2046 keys fit; the next stops recording
        {MACRO_ROOM - 1, true, MACRO_ROOM + 1},  // an extended key at 2045 still fits
        {MACRO_ROOM - 2, true, MACRO_ROOM},
    };
    for (const Case& c : cases) {
        Editor e;
        e.keys().key(K_CTRL_R).key(' ');
        for (int i = 0; i < c.plain; ++i) e.keys().key('a');  // no note: "Key : 61"
        if (c.extended) e.keys().ext(sc_f2);
        e.keys().key('a').key(' ');  // stops recording; the box waits for a key
        e.keys().key('b');           // no longer recorded
        e.run();
        EXPECT_FALSE(e.loop->macro.record_macro) << c.plain;
        EXPECT_EQ(e.loop->macro.key_macro[static_cast<size_t>(c.want_end)], MACRO_END) << c.plain;
        EXPECT_EQ(e.loop->macro.key_macro[static_cast<size_t>(c.want_end - 1)],
                  c.extended ? static_cast<int>(sc_f2) : int{'a'})
            << c.plain;
        bool shown = false;
        for (const auto& s : e.t.keys.seen) shown |= s.contains(TXT_MACRO_FULL);
        EXPECT_TRUE(shown) << c.plain;
        EXPECT_EQ(e.loop->octave, c.extended ? 1 : 0);
    }
}

// ---- patterns, questions and the menu ----

TEST(EditorLoop, PreviousAndNextPatternAndTheirQuestions)
{
    Editor e;
    e.keys().ext(sc_ctrl_left).key(' ');                   // "This is the first pattern!"
    e.keys().ext(ui::S_DOWN).ext(sc_ctrl_right).key('n');  // no new pattern
    e.keys().ext(sc_ctrl_right).key('y');                  // a new one, the cursor keeps its row
    e.run();
    bool first = false, last = false;
    for (const auto& s : e.t.keys.seen) {
        first |= s.contains(TXT_FIRST_PATTERN);
        last |= s.contains("This is the last pattern");
    }
    EXPECT_TRUE(first);
    EXPECT_TRUE(last);
    EXPECT_EQ(e.pm.NOPATT, 2);
    EXPECT_EQ(e.loop->curr_patno, 1);
    EXPECT_EQ(e.loop->cursy, 1);
    EXPECT_TRUE(e.t.mem.contains("Pattern :   1"));

    // Back: the cursor goes home. Next to an existing one: it keeps its place.
    Editor b;
    ASSERT_TRUE(b.pm.APPEND_NEW_PATTERN());
    b.keys().ext(ui::S_DOWN).ext(ui::S_RIGHT).ext(sc_ctrl_right);
    b.run();
    EXPECT_EQ(b.loop->curr_patno, 1);
    EXPECT_EQ(b.loop->cursy, 1);
    EXPECT_EQ(b.loop->cursx, 1);
    Editor h;
    ASSERT_TRUE(h.pm.APPEND_NEW_PATTERN());
    h.keys().ext(sc_ctrl_right).ext(ui::S_DOWN).ext(ui::S_RIGHT).ext(sc_ctrl_left);
    h.run();
    EXPECT_EQ(h.loop->curr_patno, 0);
    EXPECT_EQ(h.loop->cursy, 0);
    EXPECT_EQ(h.loop->cursx, 0);
}

TEST(EditorLoop, QuitAsksOnlyWhenSomethingChanged)
{
    // Nothing changed: Quit leaves at once.
    Editor clean;
    clean.menu(mm_quit);
    clean.loop->EDIT_MODULE();
    EXPECT_TRUE(clean.t.keys.empty());

    // A change: any answer but 'y' stays, 'y' leaves.
    Editor e;
    e.loop->EDIT = 1;
    e.keys().type("z");
    e.menu(mm_quit);
    e.keys().key('n');
    e.menu(mm_quit);
    e.keys().key('y');
    e.loop->EDIT_MODULE();
    EXPECT_TRUE(e.t.keys.empty());
    int asked = 0;
    for (const auto& s : e.t.keys.seen)
        asked += s.contains("Are you sure you want to lose changes?");
    EXPECT_EQ(asked, 2);
}

TEST(EditorLoop, MenuItemsThatInjectTheirKey)
{
    Editor e;
    ASSERT_TRUE(e.pm.APPEND_NEW_PATTERN());
    e.menu(mm_next_pattern);
    e.menu(mm_play_pattern);
    e.menu(mm_play_module);
    e.menu(mm_stop);
    e.menu(mm_prev_pattern);
    e.menu(mm_new_pattern);
    e.run();
    EXPECT_EQ(e.log, (Log{"SBla PLAY_PATTERN 1", "SBla PLAY_MOD 0", "SBla STOP_MOD"}));
    EXPECT_EQ(e.pm.NOPATT, 3);
    EXPECT_EQ(e.loop->curr_patno, 2);
    EXPECT_FALSE(e.loop->playing);
}

TEST(EditorLoop, MenuItemsReachTheTarget)
{
    Editor e;
    e.target->patches = 4;
    e.menu(mm_patch_editor);  // the log target's editor returns patch 7
    e.menu(mm_select_patch);  // and its choice is 3
    e.menu(mm_module_info);
    e.menu(mm_scale_vols);
    e.keys().type("50\r");
    e.menu(mm_test_patch);
    e.keys().type("z").key(ui::K_ESC);
    e.run();
    EXPECT_EQ(e.log, (Log{"SBla EDIT_PATCHES 0", "SBla SELECT_PATCH", "SBla MODULE_INFO",
                          "SBla SCALE_VOLS 50", "SBla PLAY_TEST", "SBla SEND_NOTE 0 61 3",
                          "SBla STOP_MOD"}));
    EXPECT_EQ(e.loop->patch, 3);
    EXPECT_FALSE(e.loop->testing);
}

TEST(EditorLoop, SelectEffectSetsTheEffectAndEscapeLeavesIt)
{
    Editor e;
    e.word(0, 0) = {1, 2, 7, 8};
    e.menu(mm_select_effect);
    e.keys().key(ui::K_ESC);
    e.run();
    EXPECT_EQ(e.word(0, 0), (pattern_word{1, 2, 7, 8}));
    EXPECT_TRUE(e.d.PDC_ROOT.empty());

    Editor v;
    v.menu(mm_select_effect);
    v.keys().ext(ui::S_DOWN).ext(ui::S_DOWN).ext(ui::S_DOWN).key(ui::K_ENTER);  // "Vibrato"
    v.run();
    EXPECT_EQ(v.word(0, 0).fx, 4);
    EXPECT_EQ(v.d.PDC_ROOT, (std::deque<int16_t>{0}));
    EXPECT_EQ(v.t.mem.text(1, 5, 10), "--- 000400");
}

TEST(EditorLoop, RenameAboutPlapAndTemp)
{
    Editor e;
    e.word(0, 3).inst = 0x13;
    e.menu(mm_rename_module);
    e.keys().key(ui::K_BACKSPACE);
    for (int i = 0; i < 7; ++i) e.keys().key(ui::K_BACKSPACE);
    e.keys().type("Song\r");
    e.menu(mm_about);
    e.keys().key(' ');
    e.menu(mm_plap_module);
    e.menu(mm_temp);
    e.keys().key('x');
    e.run();
    EXPECT_EQ(e.pm.MODNAME, "Song");
    EXPECT_TRUE(e.t.mem.contains("Module name : Song"));
    EXPECT_EQ(e.word(0, 3).inst, 0xE3);
    EXPECT_EQ(e.t.mem.text(1, 41, 6), "--- E3");
    EXPECT_FALSE(e.t.video.graphics);
}

TEST(EditorLoop, SpaceStopsOrTogglesEdit)
{
    Editor e;
    e.keys().key(' ');
    e.keys().key(K_PLAY_MODULE).key(' ');
    e.run();
    EXPECT_EQ(e.loop->EDIT, 1);
    EXPECT_EQ(e.log, (Log{"SBla PLAY_MOD 0", "SBla STOP_MOD"}));
    EXPECT_TRUE(e.t.mem.contains("[Edit]"));
}

TEST(EditorLoop, ConsolePlayPatternSendsAOneEntryList)
{
    Editor e(6, mt_corvalane);
    e.target->status = 1;
    e.loop->EDIT = 1;
    e.keys().type("z").key(K_PLAY_PATTERN);
    e.run();
    EXPECT_EQ(e.log, (Log{"Corv SEND_PATTERN 0", "Corv SEND_SINGLE_PLIST 0", "Corv PLAY_MOD 0"}));
    EXPECT_EQ(e.d.PLST_CHANGED, 1);
    EXPECT_TRUE(e.loop->playing);
}

// ---- following the play position ----

struct Follow : Editor {
    Follow() : Editor(4, mt_sblast, true) {}
    // Plays the module, then one poll for each position.
    void play(std::vector<std::pair<int, int>> positions)
    {
        for (auto& p : positions) tracker().positions.push_back(p);
        keys().key(K_PLAY_MODULE);
        keys().idle_steps(static_cast<int>(positions.size()));
        run();
    }
    // The row marked on the screen while the loop waited for the last key, or on the screen given.
    int marked_row(const host::TextMemory* screen = nullptr) const
    {
        const host::TextMemory& on = screen ? *screen : waiting();
        int row = 0;
        for (int y = 1; y <= PATT_ROWS; ++y)
            if (on.att(6, y) == PLAYING_ATT) {
                EXPECT_EQ(row, 0) << "two marked rows";
                row = y;
            }
        return row;
    }
    // The screen while the loop waited for the last key.
    const host::TextMemory& waiting() const { return t.keys.seen[t.keys.seen.size() - 2]; }
    std::string top_line() const { return waiting().text(1, 1, 2); }
};

TEST(EditorLoop, FollowingMarksALineWithinTheFirstFourteen)
{
    Follow f;
    f.play({{0, 64}, {0, 60}});  // lines 0 and 4
    EXPECT_EQ(f.marked_row(), 5);
    EXPECT_EQ(f.top_line(), "00");
    // A key takes the mark off.
    for (int y = 1; y <= PATT_ROWS; ++y) EXPECT_NE(f.t.mem.att(6, y), PLAYING_ATT);
}

TEST(EditorLoop, FollowingForwardByLessThanFourteenScrolls)
{
    Follow f;
    f.play({{0, 64 - 13}, {0, 64 - 16}});  // line 13 on row 14, then line 16
    EXPECT_EQ(f.loop->topline, 3);
    EXPECT_EQ(f.top_line(), "03");
    EXPECT_EQ(f.waiting().text(24, 1, 2), "26");
    EXPECT_EQ(f.marked_row(), FOLLOW_ROW);
    EXPECT_EQ(f.waiting().text(FOLLOW_ROW, 1, 2), "16");
}

TEST(EditorLoop, FollowingForwardByFourteenOrMoreAndBackRedraws)
{
    Follow f;
    f.play({{0, 64 - 20}, {0, 64 - 40}, {0, 64 - 30}});
    EXPECT_EQ(f.loop->topline, 17);
    EXPECT_EQ(f.top_line(), "17");
    EXPECT_EQ(f.marked_row(), FOLLOW_ROW);
    EXPECT_EQ(f.waiting().text(FOLLOW_ROW, 1, 2), "30");
}

TEST(EditorLoop, FollowingANewPatternShowsIt)
{
    Follow f;
    ASSERT_TRUE(f.pm.APPEND_NEW_PATTERN());
    f.word(2, 0, 1).note = 49;
    f.play({{0, 10}, {1, 62}});
    EXPECT_EQ(f.loop->curr_patno, 1);
    EXPECT_EQ(f.top_line(), "00");
    EXPECT_EQ(f.marked_row(), 3);
    EXPECT_TRUE(f.waiting().contains("Pattern :   1"));
    EXPECT_EQ(f.waiting().text(3, 5, 3), "C-4");
}

TEST(EditorLoop, FollowingIgnoresPositionsThatNameNothing)
{
    Follow f;
    f.play({{0, 60}, {5, 30}, {0, 0}, {0, 65}, {-1, 10}});
    EXPECT_EQ(f.loop->curr_patno, 0);
    EXPECT_EQ(f.marked_row(), 5);
}

TEST(EditorLoop, FollowingKeepsTheCursorInsideThePattern)
{
    Follow f;
    for (int i = 0; i < 23; ++i) f.keys().ext(ui::S_DOWN);
    f.play({{0, 1}});  // line 63: the view starts at 50
    EXPECT_EQ(f.loop->topline, 50);
    EXPECT_EQ(f.loop->cursor_line(), 63);
}

TEST(EditorLoop, FollowingShowsLevelsAndStopsWithThePlay)
{
    Follow f;
    f.tracker().levels = {255, 0, 20, 100};
    f.keys().key(K_PLAY_MODULE).idle_steps(1).key(' ').idle_steps(2);
    f.tracker().positions = {{0, 50}, {0, 40}};
    f.run();
    // The last channel first.
    EXPECT_EQ(f.t.keys.seen[1].text(40, 59, 4), "\xF0\xFA \xDB");
    // Stopped: the poll no longer asks the target.
    EXPECT_EQ(f.tracker().positions.size(), 1u);
}

TEST(EditorLoop, AfterThePatchEditorTheLoopKnowsWhetherTheModuleStillPlays)
{
    for (bool auditioned : {true, false}) {
        SCOPED_TRACE(auditioned ? "the patch editor auditioned" : "the module played on");
        Follow f;
        f.tracker().patch_editor_auditions = auditioned;
        const int16_t edit = f.loop->EDIT;
        f.tracker().positions = {{0, 60}};
        f.keys().key(K_PLAY_MODULE).idle_steps(1);
        f.menu(mm_patch_editor);
        f.keys().idle_steps(2).key(' ');
        f.run();
        // The screen while Space was awaited (Alt+X is read as two bytes after it).
        const host::TextMemory& at_space = f.t.keys.seen[f.t.keys.seen.size() - 3];
        if (auditioned) {
            // Nothing plays: no line is marked, and Space toggles edit mode.
            EXPECT_EQ(f.marked_row(&at_space), 0);
            EXPECT_FALSE(f.loop->playing);
            EXPECT_NE(f.loop->EDIT, edit);
            EXPECT_FALSE(f.logged("SBla STOP_MOD"));
        } else {
            // Still followed, and Space stops it.
            EXPECT_EQ(f.marked_row(&at_space), 9);
            EXPECT_TRUE(f.logged("SBla STOP_MOD"));
            EXPECT_EQ(f.loop->EDIT, edit);
        }
    }
}

// A target that loads a module of one pattern with a note on line 5.
struct LoadingTarget : LogTarget {
    using LogTarget::LogTarget;
    bool result = true;
    bool LOAD_MODULE(const ModuleSource& src) override
    {
        add("LOAD_MODULE " + std::to_string(src.file.size()));
        if (!result) return false;
        d().pm.KILL_PATTERNS();
        pattern* p = d().pm.APPEND_NEW_PATTERN();
        if (!p) return false;
        p->at(5, 0).note = 49;
        return true;
    }
};

struct TempDir {
    std::string path;
    TempDir()
    {
        std::string tmpl = (std::filesystem::temp_directory_path() / "trako-loop-XXXXXX").string();
        path = ::mkdtemp(tmpl.data());
    }
    ~TempDir() { std::filesystem::remove_all(path); }
    void write(const std::string& name, const std::string& bytes) const
    {
        std::ofstream(path + "/" + name, std::ios::binary) << bytes;
    }
};

TEST(EditorLoop, LoadModuleShowsPatternZeroOfTheNewModule)
{
    for (bool ok : {true, false}) {
        Editor e;
        TempDir dir;
        dir.write("SONG.MOD", std::string("VELKSBla") + std::string(8, '\0'));
        auto t = std::make_unique<LoadingTarget>(mt_sblast, e.log);
        t->result = ok;
        e.d.ADD_TARGET(std::move(t));
        e.d.MOD_DIR = dir.path;
        ASSERT_TRUE(e.pm.APPEND_NEW_PATTERN());
        ASSERT_TRUE(e.pm.APPEND_NEW_PATTERN());
        e.keys().ext(sc_ctrl_right).ext(sc_ctrl_right).ext(ui::S_DOWN).ext(ui::S_RIGHT);
        e.menu(mm_load_module);
        e.keys().type("SONG\r").key(' ');  // no .INF: the message waits for a key
        e.run();
        EXPECT_TRUE(e.logged("SBla LOAD_MODULE 16")) << ok;
        // Whatever the load did, the view is on pattern 0 of what is in memory.
        EXPECT_EQ(e.loop->curr_patno, 0) << ok;
        EXPECT_EQ(e.loop->cursy, 0) << ok;
        EXPECT_EQ(e.loop->cursx, 0) << ok;
        EXPECT_EQ(e.pm.NOPATT, ok ? 1 : 3) << ok;
        EXPECT_EQ(e.t.mem.text(6, 5, 3), ok ? "C-4" : "---") << ok;
        EXPECT_TRUE(e.t.mem.contains("Pattern :   0")) << ok;
    }
}

TEST(EditorLoop, LoadingAModuleStopsWhatThePreviousOnePlays)
{
    // 0: playing the module; 1: sounding test notes.
    for (int mode : {0, 1}) {
        SCOPED_TRACE(mode);
        Editor e;
        TempDir dir;
        dir.write("SONG.MOD", std::string("VELKSBla") + std::string(8, '\0'));
        dir.write("SONG.INF", std::string("song\0", 5));
        auto t = std::make_unique<LoadingTarget>(mt_sblast, e.log);
        t->own_replay = true;
        t->patches = 2;
        e.d.ADD_TARGET(std::move(t));
        e.d.INIT_TARGET();
        e.d.MOD_DIR = dir.path;
        if (mode == 0) {
            e.keys().key(K_PLAY_MODULE);
        } else {
            e.keys().ext(sc_f10).key('z');
        }
        e.menu(mm_load_module);
        e.keys().type("SONG\r");
        e.run();
        const auto load = std::find(e.log.begin(), e.log.end(), "SBla LOAD_MODULE 16");
        ASSERT_NE(load, e.log.end());
        EXPECT_NE(std::find(load, e.log.end(), "SBla STOP_MOD"), e.log.end());
        EXPECT_FALSE(e.loop->playing);
        EXPECT_FALSE(e.loop->testing);
    }
    // A load that replaces nothing (a module the target refuses, the requester escaped) lets
    // the song play on.
    Editor e;
    TempDir dir;
    dir.write("SONG.MOD", std::string("VELKSBla") + std::string(8, '\0'));
    dir.write("SONG.INF", std::string("song\0", 5));
    auto t = std::make_unique<LoadingTarget>(mt_sblast, e.log);
    t->own_replay = true;
    t->result = false;
    e.d.ADD_TARGET(std::move(t));
    e.d.INIT_TARGET();
    e.d.MOD_DIR = dir.path;
    e.keys().key(K_PLAY_MODULE);
    e.menu(mm_load_module);
    e.keys().type("SONG\r");
    e.menu(mm_load_module);
    e.keys().key(ui::K_ESC);
    e.run();
    EXPECT_TRUE(e.logged("SBla LOAD_MODULE 16"));
    EXPECT_FALSE(e.logged("SBla STOP_MOD"));
    EXPECT_TRUE(e.loop->playing);
}

TEST(EditorLoop, LoadPatternOverCurrentRecordsTheChange)
{
    Editor e;
    TempDir dir;
    ModuleFiles files(e.s);
    pattern p(4);
    p.at(7, 2) = {3, 37, 0, 0};
    ASSERT_TRUE(files.SAVE_PATTERN_FILE(dir.path + "/RIFF.PTN", p));
    e.t.ui.paths.NEW_PATH("ptn_path", dir.path.c_str());
    // "As new" does nothing; "Over current" loads the file over the pattern.
    e.menu(mm_load_pattern);
    e.keys().ext(ui::S_DOWN).key('\r');
    e.menu(mm_load_pattern);
    e.keys().key('\r').type("RIFF\r");
    e.run();
    EXPECT_EQ(e.word(7, 2), (pattern_word{3, 37, 0, 0}));
    EXPECT_EQ(e.d.PDC_ROOT, (std::deque<int16_t>{0}));
    EXPECT_EQ(e.t.mem.text(8, 29, 6), "C-3 03");
    EXPECT_EQ(e.pm.NOPATT, 1);
}

TEST(EditorLoop, SavePatternWritesTheCurrentPattern)
{
    Editor e;
    TempDir dir;
    e.t.ui.paths.NEW_PATH("ptn_path", dir.path.c_str());
    e.loop->EDIT = 1;
    e.keys().type("q");
    e.menu(mm_save_pattern);
    e.keys().type("TUNE\r");
    e.run();
    pattern back(4);
    ModuleFiles files(e.s);
    ASSERT_TRUE(files.LOAD_PATTERN_FILE(dir.path + "/TUNE.PTN", back));
    EXPECT_EQ(back.at(0, 0).note, 13);
}

TEST(EditorLoop, ABlankPatternReplacesAModuleWithoutOne)
{
    Editor e;
    e.pm.KILL_PATTERNS();
    e.run();
    EXPECT_EQ(e.pm.NOPATT, 1);
    EXPECT_EQ(e.loop->curr_patno, 0);
}

// ---- undo and redo ----

constexpr uint8_t CTRL_Z = K_CTRL_Z, CTRL_Y = K_CTRL_Y;

// The text on the status box's free line.
std::string free_line(const host::TextMemory& mem) { return mem.text(MESSAGE_Y, 3, 20); }

TEST(EditorLoop, UndoAndRedoTakeBackTypedNotesAndShowWhereTheyWere)
{
    Editor e(4);
    e.loop->EDIT = 1;
    e.keys().ext(ui::S_DOWN).type("zx");
    e.keys().key(CTRL_Z);
    e.keys().key(CTRL_Z).ext(sc_f3);  // the cursor stays on line 1; F3 only reads the next key
    e.keys().key(CTRL_Z).ext(sc_f4);
    e.keys().key(CTRL_Y).key(CTRL_Y).key(CTRL_Y).ext(sc_f3);
    e.run();
    const auto& seen = e.t.keys.seen;
    // The screen as each key was read: after the first undo the cursor is back on line 2.
    ASSERT_GE(seen.size(), 12u);
    EXPECT_EQ(e.word(1, 0).note, 1);
    EXPECT_EQ(e.word(2, 0).note, 3);
    // Redo shows the place of the change too: the last note's line.
    EXPECT_EQ(e.loop->cursor_line(), 2);
    // The messages came and went with the keys.
    bool said_undo = false, said_redo = false;
    for (const auto& screen : seen) {
        said_undo |= screen.contains("Nothing to undo");
        said_redo |= screen.contains("Nothing to redo");
    }
    EXPECT_TRUE(said_undo);
    EXPECT_TRUE(said_redo);
    // The key after a message takes it away.
    EXPECT_EQ(free_line(e.t.mem), std::string(20, ' '));
    EXPECT_EQ(e.loop->undo.UNDO_STEPS(), 2u);
}

TEST(EditorLoop, UndoPutsTheCursorOnTheChangeWhateverEditIs)
{
    Editor e(9);
    e.word(20, 7) = {3, 40, 0x0C, 0x20};
    // Delete works with edit off; so does its undo, from elsewhere in the pattern.
    for (int i = 0; i < 20; ++i) e.keys().ext(ui::S_DOWN);
    for (int i = 0; i < 7; ++i) e.keys().key(ui::K_TAB);
    e.keys().ext(sc_delete).ext(sc_f5).key(ui::K_TAB).key(CTRL_Z);
    e.run();
    EXPECT_EQ(e.word(20, 7), (pattern_word{3, 40, 0x0C, 0x20}));
    EXPECT_EQ(e.loop->cursor_line(), 20);
    EXPECT_EQ(e.loop->cursor_channel(), 7);
    EXPECT_EQ(e.loop->xoff, 2);
    EXPECT_EQ(e.t.mem.text(21, 5 + 12 * 5, 10), "D#3 030C20");
}

TEST(EditorLoop, AnUndoneEditIsSentToAConsoleOnTheNextPlay)
{
    Editor e(6, mt_corvalane);
    e.target->status = 1;
    e.loop->EDIT = 1;
    e.keys().type("z").key(K_PLAY_MODULE).key(K_SPACE).key(CTRL_Z).key(K_PLAY_MODULE);
    e.run();
    EXPECT_TRUE(PW_BLANK(e.word(0, 0)));
    const auto sends = std::count(e.log.begin(), e.log.end(), "Corv SEND_PATTERN 0");
    EXPECT_EQ(sends, 2);
}

TEST(EditorLoop, UndoKeysAreNotRecordedAndAPlayedMacroIsOneStep)
{
    Editor e(4);
    e.loop->EDIT = 1;
    e.keys().key(K_CTRL_R).key(' ');  // the message waits for a key
    e.keys().type("z").ext(ui::S_DOWN).type("x").key(CTRL_Z).key(K_CTRL_R).key(' ');
    e.keys().key(ui::K_ENTER).key(CTRL_Z);
    e.run();
    const auto& m = e.loop->macro.key_macro;
    EXPECT_EQ(std::vector<uint8_t>(m.begin(), m.begin() + 5),
              (std::vector<uint8_t>{'z', 0, ui::S_DOWN, 'x', MACRO_END}));
    // Recording typed z on line 0 and x on line 2, whose undo left the cursor there; the
    // macro's z and x on lines 2 and 4 went with one undo.
    EXPECT_EQ(e.word(0, 0).note, 1);
    EXPECT_TRUE(PW_BLANK(e.word(2, 0)));
    EXPECT_TRUE(PW_BLANK(e.word(4, 0)));
    EXPECT_EQ(e.loop->cursor_line(), 2);
    // The macro's step dropped the x that could be redone: only the macro can be.
    EXPECT_EQ(e.loop->undo.REDO_STEPS(), 1u);
    EXPECT_EQ(e.loop->undo.UNDO_STEPS(), 1u);
}

TEST(EditorLoop, EachEditOfTheListEditorIsUndoneFromThePatternEditor)
{
    Editor e(4);
    e.menu(mm_pattlist);
    e.keys().ext(0x52).key('+').key('+').ext(ui::S_RIGHT).key('+').key(ui::K_ESC);
    e.keys().key(CTRL_Z).key(CTRL_Z);
    e.run();
    auto entries = e.pm.PATTLIST_ENTRIES();
    EXPECT_EQ(std::vector<int16_t>(entries.begin(), entries.end()), (std::vector<int16_t>{1, 0}));
    EXPECT_EQ(e.loop->undo.UNDO_STEPS(), 2u);
    EXPECT_EQ(e.d.PLST_CHANGED, 1);
}

TEST(EditorLoop, NewPatternsAndATranspositionOfAllAreOneStepEach)
{
    Editor e(6);
    e.word(0, 0).note = 10;
    e.menu(mm_new_pattern);
    e.keys().ext(sc_ctrl_right).key('y');
    e.menu(mm_transpose);
    e.keys().ext(ui::S_DOWN).ext(ui::S_DOWN).key(ui::K_ENTER).type("5\r");
    e.keys().key(CTRL_Z);
    e.keys().key(CTRL_Z).key(CTRL_Z);  // both new patterns
    e.keys().key(CTRL_Y).key(CTRL_Y).key(CTRL_Y);
    e.keys().key(CTRL_Z);
    e.run();
    EXPECT_EQ(e.pm.NOPATT, 3);
    EXPECT_EQ(e.word(0, 0).note, 10);
    EXPECT_EQ(e.loop->curr_patno, 2);
    EXPECT_EQ(e.loop->undo.UNDO_STEPS(), 2u);
    EXPECT_EQ(e.loop->undo.REDO_STEPS(), 1u);
}

TEST(EditorLoop, LoadingAModuleClearsTheHistory)
{
    for (bool ok : {true, false}) {
        Editor e;
        TempDir dir;
        dir.write("SONG.MOD", std::string("VELKSBla") + std::string(8, '\0'));
        auto t = std::make_unique<LoadingTarget>(mt_sblast, e.log);
        t->result = ok;
        e.d.ADD_TARGET(std::move(t));
        e.d.MOD_DIR = dir.path;
        e.loop->EDIT = 1;
        e.keys().type("zx");
        e.menu(mm_load_module);
        e.keys().type("SONG\r").key(' ');
        e.keys().key(CTRL_Z);
        e.run();
        // A failed load leaves the module, and its history.
        EXPECT_EQ(e.loop->undo.UNDO_STEPS(), ok ? 0u : 1u) << ok;
        EXPECT_EQ(e.word(0, 0).note, ok ? 0 : 1) << ok;
    }
}

// ---- the block ----

// Whether the screen showed the text as some key was read.
bool saw(const Editor& e, const char* text)
{
    return std::any_of(e.t.keys.seen.begin(), e.t.keys.seen.end(),
                       [&](const auto& screen) { return screen.contains(text); });
}

// Columns of row y with the block's colour, as a string of '#' and '.' over columns 0-79.
std::string block_cells(const host::TextMemory& mem, int y)
{
    std::string s;
    for (int x = 0; x < 80; ++x) s += mem.att(x, y) == BLOCK_ATT ? '#' : '.';
    return s;
}

// What rows 1-24 should show for a block of visible channels [c0, c1] (screen columns) on rows
// [r0, r1].
std::string cells_of(int c0, int c1)
{
    std::string s(80, '.');
    for (int x = PATT_COL + CHANNEL_COLS * c0; x < PATT_COL + CHANNEL_COLS * c1 + 10; ++x)
        s[x] = '#';
    return s;
}

TEST(EditorLoop, ShiftCursorKeysMarkABlockDrawnCellExact)
{
    Editor e(9);
    e.keys().ext(ui::S_DOWN).ext(ui::S_DOWN).key(ui::K_TAB);
    e.keys().ext(sc_shift_down).ext(sc_shift_down).ext(sc_shift_down);
    e.keys().ext(sc_shift_right).ext(sc_shift_right);
    // Out of view and back, by lines and by channels; plain moves keep the block.
    for (int i = 0; i < 40; ++i) e.keys().ext(ui::S_DOWN);
    for (int i = 0; i < 60; ++i) e.keys().ext(ui::S_UP);
    for (int i = 0; i < 6; ++i) e.keys().key(ui::K_TAB);
    for (int i = 0; i < 8; ++i) e.keys().ext(sc_shift_tab);
    e.run();
    const std::optional<block_rect> r = e.loop->block.in(0);
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, (block_rect{2, 5, 1, 3}));
    EXPECT_EQ(e.loop->xoff, 0);
    for (int y = 0; y < 43; ++y)
        EXPECT_EQ(block_cells(e.t.mem, y), y >= 3 && y <= 6 ? cells_of(1, 3) : std::string(80, '.'))
            << "row " << y;

    // Scrolled by two channels, the block's first channel is out of view.
    Editor s(9);
    s.keys().key(ui::K_TAB).ext(sc_shift_right).ext(sc_shift_right).ext(sc_shift_right);
    for (int i = 0; i < 7; ++i) s.keys().key(ui::K_TAB);
    s.run();
    EXPECT_EQ(s.loop->xoff, 3);
    EXPECT_EQ(*s.loop->block.in(0), (block_rect{0, 0, 1, 4}));
    EXPECT_EQ(block_cells(s.t.mem, 1), cells_of(0, 1));
    EXPECT_EQ(block_cells(s.t.mem, 2), std::string(80, '.'));
}

TEST(EditorLoop, TheBlockStaysWithItsPatternWhilePlayFollowsOthers)
{
    Follow f;
    ASSERT_TRUE(f.pm.APPEND_NEW_PATTERN());
    f.keys().ext(sc_shift_down);
    f.play({{0, 64}, {1, 64}, {1, 50}, {0, 60}});
    EXPECT_EQ(f.loop->curr_patno, 0);
    EXPECT_EQ(f.loop->block.in(0), (block_rect{0, 1, 0, 0}));
    // Drawn again with its pattern (line 4 carries the playing mark, line 1 the cursor).
    EXPECT_EQ(f.marked_row(), 5);
    EXPECT_EQ(block_cells(f.waiting(), 1), cells_of(0, 0));
    EXPECT_EQ(block_cells(f.waiting(), 3), std::string(80, '.'));
}

TEST(EditorLoop, AltKeysMarkTheChannelThePatternAndUnmark)
{
    struct Case {
        std::vector<uint8_t> scans;
        std::optional<block_rect> want;
    };
    const Case cases[] = {
        {{sc_alt_l}, block_rect{0, 63, 1, 1}},
        {{sc_alt_l, sc_alt_l}, block_rect{0, 63, 0, 8}},
        {{sc_alt_l, sc_alt_l, sc_alt_l}, block_rect{0, 63, 1, 1}},
        {{sc_alt_l, sc_alt_u}, std::nullopt},
        {{sc_alt_b}, block_rect{3, 3, 1, 1}},
        {{sc_alt_e, sc_down, sc_down, sc_alt_b}, block_rect{3, 5, 1, 1}},
        {{sc_alt_b, ui::S_LEFT, sc_alt_e}, block_rect{3, 3, 0, 1}},
        // Shift away from the corner starts a block anew at the cursor.
        {{sc_alt_b, sc_down, sc_shift_down}, block_rect{4, 5, 1, 1}},
    };
    for (const Case& c : cases) {
        Editor e(9);
        e.keys().ext(ui::S_DOWN).ext(ui::S_DOWN).ext(ui::S_DOWN).key(ui::K_TAB);
        for (uint8_t sc : c.scans) e.keys().ext(sc);
        e.run();
        EXPECT_EQ(e.loop->block.in(0), c.want) << c.scans.size() << " " << int(c.scans[0]);
    }
}

TEST(EditorLoop, BlockCopyPasteIntoAnotherPatternCutAndStepNotes)
{
    Editor e(6);
    e.word(0, 0) = {1, 49, 0, 0};
    e.word(1, 1) = {2, 120, 0x0C, 0x10};
    ASSERT_TRUE(e.pm.APPEND_NEW_PATTERN());
    e.word(11, 3, 1) = {7, 7, 7, 7};
    // Mark lines 0-1 of channels 0-1, copy, paste at line 10 channel 2 of pattern 1 (going
    // there unmarks the block), then over blanks only at line 10 channel 3.
    e.keys().ext(sc_shift_down).ext(sc_shift_right).ext(sc_alt_c);
    e.keys().ext(sc_ctrl_right).ext(sc_f5);
    for (int i = 0; i < 10; ++i) e.keys().ext(ui::S_DOWN);
    e.keys().key(ui::K_TAB).ext(sc_alt_p);
    e.keys().key(ui::K_TAB).ext(sc_alt_m);
    // A block there: up a semitone twice (120 stays).
    e.keys().ext(sc_shift_down).ext(sc_alt_q).ext(sc_alt_q);
    e.run();
    EXPECT_FALSE(e.loop->block.in(0));
    EXPECT_EQ(*e.loop->block.in(1), (block_rect{10, 11, 3, 3}));
    EXPECT_EQ(e.word(10, 2, 1), (pattern_word{1, 49, 0, 0}));
    EXPECT_EQ(e.word(11, 2, 1), pattern_word{});
    // Alt+P wrote over the word there, Alt+M kept it.
    EXPECT_EQ(e.word(11, 3, 1), (pattern_word{2, 120, 0x0C, 0x10}));
    EXPECT_EQ(e.word(10, 3, 1), (pattern_word{1, 51, 0, 0}));
    EXPECT_EQ(e.word(11, 4, 1), (pattern_word{2, 120, 0x0C, 0x10}));
    EXPECT_EQ(e.word(0, 0, 0), (pattern_word{1, 49, 0, 0}));
    EXPECT_EQ(e.d.PDC_ROOT, (std::deque<int16_t>{1}));

    Editor cut(6);
    cut.word(5, 0) = {1, 49, 2, 3};
    for (int i = 0; i < 5; ++i) cut.keys().ext(ui::S_DOWN);
    cut.keys().ext(sc_alt_l).ext(sc_alt_d).ext(ui::S_UP).ext(sc_alt_p).key(CTRL_Z).key(CTRL_Z);
    cut.run();
    EXPECT_EQ(cut.word(5, 0), (pattern_word{1, 49, 2, 3}));
    EXPECT_TRUE(PW_BLANK(cut.word(4, 0)));
    EXPECT_EQ(cut.loop->block_clip.lines, 64);
}

TEST(EditorLoop, BlockKeysWithoutABlockSaySoAndWait)
{
    struct Case {
        uint8_t scan;
        const char* said;
    };
    const Case cases[] = {
        {sc_alt_c, "No range is selected"},         {sc_alt_d, "No range is selected"},
        {sc_alt_q, "No range is selected"},         {sc_alt_p, "The block clipboard is empty"},
        {sc_alt_m, "The block clipboard is empty"},
    };
    for (const Case& c : cases) {
        Editor e(4);
        e.word(0, 0).note = 5;
        e.keys().ext(c.scan).ext(sc_f3);
        e.run();
        EXPECT_TRUE(saw(e, c.said)) << c.said;
        EXPECT_EQ(e.word(0, 0).note, 5);
        EXPECT_EQ(e.loop->undo.UNDO_STEPS(), 0u);
    }
}

TEST(EditorLoop, SelectedRangeTransposesTheBlockAndChordsStartFromIt)
{
    Editor e(6);
    for (int l = 0; l < 8; ++l)
        for (int c = 0; c < 6; ++c) e.word(l, c) = {uint8_t(c + 1), uint8_t(40 + l), 0, 0};
    // Lines 2-3 of channels 3-5: every channel of the block, past the first four.
    e.keys().ext(ui::S_DOWN).ext(ui::S_DOWN);
    for (int i = 0; i < 3; ++i) e.keys().key(ui::K_TAB);
    e.keys().ext(sc_shift_down).ext(sc_shift_right).ext(sc_shift_right);
    e.menu(mm_transpose);
    e.keys().ext(ui::S_DOWN).ext(ui::S_DOWN).ext(ui::S_DOWN).key(ui::K_ENTER).type("12\r");
    e.run();
    for (int l = 0; l < 8; ++l)
        for (int c = 0; c < 6; ++c) {
            const bool in = l >= 2 && l <= 3 && c >= 3;
            EXPECT_EQ(e.word(l, c),
                      (pattern_word{uint8_t(c + 1), uint8_t(40 + l + (in ? 12 : 0)), 0, 0}))
                << l << " " << c;
        }

    // A chord from the notes of the block's first channel, on its lines only.
    Editor ch(6);
    for (int l = 0; l < 8; ++l) ch.word(l, 1) = {4, uint8_t(30 + l), 0, 0};
    ch.keys().key(ui::K_TAB).ext(sc_down).ext(sc_down);
    ch.keys().ext(sc_shift_down).ext(sc_shift_right);
    ch.keys().ext(sc_f5);  // the cursor's channel and line do not matter
    ch.menu(mm_create_chord);
    ch.keys().type("2\r4\r7\r");
    ch.run();
    for (int l = 0; l < 8; ++l) {
        const bool in = l >= 2 && l <= 3;
        EXPECT_EQ(ch.word(l, 3), in ? (pattern_word{4, uint8_t(37 + l), 0, 0}) : pattern_word{})
            << l;
    }

    // No block: "Selected range" says so, as before.
    Editor none(6);
    none.menu(mm_transpose);
    none.keys().ext(ui::S_DOWN).ext(ui::S_DOWN).ext(ui::S_DOWN).key(ui::K_ENTER).key(' ');
    none.run();
    EXPECT_TRUE(saw(none, "No range is selected"));
}

TEST(EditorLoop, ShiftCursorKeysAreCursorKeysInTheMenusAndTheListEditor)
{
    // The menu is walked with Shift+Down and Shift+Right to "Pattern list editor", whose grid
    // moves on Shift+Right: entry 2 is deleted.
    Editor e(4);
    const int16_t list[] = {0, 1, 2};
    ASSERT_TRUE(e.pm.SET_PATTLIST(list));
    int i = 0;
    for (const ui::menu_item* it = e.s.MAIN_MENU->mi.get(); it && it->code != mm_pattlist;
         it = it->next.get())
        ++i;
    e.keys().key(ui::K_ESC);
    for (int k = 0; k < i % 9; ++k) e.keys().ext(sc_shift_down);
    for (int k = 0; k < i / 9; ++k) e.keys().ext(sc_shift_right);
    e.keys().key(ui::K_ENTER).ext(sc_shift_right).ext(sc_shift_right).ext(sc_delete);
    e.keys().key(ui::K_ESC);
    e.run();
    auto entries = e.pm.PATTLIST_ENTRIES();
    EXPECT_EQ(std::vector<int16_t>(entries.begin(), entries.end()), (std::vector<int16_t>{0, 1}));
    EXPECT_FALSE(e.loop->block.in(0));
}

}  // namespace
}  // namespace core
