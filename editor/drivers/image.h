// A module image as the replay engines see it: one 64 KB segment addressed by 16-bit offsets.
// Offsets wrap inside the segment as they did in real mode, so no read can leave it, whatever
// the image holds.
#pragma once

#include <array>
#include <cstdint>

namespace drivers {

using Segment = std::array<uint8_t, 65536>;

inline uint8_t rd8(const Segment& s, uint16_t off) { return s[off]; }

inline uint16_t rd16(const Segment& s, uint16_t off)
{
    return static_cast<uint16_t>(s[off] | (s[static_cast<uint16_t>(off + 1)] << 8));
}

// Header fields of every module image.
inline constexpr uint16_t hdr_plist = 8;
inline constexpr uint16_t hdr_pdir = 10;
inline constexpr uint16_t hdr_ptch = 12;
inline constexpr uint16_t hdr_numptch = 14;

}  // namespace drivers
