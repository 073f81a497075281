// A card on a bus of its own, reached through its ports as a driver reaches it.
#pragma once

#include <cstdint>

#include "editor/host/gf1/gf1.h"
#include "editor/host/ports/portbus.h"

namespace host::testing {

struct Gf1Card {
    static constexpr uint16_t p = 0x240;
    PortBus bus;
    Gf1 chip;

    explicit Gf1Card(Gf1Config config = {}) : chip(config) { chip.attach(bus, p); }

    void select(uint8_t voice) { bus.outp(p + 0x102, voice); }
    void w8(uint8_t reg, uint8_t v)
    {
        bus.outp(p + 0x103, reg);
        bus.outp(p + 0x105, v);
    }
    void w16(uint8_t reg, uint16_t v)
    {
        bus.outp(p + 0x103, reg);
        bus.outpw(p + 0x104, v);
    }
    uint8_t r8(uint8_t reg)
    {
        bus.outp(p + 0x103, reg);
        return bus.inp(p + 0x105);
    }
    uint16_t r16(uint8_t reg)
    {
        bus.outp(p + 0x103, reg);
        return bus.inpw(p + 0x104);
    }
    // A 20.9 address into a register pair (high word, low word).
    void address(uint8_t high_reg, uint32_t a)
    {
        w16(high_reg, static_cast<uint16_t>(a >> 16));
        w16(static_cast<uint8_t>(high_reg + 1), static_cast<uint16_t>(a));
    }
    uint32_t address(uint8_t high_read)
    {
        uint32_t hi = r16(high_read);
        return ((hi & 0x1FFF) << 16) | r16(static_cast<uint8_t>(high_read + 1));
    }
    void poke(uint32_t a, uint8_t v)
    {
        w16(0x43, static_cast<uint16_t>(a));
        w8(0x44, static_cast<uint8_t>(a >> 16));
        bus.outp(p + 0x107, v);
    }
    uint8_t peek(uint32_t a)
    {
        w16(0x43, static_cast<uint16_t>(a));
        w8(0x44, static_cast<uint8_t>(a >> 16));
        return bus.inp(p + 0x107);
    }
    // Out of reset with the DAC and interrupts on.
    void run() { w8(0x4C, 7); }
    // A voice over card bytes [start, end) from position pos, all byte addresses.
    void voice(uint8_t n, uint32_t start, uint32_t end, uint32_t pos, uint8_t control,
               uint16_t frequency, uint16_t volume)
    {
        select(n);
        w8(0x00, 3);
        address(0x02, start << 9);
        address(0x04, end << 9);
        address(0x0A, pos << 9);
        w16(0x01, frequency);
        w16(0x09, volume);
        w8(0x0D, 3);
        w8(0x00, control);
    }
};

}  // namespace host::testing
