// Programs a channel as a driver does for one piece of a transfer: mask, mode, flip-flop,
// address and page, flip-flop, count - 1, unmask. units are bytes on channels 0-3, words on 5-7;
// phys is a byte address either way.
#pragma once

#include <cstdint>

#include "editor/host/ports/portbus.h"

namespace host::testing {

inline void program_dma(PortBus& bus, unsigned ch, uint32_t phys, uint32_t units, uint8_t mode)
{
    static constexpr uint8_t page_port[8] = {0x87, 0x83, 0x81, 0x82, 0x8F, 0x8B, 0x89, 0x8A};
    const bool wide = ch >= 4;
    const unsigned c = ch & 3;
    const uint16_t mask = wide ? 0xD4 : 0x0A, mode_port = wide ? 0xD6 : 0x0B;
    const uint16_t ff = wide ? 0xD8 : 0x0C;
    const auto addr_port = static_cast<uint16_t>(wide ? 0xC0 + 4 * c : 2 * c);
    const auto count_port = static_cast<uint16_t>(wide ? 0xC2 + 4 * c : 2 * c + 1);
    const uint32_t address = wide ? (phys >> 1) & 0xFFFF : phys & 0xFFFF;
    const uint32_t count = units - 1;
    bus.outp(mask, static_cast<uint8_t>(c | 4));
    bus.outp(mode_port, static_cast<uint8_t>(mode | c));
    bus.outp(ff, 0);
    bus.outp(addr_port, static_cast<uint8_t>(address));
    bus.outp(addr_port, static_cast<uint8_t>(address >> 8));
    bus.outp(page_port[ch], static_cast<uint8_t>(phys >> 16));
    bus.outp(ff, 0);
    bus.outp(count_port, static_cast<uint8_t>(count));
    bus.outp(count_port, static_cast<uint8_t>(count >> 8));
    bus.outp(mask, static_cast<uint8_t>(c));
}

}  // namespace host::testing
