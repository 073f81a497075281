// The hand-held emulations on the UltraSound: what the driver does once per tick that the card
// cannot do by itself (the Gameboy's volume envelopes, the Talisand's ADSR envelopes and noise
// pitch), and the start of an emulation (the synthetic waves in card memory).
//
// The image in emulation mode ("VELKGrav"): the UltraSound header with offset 14 unused; at 15
// the Gameboy's gboy_info (num12, num3, num4 bytes, then off12, off3, off4, counted from 15) or
// the Talisand's offset of its envelope records; the list at 24 (Gameboy) or 17 (Talisand). The
// patch block holds 32-byte records, then the raw records the per-tick routines read.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "editor/drivers/image.h"

namespace drivers {

class GuDriver;

inline constexpr uint8_t GU_MODE_NONE = 0, GU_MODE_GBOY = 1, GU_MODE_TALIS = 2;
inline constexpr uint16_t HH_INFO_AT = 15;
inline constexpr uint16_t GB_IMAGE_PLIST = 24, TS_IMAGE_PLIST = 17;
inline constexpr int TS_NOISE_RECORDS_IN_IMAGE = 8;

// Envelope steps per tick (level x 256) by speed.
inline constexpr std::array<int16_t, 8> ENV_STEP = {0, 200, 100, 67, 50, 40, 33, 29};

// Gameboy envelopes 0, 1, 2: columns 0, 1, 3.
struct GbEnvelope {
    uint16_t GB1_ENV = 0;    // level x 256, 0-0xFFF
    int16_t GB1_ENVADD = 0;  // step per tick; 0: none runs
};

// Talisand ADSR blocks, for columns 2, 1, 0 in this order.
inline constexpr uint8_t TS_ENV_ON = 0x08, TS_ENV_HOLD = 0x10, TS_ENV_END_SUSTAIN = 0x20;
enum ts_phase : uint8_t { TS_ATTACK = 0, TS_DECAY = 1, TS_SUSTAIN = 2, TS_RELEASE = 3 };
struct TsAdsr {
    uint8_t flags = 0, attack = 0, decay = 0, sustain = 0, release = 0, level = 0, phase = 0,
            peak = 0;
};

struct HhEmuState {
    GbEnvelope gb[3];
    TsAdsr ts[3];  // CV_TSADSR
};

// One envelope tick on its own: the new state; true when the volume is to be written.
bool GB_ENV_TICK(GbEnvelope& e);
bool TS_ADSR_TICK(TsAdsr& b);

// The number of 32-byte records the engine may load from an emulation image.
uint16_t HH_PATCH_COUNT(const Segment& seg, uint8_t mode);

// The noise of both emulations: the low bytes of a linear congruential generator from state 100.
void HH_NOISE(uint8_t* out, size_t n);
// A 64-byte square wave: the first `low` bytes -128, the rest +127.
void HH_SQUARE(uint8_t* out, int low);

// Starts an emulation on the driver: the card set up from the environment, the mode, the timer,
// the waves uploaded. 1 on success, 0 when the card cannot be set up (nothing is left running).
// card_used: the first card unit free above the synthetic waves.
int GU_INIT_GBEMU(GuDriver& gu, std::string_view environment_block, uint16_t& card_used);
int GU_INIT_TSEMU(GuDriver& gu, std::string_view environment_block, uint16_t& card_used);
// Ends it: the timer stopped, the card put back, the mode none.
void GU_KILL_HHEMU(GuDriver& gu);

}  // namespace drivers
