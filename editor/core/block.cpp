/*
 * Marks, copies, clears, pastes and transposes rectangles of pattern words. Copy, clear and
 * transpose pass their rectangle through BLOCK_CLIP before touching a word, so callers may hand in
 * one that overhangs the pattern; paste limits its own extent. No state is kept here: the mark,
 * the clipboard and the pattern belong to the caller.
 */
#include "editor/core/block.h"

#include <algorithm>

namespace core {

namespace {

// The floor is 1 because note 0 means no note: a lowered note must not turn into a blank.
constexpr int STEP_MIN = 1, STEP_MAX = 120;

}  // namespace

std::optional<block_rect> block_mark::in(int n) const
{
    if (!marked || patno != n) return std::nullopt;
    return block_rect{std::min(anchor_line, corner_line), std::max(anchor_line, corner_line),
                      std::min(anchor_ch, corner_ch), std::max(anchor_ch, corner_ch)};
}

void block_mark::start(int n, int line, int ch)
{
    marked = true;
    patno = n;
    anchor_line = corner_line = line;
    anchor_ch = corner_ch = ch;
}

std::optional<block_rect> BLOCK_CLIP(const pattern& p, block_rect r)
{
    r.line0 = std::max(r.line0, 0);
    r.ch0 = std::max(r.ch0, 0);
    r.line1 = std::min(r.line1, LINES_IN_PATTERN - 1);
    r.ch1 = std::min(r.ch1, p.channels - 1);
    // A rectangle wholly outside comes out reversed: with 9 channels, 10-12 becomes 10-8.
    if (r.line0 > r.line1 || r.ch0 > r.ch1) return std::nullopt;
    return r;
}

block_buf BLOCK_COPY(const pattern& p, block_rect r)
{
    block_buf b;
    const std::optional<block_rect> c = BLOCK_CLIP(p, r);
    if (!c) return b;
    b.lines = c->lines();
    b.channels = c->channels();
    b.pw.reserve(static_cast<size_t>(b.lines) * b.channels);
    for (int l = c->line0; l <= c->line1; ++l)
        for (int ch = c->ch0; ch <= c->ch1; ++ch) b.pw.push_back(p.at(l, ch));
    return b;
}

void BLOCK_CLEAR(pattern& p, block_rect r)
{
    const std::optional<block_rect> c = BLOCK_CLIP(p, r);
    if (!c) return;
    for (int l = c->line0; l <= c->line1; ++l)
        for (int ch = c->ch0; ch <= c->ch1; ++ch) CLEAR_PW(p.at(l, ch));
}

bool BLOCK_PASTE(pattern& p, const block_buf& b, int line, int ch, bool blanks_only)
{
    if (b.empty() || line < 0 || ch < 0 || line >= LINES_IN_PATTERN || ch >= p.channels)
        return false;
    const int lines = std::min(b.lines, LINES_IN_PATTERN - line);
    const int channels = std::min(b.channels, p.channels - ch);
    for (int l = 0; l < lines; ++l)
        for (int c = 0; c < channels; ++c) {
            pattern_word& w = p.at(line + l, ch + c);
            if (blanks_only && !PW_BLANK(w)) continue;
            // The row stride is the clipboard's full width, not the clipped one: at width 4, row 1
            // starts at word 4 even if two channels fit.
            w = b.pw[static_cast<size_t>(l) * b.channels + c];
        }
    return true;
}

void BLOCK_STEP_NOTES(pattern& p, block_rect r, int d)
{
    const std::optional<block_rect> c = BLOCK_CLIP(p, r);
    if (!c) return;
    for (int l = c->line0; l <= c->line1; ++l)
        for (int ch = c->ch0; ch <= c->ch1; ++ch) {
            pattern_word& w = p.at(l, ch);
            if (w.note == 0) continue;
            // The sum is clamped as an int before narrowing: 5 - 12 gives 1, where a uint8_t would
            // wrap to 249.
            w.note = static_cast<uint8_t>(std::clamp(w.note + d, STEP_MIN, STEP_MAX));
        }
}

}  // namespace core
