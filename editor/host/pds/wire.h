// What travels on the socket between the emulated card and a `pds-console` process.
//
//   card to console   'L' data control    the card drove its control lines (port 0x304); data
//                                         is what the data lines (port 0x302) hold at that moment
//                     'B' data control    the same, for a strobe edge the card acknowledged
//                                         itself under the console's promise (below): the
//                                         console latches the byte and sends no answer for it
//                     'M' value           the card's mode register was written
//                     'S' data control    the lines as they stand, sent when the card connects
//                                         anew: the console's resting state, not an edge
//   console to card   'A' level count promise
//                                         the acknowledge line is now at level (0 or 1), after
//                                         count bytes (strobe edges) of this connection; the
//                                         console acknowledges at once every byte numbered below
//                                         promise (from 0). count and promise are 8 bytes each,
//                                         least significant first
//
// The console sees every change of the lines the card makes, so it finds the strobe edges
// itself, as the real console hardware did.
//
// A round trip over the socket for every byte would hold the link to the speed of two processes
// waking each other. So the console promises, a window at a time, which bytes it will answer at
// once (all of them unless it was told to misbehave), and the card raises the acknowledge for
// those itself as soon as the byte is on its way ('B'). Bytes outside the promise go as 'L' and
// wait for the console's answer. An answer that counts fewer bytes than the card's last 'B' was
// overtaken by that byte, and the card ignores it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace host::wire {

inline constexpr uint8_t LINES = 'L';
inline constexpr uint8_t TAKEN = 'B';
inline constexpr uint8_t MODE = 'M';
inline constexpr uint8_t SYNC = 'S';
inline constexpr uint8_t ACK = 'A';

inline constexpr int ACK_LENGTH = 18;

// Length of a card-to-console message by its first byte.
constexpr int length(uint8_t kind)
{
    return kind == LINES || kind == TAKEN || kind == SYNC ? 3 : 2;
}

inline void put64(uint8_t* p, uint64_t v)
{
    for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

inline uint64_t get64(const uint8_t* p)
{
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = v << 8 | p[i];
    return v;
}

}  // namespace host::wire
