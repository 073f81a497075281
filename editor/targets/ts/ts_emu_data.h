// What the Talisand target gives the emulation on the UltraSound: its tone patches as looping
// square records, eight noise records after them, the envelope records the emulation reads,
// and its patterns widened to fourteen columns with the noise column's patch bytes turned into
// a noise record, a pitch and a volume.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "editor/core/pattern.h"
#include "editor/drivers/image.h"
#include "editor/targets/ts/ts_patch.h"

namespace targets {

// Where the image holds the offset of the envelope records.
inline constexpr uint16_t TS_ENV_AT = 15;
inline constexpr uint16_t TS_SQUARE_UNIT = 2;
inline constexpr uint16_t TS_NOISE_UNIT = 6;
inline constexpr int TS_NOISE_COLUMN = 3;

// The note a noise mode (0-15) plays; modes 9-15 have none.
uint8_t TS_NOISE_NOTE(int mode);
// A word of a Talisand pattern as the emulation plays it on that column. Tone columns: the
// patch kept when it is a tone patch (else 0), effect C's volume times 16 (at most 255). The
// noise column: a patch byte b (volume b >> 4, mode b & 15) becomes effect C with volume
// b & 0xF0, the mode's pitch and noise record `mode` after the tone patches (modes 1-8; others
// play no record).
core::pattern_word TS_EMU_WORD(int column, const core::pattern_word& w, int num_patch);
void MK_PAT_FROM_TALIS(const core::pattern& p, core::pattern& out, int num_patch);

// Writes the records from pos on, the envelope records' offset at TS_ENV_AT and the envelope
// records; the position after the last byte, or nothing (error set) when they would not fit.
std::optional<uint32_t> TS_SEND_PATCHES(drivers::Segment& img, uint32_t pos,
                                        const std::vector<ts_patch>& patches, std::string& error);

}  // namespace targets
