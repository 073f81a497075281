// What travels on the socket between the emulated card and a `pds-console` process. Every
// message is two or three bytes:
//
//   card to console   'L' data control    the card drove its control lines (port 0x304); data
//                                         is what the data lines (port 0x302) hold at that moment
//                     'M' value           the card's mode register was written
//                     'S' data control    the lines as they stand, sent when the card connects
//                                         anew: the console's resting state, not an edge
//   console to card   'A' level           the acknowledge line is now at level (0 or 1)
//
// The console sees every change of the lines the card makes, so it finds the strobe edges
// itself, as the real console hardware did.
#pragma once

#include <cstdint>

namespace host::wire {

inline constexpr uint8_t LINES = 'L';
inline constexpr uint8_t MODE = 'M';
inline constexpr uint8_t SYNC = 'S';
inline constexpr uint8_t ACK = 'A';

constexpr int length(uint8_t kind) { return kind == LINES || kind == SYNC ? 3 : 2; }

}  // namespace host::wire
