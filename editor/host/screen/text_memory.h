// The colour text screen: 80 x 50 cells of (code-page-437 character, attribute), laid out as the
// PC's text memory at B800h was, cell (x, y) at byte offset y * 160 + x * 2. The UI writes here
// and nothing else; a presenter (or a test) reads it.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace host {

class TextMemory {
public:
    static constexpr int COLS = 80;
    static constexpr int ROWS = 50;  // rows 43-49 exist but are never shown
    static constexpr int VISIBLE = 43;
    static constexpr int CELLS = COLS * ROWS;
    static constexpr int BYTES = CELLS * 2;

    TextMemory() { clear(' ', 7); }

    // Cell index y * 80 + x; a cell past the end of a row is the start of the next, as in the
    // real memory. Writes outside the 4000 cells are dropped, reads there give a space in 0.
    static constexpr bool inside(int x, int y)
    {
        long i = static_cast<long>(y) * COLS + x;
        return i >= 0 && i < CELLS;
    }
    void put(int x, int y, uint8_t ch, uint8_t att)
    {
        if (inside(x, y)) {
            uint8_t* c = &bytes_[(y * COLS + x) * 2];
            c[0] = ch;
            c[1] = att;
        }
    }
    void set_ch(int x, int y, uint8_t ch)
    {
        if (inside(x, y)) bytes_[(y * COLS + x) * 2] = ch;
    }
    void set_att(int x, int y, uint8_t att)
    {
        if (inside(x, y)) bytes_[(y * COLS + x) * 2 + 1] = att;
    }
    uint8_t ch(int x, int y) const { return inside(x, y) ? bytes_[(y * COLS + x) * 2] : ' '; }
    uint8_t att(int x, int y) const { return inside(x, y) ? bytes_[(y * COLS + x) * 2 + 1] : 0; }

    void clear(uint8_t ch, uint8_t att)
    {
        for (int i = 0; i < CELLS; ++i) {
            bytes_[i * 2] = ch;
            bytes_[i * 2 + 1] = att;
        }
    }

    // The raw bytes, character then attribute per cell.
    uint8_t* data() { return bytes_.data(); }
    const uint8_t* data() const { return bytes_.data(); }

    // For tests and messages: the characters of cells x .. x + len - 1 of row y.
    std::string text(int y, int x = 0, int len = COLS) const;
    // The attributes of those cells, as a string of bytes.
    std::string atts(int y, int x = 0, int len = COLS) const;
    // Rows first .. last as text, one line each ending in '\n', trailing spaces removed.
    std::string dump(int first = 0, int last = VISIBLE - 1) const;
    // True when some visible row holds the text.
    bool contains(const std::string& s) const;

    bool operator==(const TextMemory&) const = default;

private:
    std::array<uint8_t, BYTES> bytes_{};
};

}  // namespace host
