// The Gameboy module file ("VELKGBoy") and its info file. Little-endian; each header offset is one
// less than the block it names (ptch4 names the noise patches' count byte):
//
//   0   "VELKGBoy"
//   8   plist (20), pdir, ptch, ptch3, waves, ptch4
//   20  pattern list bytes and 0xFF, N, the directory at pdir + 1, the packed patterns
//   ptch + 1   4 bytes per pulse patch: sweep, wave_sl, env, stereo
//   ptch3 + 1  4 bytes per wave patch: sndlen, level, wave, stereo
//   waves + 1  16 bytes per waveform
//   ptch4      the number of noise patches, then 2 bytes each: sndlen, env
//
// The info file: the module name, then the names of the pulse, wave and noise patches, each
// with its NUL. Waveforms have no names.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "editor/core/pattern_model.h"
#include "editor/targets/gb/gb_patch.h"
#include "editor/targets/gb/hh_module.h"

namespace targets {

inline constexpr char GB_MAGIC[] = "VELKGBoy";
inline constexpr uint16_t GB_PLIST = 20;
// The emulation numbers every patch in one byte, 0 for none: at most 255 records of all kinds.
inline constexpr int GB_MAX_RECORDS = 255;
// A wave patch names its waveform with one byte.
inline constexpr int GB_MAX_WAVES = 256;
// A module file larger than this cannot be made with 16-bit offsets (nor read).
inline constexpr size_t GB_FILE_MAX = 65536 + 1 + 2 * 255;

struct GbModuleFile {
    bool ok = false;
    std::string error;
    std::vector<uint8_t> bytes;
    uint16_t pdir = 0, ptch = 0, ptch3 = 0, waves = 0, ptch4 = 0;
};

// The module file of the model and the patches, patterns in the format given (HH_STANDARD or
// HH_GBOY).
GbModuleFile GB_MODULE_FILE(const core::PatternModel& pm, const GbPatches& g, int flag);
std::vector<uint8_t> GB_INFO_FILE(const std::string& modname, const GbPatches& g);

struct GbLoaded {
    HhPatterns patt;
    GbPatches patches;
    std::optional<std::string> modname;  // from the info file
};

// Reads a whole module file (magic included) with its info file (null: none), patterns in the
// format given. False with the message in error; out is then unchanged.
bool GB_PARSE_MODULE(std::span<const uint8_t> file, const std::vector<uint8_t>* info, int flag,
                     GbLoaded& out, std::string& error);

}  // namespace targets
