// Import of 4-channel, 31-sample Protracker-style modules (also written by Soundtracker and
// Noisetracker) into the current target. The format tag is not checked.
//
// The file, big-endian, offsets from its start:
//   0     song name, 20 bytes
//   20    31 sample headers of 30 bytes (name 22, length in words 2, fine tune, volume,
//         loop start in words 2, loop length in words 2)
//   950   song length, restart position
//   952   order list, 128 entries
//   1080  format tag
//   1084  patterns: 64 rows x 4 channels x 4 bytes each, as many as the highest order entry + 1
//   then  the sample data, sample after sample
//
// A cell b0 b1 b2 b3: sample (b0 & 0xF0) | (b2 >> 4), period ((b0 & 0x0F) << 8) | b1, effect
// b2 & 0x0F with data b3. Periods become note numbers through the three octaves of PT_FREQ,
// plus 12 and the target's transposition; a period not in the table leaves no note.
//
// The import reads the whole module into a temporary first, and replaces the module in memory
// only when the file's header is complete. A short file keeps the patterns completed before
// the first incomplete cell.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "editor/core/pattern.h"

namespace core {

class Session;

inline constexpr size_t PT_HEADER_SIZE = 1084;
inline constexpr size_t PT_SAMPLE_HEADER = 30;
inline constexpr int PT_SAMPLES = 31;
inline constexpr int PT_ORDERS = 128;
inline constexpr int PT_CHANNELS = 4;
inline constexpr size_t PT_PATTERN_BYTES = 1024;
inline constexpr int PT_VOLSET = 12;  // the "Volume set" effect

inline constexpr std::array<uint16_t, 36> PT_FREQ = {
    856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453, 428, 404, 381, 360, 339, 320,
    302, 285, 269, 254, 240, 226, 214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120, 113,
};

inline constexpr char TXT_SCALE_VOLS_TO[] = "Scale volumes to";
inline constexpr char TXT_INVALID_FREQUENCY[] = "Invalid frequency";
inline constexpr char TXT_NO_PT_PATCHES[] = "Patches will not be loaded";
inline constexpr char TXT_PT_TOO_SHORT[] =
    "That is not a Protracker module:\nthe file ends inside its header";

// The place of period in PT_FREQ from 1, or 0 when no entry equals it.
int FIND_PT_FREQ(int period);

// A module read from a file, not yet taken over.
struct PtModule {
    std::string name;                                // the song name, at most 20 characters
    std::vector<int16_t> list;                       // the order list, song length entries
    std::vector<std::unique_ptr<pattern>> patterns;  // those completed, from 0
    int max_inst = 0;                                // the highest sample number used, capped at 31
    int invalid_periods = 0;                         // cells whose period is not in PT_FREQ
    int patterns_wanted = 0;                         // the highest order entry + 1
    std::span<const uint8_t> headers;                // the 31 sample headers
    std::span<const uint8_t> sample_data;            // the file from the sample data on
};

// Reads a module: patterns of `channels` channels (channels 0-3 from the file, the rest blank)
// with notes transposed by `transpose`. False when the file is shorter than its header.
bool PT_PARSE_MODULE(std::span<const uint8_t> file, int channels, int transpose, PtModule& out);

// Rescales the "Volume set" data of channels 0-3 of every pattern by (newrange + 1) /
// (oldrange + 1), truncated and kept within a byte.
void SCALE_VOL(std::span<const std::unique_ptr<pattern>> patterns, int oldrange, int newrange);

// The data of sample j (from 0) within m.sample_data, as far as the file holds it.
std::span<const uint8_t> PT_SAMPLE_DATA(const PtModule& m, int j);

// The import: asks for the volume range, reads the file (at its start) and replaces the module
// with it, hands every used sample to the target's patch routine and rescales the volumes. True
// when the module was replaced.
bool LOAD_PT_MODULE(Session& s, std::span<const uint8_t> file);
// The same with the volume range given.
bool IMPORT_PT_MODULE(Session& s, std::span<const uint8_t> file, int maxvol);

}  // namespace core
