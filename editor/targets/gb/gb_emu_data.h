// What the Gameboy target gives the emulation on the UltraSound: its patches as the UltraSound's
// 32-byte patch records with the raw Gameboy records behind them, its patterns widened to the
// UltraSound's fourteen columns, and its waveforms as signed 8-bit samples.
//
// The emulation numbers every patch in one range, 1 up: the pulse patches, then the wave
// patches, then the noise patches; 0 stays "no patch". A patch number past its kind's count
// becomes 0.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "editor/core/pattern.h"
#include "editor/drivers/gu_driver.h"
#include "editor/drivers/image.h"
#include "editor/targets/gb/gb_patch.h"

namespace targets {

// Where the image holds the gboy_info: num12, num3, num4 (bytes), off12, off3, off4 (16-bit,
// counted from this offset).
inline constexpr uint16_t GB_INFO_AT = 15;
// The card unit of the first of the four pulse waves, 64 bytes (4 units) apart by duty.
inline constexpr uint16_t GB_PULSE_UNIT = 2;
inline constexpr uint16_t GB_NOISE_WAVE = 18;

// One 32-byte UltraSound patch record: 0 loffs, 2 hoffs, 4 llen, 6 hlen, 8 gstrt, 10 glen (32),
// 14 grep (32), 18 vol, 19 flags, 20 twelve spare bytes.
inline constexpr int GU_RECORD = 32;
inline constexpr uint8_t GU_FLAG_LOOP = 8;
void HH_PUT_RECORD(drivers::Segment& img, uint32_t at, uint32_t length, uint16_t gstrt,
                   uint32_t glen, uint32_t grep, uint8_t vol, uint8_t flags);

// The emulation's patch number for patch number `patch` (from 1) on a column (0-1 pulse, 2 wave,
// 3 noise); 0 for none or one past its kind's count.
uint8_t GB_EMU_PATCH(int column, int patch, const GbPatches& g);
// A word of a Gameboy pattern as the emulation plays it on that column: pulse notes an octave
// up, wave notes an octave down (0 below 13), noise notes as they are; the volume of effect C
// times 4 (at most 255); the patch mapped by GB_EMU_PATCH.
core::pattern_word GB_EMU_WORD(int column, const core::pattern_word& w, const GbPatches& g);

// Writes the first four columns of out (14 columns, cleared by the caller) from p.
void MK_PAT_FROM_GBOY(const core::pattern& p, core::pattern& out, const GbPatches& g);

// Writes the patch records from pos on, the gboy_info at GB_INFO_AT and the raw records after
// them; the position after the last byte, or nothing (error set, the image as it was) when they
// would not fit into the image. card_used: the card unit of the first waveform.
std::optional<uint32_t> GB_SEND_PATCHES(drivers::Segment& img, uint32_t pos, const GbPatches& g,
                                        uint16_t card_used, std::string& error);

// A waveform's 32 levels as samples, (v - 8) * 16, high nibble first.
std::array<int8_t, GB_WAVE_STEPS> GB_WAVE_SAMPLES(const gb_wave& w);

// Uploads the waveforms to card memory, wave k at card_used + 2k (where GB_SEND_PATCHES names
// them), in one transfer, and waits for it; false when the card has no room or the upload did
// not end. No waveforms: true.
bool GB_UPLOAD_WAVES(drivers::GuDriver& gu, const GbPatches& g, uint16_t card_used);

}  // namespace targets
