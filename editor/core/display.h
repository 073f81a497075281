// What the pattern editor shows: the pattern box with its channel numbers and editor status, the
// grid of pattern lines and the field under the cursor, the module status box, the channel level
// meter and the mark on the line that is playing.
//
// The editor loop owns the view (top line, first channel shown, cursor) and decides when each
// piece is redrawn; `Display` only draws, always through the UI's markup printer, into the cells
// given here. It keeps one piece of state of its own: the attributes under the playing-line mark,
// so that the mark can be taken off again.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "editor/core/block.h"
#include "editor/core/pattern_model.h"
#include "editor/ui/ui.h"

namespace core {

// The pattern box and the grid inside it.
inline constexpr int PATT_BOX_X = 0, PATT_BOX_Y = 0, PATT_BOX_SX = 79, PATT_BOX_SY = 25;
inline constexpr int PATT_ROWS = 24;     // pattern lines on screen, rows 1-24
inline constexpr int PATT_COL = 5;       // first column of the first channel shown
inline constexpr int CHANNEL_COLS = 12;  // columns per channel
inline constexpr int SCR_CHANNELS = 6;   // channels the grid has room for
inline constexpr int FIELDS = 7;         // cursor fields per channel
inline constexpr int EDITOR_STATUS_X = 15, EDITOR_STATUS_Y = 25;
inline constexpr uint8_t PATT_ATT = 9;  // pattern words: light blue on black
inline constexpr uint8_t BOX_ATT = 7;   // the box's frame and blank interior
// The module status rows inside the "Status" box, and the level meter.
inline constexpr int MODULE_STATUS_Y = 38;
inline constexpr int EQ_X = 59, EQ_Y = 40;
// The playing line: black on blue.
inline constexpr uint8_t PLAYING_ATT = 0x10;
// The words of the marked block: bright white on cyan.
inline constexpr uint8_t BLOCK_ATT = 0x3F;
// The status box's free line, below the module status: short messages that need no answer.
inline constexpr int MESSAGE_X = 1, MESSAGE_Y = 41, MESSAGE_SX = 78;

// Level meter characters (code page 437), loudest first.
inline constexpr uint8_t EQ[8] = {219, 178, 177, 176, 240, '=', '-', 250};

// The room left for allocations, as the module status shows it: kilobytes, each at most the
// 9999999 its field holds.
struct MemoryFigures {
    uint32_t free_memory = 0;      // memory the system can still give without swapping
    uint32_t free_far_memory = 0;  // the same with the free swap added
};
inline constexpr uint32_t MEMORY_FIGURE_MAX = 9999999;
// This machine's figures, from /proc/meminfo (0 where it cannot be read).
MemoryFigures HOST_MEMORY();

// The meter character for a level: a space for 0, a full block for 224-255, a small dot for 1-31.
constexpr uint8_t EQ_CHAR(uint8_t v) { return v == 0 ? ' ' : EQ[7 - v / 32]; }

// Attributes are saved this wide for the playing-line mark.
inline constexpr int MARK_FIRST = PATT_COL;
// Where the playing-line mark ends (exclusive) with this many channels.
constexpr int MARK_END(int channels) { return channels > 6 ? 75 : CHANNEL_COLS * channels + 3; }

class Display {
public:
    Display(ui::Ui& ui, const PatternModel& pm) : ui(ui), pm(pm) {}

    ui::Ui& ui;
    const PatternModel& pm;
    // Where the free-memory figures of the module status come from; a test sets its own.
    std::function<MemoryFigures()> MEMORY = HOST_MEMORY;
    // The editor's block: its words are drawn in BLOCK_ATT whenever its pattern is drawn.
    const block_mark* BLOCK = nullptr;

    // ---- the pattern box ----
    // The box with an empty title around the grid, rows 0-25.
    void DRAW_PATTERN_BOX();
    // Row 0: six channel numbers from xoff + 1, whatever the channel count.
    void OUT_CHANNEL_NUMBERS(int xoff);
    // Row 25: pattern number, skip, octave and patch.
    void OUT_EDITOR_STATUS(int patno, int skip, int octave, int patch);

    // ---- the grid ----
    // One pattern word at the print position, in light blue: note, patch, effect, data, and two
    // spaces (12 columns). The print attribute is put back afterwards.
    void OUT_PATTERN_WORD(const pattern_word& w);
    // nlines lines from screen row y, channels from x. ln is the line shown on row 1, so callers
    // always pass the top line of the view; row r shows line ln + r - 1. Lines from 64 on are
    // blank rows.
    void OUT_PATTERN(const pattern& p, int nlines, int y, int ln, int x);
    // The field under the cursor in inverse video: cursor field x (0 to 7 * PW_ON_SCR - 1) of
    // screen row y (0-23) of the view from line topline and channel xoff.
    void HIGHLIGHT_CURSOR(const pattern& p, int topline, int x, int y, int xoff);
    // What the loop does before it waits for a key: saves the cursor's row and highlights the
    // field. Restoring the chunk takes the highlight off.
    ui::chunk_ptr SHOW_CURSOR(const pattern& p, int topline, int x, int y, int xoff);

    // Scrolling the view by one line (dy +1: the view moved down a line, so the grid moves up),
    // drawing only the new line; topline is the new top line.
    void SCROLL_LINES(const pattern& p, int topline, int xoff, int dy);
    // Scrolling by one channel (dx +1: the view moved one channel right), then all 24 lines
    // again; xoff is the new first channel.
    void SCROLL_CHANNELS(const pattern& p, int topline, int xoff, int dx);

    // ---- the module status ----
    // Rows 38-40 of the status box: counts, target, module name, channel mutes, free memory
    // and "[Edit]" when edit is 1.
    void UPDATE_STATUS(int edit);

    // A message on the status box's free line, in place of the one there before. It stays
    // until the next message or AGE_MESSAGE, which the loop calls as the next key comes.
    void SAY(const char* text);
    void AGE_MESSAGE();
    const std::string& MESSAGE() const { return message_; }

    // ---- play following ----
    // One meter character per channel at (59, 40), the last channel first. levels holds one
    // level per channel; null draws nothing.
    void OUT_LEVELS(const uint8_t* levels);
    // Blanks the meter while a key is handled.
    void BLANK_LEVELS();
    // Marks screen row `row` (1-24) as the playing line; a mark elsewhere is taken off first.
    void MARK_PLAYING_LINE(int row);
    // Takes the mark off, putting back the attributes it covered.
    void REMOVE_PLAYING_MARK();
    // The row that carries the mark, or 0.
    int PLAYING_MARK_ROW() const { return mark_row_; }
    // Drops the mark without touching the screen, after the rows under it were redrawn.
    void FORGET_PLAYING_MARK() { mark_row_ = 0; }

private:
    void at(int x, int y)
    {
        ui.CX = static_cast<int16_t>(x);
        ui.CY = static_cast<int16_t>(y);
    }
    int shown_channels(const pattern& p, int x) const;

    // The block's columns on a row of the grid showing channels from x: [x0, x1), or x0 == x1.
    void block_columns(const pattern& p, int x, int& x0, int& x1) const;

    std::string message_;
    int mark_row_ = 0;
    int mark_end_ = 0;
    std::array<uint8_t, ui::SCR_COLS> mark_atts_{};
};

}  // namespace core
