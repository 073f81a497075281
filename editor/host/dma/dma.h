// The PC/AT's two 8237 DMA controllers with their page registers: channels 0-3 move bytes
// (ports 0x00-0x0F), channels 5-7 move words (ports 0xC0-0xDE, even); channel 4 links the first
// controller to the second. Pages are at 0x81-0x8F. Memory is reached through a PhysicalMemory.
//
// A card asks for transfers on its channel (its DREQ) through DmaChannel; the controller answers
// while the channel is unmasked and programmed for that direction, and reports the terminal count
// on the transfer that ends the count, as the TC line tells the card.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "editor/host/dma/memory.h"
#include "editor/host/ports/portbus.h"

namespace host {

// One channel as a card sees it.
class DmaChannel {
public:
    virtual ~DmaChannel() = default;
    // A word channel moves two bytes a transfer, low byte first.
    virtual bool wide() const = 0;
    // Up to n transfers from memory into out (n or 2n bytes). Stops after the transfer that
    // reaches the terminal count and sets tc. Returns the transfers made: none while the channel
    // is masked or not programmed to read memory.
    virtual size_t read(uint8_t* out, size_t n, bool& tc) = 0;
    // Up to n transfers from in into memory, in the same way.
    virtual size_t write(const uint8_t* in, size_t n, bool& tc) = 0;
    // Transfers the channel would make towards the device (to_device) or memory before its
    // terminal count; 0 while it would make none.
    virtual uint32_t ready(bool to_device) const = 0;
};

class Dma8237Pair : public PortDevice {
public:
    explicit Dma8237Pair(PhysicalMemory& memory);

    // Claims 0x00-0x0F, 0x81-0x8F and 0xC0-0xDF.
    void attach(PortBus& bus);
    void detach(PortBus& bus) { bus.detach(*this); }

    uint8_t read8(uint16_t port) override;
    void write8(uint16_t port, uint8_t value) override;

    // Channels 0-3 and 5-7; 4 is the cascade and moves nothing.
    DmaChannel& channel(unsigned n) { return channels_[n & 7]; }
    // After boot: every channel masked, nothing programmed.
    void reset();

    // The programmed state of a channel, for tests and traces.
    struct State {
        uint16_t base_address = 0, base_count = 0;
        uint16_t address = 0, count = 0;
        uint8_t mode = 0;
        uint8_t page = 0;
        bool masked = true;
    };
    const State& state(unsigned n) const { return channels_[n & 7].s; }

private:
    class Channel : public DmaChannel {
    public:
        bool wide() const override { return number >= 4; }
        size_t read(uint8_t* out, size_t n, bool& tc) override;
        size_t write(const uint8_t* in, size_t n, bool& tc) override;
        uint32_t ready(bool to_device) const override;

        Dma8237Pair* owner = nullptr;
        unsigned number = 0;
        State s;

    private:
        bool can_move(bool to_device) const;
        uint32_t physical() const;
        // Steps address and count after one transfer; true at the terminal count.
        bool step();
    };

    struct Controller {
        bool flip_flop = false;  // false: the next address/count byte is the low one
        uint8_t command = 0;
        uint8_t status = 0;  // bits 0-3: terminal count reached, cleared when read
        uint8_t temp = 0;
    };

    void controller_write(unsigned c, unsigned reg, uint8_t value);
    uint8_t controller_read(unsigned c, unsigned reg);

    PhysicalMemory& memory_;
    std::array<Channel, 8> channels_{};
    std::array<Controller, 2> controllers_{};
    std::array<uint8_t, 16> pages_{};  // 0x80-0x8F
};

}  // namespace host
