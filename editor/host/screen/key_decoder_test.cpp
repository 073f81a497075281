/*
 * Feeds the key decoder byte strings as terminals send them, compares the PC key bytes that come
 * out, and checks the CP437 conversion in both directions. The large table runs through a helper
 * that gives each row a new decoder and flushes what is left, as a read timeout would. The console
 * rows and the split reads drive a decoder by hand, because they need its flag set or its buffer
 * kept between feeds.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "editor/host/screen/cp437.h"
#include "editor/host/screen/key_decoder.h"

namespace host {
namespace {

// The decoder is new on each call, so bytes left pending by one row cannot reach the next. The
// flush stands for the timeout: without it "\x1b" would give nothing instead of 27.
std::vector<uint8_t> decode(const std::string& bytes)
{
    KeyDecoder d;
    std::vector<uint8_t> out;
    d.feed(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), out);
    if (d.pending()) d.flush_pending(out);
    return out;
}

// An extended key takes two bytes in the output, so E(0x48) is {0, 0x48}, while a character is one
// byte without the leading 0.
std::vector<uint8_t> E(uint8_t scan) { return {0, scan}; }
std::vector<uint8_t> C(uint8_t ch) { return {ch}; }

// Empty keys mean that the bytes must be swallowed without output. The bytes come from a plain
// literal, which ends at its first zero byte, so a row that needs one must build its string with a
// length.
struct Case {
    const char* what;
    std::string bytes;
    std::vector<uint8_t> keys;
};

// The number after the semicolon is 1 plus Shift 1, Alt 2 and Ctrl 4: 5 is Ctrl, 6 is Ctrl+Shift.
// The function key codes run on from the first of their group, so F3 is 0x54 + 2 = 0x56 with
// Shift, 0x5E + 2 = 0x60 with Ctrl and 0x68 + 2 = 0x6A with Alt.
TEST(HostKeyDecoder, SequencesOfXtermTmuxScreenAndConsoles)
{
    // A literal is split after \x1b where a hex digit follows, because \x takes in every hex digit
    // after it: "\x1ba" would be the single escape 0x1BA, not Escape and an a.
    const Case cases[] = {
        // cursor keys, normal and application mode, with modifiers
        {"Up", "\x1b[A", E(0x48)},
        {"Down app", "\x1bOB", E(0x50)},
        {"Left", "\x1b[D", E(0x4B)},
        {"Right", "\x1b[C", E(0x4D)},
        {"Shift+Up", "\x1b[1;2A", E(0xB0)},
        {"Shift+Down", "\x1b[1;2B", E(0xB1)},
        {"Shift+Right", "\x1b[1;2C", E(0xB3)},
        {"Shift+Left", "\x1b[1;2D", E(0xB2)},
        {"Ctrl+Left", "\x1b[1;5D", E(0x73)},
        {"Ctrl+Right", "\x1b[1;5C", E(0x74)},
        {"Ctrl+Up", "\x1b[1;5A", E(0x8D)},
        {"Ctrl+Down", "\x1b[1;5B", E(0x91)},
        {"Alt+Left", "\x1b[1;3D", E(0x9B)},
        {"Ctrl+Shift+Up", "\x1b[1;6A", E(0x8D)},
        {"rxvt Ctrl+Left", "\x1bOd", E(0x73)},
        {"rxvt Shift+Up", "\x1b[a", E(0xB0)},
        {"rxvt Shift+Left", "\x1b[d", E(0xB2)},
        {"Alt+Up by escape prefix", "\x1b\x1b[A", E(0x98)},
        // editing keys
        {"Insert", "\x1b[2~", E(0x52)},
        {"Delete", "\x1b[3~", E(0x53)},
        {"Ctrl+Delete", "\x1b[3;5~", E(0x93)},
        {"Home xterm", "\x1b[H", E(0x47)},
        {"Home app", "\x1bOH", E(0x47)},
        {"Home tmux/screen", "\x1b[1~", E(0x47)},
        {"Home rxvt", "\x1b[7~", E(0x47)},
        {"End xterm", "\x1b[F", E(0x4F)},
        {"End tmux/screen", "\x1b[4~", E(0x4F)},
        {"End rxvt", "\x1b[8~", E(0x4F)},
        {"Page Up", "\x1b[5~", E(0x49)},
        {"Page Down", "\x1b[6~", E(0x51)},
        {"Ctrl+Page Up", "\x1b[5;5~", E(0x84)},
        {"rxvt Ctrl+Insert", "\x1b[2^", E(0x92)},
        // function keys
        {"F1", "\x1bOP", E(0x3B)},
        {"F2", "\x1bOQ", E(0x3C)},
        {"F3", "\x1bOR", E(0x3D)},
        {"F4", "\x1bOS", E(0x3E)},
        {"F5", "\x1b[15~", E(0x3F)},
        {"F6", "\x1b[17~", E(0x40)},
        {"F7", "\x1b[18~", E(0x41)},
        {"F8", "\x1b[19~", E(0x42)},
        {"F9", "\x1b[20~", E(0x43)},
        {"F10", "\x1b[21~", E(0x44)},
        {"F11", "\x1b[23~", E(0x85)},
        {"F12", "\x1b[24~", E(0x86)},
        {"F1 rxvt", "\x1b[11~", E(0x3B)},
        {"F1 Linux console", "\x1b[[A", E(0x3B)},
        {"F5 Linux console", "\x1b[[E", E(0x3F)},
        {"Shift+F3", "\x1b[1;2R", E(0x56)},
        {"Shift+F4", "\x1b[1;2S", E(0x57)},
        {"Shift+F5", "\x1b[15;2~", E(0x58)},
        {"Shift+F3 rxvt (F13)", "\x1b[25~", E(0x56)},
        {"Shift+F5 rxvt", "\x1b[15$", E(0x58)},
        {"Ctrl+F1", "\x1b[1;5P", E(0x5E)},
        {"Ctrl+F3", "\x1b[1;5R", E(0x60)},
        {"Ctrl+F10", "\x1b[21;5~", E(0x67)},
        {"Ctrl+F1 rxvt", "\x1b[11^", E(0x5E)},
        {"Alt+F1", "\x1b[1;3P", E(0x68)},
        {"Alt+F3", "\x1b[1;3R", E(0x6A)},
        {"Alt+F4", "\x1b[1;3S", E(0x6B)},
        {"Alt+F5", "\x1b[15;3~", E(0x6C)},
        {"Alt+F3 by escape prefix", "\x1b\x1bOR", E(0x6A)},
        {"Ctrl+Shift+F3 for Alt+F3", "\x1b[1;6R", E(0x6A)},
        {"Ctrl+Shift+F5 for Alt+F5", "\x1b[15;6~", E(0x6C)},
        {"Ctrl+F3 with SS3 modifier", "\x1bO5R", E(0x60)},
        {"Shift+Tab", "\x1b[Z", E(0x0F)},
        // Alt with letters and the keypad substitutes
        {"Alt+x", "\x1bx", E(0x2D)},
        {"Alt+X", "\x1bX", E(0x2D)},
        {"Alt+q", "\x1bq", E(0x10)},
        {"Alt+a",
         "\x1b"
         "a",
         E(0x1E)},
        {"Alt+m", "\x1bm", E(0x32)},
        {"Alt+1",
         "\x1b"
         "1",
         E(0x78)},
        {"Alt+0",
         "\x1b"
         "0",
         E(0x81)},
        {"Alt+keypad minus", "\x1b-", E(0x4A)},
        {"Alt+keypad plus", "\x1b+", E(0x4E)},
        {"Alt+= for Alt+keypad plus", "\x1b=", E(0x4E)},
        {"Alt+, for Ctrl+keypad minus", "\x1b,", E(0x8E)},
        {"Alt+. for Ctrl+keypad plus", "\x1b.", E(0x90)},
        {"keypad plus app mode", "\x1bOk", C('+')},
        {"keypad minus app mode", "\x1bOm", C('-')},
        {"Ctrl+keypad plus app mode", "\x1bO5k", E(0x90)},
        {"Ctrl+keypad minus app mode", "\x1bO5m", E(0x8E)},
        {"Alt+keypad minus app mode", "\x1b\x1bOm", E(0x4A)},
        {"Alt+keypad plus app mode", "\x1bO3k", E(0x4E)},
        {"keypad 7 app mode", "\x1bOw", C('7')},
        {"keypad Enter app mode", "\x1bOM", C(13)},
        {"Alt+Backspace", "\x1b\x7f", E(0x0E)},
        {"Alt+! has no PC code", "\x1b!", {}},
        // ordinary bytes
        {"letters", "aZ", {'a', 'Z'}},
        {"Enter", "\r", C(13)},
        {"Tab", "\t", C(9)},
        {"Backspace (DEL)", "\x7f", C(8)},
        {"Ctrl+H", "\x08", C(8)},
        {"Ctrl+R", "\x12", C(18)},
        {"lone Escape", "\x1b", C(27)},
        {"two Escapes", "\x1b\x1b", {27, 27}},
        {"Escape, then a late [", "\x1b[", E(0x1A)},
        {"keys back to back", "\x1b[A\x1b[1;5Cq", {0, 0x48, 0, 0x74, 'q'}},
        // UTF-8 typed text becomes CP437
        {"e acute", "\xc3\xa9", C(0x82)},
        {"double line", "\xe2\x95\x90", C(0xCD)},
        {"pound", "\xc2\xa3", C(0x9C)},
        {"euro has no CP437 code",
         "\xe2\x82\xac"
         "a",
         C('a')},
        {"broken UTF-8",
         "\xc3"
         "a",
         C('a')},
        // things that are no keys
        {"SGR mouse report", "\x1b[<0;10;5M", {}},
        {"focus in", "\x1b[I", {}},
        {"unknown tilde key", "\x1b[99~", {}},
        {"keypad 5", "\x1b[E", {}},
        {"huge parameter", "\x1b[99999999999;5A", E(0x8D)},
    };
    // EXPECT lets the loop go on after a failure, so one run reports each wrong row by its name.
    for (const Case& c : cases) {
        EXPECT_EQ(decode(c.bytes), c.keys) << c.what;
    }
}

// The numbers skip 27 and 30, so Shift+F3 is 28, Shift+F5 is 31 and Shift+F8 is 34, which gives
// 0x54 + 7 = 0x5B. The F1 and F11 rows check that the flag leaves unshifted keys alone.
TEST(HostKeyDecoder, LinuxConsoleShiftedFunctionKeys)
{
    const Case cases[] = {
        {"Shift+F1", "\x1b[25~", E(0x54)}, {"Shift+F3", "\x1b[28~", E(0x56)},
        {"Shift+F4", "\x1b[29~", E(0x57)}, {"Shift+F5", "\x1b[31~", E(0x58)},
        {"Shift+F8", "\x1b[34~", E(0x5B)}, {"F1", "\x1b[[A", E(0x3B)},
        {"F11", "\x1b[23~", E(0x85)},
    };
    for (const Case& c : cases) {
        KeyDecoder d;
        d.linux_console = true;
        std::vector<uint8_t> out;
        // Nothing is flushed here: each sequence has to be complete by its last byte, or its key
        // is missing from the output.
        d.feed(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size(), out);
        EXPECT_EQ(out, c.keys) << c.what;
    }
}

TEST(HostKeyDecoder, SequencesSplitAcrossReadsWait)
{
    // One decoder serves the whole test, so each block relies on the one before it leaving nothing
    // pending.
    KeyDecoder d;
    std::vector<uint8_t> out;
    const std::string all = "\x1b[15;5~\x1bOP\xe2\x95\x90";
    for (char ch : all) {
        uint8_t b = static_cast<uint8_t>(ch);
        d.feed(&b, 1, out);
    }
    EXPECT_FALSE(d.pending());
    // Ctrl+F5 is 0x5E + 4 = 0x62, and the three UTF-8 bytes of the double line join into the one
    // byte 0xCD.
    EXPECT_EQ(out, (std::vector<uint8_t>{0, 0x62, 0, 0x3B, 0xCD}));

    out.clear();
    d.feed(reinterpret_cast<const uint8_t*>("\x1b"), 1, out);
    EXPECT_TRUE(d.pending());
    EXPECT_TRUE(out.empty());
    d.feed(reinterpret_cast<const uint8_t*>("[1;"), 3, out);
    EXPECT_TRUE(d.pending());
    // The three feeds add up to "\x1b[1;5B", which is Ctrl+Down.
    d.feed(reinterpret_cast<const uint8_t*>("5B"), 2, out);
    EXPECT_EQ(out, E(0x91));
    EXPECT_FALSE(d.pending());

    // a sequence cut off for good is dropped, not taken as keys
    out.clear();
    d.feed(reinterpret_cast<const uint8_t*>("\x1b[1;5"), 5, out);
    // Unlike a bare "\x1b[", which a flush turns into Alt+[, a sequence that already has
    // parameters gives no key.
    d.flush_pending(out);
    EXPECT_TRUE(out.empty());
    EXPECT_FALSE(d.pending());
}

TEST(HostCp437, EveryByteRoundTripsThroughUnicode)
{
    // Byte 0 is left out because it reads as a space, which goes back to 0x20. The counter is an
    // int, as a uint8_t would wrap after 255 and never end the loop.
    for (int c = 1; c < 256; ++c) {
        char32_t u = cp437_to_unicode(static_cast<uint8_t>(c));
        if (c < 0x20 || c == 0x7F) continue;  // the control glyphs are shown, not typed back
        // This holds only while no two of these bytes share a Unicode character.
        EXPECT_EQ(unicode_to_cp437(u), c) << c;
    }
    EXPECT_EQ(cp437_to_unicode(0), U' ');
    EXPECT_EQ(cp437_to_unicode(0xC9), U'\u2554');
    EXPECT_EQ(cp437_to_unicode(0x01), U'\u263A');
    // A character without a CP437 byte gives -1, which no byte value can be mistaken for.
    EXPECT_EQ(unicode_to_cp437(U'\u20AC'), -1);
}

}  // namespace
}  // namespace host
