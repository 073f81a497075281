#include "editor/host/screen/key_decoder.h"

#include <algorithm>
#include <cstring>

#include "editor/host/screen/cp437.h"

namespace host {

namespace {

constexpr uint8_t ESC = 27;

// Modifier bits as xterm encodes them (parameter - 1).
constexpr int SHIFT = 1, ALT = 2, CTRL = 4, META = 8;

enum Key {
    K_NONE,
    K_UP,
    K_DOWN,
    K_RIGHT,
    K_LEFT,
    K_HOME,
    K_END,
    K_PGUP,
    K_PGDN,
    K_INS,
    K_DEL,
    K_F1,
    K_F2,
    K_F3,
    K_F4,
    K_F5,
    K_F6,
    K_F7,
    K_F8,
    K_F9,
    K_F10,
    K_F11,
    K_F12,
    K_BACKTAB,
    K_KP_PLUS,
    K_KP_MINUS,
    K_KP_STAR,
    K_KP_SLASH,
    K_KP_ENTER,
    K_KP_CHAR,
};

struct Codes {
    uint8_t plain, shift, ctrl, alt;
};

// Scan codes of the grey keys and F-keys, plain / Shift / Ctrl / Alt.
Codes codes_of(Key k)
{
    switch (k) {
        // Shift with a cursor key has codes of our own (the PC told it by the shift state): the
        // pattern editor marks blocks with them, every other screen reads them as the plain key.
        case K_UP: return {0x48, scan::SHIFT_UP, 0x8D, 0x98};
        case K_DOWN: return {0x50, scan::SHIFT_DOWN, 0x91, 0xA0};
        case K_LEFT: return {0x4B, scan::SHIFT_LEFT, 0x73, 0x9B};
        case K_RIGHT: return {0x4D, scan::SHIFT_RIGHT, 0x74, 0x9D};
        case K_HOME: return {0x47, 0x47, 0x77, 0x97};
        case K_END: return {0x4F, 0x4F, 0x75, 0x9F};
        case K_PGUP: return {0x49, 0x49, 0x84, 0x99};
        case K_PGDN: return {0x51, 0x51, 0x76, 0xA1};
        case K_INS: return {0x52, 0x52, 0x92, 0xA2};
        case K_DEL: return {0x53, 0x53, 0x93, 0xA3};
        case K_F11: return {0x85, 0x87, 0x89, 0x8B};
        case K_F12: return {0x86, 0x88, 0x8A, 0x8C};
        case K_BACKTAB: return {0x0F, 0x0F, 0x0F, 0x0F};
        default: break;
    }
    if (k >= K_F1 && k <= K_F10) {
        uint8_t i = static_cast<uint8_t>(k - K_F1);
        return {static_cast<uint8_t>(0x3B + i), static_cast<uint8_t>(0x54 + i),
                static_cast<uint8_t>(0x5E + i), static_cast<uint8_t>(0x68 + i)};
    }
    return {0, 0, 0, 0};
}

void ext(std::vector<uint8_t>& out, uint8_t scan)
{
    out.push_back(0);
    out.push_back(scan);
}

// A decoded key with its modifiers; kp_char is the character of a keypad key.
void emit(Key k, int mods, char kp_char, std::vector<uint8_t>& out)
{
    if (mods & META) mods |= ALT;
    const bool shift = mods & SHIFT, alt = mods & ALT, ctrl = mods & CTRL;
    switch (k) {
        case K_KP_PLUS:
            if (alt)
                ext(out, scan::KP_PLUS_ALT);
            else if (ctrl)
                ext(out, scan::KP_PLUS_CTRL);
            else
                out.push_back('+');
            return;
        case K_KP_MINUS:
            if (alt)
                ext(out, scan::KP_MINUS_ALT);
            else if (ctrl)
                ext(out, scan::KP_MINUS_CTRL);
            else
                out.push_back('-');
            return;
        case K_KP_STAR:
            if (alt)
                ext(out, 0x37);
            else if (ctrl)
                ext(out, 0x96);
            else
                out.push_back('*');
            return;
        case K_KP_SLASH:
            if (alt)
                ext(out, 0xA4);
            else if (ctrl)
                ext(out, 0x95);
            else
                out.push_back('/');
            return;
        case K_KP_ENTER:
            if (alt)
                ext(out, 0xA6);
            else
                out.push_back(ctrl ? 10 : 13);
            return;
        case K_KP_CHAR: out.push_back(static_cast<uint8_t>(kp_char)); return;
        case K_NONE: return;
        default: break;
    }
    Codes c = codes_of(k);
    if (c.plain == 0) return;
    const bool fkey = k >= K_F1 && k <= K_F12;
    if (fkey && ctrl && shift && !alt)
        ext(out, c.alt);  // substitute for Alt+F-key
    else if (alt)
        ext(out, c.alt);
    else if (ctrl)
        ext(out, c.ctrl);
    else if (shift)
        ext(out, c.shift);
    else
        ext(out, c.plain);
}

// Alt with an ordinary key (Escape, then the key): the scan code the PC gave, or 0 if none.
uint8_t alt_scan(uint8_t c)
{
    static const char* const rows[] = {"qwertyuiop", "asdfghjkl", "zxcvbnm"};
    static const uint8_t starts[] = {0x10, 0x1E, 0x2C};
    if (c >= 'A' && c <= 'Z') c = static_cast<uint8_t>(c - 'A' + 'a');
    for (int r = 0; r < 3; ++r)
        if (const char* p = std::strchr(rows[r], c); p && c)
            return static_cast<uint8_t>(starts[r] + (p - rows[r]));
    if (c >= '1' && c <= '9') return static_cast<uint8_t>(0x78 + (c - '1'));
    switch (c) {
        case '0': return 0x81;
        case '-': return scan::KP_MINUS_ALT;  // what Alt + keypad minus sends, and its substitute
        case '+':
        case '=': return scan::KP_PLUS_ALT;
        case ',': return scan::KP_MINUS_CTRL;  // substitutes for Ctrl + keypad minus and plus
        case '.': return scan::KP_PLUS_CTRL;
        case '[': return 0x1A;
        case ']': return 0x1B;
        case ';': return 0x27;
        case '\'': return 0x28;
        case '`': return 0x29;
        case '\\': return 0x2B;
        case '/': return 0x35;
        case 8:
        case 0x7F: return 0x0E;  // Alt+Backspace
        case 13: return 0x1C;    // Alt+Enter
        case 9: return 0xA5;     // Alt+Tab
        default: return 0;
    }
}

// The key of a "CSI n ~" sequence.
Key tilde_key(int n, int& mods, bool linux_console)
{
    if (linux_console) {
        static const int f13_f20[] = {25, 26, 28, 29, 31, 32, 33, 34};
        for (int i = 0; i < 8; ++i)
            if (n == f13_f20[i]) {
                mods |= SHIFT;
                return static_cast<Key>(K_F1 + i);
            }
    }
    switch (n) {
        case 1:
        case 7: return K_HOME;
        case 2: return K_INS;
        case 3: return K_DEL;
        case 4:
        case 8: return K_END;
        case 5: return K_PGUP;
        case 6: return K_PGDN;
        case 11: return K_F1;
        case 12: return K_F2;
        case 13: return K_F3;
        case 14: return K_F4;
        case 15: return K_F5;
        case 17: return K_F6;
        case 18: return K_F7;
        case 19: return K_F8;
        case 20: return K_F9;
        case 21: return K_F10;
        case 23: return K_F11;
        case 24: return K_F12;
        // rxvt and the Linux console send Shift+F3..F10 as F13..F20
        case 25: mods |= SHIFT; return K_F3;
        case 26: mods |= SHIFT; return K_F4;
        case 28: mods |= SHIFT; return K_F5;
        case 29: mods |= SHIFT; return K_F6;
        case 31: mods |= SHIFT; return K_F7;
        case 32: mods |= SHIFT; return K_F8;
        case 33: mods |= SHIFT; return K_F9;
        case 34: mods |= SHIFT; return K_F10;
        default: return K_NONE;
    }
}

// The key of a final letter of CSI or SS3 (cursor keys, Home, End, F1-F4, keypad).
Key letter_key(uint8_t f, bool ss3, int& mods, char& kp)
{
    switch (f) {
        case 'A': return K_UP;
        case 'B': return K_DOWN;
        case 'C': return K_RIGHT;
        case 'D': return K_LEFT;
        case 'H': return K_HOME;
        case 'F': return K_END;
        case 'P': return K_F1;
        case 'Q': return K_F2;
        case 'R': return K_F3;
        case 'S': return K_F4;
        case 'Z': return K_BACKTAB;
        // rxvt: Shift + cursor keys as CSI a-d, Ctrl + cursor keys as SS3 a-d
        case 'a': mods |= ss3 ? CTRL : SHIFT; return K_UP;
        case 'b': mods |= ss3 ? CTRL : SHIFT; return K_DOWN;
        case 'c': mods |= ss3 ? CTRL : SHIFT; return K_RIGHT;
        case 'd': mods |= ss3 ? CTRL : SHIFT; return K_LEFT;
        default: break;
    }
    if (!ss3) return K_NONE;
    // the keypad in application mode
    switch (f) {
        case 'k': return K_KP_PLUS;
        case 'm': return K_KP_MINUS;
        case 'j': return K_KP_STAR;
        case 'o': return K_KP_SLASH;
        case 'M': return K_KP_ENTER;
        case 'X': kp = '='; return K_KP_CHAR;
        case 'l': kp = ','; return K_KP_CHAR;
        case 'n': kp = '.'; return K_KP_CHAR;
        default: break;
    }
    if (f >= 'p' && f <= 'y') {
        kp = static_cast<char>('0' + (f - 'p'));
        return K_KP_CHAR;
    }
    return K_NONE;
}

// Length of the UTF-8 sequence that starts with b, 0 for a byte that starts none.
size_t utf8_len(uint8_t b)
{
    if (b >= 0xC2 && b <= 0xDF) return 2;
    if (b >= 0xE0 && b <= 0xEF) return 3;
    if (b >= 0xF0 && b <= 0xF4) return 4;
    return 0;
}

}  // namespace

size_t KeyDecoder::decode(const uint8_t* b, size_t n, bool force, std::vector<uint8_t>& out)
{
    const uint8_t c = b[0];
    if (c != ESC) {
        if (c == 0x7F) {
            out.push_back(8);  // the Backspace key of most terminals
            return 1;
        }
        if (c < 0x80) {
            out.push_back(c);
            return 1;
        }
        size_t len = utf8_len(c);
        if (len == 0) return 1;  // a stray byte: dropped
        if (n < len) return force ? n : 0;
        char32_t u = c & (0x3F >> (len - 1));
        for (size_t i = 1; i < len; ++i) {
            if ((b[i] & 0xC0) != 0x80) return i;  // broken: drop what came so far
            u = u << 6 | (b[i] & 0x3F);
        }
        int cp = unicode_to_cp437(u);
        if (cp >= 0) out.push_back(static_cast<uint8_t>(cp));
        return len;
    }

    if (n < 2) {
        if (!force) return 0;
        out.push_back(ESC);
        return 1;
    }
    int alt = 0;
    size_t at = 1;
    if (b[1] == ESC) {
        // Escape before a sequence: Alt with that key, as some terminals send it.
        if (n < 3) {
            if (!force) return 0;
            out.push_back(ESC);
            return 1;
        }
        if (b[2] != '[' && b[2] != 'O') {
            out.push_back(ESC);
            return 1;
        }
        alt = ALT;
        at = 2;
    }
    const uint8_t kind = b[at];
    if (kind != '[' && kind != 'O') {
        // Alt + an ordinary key.
        size_t len = kind >= 0x80 ? utf8_len(kind) : 1;
        if (len == 0) len = 1;
        if (at + len > n) return force ? n : 0;
        if (uint8_t s = kind < 0x80 ? alt_scan(kind) : 0) ext(out, s);
        return at + len;
    }
    if (at + 1 >= n) {
        if (!force) return 0;
        ext(out, kind == '[' ? 0x1A : 0x18);  // Alt+[ or Alt+O after all
        return n;
    }

    size_t i = at + 1;
    if (kind == 'O') {
        // SS3, with an optional modifier digit (ESC O 5 A from some terminals).
        int mods = alt;
        if (b[i] >= '1' && b[i] <= '9') {
            mods |= b[i] - '1';
            if (++i >= n) return force ? n : 0;
        }
        char kp = 0;
        Key k = letter_key(b[i], true, mods, kp);
        emit(k, mods, kp, out);
        return i + 1;
    }

    // CSI: parameters, then one final byte.
    if (b[i] == '[') {
        // Linux console F1-F5: ESC [ [ A .. E
        if (i + 1 >= n) return force ? n : 0;
        uint8_t f = b[i + 1];
        if (f >= 'A' && f <= 'E') emit(static_cast<Key>(K_F1 + (f - 'A')), alt, 0, out);
        return i + 2;
    }
    int params[4] = {0, 0, 0, 0};
    int np = 0;
    bool priv = false;
    for (;; ++i) {
        if (i >= n) return force ? n : 0;
        uint8_t p = b[i];
        if (p >= '0' && p <= '9') {
            if (np == 0) np = 1;
            if (np <= 4) params[np - 1] = std::min(params[np - 1] * 10 + (p - '0'), 10000);
        } else if (p == ';') {
            ++np;
            if (np == 1) ++np;
        } else if (p >= 0x3C && p <= 0x3F) {
            priv = true;  // private sequences (mouse, replies): not keys
        } else if (p >= 0x20 && p <= 0x2F && p != '$') {
            // intermediates: no key has them
        } else {
            break;
        }
    }
    const uint8_t fin = b[i];
    if (priv || fin < 0x24 || fin > 0x7E) return i + 1;
    int mods = alt;
    if (np >= 2 && params[1] >= 2) mods |= (params[1] - 1) & 0x0F;
    Key k = K_NONE;
    char kp = 0;
    if (fin == '~' || fin == '$' || fin == '^' || fin == '@') {
        // rxvt marks Shift, Ctrl and both with the final byte
        if (fin == '$') mods |= SHIFT;
        if (fin == '^') mods |= CTRL;
        if (fin == '@') mods |= CTRL | SHIFT;
        k = tilde_key(params[0], mods, linux_console);
    } else {
        k = letter_key(fin, false, mods, kp);
    }
    emit(k, mods, kp, out);
    return i + 1;
}

void KeyDecoder::run(bool force, std::vector<uint8_t>& out)
{
    size_t at = 0;
    while (at < buf_.size()) {
        size_t used = decode(buf_.data() + at, buf_.size() - at, force, out);
        if (used == 0) break;
        at += used;
    }
    buf_.erase(buf_.begin(), buf_.begin() + static_cast<std::ptrdiff_t>(at));
}

void KeyDecoder::feed(const uint8_t* bytes, size_t n, std::vector<uint8_t>& out)
{
    buf_.insert(buf_.end(), bytes, bytes + n);
    run(false, out);
}

void KeyDecoder::flush_pending(std::vector<uint8_t>& out)
{
    run(true, out);
    buf_.clear();
}

}  // namespace host
