// trako-render: plays a saved module without the editor, on the same replay engine, driver and
// emulated card (the player of editor/render), into a WAV or FLAC file, into one file per
// channel beside the mix (stems), or to the audio device.
#pragma once

#include <cstdio>
#include <string>

#include "editor/render/audio_file.h"
#include "editor/render/player.h"

namespace trako_render {

struct Options {
    std::string module;
    std::string out;        // the mix (empty with --play, and with --stems when it goes there)
    std::string stems_dir;  // --stems
    bool format_given = false;
    render::Format format = render::Format::wav;
    render::Settings settings;  // the core: TRAKO_OPL, then --core
    bool play = false;
    bool gb_packed = false;  // a hand-held module saved with "Save Gameboy module"
    bool help = false;
};

inline constexpr int MIN_RATE = 8000, MAX_RATE = 192000;

// Reads the command line (argv[0] is the program). False with the message in error.
bool parse_args(int argc, char** argv, Options& o, std::string& error);
std::string usage();

// The whole program: 0 on success, 1 on any failure (with a message on err), 2 on bad usage.
int run(int argc, char** argv, std::FILE* out, std::FILE* err);

}  // namespace trako_render
