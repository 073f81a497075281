// BRR, the Super NES's sample coding: blocks of nine bytes, each coding 16 frames as 4-bit
// values with a shift, followed here by one closing byte 0x01 (end flag only).
//
//   byte 0     range << 4 | filter << 2 | loop << 1 | end
//   bytes 1-8  two frames each, the first in the high nibble, 4-bit two's complement
//
// A frame decodes as its value << range (filter 0). MAKEBRR (SampleStore, brr.cpp) codes every
// block with filter 0 and the smallest range that holds all 16 values; the loop-end block (the
// last one inside the loop) carries the loop and end flags.
#pragma once

#include <cstdint>

namespace samples {

inline constexpr int BRR_BLOCK = 9;    // bytes per block
inline constexpr int BRR_FRAMES = 16;  // frames per block
inline constexpr uint8_t BRR_END = 0x01, BRR_LOOP = 0x02;

constexpr uint8_t BRR_HEADER(int range, int filter, int loop, int end)
{
    return static_cast<uint8_t>(range << 4 | filter << 2 | loop << 1 | end);
}

// The shift a frame v needs: 12 less the run of bits below the sign bit that equal it, counted
// from bit 14 down and at most 12.
constexpr int BRR_SHIFT(int16_t v)
{
    const auto u = static_cast<uint16_t>(v < 0 ? ~v : v);  // the sign bit is now 0
    int run = 0;
    for (int bit = 14; bit >= 3 && !(u >> bit & 1); --bit) ++run;
    return 12 - run;
}

}  // namespace samples
