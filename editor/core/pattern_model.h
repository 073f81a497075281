// The module's patterns as the editor holds them: the pattern chain, the pattern list that gives
// the order of play, the two clipboards, the target of the run and the per-channel mute flags.
//
// All of it lives in one `PatternModel`, so a test can make a fresh one; the running program has
// one. Messages go to the user through the UI it was made with.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "editor/core/crunch.h"
#include "editor/core/pattern.h"

namespace ui {
class Ui;
}

namespace core {

// The list has room for 512 entries: at most 511 patterns to play and the -1 that ends them.
inline constexpr int PATTLIST_ROOM = 512;
inline constexpr int PATTLIST_MAX = PATTLIST_ROOM - 1;
// Pattern numbers are 16-bit signed in the list and in every module layout.
inline constexpr int MAX_PATTERNS = 32767;
// Channels before a target is chosen.
inline constexpr int DEFAULT_PW_ON_LINE = 6;

class PatternModel {
public:
    explicit PatternModel(ui::Ui& ui);
    ~PatternModel();
    PatternModel(const PatternModel&) = delete;
    PatternModel& operator=(const PatternModel&) = delete;

    ui::Ui& ui;

    // Channels per line, set once by the target's initialisation, and the channels the pattern
    // editor shows at once (at most 6).
    int16_t PW_ON_LINE = DEFAULT_PW_ON_LINE;
    int16_t PW_ON_SCR = DEFAULT_PW_ON_LINE;

    // The pattern chain. A pattern's number is its place in the chain from 0.
    std::unique_ptr<pattern> PATT_ROOT;
    pattern* PATT_LAST = nullptr;
    uint16_t NOPATT = 0;

    // The order of play: PATTLEN entries, then -1. Read it freely; change it through the
    // PATTLIST_ routines, which keep the bound and the ending -1.
    std::array<int16_t, PATTLIST_ROOM> PATTLIST{};
    uint16_t PATTLEN = 0;

    // The clipboards: a whole pattern, and one track (its first 64 words).
    std::unique_ptr<pattern> PATT_BUF;
    std::unique_ptr<pattern> TRACK_BUF;

    mod_type MOD_TYPE = mt_corvalane;
    std::string MODNAME = "Unnamed";               // at most 79 characters, as it is stored
    std::array<uint8_t, MAX_CHANNELS> DISABLED{};  // 1: channel muted on the target

    // Asked before every pattern allocation with its size in bytes; answering false fails the
    // allocation as if memory had run out. Unset, only real exhaustion fails.
    std::function<bool(size_t)> may_allocate;

    // ---- start-up ----
    // The target's channel count: PW_ON_LINE, and PW_ON_SCR from it.
    void SET_CHANNELS(int channels);
    // After the target is initialised: pattern 0, then the track and pattern clipboards.
    // False when memory ran out (the user has been told).
    bool CREATE_PATTERNS();

    // ---- the chain ----
    // A blank pattern of PW_ON_LINE channels, not linked in. Null when memory ran out, after
    // "No memory for pattern" has been shown.
    std::unique_ptr<pattern> NEW_PATTERN();
    // Appends p and returns its number. A null p, or a chain already holding MAX_PATTERNS, is
    // not appended and gives -1.
    int ADD_PATTERN(std::unique_ptr<pattern> p);
    // NEW_PATTERN and ADD_PATTERN together: the new pattern, or null with the chain unchanged.
    pattern* APPEND_NEW_PATTERN();
    // Pattern number n, or null for a negative number or one at or past NOPATT.
    pattern* FIND_PATTERN(int n) const;
    // Pattern number n; when the chain is empty, a blank pattern is made first, so an editable
    // module always has one. Null only when n names no pattern or memory ran out.
    pattern* CURRENT_PATTERN(int n);
    // Frees a pattern that is not in the chain.
    static void KILL_PATTERN(std::unique_ptr<pattern> p) { p.reset(); }
    // Frees every pattern of the chain (the clipboards stay).
    void KILL_PATTERNS();
    // Frees the patterns from number n on, keeping the first n.
    void TRUNCATE_PATTERNS(int n);

    // ---- block operations (track: an absolute channel index) ----
    void OP_COPY_PATTERN(const pattern& p);
    void OP_PASTE_PATTERN(pattern& p) const;
    void OP_COPY_TRACK(const pattern& p, int track);
    void OP_PASTE_TRACK(pattern& p, int track) const;
    static void CLEAR_PATTERN(pattern& p);
    static void CLEAR_TRACK(pattern& p, int track);

    // The standard packed sizes of all patterns, in chain order.
    CrunchResult CALC_PDAT_SIZE() const { return core::CALC_PDAT_SIZE(PATT_ROOT.get()); }

    // ---- the pattern list ----
    std::span<const int16_t> PATTLIST_ENTRIES() const { return {PATTLIST.data(), PATTLEN}; }
    // One entry, pattern 0.
    void RESET_PATTLIST();
    // Inserts value before entry here (here == PATTLEN appends). A full list refuses with a
    // message; false then, and the list is unchanged.
    bool PATTLIST_INSERT(int here, int16_t value = 0);
    // Removes entry here; the last remaining entry is never removed.
    bool PATTLIST_DELETE(int here);
    // Sets entry i (below PATTLEN) to a pattern number; negative numbers are refused, since a -1
    // in the middle would cut the list short.
    bool PATTLIST_SET(int i, int16_t value);
    // Replaces the whole list, as a loader does: 1 to 511 entries, none negative, or nothing
    // changes and false is returned (the loader reports it).
    bool SET_PATTLIST(std::span<const int16_t> entries);

private:
    void end_list() { PATTLIST[PATTLEN] = -1; }
};

// Sets PW_ON_LINE for the life of the guard, as the hand-held targets do while they mute channels
// on the UltraSound's fourteen.
class ChannelsOverride {
public:
    ChannelsOverride(PatternModel& m, int channels) : m_(m), saved_(m.PW_ON_LINE)
    {
        m.PW_ON_LINE = static_cast<int16_t>(channels);
    }
    ~ChannelsOverride() { m_.PW_ON_LINE = saved_; }
    ChannelsOverride(const ChannelsOverride&) = delete;
    ChannelsOverride& operator=(const ChannelsOverride&) = delete;

private:
    PatternModel& m_;
    int16_t saved_;
};

}  // namespace core
