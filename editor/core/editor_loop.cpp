/*
 * Runs the pattern editor as a series of turns. A turn repairs and redraws the view, takes one
 * key, clears the highlight and the playing mark from the screen, and then carries the key out, as
 * an undo step unless it is undo or redo itself. The handlers share the pattern number, the top
 * line, the first channel and the cursor, and they mostly leave drawing to the next turn's
 * preparation. While the keyboard is idle, the same view follows the playing module. The saved
 * cursor row must be put back before the grid moves, or old cells would land on new lines.
 */
#include "editor/core/editor_loop.h"

#include <algorithm>
#include <cstdio>
#include <optional>

#include "editor/core/keys.h"

namespace core {

namespace {

// The field of a cursor position within its channel: 0 the note, 1-6 the hex digits.
int field_of(int x) { return x % FIELDS; }

}  // namespace

EditorLoop::EditorLoop(Session& s)
    : s(s),
      ui(s.ui),
      pm(s.pm),
      d(s.d),
      display(s.ui, s.pm),
      ops(s.ui, s.pm, s.d),
      files(s),
      undo(s.pm, s.d)
{
    // The hooks below let the menu operations reach the loop's undo history and status rows
    // without knowing the loop.
    ops.BLOCK_MENU = s.BLOCK_MENU.get();
    ops.WHERE_MENU = s.WHERE_MENU.get();
    ops.REPRINT_STATUS = [this] { display.UPDATE_STATUS(EDIT); };
    // Called with the pattern about to change, or with ALL_PATTERNS, so that the undo step also
    // covers patterns other than the current one, which carry_out touches by itself.
    ops.WILL_CHANGE = [this](int n) {
        if (n == ALL_PATTERNS)
            undo.TOUCH_ALL();
        else
            undo.TOUCH(n);
    };
    // Each edit of the list editor is a step of its own.
    ops.LIST_EDITED = [this] { undo.CHECKPOINT(view()); };
    // The display reads the block through this pointer, so a change to the block shows at the next
    // drawing of the pattern without further calls.
    display.BLOCK = &block;
}

// The idle handler captures this, so it must not outlive the loop.
EditorLoop::~EditorLoop() { ui.keys.idle = nullptr; }

// ---- the loop ----

void EditorLoop::start()
{
    curr_patno = 0;
    topline = cursx = cursy = xoff = 0;
    macro.CLEAR();
    do_skip = 0;
    quit_ = false;
    // The module as the editor starts is where the history begins.
    undo.CLEAR();
    macro_step_ = false;
    block.unmark();
    display.DRAW_PATTERN_BOX();
    redraw_all();
}

void EditorLoop::EDIT_MODULE()
{
    start();
    while (!quit_) {
        // The order within a turn is fixed: the cursor is shown before the wait, and after_key
        // removes it before carry_out, because a handler may scroll the grid and the saved row
        // would then belong elsewhere.
        turn_prepare();
        const key_t key = next_key();
        // The skip's moves are not recorded, nor the key of a menu item: the Escape that opened
        // the menu is, so playback opens the menu again and the user chooses.
        if (macro.record_macro && !key.from_skip && !key.from_menu) record(key);
        after_key();
        if (!carry_out(key)) quit_ = true;
        // The macro played back to its end: all it did is one step.
        if (macro_step_ && !macro.play_macro) {
            // Tested only after the key was carried out, so the macro's last key still falls
            // inside the group. If playback ends at once, the group opened by Enter closes in that
            // same turn.
            macro_step_ = false;
            undo.END_GROUP(view());
        }
    }
    ui.keys.idle = nullptr;
}

void EditorLoop::turn_prepare()
{
    d.UPDATE_HAS_CHANGED();
    // A module without patterns (a load that failed on the way) gets a blank one; a current
    // pattern that went away with a load is looked up again from pattern 0.
    if (!curr_patt()) {
        const bool none = pm.NOPATT == 0;
        curr_patno = 0;
        if (none && !pm.CURRENT_PATTERN(0)) {
            // Memory ran out even for one pattern: nothing can be edited, so the editor ends.
            quit_ = true;
            // Nothing is drawn and no cursor is saved. With quit_ set, next_key answers without
            // waiting and carry_out returns false, which ends the loop.
            return;
        }
        topline = cursx = cursy = 0;
        redraw_all();
    }
    // Must come before any drawing, since a load or an undo may have left fewer channels than the
    // view expects.
    clamp_cursor();
    const pattern& p = *curr_patt();
    if (new_patt_) {
        // The mark comes off before its row is rewritten. Taken off later, it would put the old
        // attributes over the new text.
        display.REMOVE_PLAYING_MARK();
        display.OUT_PATTERN(p, PATT_ROWS, 1, topline, xoff);
        display.FORGET_PLAYING_MARK();
    } else if (changed_) {
        display.OUT_PATTERN(p, 1, cursy + 1, topline, xoff);
    }
    changed_ = new_patt_ = false;
    display.OUT_EDITOR_STATUS(curr_patno, skip, octave, patch);
    display.OUT_CHANNEL_NUMBERS(xoff);
    display.UPDATE_STATUS(EDIT);
    // Comes after the grid is drawn, because it saves the row as it stands, and that copy is what
    // after_key puts back.
    cursor_row_ = display.SHOW_CURSOR(p, topline, cursx, cursy, xoff);
    render_news();
}

void EditorLoop::render_news()
{
    // The hook is optional. It is polled once a turn and again from the idle handler, so news also
    // appears while the editor waits.
    if (!s.RENDER.POLL) return;
    if (const std::optional<std::string> line = s.RENDER.POLL()) display.SAY(line->c_str());
}

// Takes the key from the first source that has one: quitting, a menu item, pending skip moves, the
// macro, then the keyboard. A character comes back in k; for other keys k is 0 and scan tells
// which it is.
EditorLoop::key_t EditorLoop::next_key()
{
    key_t key;
    if (quit_) {
        key.scan = sc_alt_x;
        return key;
    }
    if (menu_key_) {
        // Cleared as it is used, so that a menu item's key is delivered once.
        menu_key_ = false;
        key.k = menu_k_;
        key.scan = menu_sk_;
        key.from_menu = true;
        return key;
    }
    if (do_skip > 0) {
        // One move per turn: a skip of 3 gives three cursor-down keys over three turns. They go
        // ahead of the macro, so a note played back finishes its skip before the next recorded
        // key, as it did while recording.
        --do_skip;
        key.scan = sc_down;
        key.from_skip = true;
        return key;
    }
    if (macro.play_macro) {
        macro.NEXT(key.k, key.scan);
        return key;
    }
    // While the user thinks, the display follows what the target plays.
    ui.keys.idle = [this] {
        FOLLOW_PLAY();
        render_news();
    };
    // Shift with the cursor keys marks the block here: their codes are read as they come.
    key.k = ui.READ_KEY_SHIFTED();
    // FOLLOW_PLAY moves the view and replaces the saved cursor row, so it may run only during the
    // wait, not while a key is being carried out.
    ui.keys.idle = nullptr;
    // A first code of 0 announces a special key, and its scan code follows as a second read.
    if (key.k == 0) key.scan = ui.READ_KEY_SHIFTED();
    return key;
}

void EditorLoop::record(const key_t& key)
{
    // Enter and Ctrl-R control the macro itself; a recorded Enter would start playback from within
    // playback. Undo and redo stay out too, as they walk the history instead of editing.
    if (key.k == ui::K_ENTER || key.k == K_CTRL_R || key.k == K_CTRL_Z || key.k == K_CTRL_Y) return;
    if (!macro.RECORD(key.k, key.scan)) ui.DIALOGUE(TXT_MACRO_FULL);
}

void EditorLoop::after_key()
{
    // The mark first: it saved the attributes of the highlighted row.
    display.REMOVE_PLAYING_MARK();
    // Empty when turn_prepare gave up before showing a cursor.
    if (cursor_row_) ui.SCR_RESTORE(std::move(cursor_row_));
    if (d.TRACK_TARGET) display.BLANK_LEVELS();
    display.AGE_MESSAGE();
}

bool EditorLoop::carry_out(const key_t& key)
{
    if (quit_) return false;
    // Undo and redo move through the history, so they must not be wrapped in a step of their own.
    if (key.k == K_CTRL_Z || key.k == K_CTRL_Y) return DO_KEY(key.k, key.scan);
    // Every other key is one action: what it changes in the current pattern (or in the patterns
    // and the list that a menu item names) is one step.
    undo.BEGIN(view());
    // Called before the key acts, while the pattern still has its old contents.
    undo.TOUCH(curr_patno);
    const bool go_on = DO_KEY(key.k, key.scan);
    undo.END(view());
    return go_on;
}

// Returns false when the editor should end. A non-zero k is looked up as a command first, and
// whatever is left is taken as a note or a hex digit, depending on the cursor's field; scan counts
// only when k is 0.
bool EditorLoop::DO_KEY(uint8_t k, uint8_t scan)
{
    pattern* p = curr_patt();
    if (!p) return true;
    if (k != 0) {
        switch (k) {
            case ui::K_TAB: tab(1); return true;
            case ui::K_ENTER:
                // Enter during recording closes the macro first, so what was just recorded can be
                // played at once.
                if (macro.record_macro) macro.END_RECORDING();
                macro.START_PLAYING();
                // EDIT_MODULE closes the group once, so it may be opened only once for a playback.
                if (!macro_step_) {
                    macro_step_ = true;
                    undo.BEGIN_GROUP(view());
                }
                return true;
            case K_CTRL_Z: undo_redo(false); return true;
            case K_CTRL_Y: undo_redo(true); return true;
            case K_CTRL_R: macro_key(); return true;
            case ui::K_ESC: {
                const int16_t code = ui.SELECT_MENU(*s.MAIN_MENU);
                // Code 0 means that no item was chosen, and the editor simply goes on.
                return code ? DO_MENU_ITEM(code) : true;
            }
            case K_SPACE:
                // While something sounds, Space only stops it; edit mode changes at the next
                // press.
                if (playing || testing) {
                    stop();
                } else {
                    EDIT = EDIT ? 0 : 1;
                }
                return true;
            case K_PLAY_MODULE: play_module(); return true;
            case K_PLAY_PATTERN: play_pattern(); return true;
            case K_CTRL_W:
                if (s.RENDER.KEY) s.RENDER.KEY();
                return true;
            default: break;
        }
        if (field_of(cursx) == 0) {
            enter_note(k);
        } else {
            enter_hex(k);
        }
        return true;
    }

    switch (scan) {
        case sc_shift_tab: tab(-1); break;
        case sc_alt_x: return false;
        case sc_f1: octave = std::max(octave - 1, 0); break;
        case sc_f2: octave = std::min(octave + 1, OCTAVE_MAX); break;
        case sc_f3: skip = std::max(skip - 1, 0); break;
        case sc_f4: skip = std::min(skip + 1, SKIP_MAX); break;
        case sc_f5:
        case sc_f5 + 1:
        case sc_f5 + 2:
        case sc_f8:
            topline = (scan - sc_f5) * 16;
            cursy = 0;
            redraw_all();
            break;
        case sc_f9: patch = std::max(patch - 1, 0); break;
        case sc_f10: patch = std::min(patch + 1, PATCH_MAX); break;
        case sc_up: cursor_up(); break;
        case sc_left: cursor_left(); break;
        case sc_right: cursor_right(); break;
        case sc_down: cursor_down(); break;
        case sc_delete: delete_word(); break;
        case sc_shift_f3:
            // Cutting a track copies it before clearing it; the other order would leave an empty
            // track to paste.
            pm.OP_COPY_TRACK(*p, cursor_channel());
            PatternModel::CLEAR_TRACK(*p, cursor_channel());
            d.CHANGE_PATT(curr_patno);
            redraw_all();
            break;
        case sc_shift_f4: pm.OP_COPY_TRACK(*p, cursor_channel()); break;
        case sc_shift_f5:
            pm.OP_PASTE_TRACK(*p, cursor_channel());
            d.CHANGE_PATT(curr_patno);
            redraw_all();
            break;
        case sc_alt_f3:
            pm.OP_COPY_PATTERN(*p);
            PatternModel::CLEAR_PATTERN(*p);
            d.CHANGE_PATT(curr_patno);
            redraw_all();
            break;
        case sc_alt_f4: pm.OP_COPY_PATTERN(*p); break;
        case sc_alt_f5:
            pm.OP_PASTE_PATTERN(*p);
            d.CHANGE_PATT(curr_patno);
            redraw_all();
            break;
        case sc_ctrl_left: previous_pattern(); break;
        case sc_ctrl_right: next_pattern(); break;
        case sc_ctrl_up: ch_bank = CH_BANK_HIGH; break;
        case sc_ctrl_down: ch_bank = 0; break;
        case sc_shift_up: extend_block(-1, 0); break;
        case sc_shift_down: extend_block(1, 0); break;
        case sc_shift_left: extend_block(0, -1); break;
        case sc_shift_right: extend_block(0, 1); break;
        case sc_alt_b:
        case sc_alt_e:
        case sc_alt_l:
        case sc_alt_u:
        case sc_alt_c:
        case sc_alt_d:
        case sc_alt_p:
        case sc_alt_m:
        case sc_alt_q:
        case sc_alt_a: block_key(scan); break;
        default:
            if (scan >= sc_ctrl_f1 && scan <= sc_alt_f1) {
                // The channel is the key's distance from sc_ctrl_f1 plus the bank chosen with
                // Ctrl-Up or Ctrl-Down: the first key means channel 0 in the low bank and
                // CH_BANK_HIGH in the high one.
                toggle_mute(scan - sc_ctrl_f1 + ch_bank);
                break;
            }
            say_key("SpKey : %x", scan);
            break;
    }
    return true;
}

// ---- note and value entry ----

void EditorLoop::start_testing()
{
    d.START_TESTING();
    testing = true;
    // FOLLOW_PLAY does nothing while this is false, so the view stays where the user edits.
    playing = false;
}

void EditorLoop::enter_note(uint8_t key)
{
    const int n = NOTE_KEY(key);
    if (n == 0) {
        say_key("Key : %x", key);
        return;
    }
    // Notes count from 1, twelve to an octave: octave 4 with the first key gives 4 * 12 + 1 = 49,
    // shown as C-4.
    const int note = octave * 12 + n;
    // With patch 0 nothing sounds, but in edit mode the note is still written.
    if (patch != 0) {
        if (!testing) start_testing();
        d.UPDATE_TARGET(UPD_NOTE);
        d.SEND_NOTE(cursor_channel(), note, patch);
    }
    if (EDIT != 1) return;
    pattern* p = curr_patt();
    const int ch = cursor_channel();
    if (ch >= p->channels) return;
    d.CHANGE_PATT(curr_patno);
    pattern_word& w = p->at(cursor_line(), ch);
    w.note = static_cast<uint8_t>(note);
    w.inst = static_cast<uint8_t>(patch);
    redraw_line();
    if (cursor_line() + skip < LINES_IN_PATTERN) do_skip = skip;
}

void EditorLoop::enter_hex(uint8_t key)
{
    if (EDIT == 0) return;
    // FIND_IN counts from 1 and gives 0 for a character that is not there, so the digit's value is
    // one less than the result.
    const int digit = FIND_IN(HEX, UCASE(key));
    if (digit == 0) return;
    pattern* p = curr_patt();
    const int ch = cursor_channel();
    if (ch >= p->channels) return;
    d.CHANGE_PATT(curr_patno);
    pattern_word& w = p->at(cursor_line(), ch);
    const int field = field_of(cursx);
    // Fields 1-2 are the patch, 3-4 the effect and 5-6 its data. Field 0 does not come here, since
    // DO_KEY sends it to enter_note.
    uint8_t& b = field <= 2 ? w.inst : field <= 4 ? w.fx : w.fxdata;
    const int v = digit - 1;
    // Odd fields hold the high digit and even ones the low digit; the other half of the byte is
    // kept. Typing 5 on field 3 turns effect 2B into 5B.
    b = field % 2 == 1 ? static_cast<uint8_t>((b & 0x0F) | v << 4)
                       : static_cast<uint8_t>((b & 0xF0) | v);
    // Typing runs on from the last digit into the next channel's note field, but it stops at the
    // last field on screen and does not scroll.
    cursx = std::min(cursx + 1, FIELDS * pm.PW_ON_SCR - 1);
    redraw_line();
}

void EditorLoop::say_key(const char* fmt, int code)
{
    // At the print position, but on its own row inside the boxes: after the last field of the
    // sixth channel (or a long level meter) the text would run over the frame into the next
    // row, and the frame is drawn again only with the whole screen. It then starts further left.
    char text[32];
    const int len = std::snprintf(text, sizeof text, fmt, code);
    if (len <= 0) return;
    constexpr int last = PATT_BOX_X + PATT_BOX_SX - 1;  // the last column inside a box
    // A text of 10 characters at column 75 would end at 84, past the last inner column 78, so it
    // starts at 78 - 10 + 1 = 69.
    if (ui.CX + len - 1 > last) ui.CX = static_cast<int16_t>(std::max(1, last - len + 1));
    ui.SCRPRINT(text);
    // The newline that ends it.
    ++ui.CY;
    ui.CX = 0;
}

void EditorLoop::delete_word()
{
    pattern* p = curr_patt();
    const int ch = cursor_channel();
    if (ch >= p->channels) return;
    pattern_word& w = p->at(cursor_line(), ch);
    // On the note field the whole word goes. On any digit, those of the patch included, only the
    // effect and its data are cleared.
    if (field_of(cursx) == 0) {
        CLEAR_PW(w);
    } else {
        w.fx = w.fxdata = 0;
    }
    d.CHANGE_PATT(curr_patno);
    redraw_line();
    do_skip = skip;
}

void EditorLoop::macro_key()
{
    if (macro.record_macro) {
        macro.END_RECORDING();
        ui.DIALOGUE(TXT_MACRO_DONE);
        return;
    }
    ui.DIALOGUE(TXT_MACRO_START);
    // Recording begins after the dialogue is answered. The Ctrl-R that started it is kept out by
    // record.
    macro.START_RECORDING();
}

// ---- play ----

void EditorLoop::begin_follow() { follower_.RESTART(); }

void EditorLoop::play_module()
{
    d.UPDATE_TARGET(UPD_ALL);
    d.PLAY_MOD(0);
    playing = true;
    testing = false;
    begin_follow();
}

void EditorLoop::play_pattern()
{
    d.PLAY_PATTERN(curr_patno);
    playing = true;
    begin_follow();
}

void EditorLoop::stop()
{
    d.STOP_MOD();
    // With testing cleared, the next note entered with a patch calls start_testing again.
    playing = testing = false;
}

void EditorLoop::toggle_mute(int ch)
{
    // The function keys can name channels the module does not have; these are ignored before
    // DISABLED is indexed.
    if (ch < 0 || ch >= pm.PW_ON_LINE || ch >= MAX_CHANNELS) return;
    uint8_t& flag = pm.DISABLED[static_cast<size_t>(ch)];
    if (flag) {
        flag = 0;
        d.ENABLE_CHANNEL(ch);
    } else {
        flag = 1;
        d.DISABLE_CHANNEL(ch);
    }
}

// Runs from the idle handler, with the cursor highlighted on screen and perhaps a playing mark on
// top of it. Whatever it takes off must be back in place when it returns, since after_key relies
// on the saved row.
void EditorLoop::FOLLOW_PLAY()
{
    if (!d.TRACK_TARGET || !playing) return;
    // Brings the tracked pattern and position up to date before they are read below.
    d.TRACK_TARGET_REPLAY();
    const int patno = d.TRK_PATNO;
    const std::optional<follow_step> step =
        follower_.STEP(patno, d.TRK_PATPOS, pm.FIND_PATTERN(patno) != nullptr, topline);
    if (step) {
        if (step->new_pattern) curr_patno = patno;
        topline = step->topline;
    }
    if (step && (step->redraw || step->scroll)) {
        // The view changes under the cursor: take the highlight and the mark off, move the grid,
        // and put the cursor back on its row.
        display.REMOVE_PLAYING_MARK();
        if (cursor_row_) ui.SCR_RESTORE(std::move(cursor_row_));
        const pattern& p = *curr_patt();
        if (step->redraw) {
            display.OUT_PATTERN(p, PATT_ROWS, 1, topline, xoff);
        } else {
            // Each call draws one new line and needs the top line as of that step: scrolling by 3
            // to topline 20 passes 18, 19 and then 20.
            for (int i = step->scroll - 1; i >= 0; --i)
                display.SCROLL_LINES(p, topline - i, xoff, 1);
        }
        // The new top line may leave the cursor's row beyond the end of the pattern.
        clamp_cursor();
        if (step->new_pattern) display.OUT_EDITOR_STATUS(curr_patno, skip, octave, patch);
        cursor_row_ = display.SHOW_CURSOR(p, topline, cursx, cursy, xoff);
    }
    if (d.EQUI) display.OUT_LEVELS(d.EQUI);
    // Comes last, so that the mark saves the attributes with the highlight in them; taking the
    // mark off first and the highlight second then restores the row exactly.
    if (step && step->mark) display.MARK_PLAYING_LINE(step->mark);
}

// ---- patterns ----

void EditorLoop::show_pattern(int num, bool home)
{
    // The block belongs to the pattern it was marked in.
    block.unmark();
    curr_patno = num;
    topline = 0;
    // Without home the cursor keeps its screen row and field, which is how next_pattern moves on.
    if (home) cursx = cursy = 0;
    redraw_all();
}

void EditorLoop::previous_pattern()
{
    if (curr_patno > 0) {
        show_pattern(curr_patno - 1, true);
    } else {
        ui.DIALOGUE(TXT_FIRST_PATTERN);
    }
}

void EditorLoop::next_pattern()
{
    if (pm.FIND_PATTERN(curr_patno + 1)) {
        show_pattern(curr_patno + 1, false);
        return;
    }
    if (ui.DIALOGUE(TXT_LAST_PATTERN) != 'y') return;
    // Read before the append, as the count is also the new pattern's number: with patterns 0-2
    // present, the new one is 3.
    const int num = pm.NOPATT;
    if (!pm.APPEND_NEW_PATTERN()) return;
    d.CHANGE_PATT(num);
    show_pattern(num, false);
}

// ---- undo and redo ----

void EditorLoop::undo_redo(bool redo)
{
    const std::optional<undo_view> v = redo ? undo.REDO() : undo.UNDO();
    if (!v) {
        // No dialogue: the music plays on.
        display.SAY(redo ? TXT_NOTHING_TO_REDO : TXT_NOTHING_TO_UNDO);
        return;
    }
    go_to(*v);
}

void EditorLoop::go_to(const undo_view& v)
{
    // The step undone or redone may have taken away the pattern that held the block.
    if (block.marked && !pm.FIND_PATTERN(block.patno)) block.unmark();
    curr_patno = pm.FIND_PATTERN(v.patno) ? v.patno : 0;
    topline = v.topline;
    cursx = v.cursx;
    cursy = v.cursy;
    xoff = v.xoff;
    // The stored view may date from a different channel count, so it is fitted to the module as it
    // is now.
    clamp_cursor();
    redraw_all();
}

// ---- the block ----

void EditorLoop::channel_step(int dch)
{
    // Moves a whole channel and keeps the field: cursx 9, field 2 of column 1, becomes 16. At the
    // edge of the screen the view scrolls instead and cursx stays, which also lands on the
    // neighbouring channel.
    const int col = cursx / FIELDS;
    if (dch > 0) {
        if (col + 1 < pm.PW_ON_SCR) {
            cursx += FIELDS;
        } else if (xoff + SCR_CHANNELS < pm.PW_ON_LINE) {
            scroll_channels(1);
        }
    } else {
        if (col > 0) {
            cursx -= FIELDS;
        } else if (xoff > 0) {
            scroll_channels(-1);
        }
    }
}

void EditorLoop::extend_block(int dline, int dch)
{
    // Marking goes on from the block's moving corner; from anywhere else a new block starts at
    // the cursor.
    const bool at_corner = block.in(curr_patno) && block.corner_line == cursor_line() &&
                           block.corner_ch == cursor_channel();
    // Must come before the move, so that the place the cursor leaves becomes the fixed corner.
    if (!at_corner) block.start(curr_patno, cursor_line(), cursor_channel());
    if (dline < 0) cursor_up();
    if (dline > 0) cursor_down();
    if (dch != 0) channel_step(dch);
    block.corner_line = cursor_line();
    block.corner_ch = cursor_channel();
    // Growing or shrinking the block can change the colour of words on many rows, so one line is
    // not enough.
    redraw_all();
}

void EditorLoop::block_key(uint8_t scan)
{
    pattern& p = *curr_patt();
    const int line = cursor_line(), ch = cursor_channel();
    // Empty when this pattern holds no block. Marking and pasting work without one, so they are
    // handled before the test for it.
    const std::optional<block_rect> r = block.in(curr_patno);
    auto changed = [&] {
        d.CHANGE_PATT(curr_patno);
        redraw_all();
    };
    switch (scan) {
        case sc_alt_b:
        case sc_alt_e:
            // The first of either key starts a block at the cursor; after that Alt-B moves the
            // anchor and Alt-E the opposite corner.
            if (!r) {
                block.start(curr_patno, line, ch);
            } else if (scan == sc_alt_b) {
                block.anchor_line = line;
                block.anchor_ch = ch;
            } else {
                block.corner_line = line;
                block.corner_ch = ch;
            }
            redraw_all();
            return;
        case sc_alt_l: {
            // The cursor's channel, then the whole pattern.
            const block_rect channel{0, LINES_IN_PATTERN - 1, ch, ch};
            // Only a block that covers exactly the cursor's channel is widened. With the cursor in
            // channel 2 of 9, the first press marks channel 2, the second channels 0-8, and a
            // third goes back to channel 2.
            const bool whole_channel = r && *r == channel;
            block.start(curr_patno, 0, whole_channel ? 0 : ch);
            block.corner_line = LINES_IN_PATTERN - 1;
            block.corner_ch = whole_channel ? p.channels - 1 : ch;
            redraw_all();
            return;
        }
        case sc_alt_u:
            block.unmark();
            redraw_all();
            return;
        case sc_alt_p:
        case sc_alt_m:
            if (block_clip.empty()) {
                display.SAY(TXT_BLOCK_EMPTY);
            } else if (BLOCK_PASTE(p, block_clip, line, ch, scan == sc_alt_m)) {
                changed();
            }
            return;
        default: break;
    }
    // The keys that work on the block itself.
    if (!r) {
        display.SAY(TXT_NO_RANGE);
        return;
    }
    switch (scan) {
        // Copying leaves the pattern as it was, so nothing is reported or redrawn.
        case sc_alt_c: block_clip = BLOCK_COPY(p, *r); break;
        case sc_alt_d:
            block_clip = BLOCK_COPY(p, *r);
            BLOCK_CLEAR(p, *r);
            changed();
            break;
        case sc_alt_q:
        case sc_alt_a:
            BLOCK_STEP_NOTES(p, *r, scan == sc_alt_q ? 1 : -1);
            changed();
            break;
        default: break;
    }
}

void EditorLoop::redraw_screen()
{
    display.DRAW_PATTERN_BOX();
    redraw_all();
}

// ---- the view ----

void EditorLoop::clamp_cursor()
{
    // At least one channel is assumed, because std::clamp needs an upper bound that is not below
    // the lower one.
    const int fields = FIELDS * std::max<int>(pm.PW_ON_SCR, 1);
    cursx = std::clamp(cursx, 0, fields - 1);
    // With 14 channels xoff can reach 8; with 4 the difference is negative and is raised to 0, so
    // the view cannot scroll sideways.
    xoff = std::clamp(xoff, 0, std::max(pm.PW_ON_LINE - SCR_CHANNELS, 0));
    topline = std::clamp(topline, 0, LINES_IN_PATTERN - 1);
    cursy = std::clamp(cursy, 0, PATT_ROWS - 1);
    // The cursor stays on a line of the pattern, also when the view starts at line 48.
    if (topline + cursy >= LINES_IN_PATTERN) cursy = LINES_IN_PATTERN - 1 - topline;
}

void EditorLoop::cursor_up()
{
    if (cursy > 0) {
        --cursy;
    } else if (topline > 0) {
        // Changed before the call, because SCROLL_LINES expects the new top line and draws just
        // that row.
        --topline;
        display.SCROLL_LINES(*curr_patt(), topline, xoff, -1);
    }
}

void EditorLoop::cursor_down()
{
    if (cursor_line() + 1 >= LINES_IN_PATTERN) return;
    if (cursy < PATT_ROWS - 1) {
        ++cursy;
    } else if (topline + PATT_ROWS < LINES_IN_PATTERN) {
        ++topline;
        display.SCROLL_LINES(*curr_patt(), topline, xoff, 1);
    }
}

void EditorLoop::scroll_channels(int dx)
{
    xoff += dx;
    display.SCROLL_CHANNELS(*curr_patt(), topline, xoff, dx);
}

void EditorLoop::cursor_left()
{
    if (cursx > 0) {
        --cursx;
    } else if (xoff > 0) {
        scroll_channels(-1);
    }
}

void EditorLoop::cursor_right()
{
    const int last = FIELDS * pm.PW_ON_SCR - 1;
    if (cursx < last) {
        ++cursx;
    } else if (xoff + SCR_CHANNELS < pm.PW_ON_LINE) {
        scroll_channels(1);
        // After the scroll the cursor goes to the note field of the channel that came in: with six
        // channels shown, cursx 41 becomes 35, field 0 of the last column.
        cursx -= FIELDS - 1;
    }
}

void EditorLoop::tab(int dir)
{
    // Tab goes to the next channel's note field and Shift-Tab to the previous one's, whatever the
    // field now: from cursx 9 they give 14 and 0. At the edge of the screen the view scrolls and
    // cursx stays as it is.
    const int col = cursx / FIELDS;
    if (dir > 0) {
        if (col + 1 < pm.PW_ON_SCR) {
            cursx = (col + 1) * FIELDS;
        } else if (xoff + SCR_CHANNELS < pm.PW_ON_LINE) {
            scroll_channels(1);
        }
    } else {
        if (col > 0) {
            cursx = (col - 1) * FIELDS;
        } else if (xoff > 0) {
            scroll_channels(-1);
        }
    }
}

}  // namespace core
