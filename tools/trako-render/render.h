// trako-render: plays a saved module without the editor, on the same replay engine, driver and
// emulated card, into a WAV file or to the audio device.
//
// A song ends at the first return to a pattern-list entry already played (the list's end going
// back to its start, or a jump backwards); rendering stops there, or after the seconds asked for.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "editor/drivers/image.h"
#include "editor/host/sound/opl2.h"

namespace trako_render {

struct Options {
    std::string module;
    std::string out;            // the WAV file (empty with --play)
    double seconds = 0;         // 0: until the song ends
    host::SoundSettings sound;  // the core: TRAKO_OPL, then --core
    bool play = false;
    bool help = false;
};

// The longest render when no length is given and the song does not end.
inline constexpr double DEFAULT_LIMIT_SECONDS = 1800;
inline constexpr double MAX_SECONDS = 24 * 3600.0;

// Reads the command line (argv[0] is the program). False with the message in error.
bool parse_args(int argc, char** argv, Options& o, std::string& error);
std::string usage();

// Reads a Sound Blaster module file into seg, checked through and through. False with the
// message in error (a file of another target says which one it is).
bool load_module(const std::string& path, drivers::Segment& seg, std::string& error);

struct Progress {
    double seconds = 0;    // of sound so far
    uint16_t entry = 0;    // pattern-list entry playing
    uint16_t entries = 0;  // entries in the list
};

struct Outcome {
    uint64_t frames = 0;
    bool song_ended = false;  // false: stopped by the length
};

// Plays seg from list entry 0 on a machine of its own and hands every block of samples to sink
// (false from it stops with an error). The sound starts at the song's first row.
using Sink = std::function<bool(const int16_t* samples, size_t n)>;
using ProgressFn = std::function<void(const Progress&)>;
bool render(const drivers::Segment& seg, const host::SoundSettings& sound, double limit_seconds,
            const Sink& sink, const ProgressFn& progress, Outcome& outcome, std::string& error);

// The whole program: 0 on success, 1 on any failure (with a message on err), 2 on bad usage.
int run(int argc, char** argv, std::FILE* out, std::FILE* err);

}  // namespace trako_render
