// For tests and benchmarks only: a BRR decoder written apart from the encoder, so that each
// checks the other.
//
// Filter 0 decodes a frame as its 4-bit value << range. Filters 1-3 follow the console: the
// value << range >> 1 plus the filter's prediction from the two frames before (kept at 15 bits),
// clamped to 16 bits and wrapped to 15, then doubled back to the 16-bit scale.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace samples::testing {

struct Decoded {
    std::vector<int16_t> pcm;
    bool ended = false;      // a block with the end flag was met
    size_t end_block = 0;    // its number
    bool loop_flag = false;  // that block had the loop flag too
};

// Decodes whole 9-byte blocks up to the first block with the end flag (or the data's end).
inline Decoded decode_brr(const uint8_t* data, size_t len)
{
    Decoded d;
    int p1 = 0, p2 = 0;
    for (size_t b = 0; (b + 1) * 9 <= len; ++b) {
        const uint8_t hdr = data[b * 9];
        const int range = hdr >> 4, filter = hdr >> 2 & 3;
        for (int j = 0; j < 16; ++j) {
            const uint8_t byte = data[b * 9 + 1 + j / 2];
            int n = (j % 2 == 0 ? byte >> 4 : byte & 0x0F);
            if (n >= 8) n -= 16;
            if (filter == 0 && range <= 12) {
                const int v = n * (1 << range);
                d.pcm.push_back(static_cast<int16_t>(v));
                p2 = p1;
                p1 = v >> 1;
                continue;
            }
            int s = range <= 12 ? (n * (1 << range)) >> 1 : (n < 0 ? -2048 : 0);
            if (filter == 1) s += p1 + ((-p1) >> 4);
            if (filter == 2) s += 2 * p1 + ((-3 * p1) >> 5) - p2 + (p2 >> 4);
            if (filter == 3) s += 2 * p1 + ((-13 * p1) >> 6) - p2 + ((3 * p2) >> 4);
            s = std::clamp(s, -32768, 32767);
            s = static_cast<int16_t>(static_cast<uint16_t>(s << 1)) >> 1;
            p2 = p1;
            p1 = s;
            d.pcm.push_back(static_cast<int16_t>(s * 2));
        }
        if (hdr & 1) {
            d.ended = true;
            d.end_block = b;
            d.loop_flag = hdr & 2;
            break;
        }
    }
    return d;
}

}  // namespace samples::testing
