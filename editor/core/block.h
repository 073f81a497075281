// A block of the pattern editor: a rectangle of whole pattern words, lines by channels, in one
// pattern, with the block clipboard and what the block keys do to a pattern.
//
// The block is marked from an anchor (where marking began, or Alt+B) to a corner (the cursor as
// Shift+cursor keys move it, or Alt+E); either may be above or left of the other.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "editor/core/pattern.h"

namespace core {

// Lines line0-line1 and channels ch0-ch1, both inclusive.
struct block_rect {
    int line0 = 0, line1 = 0;
    int ch0 = 0, ch1 = 0;
    bool operator==(const block_rect&) const = default;
    int lines() const { return line1 - line0 + 1; }
    int channels() const { return ch1 - ch0 + 1; }
    bool contains(int line, int ch) const
    {
        return line >= line0 && line <= line1 && ch >= ch0 && ch <= ch1;
    }
};

// The marked block of the pattern editor. It belongs to its pattern.
struct block_mark {
    bool marked = false;
    int patno = 0;
    int anchor_line = 0, anchor_ch = 0;
    int corner_line = 0, corner_ch = 0;

    // The rectangle, when a block is marked in pattern n.
    std::optional<block_rect> in(int n) const;
    // Marks one word at (line, ch) of pattern n.
    void start(int n, int line, int ch);
    void unmark() { marked = false; }
};

// Words copied with Alt+C or Alt+D: `lines` by `channels`, line by line.
struct block_buf {
    int lines = 0, channels = 0;
    std::vector<pattern_word> pw;
    bool empty() const { return pw.empty(); }
};

// The rectangle's words; the rectangle is first kept within the pattern.
block_buf BLOCK_COPY(const pattern& p, block_rect r);
// Blanks the rectangle's words.
void BLOCK_CLEAR(pattern& p, block_rect r);
// Puts the clipboard with its first word at (line, ch), leaving out what falls past the last line
// or the last channel. With `blanks_only` only blank words are written over. False when nothing
// of it lands in the pattern.
bool BLOCK_PASTE(pattern& p, const block_buf& b, int line, int ch, bool blanks_only);
// Moves the block's notes d semitones, within 1-120: a note at the top stays there going up, one
// at the bottom going down; words without a note stay as they are.
void BLOCK_STEP_NOTES(pattern& p, block_rect r, int d);
// The rectangle kept within the pattern's lines and channels; none when nothing of it is.
std::optional<block_rect> BLOCK_CLIP(const pattern& p, block_rect r);

}  // namespace core
