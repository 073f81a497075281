/*
 * Carries out the larger edits of patterns and of their playing order, together with the prompts
 * that lead to them. The list editor is a loop that draws, reads one key and applies it, while
 * TRANSPOSE only collects answers and hands them to TRANSPOSE_BLOCK, whose every path ends in
 * TRANS_NOTE. Edits of pattern words follow one order: check the arguments, call will_change while
 * the old words are still there, write, then tell the dispatch what changed. Screen areas that get
 * covered are stored first and put back afterwards.
 */
#include "editor/core/pattern_ops.h"

#include <algorithm>
#include <string>
#include <vector>

namespace core {

void TRANS_NOTE(pattern_word& word, int d)
{
    // A zero note means an empty field, so stepping it would create a note where there was none.
    if (word.note == 0) return;
    // Worked in int, so that a large step can neither wrap round into the range nor reach the
    // 0xFF that packed patterns reserve.
    int n = word.note + d;
    if (n < NOTE_MIN) n = NOTE_MIN;
    // Only going past the top ends at 119: 118 + 2 stays at 120, but 118 + 3 = 121 becomes 119. A
    // note that was already above 120 and is not moved up far enough to matter, such as 130 with d
    // = 0 or -5, drops to 1.
    if (n > NOTE_MAX) n = d > 0 ? NOTE_MAX - 1 : NOTE_MIN;
    word.note = static_cast<uint8_t>(n);
}

// ---- the pattern list ----

bool PatternOps::INSERT_PATT(int here) { return pm.PATTLIST_INSERT(here, 0); }

bool PatternOps::DELETE_PATT(int here) { return pm.PATTLIST_DELETE(here); }

// The column comes from i itself and the row from i - top, which agree only while top is a
// multiple of 13. With top 0, entry 14 is printed at column 11, row 7. Both loops are cut at
// view_end, so a large num or blanks count draws nothing outside the grid.
void PatternOps::OUT_PATTLIST(int top, int num, int blanks)
{
    const int end = pm.PATTLEN;
    const int view_end = top + PL_VIEW;
    auto place = [&](int i) {
        ui.CX = static_cast<int16_t>(PL_FIELD * (i % PL_COLS) + PL_X);
        ui.CY = static_cast<int16_t>((i - top) / PL_COLS + PL_Y);
    };
    for (int i = std::max(num, top); i < std::min(end, view_end); ++i) {
        place(i);
        ui.SCRPRINTF("%s ", HEXWORD(pm.PATTLIST[static_cast<size_t>(i)]).c_str());
    }
    for (int i = std::max(end, top); i < std::min(end + blanks, view_end); ++i) {
        place(i);
        ui.SCRPRINT("     ");
    }
}

void PatternOps::HIGHLIGHT_PATT(int x, int y, int top)
{
    const int i = top + PL_COLS * y + x;
    // Keeps the read inside the list when the position given lies past its end.
    if (i < 0 || i >= pm.PATTLEN) return;
    ui.CX = static_cast<int16_t>(PL_FIELD * x + PL_X);
    ui.CY = static_cast<int16_t>(y + PL_Y);
    ui.SCRPRINTF("~i%s~i", HEXWORD(pm.PATTLIST[static_cast<size_t>(i)]).c_str());
}

// Each turn reports the edit of the turn before, redraws, highlights the cursor entry, reads a key
// and applies it. Escape returns from a turn that made no edit of its own, so every edit has been
// reported through PLST_CHANGED and LIST_EDITED before the function ends.
void PatternOps::EDIT_PATTLIST()
{
    ui::chunk_ptr under = ui.SCR_STORE(PL_BOX_X, PL_BOX_Y, PL_BOX_SX + 1, PL_BOX_SY + 1);
    ui.SCRBOX(PL_BOX_X, PL_BOX_Y, PL_BOX_SX, PL_BOX_SY, "Edit pattern list");
    int cx = 0, cy = 0, top = 0;
    bool changed = false;
    bool redraw = true;
    int blanks = 0;

    for (;;) {
        if (REPRINT_STATUS) REPRINT_STATUS();
        if (changed) {
            d.PLST_CHANGED = 1;
            if (LIST_EDITED) LIST_EDITED();
        }
        if (changed || redraw) {
            OUT_PATTLIST(top, top, blanks);
            blanks = 0;
            changed = redraw = false;
        }

        // The row is saved without the highlight and restored once the key is read, so the inverse
        // entry leaves no trace when the cursor moves on.
        ui::chunk_ptr row = ui.SCR_STORE(0, cy + PL_Y, 79, 1);
        HIGHLIGHT_PATT(cx, cy, top);
        const uint8_t k = ui.READ_KEY();
        // An extended key arrives as two bytes, a 0 and then its scan code, so the second read
        // happens only after a 0.
        const uint8_t scan = k == 0 ? ui.READ_KEY() : 0;
        ui.SCR_RESTORE(std::move(row));

        // The moves below do not check the end of the list; these copies let the check after the
        // key handling undo one that went too far.
        const int ox = cx, oy = cy, otop = top;
        const int here = top + PL_COLS * cy + cx;
        // One entry back, scrolling the view up a row when the cursor is on its first row.
        auto back_one = [&] {
            if (cx > 0) {
                --cx;
            } else if (cy > 0) {
                cx = PL_COLS - 1;
                --cy;
            } else if (top > 0) {
                cx = PL_COLS - 1;
                top -= PL_COLS;
            }
        };

        if (k == ui::K_ESC) {
            ui.SCR_RESTORE(std::move(under));
            return;
        }
        if (k == '+' || k == '-') {
            // Entries stay pattern numbers: never negative (a -1 would end the list there), and
            // never past the largest number a list entry holds.
            const int v = pm.PATTLIST[static_cast<size_t>(here)] + (k == '+' ? 1 : -1);
            if (v >= 0 && v <= MAX_PATTERNS && pm.PATTLIST_SET(here, static_cast<int16_t>(v)))
                changed = true;
        } else if (k != 0) {
            ui.DIALOGUE(TXT_WRONG_KEY);
        } else {
            switch (scan) {
                case ui::S_UP:
                    if (cy > 0)
                        --cy;
                    else if (top > 0)
                        top -= PL_COLS;
                    break;
                case ui::S_DOWN:
                    if (cy < PL_ROWS - 1)
                        ++cy;
                    else
                        top += PL_COLS;
                    break;
                case ui::S_LEFT: back_one(); break;
                case ui::S_RIGHT:
                    if (cx < PL_COLS - 1) {
                        ++cx;
                    } else {
                        cx = 0;
                        if (cy < PL_ROWS - 1)
                            ++cy;
                        else
                            top += PL_COLS;
                    }
                    break;
                case 0x52:  // Insert
                    if (INSERT_PATT(here)) changed = true;
                    break;
                case 0x53:  // Delete
                    if (pm.PATTLEN > 1 && DELETE_PATT(here)) {
                        changed = true;
                        blanks = 1;
                        // Deleting the last entry leaves the cursor one past the end. With three
                        // entries and the cursor on 2, PATTLEN becomes 2 and the cursor steps back
                        // to 1. The check further down could not help, because the position it
                        // restores is the same one.
                        if (here >= pm.PATTLEN) back_one();
                    }
                    break;
                default: break;
            }
        }

        // The cursor never rests on or past the end of the list.
        if (top + PL_COLS * cy + cx >= pm.PATTLEN) {
            cx = ox;
            cy = oy;
            top = otop;
        }
        if (top != otop) {
            // A scrolled view is printed whole, with blanks over every field past the end.
            redraw = true;
            blanks = PL_VIEW;
        }
    }
}

// ---- the small menus ----

int PatternOps::ask(ui::menu* m)
{
    // Without a menu the answer is 0, the same as Escape, and no key is read.
    if (!m) return 0;
    // The whole box the menu covers, its bottom edge included.
    ui::chunk_ptr under = ui.SCR_STORE(ASK_X, ASK_Y, m->sx + 1, m->sy + 1);
    ui.DISPLAY_MENU(*m, ASK_X, ASK_Y);
    const int code = ui.SELECT_MENU(*m);
    ui.SCR_RESTORE(std::move(under));
    return code;
}

int PatternOps::ASK_BLOCK() { return ask(BLOCK_MENU); }

int PatternOps::ASK_WHERE() { return ask(WHERE_MENU ? WHERE_MENU : d.WHERE_MENU); }

// ---- transposition ----

void PatternOps::transpose_patch(pattern& p, int patch, int semitones)
{
    // Patterns with fewer than four channels are walked only as far as they go.
    const int channels = std::min(TRANSPOSE_CHANNELS, p.channels);
    for (int ch = 0; ch < channels; ++ch) {
        // One pass down the channel: a note with the patch, and the notes without a patch that
        // follow it up to the next note with some other patch. Each word moves at most once.
        bool following = false;
        for (int line = 0; line < LINES_IN_PATTERN; ++line) {
            pattern_word& w = p.at(line, ch);
            // A word with the patch but no note still starts a run, as TRANS_NOTE leaves its zero
            // note alone.
            if (w.inst == patch) {
                TRANS_NOTE(w, semitones);
                following = true;
            } else if (w.note != 0) {
                // Only a word with a note can end the run. Another patch number standing without a
                // note is passed over, and the unpatched notes after it still move.
                if (w.inst != 0)
                    following = false;
                else if (following)
                    TRANS_NOTE(w, semitones);
            }
        }
    }
}

namespace {

// The bound on p.channels lets callers ask for four channels of a narrower pattern.
void transpose_channels(pattern& p, int from, int count, int semitones)
{
    for (int line = 0; line < LINES_IN_PATTERN; ++line)
        for (int ch = from; ch < from + count && ch < p.channels; ++ch)
            TRANS_NOTE(p.at(line, ch), semitones);
}

}  // namespace

// Arguments are checked before will_change, so a refused call leaves no undo entry and marks
// nothing as changed. Work on one pattern is recorded by its number with CHANGE_PATT; work on the
// whole chain sets PATT_CHANGED instead.
bool PatternOps::TRANSPOSE_BLOCK(int block, int track, int pnum, int semitones, int patch)
{
    switch (block) {
        case blk_track: {
            pattern* p = pm.FIND_PATTERN(pnum);
            if (!p || track < 0 || track >= p->channels) return false;
            will_change(pnum);
            transpose_channels(*p, track, 1, semitones);
            d.CHANGE_PATT(pnum);
            return true;
        }
        case blk_pattern: {
            pattern* p = pm.FIND_PATTERN(pnum);
            if (!p) return false;
            will_change(pnum);
            transpose_channels(*p, 0, TRANSPOSE_CHANNELS, semitones);
            d.CHANGE_PATT(pnum);
            return true;
        }
        case blk_range: {
            pattern* p = pm.FIND_PATTERN(pnum);
            if (!p || !RANGE) return false;
            const std::optional<block_rect> r = BLOCK_CLIP(*p, *RANGE);
            if (!r) return false;
            will_change(pnum);
            // The notes only, on every channel of the block; patches stay.
            for (int line = r->line0; line <= r->line1; ++line)
                for (int ch = r->ch0; ch <= r->ch1; ++ch) TRANS_NOTE(p->at(line, ch), semitones);
            d.CHANGE_PATT(pnum);
            return true;
        }
        case blk_all:
            will_change(ALL_PATTERNS);
            for (pattern* p = pm.PATT_ROOT.get(); p; p = p->next.get())
                transpose_channels(*p, 0, TRANSPOSE_CHANNELS, semitones);
            d.PATT_CHANGED = 1;
            return true;
        case blk_patch:
            if (patch < 1 || patch > 255) return false;
            will_change(ALL_PATTERNS);
            for (pattern* p = pm.PATT_ROOT.get(); p; p = p->next.get())
                transpose_patch(*p, patch, semitones);
            d.PATT_CHANGED = 1;
            return true;
        default: return false;
    }
}

void PatternOps::TRANSPOSE(int track, int pnum)
{
    const int block = ASK_BLOCK();
    if (block == blk_none) return;
    // Asked for before the semitones, so nobody types an answer that could not be used.
    if (block == blk_range && !RANGE) {
        ui.DIALOGUE(TXT_NO_RANGE);
        return;
    }
    const int semitones = ui.INPUT_INT("No. of semitones");
    int patch = 0;
    if (block == blk_patch) {
        patch = ui.INPUT_INT("Patch number");
        // Patch 0 is "no patch": every note without one would move.
        if (patch < 1 || patch > 255) {
            ui.DIALOGUE(TXT_BAD_PATCH);
            return;
        }
    }
    TRANSPOSE_BLOCK(block, track, pnum, semitones, patch);
}

// ---- chords ----

void PatternOps::CREATE_CHORD(int track, int pnum)
{
    const int w = ui.INPUT_INT("Chord width (channels)");
    const int first = ui.INPUT_INT("Next channel") - 1;
    if (w <= 1 || w >= pm.PW_ON_LINE || first < 0 || first >= pm.PW_ON_LINE) {
        ui.DIALOGUE(TXT_HMMM);
        return;
    }
    // Slot 0 stands for the track's own note and stays unused, so slot i matches the prompt "#i".
    std::vector<int> offset(static_cast<size_t>(w), 0);
    for (int i = 1; i < w; ++i) {
        const std::string title = "Semitone offset #" + std::to_string(i);
        offset[static_cast<size_t>(i)] = ui.INPUT_INT(title.c_str());
    }
    pattern* p = pm.FIND_PATTERN(pnum);
    int line0 = 0, line1 = LINES_IN_PATTERN - 1;
    if (RANGE) {
        // A marked block: the notes of its first channel, on its lines.
        const std::optional<block_rect> r = p ? BLOCK_CLIP(*p, *RANGE) : std::nullopt;
        if (!r) return;
        track = r->ch0;
        line0 = r->line0;
        line1 = r->line1;
    }
    if (!p || track < 0 || track >= p->channels) return;
    will_change(pnum);
    for (int line = line0; line <= line1; ++line) {
        // A copy, not a reference, because the chord's channels may include the track itself. Note
        // 30 with offsets 5 and 9 has to give 35 and 39; read again after the first write, it
        // would give 44.
        const pattern_word src = p->at(line, track);
        if (src.note == 0) continue;
        for (int i = 1; i < w; ++i) {
            const int ch = first + i - 1;
            // The chord stays on its line: channels past the last are not written.
            if (ch >= p->channels) break;
            pattern_word& dst = p->at(line, ch);
            // Only patch and note are written, so effects already in the target channel survive.
            dst.inst = src.inst;
            dst.note = static_cast<uint8_t>(
                std::clamp(src.note + offset[static_cast<size_t>(i)], NOTE_MIN, NOTE_MAX));
        }
    }
    d.CHANGE_PATT(pnum);
}

}  // namespace core
