// The renderer's player: a saved module played on an emulated PC of its own, headless, into
// blocks of samples (the mix, and each channel alone: the stems), for trako-render and for the
// editor's render in the background.
//
// A module is checked by its target's own loader, so a file the editor loads renders and one it
// refuses is refused with the same reason. A target renders when it has a replay of its own and
// an entry in the table of player.cpp: its loader and the PC it plays on (the driver and the
// chip, the chip giving each channel's output apart for the stems).
//
// A song ends at the first return to a pattern-list entry already played (the list's end going
// back to its start, or a jump backwards); with loops N it plays through N times, each pass
// ending at such a return. Rendering stops there, or after the seconds asked for.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "editor/core/pattern.h"
#include "editor/host/sound/opl2.h"

namespace render {

// The longest render of one pass when no length is given and the song does not end.
inline constexpr double DEFAULT_LIMIT_SECONDS = 1800;
inline constexpr double MAX_SECONDS = 24 * 3600.0;
inline constexpr int MAX_LOOPS = 100;

struct Settings {
    host::OplCore core = host::OplCore::nuked;
    int rate = 44100;
    int loops = 1;
    double seconds = 0;      // 0: to the end of the song (at most DEFAULT_LIMIT_SECONDS a pass)
    double fade = 0;         // a fade-out over the last seconds of the render
    bool stems = false;      // each channel apart as well (on the chip model that gives them)
    bool positions = false;  // the rows played, in Block::rows
};

// A row as the engine read it: its pattern-list entry and its row in the pattern (0-63).
struct Row {
    uint16_t entry = 0;
    uint8_t row = 0;
};

// A module file as its target's loader accepted it.
struct Module {
    core::mod_type type = core::mt_sblast;
    std::vector<uint8_t> file;
    // A hand-held module's patterns in the Gameboy crunched format ("Save Gameboy module"),
    // which the file does not record.
    bool gb_packed = false;
};

// Checks file (a whole module file) with its target's loader. False with the reason in error,
// which begins with name: another target's module says which target it is.
// gb_packed: a hand-held module's patterns are in the Gameboy crunched format (refused for the
// other targets).
bool check_module(std::vector<uint8_t> file, const std::string& name, Module& out,
                  std::string& error, bool gb_packed = false);
// Reads and checks a module file.
bool load_module(const std::string& path, Module& out, std::string& error, bool gb_packed = false);

// The stems of a module's target: their names in file order ("01" for the first pattern column;
// "drums" for the percussion of the Sound Blaster's FM channels 6-8 in percussion mode).
std::vector<std::string> stem_names(core::mod_type type);
// The targets that render, by their display names ("Sound Blaster").
std::string rendering_targets();

struct Block {
    const int16_t* mix = nullptr;
    // One pointer per stem, in the order of stem_names() (empty without stems).
    std::vector<const int16_t*> stems;
    // With stems: 1 for each sample where the mix was clamped to 16 bits (the stems, which are
    // not, then need not add up to it).
    const uint8_t* clamped = nullptr;
    size_t frames = 0;
    // With Settings::positions: the rows read in these frames.
    std::vector<Row> rows;
};

struct Progress {
    double seconds = 0;        // of sound so far
    double total_seconds = 0;  // of the whole render when known (a fade needs it), else 0
    uint16_t entry = 0;        // pattern-list entry playing
    uint16_t entries = 0;      // entries in the list
    int pass = 1;              // of the loops
};

struct Outcome {
    uint64_t frames = 0;
    bool song_ended = false;  // false: stopped by the length
    bool cancelled = false;
    // Per stem: whether it ever sounded a chip sample in its place (the drums stem only exists
    // where percussion mode was on).
    std::vector<bool> stem_used;
};

// false from the sink stops the render with an error.
using Sink = std::function<bool(const Block&)>;
using ProgressFn = std::function<void(const Progress&)>;

// Plays m from list entry 0 on a PC of its own and hands every block to sink. The sound starts
// at the song's first row. cancel (may be null), when set, stops the render (outcome.cancelled,
// false returned). False with the reason in error.
bool render(const Module& m, const Settings& s, const Sink& sink, const ProgressFn& progress,
            const std::atomic<bool>* cancel, Outcome& outcome, std::string& error);

// Plays m on the audio device until the song ends (as a render would) or for limit_seconds,
// calling tick about every 50 ms. False with the reason when there is no device to play on.
bool play_live(const Module& m, const Settings& s, double limit_seconds, const ProgressFn& tick,
               Outcome& outcome, std::string& error);

// The length in frames a render of m with s gives (the song is played on the driver alone).
uint64_t render_frames(const Module& m, const Settings& s, bool& song_ends);

}  // namespace render
