// Turns the bytes a terminal sends (xterm, tmux, screen, rxvt and the Linux console) into the
// keys of the PC keyboard: a character code, or 0 followed by the scan code of an extended key.
//
// Terminals cannot send every combination the PC keyboard had. Substitutes, mapped to the same
// codes (and listed in the README's key table):
//   Alt+'-' and Alt+'+' / Alt+'=' for Alt with keypad - and + (scan 0x4A, 0x4E),
//   Alt+',' and Alt+'.' for Ctrl with keypad - and + (scan 0x8E, 0x90),
//   Ctrl+Shift+F1..F10 for Alt+F1..F10 (scan 0x68-0x71), which desktops tend to keep for
//   themselves (Alt+F4 closes the window).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace host {

class KeyDecoder {
public:
    // The Linux console sends Shift+F1..F8 as F13..F20 ("ESC [ 25 ~" is Shift+F1 there, where
    // rxvt means Shift+F3 by it).
    bool linux_console = false;

    // Decodes what it can; an incomplete sequence at the end stays pending.
    void feed(const uint8_t* bytes, size_t n, std::vector<uint8_t>& out);
    // True while the bytes so far could be the start of a longer sequence (a lone Escape).
    bool pending() const { return !buf_.empty(); }
    // No more bytes came in time: what is pending is taken as typed (Escape is Escape).
    void flush_pending(std::vector<uint8_t>& out);

private:
    // Decodes one key at the start of the buffer. Returns bytes used, 0 if more are needed.
    size_t decode(const uint8_t* b, size_t n, bool force, std::vector<uint8_t>& out);
    void run(bool force, std::vector<uint8_t>& out);
    std::vector<uint8_t> buf_;
};

// Scan codes of the PC keyboard that the decoder produces.
namespace scan {
inline constexpr uint8_t SHIFT_TAB = 0x0F, F1 = 0x3B, F10 = 0x44, HOME = 0x47, UP = 0x48,
                         PGUP = 0x49, KP_MINUS_ALT = 0x4A, LEFT = 0x4B, RIGHT = 0x4D,
                         KP_PLUS_ALT = 0x4E, END = 0x4F, DOWN = 0x50, PGDN = 0x51, INS = 0x52,
                         DEL = 0x53, SHIFT_F1 = 0x54, CTRL_F1 = 0x5E, ALT_F1 = 0x68,
                         CTRL_LEFT = 0x73, CTRL_RIGHT = 0x74, CTRL_END = 0x75, CTRL_PGDN = 0x76,
                         CTRL_HOME = 0x77, CTRL_PGUP = 0x84, F11 = 0x85, F12 = 0x86, CTRL_UP = 0x8D,
                         KP_MINUS_CTRL = 0x8E, KP_PLUS_CTRL = 0x90, CTRL_DOWN = 0x91,
                         CTRL_INS = 0x92, CTRL_DEL = 0x93;
// Shift with the cursor keys: codes of our own, which no other key sends. Only the pattern
// editor takes them as they are; the UI reads them everywhere else as the plain cursor keys
// (SHIFT_PLAIN).
inline constexpr uint8_t SHIFT_UP = 0xB0, SHIFT_DOWN = 0xB1, SHIFT_LEFT = 0xB2, SHIFT_RIGHT = 0xB3;
// The plain cursor key of a Shift+cursor code; any other scan code as it is.
constexpr uint8_t SHIFT_PLAIN(uint8_t s)
{
    switch (s) {
        case SHIFT_UP: return UP;
        case SHIFT_DOWN: return DOWN;
        case SHIFT_LEFT: return LEFT;
        case SHIFT_RIGHT: return RIGHT;
        default: return s;
    }
}
}  // namespace scan

}  // namespace host
