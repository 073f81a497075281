// The editing operations of the main menu beyond note entry: the pattern-list editor, in which the
// order of play is edited on a grid; transposition of a track, a pattern, all patterns or every
// note played with one patch; chords built across neighbouring channels; and the two small menus
// that ask which block to work on and where a pattern goes.
//
// Each operation records what it changed with the change tracking of the dispatch, so that a
// console target is sent the new data before it next plays.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "editor/core/block.h"
#include "editor/core/dispatch.h"
#include "editor/core/pattern_model.h"
#include "editor/ui/ui.h"

namespace core {

// The pattern-list grid: 13 entries a row, 24 rows, inside a box at (5, 5).
inline constexpr int PL_COLS = 13, PL_ROWS = 24;
inline constexpr int PL_VIEW = PL_COLS * PL_ROWS;
inline constexpr int PL_BOX_X = 5, PL_BOX_Y = 5, PL_BOX_SX = 69, PL_BOX_SY = 25;
inline constexpr int PL_X = 6, PL_Y = 6;  // where entry 0 of the view is printed
inline constexpr int PL_FIELD = 5;        // four hex digits and a space

// The block menu's codes.
enum block_code : int16_t {
    blk_none = 0,
    blk_track = 1,
    blk_pattern = 2,
    blk_all = 3,
    blk_range = 4,
    blk_patch = 5,
};
// Where ASK_BLOCK and ASK_WHERE show their menus.
inline constexpr int ASK_X = 30, ASK_Y = 10;
// "This pattern", "All patterns" and "Patch" transpose only the first four channels, whatever
// the target's channel count.
inline constexpr int TRANSPOSE_CHANNELS = 4;
// Transposition and chords keep notes within this range.
inline constexpr int NOTE_MIN = 1, NOTE_MAX = 120;
// What WILL_CHANGE is called with before an operation on every pattern.
inline constexpr int ALL_PATTERNS = -1;

inline constexpr char TXT_WRONG_KEY[] = "Wrong key sucker...";
inline constexpr char TXT_HMMM[] = "Hmmm!";
inline constexpr char TXT_NO_RANGE[] = "No range is selected";
inline constexpr char TXT_BAD_PATCH[] = "Patch number must be 1 to 255";

// Transposes one note by d semitones. No note stays no note; the result is kept within 1-120:
// past the bottom it ends at 1, past the top at 119 (1 when d is not positive).
void TRANS_NOTE(pattern_word& word, int d);

class PatternOps {
public:
    PatternOps(ui::Ui& ui, PatternModel& pm, Dispatch& d) : ui(ui), pm(pm), d(d) {}

    ui::Ui& ui;
    PatternModel& pm;
    Dispatch& d;

    // The menus made at start-up ("Block", "Load where"; the latter defaults to the dispatch's).
    // An operation without its menu asks nothing and does nothing.
    ui::menu* BLOCK_MENU = nullptr;
    ui::menu* WHERE_MENU = nullptr;
    // Reprints the module status; the list editor calls it every turn, so the list length
    // shown follows the edits.
    std::function<void()> REPRINT_STATUS;
    // Called with a pattern's number (ALL_PATTERNS for every one) before an operation changes
    // its words, and after each edit of the pattern-list editor: the undo history keeps what it
    // needs from them.
    std::function<void(int)> WILL_CHANGE;
    std::function<void()> LIST_EDITED;
    // The block marked in the current pattern, if any: "Selected range" transposes it, and a
    // chord is built on the notes of its first channel.
    std::optional<block_rect> RANGE;

    // ---- the pattern list ----
    // The pattern-list editor, until Escape. Lists longer than the grid scroll by rows.
    void EDIT_PATTLIST();
    // Prints the entries of the view from entry top (a multiple of 13), starting at entry num,
    // then `blanks` blank fields after the end, which wipe entries that were deleted. Nothing
    // is drawn outside the grid.
    void OUT_PATTLIST(int top, int num, int blanks);
    // Prints entry top + 13y + x in inverse video at its place.
    void HIGHLIGHT_PATT(int x, int y, int top);
    // A 0 before entry here, the rest (with the ending -1) moving up one. A full list (511
    // entries) is refused with a message; false then.
    bool INSERT_PATT(int here);
    // Removes entry here, the rest (with the ending -1) moving down one. A one-entry list is
    // never emptied; false then.
    bool DELETE_PATT(int here);

    // ---- the small menus ----
    // The block menu's code, 0 for Escape.
    int ASK_BLOCK();
    // 1 "Over current", 2 "As new", 0 for Escape.
    int ASK_WHERE();

    // ---- transposition and chords (track: the cursor's channel; pnum: the current pattern) ----
    void TRANSPOSE(int track, int pnum);
    // The transposition itself, once the block, the semitones and (for blk_patch) the patch
    // number are known; blk_range works on RANGE, every channel of it. False when there was
    // nothing it could work on.
    bool TRANSPOSE_BLOCK(int block, int track, int pnum, int semitones, int patch);
    // With a RANGE, the chord is built on the notes of its first channel, within its lines.
    void CREATE_CHORD(int track, int pnum);

private:
    void will_change(int n)
    {
        if (WILL_CHANGE) WILL_CHANGE(n);
    }
    int ask(ui::menu* m);
    void transpose_patch(pattern& p, int patch, int semitones);
};

}  // namespace core
