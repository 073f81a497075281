/*
 * Draws the pattern editor's screen as text cells: the grid with its cursor, block and playing
 * line, the message line, the status lines and the level meters. The grid starts at row 1, its
 * columns follow from PATT_COL and CHANNEL_COLS, and shown_channels limits how many are printed.
 * The playing mark changes attributes only: MARK_PLAYING_LINE saves those of its row, SCROLL_LINES
 * moves the remembered row along with the grid, and REMOVE_PLAYING_MARK puts them back.
 */
#include "editor/core/display.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "editor/host/files/files.h"

namespace core {

namespace {

// The limit is applied before the cast, so that a figure too big for 32 bits shows the maximum and
// does not wrap to a small number.
uint32_t clamp_figure(unsigned long long kb)
{
    return static_cast<uint32_t>(std::min<unsigned long long>(kb, MEMORY_FIGURE_MAX));
}

// Module names come from files too: shown as plain cells, so that a "~" or a control character
// in one can neither recolour nor move the rest of the status.
constexpr int MODNAME_FIELD = 29;

}  // namespace

// If the host gives no figures, the default MemoryFigures are returned. The far figure is the
// available memory plus swap.
MemoryFigures HOST_MEMORY()
{
    MemoryFigures m;
    uint64_t avail = 0, swap = 0;
    if (!host::memory_figures(avail, swap)) return m;
    m.free_memory = clamp_figure(avail);
    m.free_far_memory = clamp_figure(avail + swap);
    return m;
}

void Display::DRAW_PATTERN_BOX()
{
    ui.SCRBOX(PATT_BOX_X, PATT_BOX_Y, PATT_BOX_SX, PATT_BOX_SY, "");
}

// xoff counts from 0 and the headings from 1, so an offset of 2 starts with channel 3.
void Display::OUT_CHANNEL_NUMBERS(int xoff)
{
    for (int k = 0; k < SCR_CHANNELS; ++k) {
        at(CHANNEL_COLS * k + PATT_COL, 0);
        ui.SCRPRINTF("~f2~i%3d~i~f7", xoff + k + 1);
    }
}

void Display::OUT_EDITOR_STATUS(int patno, int skip, int octave, int patch)
{
    at(EDITOR_STATUS_X, EDITOR_STATUS_Y);
    ui.SCRPRINTF("~f4~iPattern : %3u  Skip : %2u  Octave : %u  Patch : %3u~i~f7",
                 static_cast<unsigned>(patno), static_cast<unsigned>(skip),
                 static_cast<unsigned>(octave), static_cast<unsigned>(patch));
}

// Prints at the current position. The text must fill exactly CHANNEL_COLS cells, because
// OUT_PATTERN prints the words of a line one after another without placing each.
void Display::OUT_PATTERN_WORD(const pattern_word& w)
{
    const uint8_t saved = ui.TEXT_ATT;
    ui.TEXT_ATT = PATT_ATT;
    ui.SCRPRINTF("%s %s%s%s  ", NOTE(w.note).c_str(), HEXBYTE(w.inst).c_str(),
                 HEXBYTE(w.fx).c_str(), HEXBYTE(w.fxdata).c_str());
    ui.TEXT_ATT = saved;
}

// Never negative: a pattern of 4 channels viewed from x = 6 has -2 left, which becomes 0.
int Display::shown_channels(const pattern& p, int x) const
{
    return std::clamp(std::min<int>(pm.PW_ON_SCR, p.channels - x), 0, SCR_CHANNELS);
}

void Display::block_columns(const pattern& p, int x, int& x0, int& x1) const
{
    x0 = x1 = 0;
    // The pattern is compared by address with the one the block's number finds, so the block shows
    // only on that very pattern. Equal x0 and x1 mean that there is nothing to paint.
    if (!BLOCK || !BLOCK->marked || pm.FIND_PATTERN(BLOCK->patno) != &p) return;
    const std::optional<block_rect> r = BLOCK->in(BLOCK->patno);
    const int first = std::max(r->ch0, x), last = std::min(r->ch1, x + shown_channels(p, x) - 1);
    if (first > last) return;
    // From the first character of the first word to the last of the last, the two spaces
    // between the words included.
    x0 = PATT_COL + CHANNEL_COLS * (first - x);
    // x1 is one past the last character, as the final two cells of a word are spaces.
    x1 = PATT_COL + CHANNEL_COLS * (last - x) + CHANNEL_COLS - 2;
}

void Display::OUT_PATTERN(const pattern& p, int nlines, int y, int ln, int x)
{
    // ln comes in as the pattern line of row 1, whatever row printing starts at: with ln 10 and y
    // 25 the first line printed is 34.
    if (y > 1) ln += y - 1;
    const int n = shown_channels(p, x);
    int bx0 = 0, bx1 = 0;
    block_columns(p, x, bx0, bx1);
    // block_columns gives a non-empty range only when BLOCK is set, so this test also guards the
    // pointer.
    const std::optional<block_rect> r = bx0 < bx1 ? BLOCK->in(BLOCK->patno) : std::nullopt;
    for (int i = 0; i < nlines; ++i, ++ln) {
        const int row = y + i;
        at(1, row);
        if (ln < 0 || ln >= LINES_IN_PATTERN) {
            ui.CLEAR_LINE(1, 78);
            continue;
        }
        ui.SCRPRINTF("%s: ", DECBYTE(ln).c_str());
        for (int c = 0; c < n; ++c) OUT_PATTERN_WORD(p.at(ln, x + c));
        // Painted after the words, whose printing would otherwise overwrite the block's attribute.
        if (r && ln >= r->line0 && ln <= r->line1) ui.FILL_ATT(BLOCK_ATT, row, bx0, bx1);
    }
}

// Null counts as empty text. The whole field is written each time, so a shorter message wipes a
// longer one, and text past MESSAGE_SX is cut off.
void Display::SAY(const char* text)
{
    message_ = text ? text : "";
    // Plain cells, indented as the module status is.
    const std::string line = message_.empty() ? std::string() : "  " + message_;
    for (int i = 0; i < MESSAGE_SX; ++i) {
        const uint8_t c = i < static_cast<int>(line.size()) ? static_cast<uint8_t>(line[i]) : ' ';
        ui.SCRPUT(MESSAGE_X + i, MESSAGE_Y, c, BOX_ATT);
    }
}

void Display::AGE_MESSAGE()
{
    if (!message_.empty()) SAY("");
}

// x counts fields, not columns: the note is field 0 and the six digits follow. x = 9 is field 2 of
// the second channel shown, the low digit of inst, at column c + 5.
void Display::HIGHLIGHT_CURSOR(const pattern& p, int topline, int x, int y, int xoff)
{
    const int line = topline + y;
    const int ch = xoff + x / FIELDS;
    if (x < 0 || line < 0 || line >= LINES_IN_PATTERN || ch < 0 || ch >= p.channels) return;
    const pattern_word& w = p.at(line, ch);
    const int field = x % FIELDS;
    const int c = CHANNEL_COLS * (x / FIELDS) + PATT_COL;
    if (field == 0) {
        at(c, y + 1);
        ui.SCRPRINTF("~i%s~i", NOTE(w.note).c_str());
        return;
    }
    // Fields 1-6: the high and low digits of inst, fx and fxdata, from column c + 4.
    const uint8_t bytes[3] = {w.inst, w.fx, w.fxdata};
    const uint8_t b = bytes[(field - 1) / 2];
    const int nibble = field % 2 == 1 ? b >> 4 : b & 0x0F;
    at(c + 3 + field, y + 1);
    ui.SCRPRINTF("~i%c~i", HEX[nibble]);
}

// The row is stored before it is highlighted, so putting the returned chunk back takes the cursor
// off again.
ui::chunk_ptr Display::SHOW_CURSOR(const pattern& p, int topline, int x, int y, int xoff)
{
    ui::chunk_ptr row = ui.SCR_STORE(1, y + 1, 78, 1);
    HIGHLIGHT_CURSOR(p, topline, x, y, xoff);
    return row;
}

// Moves one row whatever the size of dy. topline must already be the new top line, because the
// freed row is printed from it.
void Display::SCROLL_LINES(const pattern& p, int topline, int xoff, int dy)
{
    if (dy == 0) return;
    ui.SCRSCROLL(1, 1, 79, 25, dy > 0 ? 1 : -1, 0, 1);
    // The mark's row moved with the grid.
    if (mark_row_) {
        mark_row_ -= dy > 0 ? 1 : -1;
        if (mark_row_ < 1 || mark_row_ > PATT_ROWS) mark_row_ = 0;
    }
    const int row = dy > 0 ? PATT_ROWS : 1;
    OUT_PATTERN(p, 1, row, topline, xoff);
}

// Moves one channel to the side, then prints the whole grid again from xoff, which must already
// hold the new offset.
void Display::SCROLL_CHANNELS(const pattern& p, int topline, int xoff, int dx)
{
    if (dx == 0) return;
    ui.SCRSCROLL(4, 1, 75, 25, 0, dx > 0 ? -CHANNEL_COLS : CHANNEL_COLS, 1);
    OUT_PATTERN(p, PATT_ROWS, 1, topline, xoff);
    // The move reaches two columns past the last channel, where no line prints: a channel
    // scrolled right would leave its note's first characters there. They go back to the
    // box's blank interior.
    const int after = PATT_COL + CHANNEL_COLS * shown_channels(p, xoff);
    for (int r = 1; r <= PATT_ROWS; ++r)
        for (int x = after; x < PATT_BOX_X + PATT_BOX_SX; ++x) ui.SCRPUT(x, r, ' ', BOX_ATT);
}

void Display::UPDATE_STATUS(int edit)
{
    at(1, MODULE_STATUS_Y);
    ui.SCRPRINTF("  Patterns : %4u", static_cast<unsigned>(pm.NOPATT));
    ui.SCRPRINTF("  Pattern list length : %4u", static_cast<unsigned>(pm.PATTLEN));
    // A type outside the table shows entry 0, so the array is not read past its end.
    const int t = pm.MOD_TYPE >= 0 && pm.MOD_TYPE < MOD_TYPE_COUNT ? pm.MOD_TYPE : 0;
    ui.SCRPRINTF("  Module type : %s", MOD_TYPES[t]);

    at(1, MODULE_STATUS_Y + 1);
    ui.SCRPRINT("  Module name : ");
    // The name is padded or cut to the field's width, which keeps the channel part that follows in
    // its place. SCRPUT takes a position, so CX is moved on by hand.
    for (int i = 0; i < MODNAME_FIELD; ++i) {
        uint8_t c =
            i < static_cast<int>(pm.MODNAME.size()) ? static_cast<uint8_t>(pm.MODNAME[i]) : ' ';
        if (c < ' ') c = ' ';
        ui.SCRPUT(ui.CX++, ui.CY, c, ui.TEXT_ATT);
    }
    ui.SCRPRINT("  Channels : ");
    const int channels = std::clamp<int>(pm.PW_ON_LINE, 0, MAX_CHANNELS);
    std::string mutes;
    for (int ch = 0; ch < channels; ++ch) mutes += pm.DISABLED[static_cast<size_t>(ch)] ? '-' : '*';
    ui.SCRPRINT(mutes);

    const MemoryFigures m = MEMORY ? MEMORY() : MemoryFigures{};
    at(1, MODULE_STATUS_Y + 2);
    ui.SCRPRINTF("  Free memory : %-7lu",
                 static_cast<unsigned long>(std::min(m.free_memory, MEMORY_FIGURE_MAX)));
    ui.SCRPRINTF("  Free far memory : %-7lu",
                 static_cast<unsigned long>(std::min(m.free_far_memory, MEMORY_FIGURE_MAX)));
    // The six spaces are as wide as [Edit] and wipe it when editing ends.
    ui.SCRPRINTF("  %s", edit == 1 ? "[Edit]" : "      ");
}

void Display::OUT_LEVELS(const uint8_t* levels)
{
    if (!levels) return;
    std::string s;
    // The last channel comes first and channel 0 ends up on the right. levels must hold at least
    // PW_ON_LINE entries.
    for (int ch = pm.PW_ON_LINE - 1; ch >= 0; --ch) s += static_cast<char>(EQ_CHAR(levels[ch]));
    at(EQ_X, EQ_Y);
    ui.SCRPRINT(s);
}

void Display::BLANK_LEVELS()
{
    at(EQ_X, EQ_Y);
    // A negative count is raised to 0 before the cast, which would turn it into a huge length.
    ui.SCRPRINT(std::string(static_cast<size_t>(std::max<int>(pm.PW_ON_LINE, 0)), ' '));
}

void Display::MARK_PLAYING_LINE(int row)
{
    // The old mark goes first, so that one row at most is marked and the attributes saved below
    // are never those of a mark. A row outside the grid leaves none.
    REMOVE_PLAYING_MARK();
    if (row < 1 || row > PATT_ROWS) return;
    // The end column is kept with the saved attributes, since PW_ON_LINE may differ by the time
    // they are restored.
    mark_end_ = MARK_END(pm.PW_ON_LINE);
    ui.SAVE_ATT(mark_atts_.data(), row, MARK_FIRST, mark_end_);
    ui.FILL_ATT(PLAYING_ATT, row, MARK_FIRST, mark_end_);
    mark_row_ = row;
}

void Display::REMOVE_PLAYING_MARK()
{
    if (!mark_row_) return;
    ui.RESTORE_ATT(mark_atts_.data(), mark_row_, MARK_FIRST, mark_end_);
    mark_row_ = 0;
}

}  // namespace core
