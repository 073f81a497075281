// Patterns as the editor holds them: a grid of 64 lines by the target's channels, one four-byte
// pattern word per cell, and the number and name tables the whole editor shows values with.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace core {

inline constexpr int LINES_IN_PATTERN = 64;
// Channels a target may have; `DISABLED` keeps one flag for each.
inline constexpr int MAX_CHANNELS = 40;

// One cell: patch number, note, effect and effect data, in this order in memory.
struct pattern_word {
    uint8_t inst = 0;
    uint8_t note = 0;
    uint8_t fx = 0;
    uint8_t fxdata = 0;
    bool operator==(const pattern_word&) const = default;
};
static_assert(sizeof(pattern_word) == 4);

// One pattern: LINES_IN_PATTERN x channels words, line by line, owned by the pattern. The word
// for line L, channel C is pw[L * channels + C]. The pattern keeps its own width so that nothing
// that packs or copies it depends on a channel count that may be set differently for a moment.
struct pattern {
    explicit pattern(int channels)
        : channels(channels), pw(static_cast<size_t>(LINES_IN_PATTERN) * channels)
    {}

    int channels;
    std::vector<pattern_word> pw;
    std::unique_ptr<pattern> next;

    pattern_word& at(int line, int ch) { return pw[static_cast<size_t>(line) * channels + ch]; }
    const pattern_word& at(int line, int ch) const
    {
        return pw[static_cast<size_t>(line) * channels + ch];
    }
    size_t words() const { return pw.size(); }
};

inline bool PW_BLANK(const pattern_word& w)
{
    return w.inst == 0 && w.note == 0 && w.fx == 0 && w.fxdata == 0;
}
inline void CLEAR_PW(pattern_word& w) { w = pattern_word{}; }
inline void COPY_PW(const pattern_word& from, pattern_word& to) { to = from; }

// ---- targets ----

enum mod_type : int16_t {
    mt_corvalane = 0,
    mt_snes = 1,
    mt_gravis = 2,
    mt_sblast = 3,
    mt_gboy = 4,
    mt_tals = 5,
};
inline constexpr int MOD_TYPE_COUNT = 6;

// Display names and the module tags that follow "VELK" in a module file's magic.
inline constexpr char MOD_TYPES[MOD_TYPE_COUNT][25] = {
    "Corvalane", "Super NES", "PC Gravis Ultrsnd", "PC Soundblaster", "Gameboy", "Talisand",
};
inline constexpr char HEAD_TYPES[MOD_TYPE_COUNT][10] = {
    "Corv", "SNES", "Grav", "SBla", "GBoy", "Tals",
};

// ---- number formatting ----

inline constexpr char NOTES[] = "C-C#D-D#E-F-F#G-G#A-A#B-";
inline constexpr char HEX[] = "0123456789ABCDEF";

// A number as the editor shows it, returned by value, so that several can stand in one call:
// SCRPRINTF("%s %s", NOTE(n).c_str(), HEXBYTE(i).c_str()). The text lives as long as the value.
struct num_text {
    std::array<char, 5> s{};
    const char* c_str() const { return s.data(); }
};

// "---" for no note, else the note name and the octave digit ("C-4" for 49).
num_text NOTE(int n);
// Two upper-case hex digits.
num_text HEXBYTE(int b);
// Four upper-case hex digits, high byte first.
num_text HEXWORD(int w);
// Two decimal digits, as line numbers 00-63 are shown.
num_text DECBYTE(int b);

}  // namespace core
