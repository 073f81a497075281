// A sound chip as the sound machine sees it: something that generates mono 16-bit samples at an
// output rate of its own, which may change while it runs. The chip's port side (a PortDevice on
// the PC's bus) calls touched() on every write that can change its sound; that wakes a chip the
// live path stopped running while it was silent.
//
// A chip written as a plain class (its ports as read8/write8 and read16/write16, or read/write;
// generate; output_rate; advance if it keeps time of its own) goes onto the machine through
// ChipAdapter, and onto the bus through ChipPorts.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "editor/host/ports/irq.h"
#include "editor/host/ports/portbus.h"

namespace host {

class SoundChip {
public:
    virtual ~SoundChip() = default;
    // Samples a second; read before every block the machine asks for.
    virtual uint32_t output_rate() const = 0;
    // The next frames samples.
    virtual void generate(int16_t* out, size_t frames) = 0;
    // Runs the chip's time on by frames (at its own rate) without sound: what a sleeping chip is
    // given, so that timers of its own keep time. A chip whose time shows only in its sound
    // needs nothing here.
    virtual void advance(size_t /*frames*/) {}

    // Callers have interrupts off (the port side writes under the machine's lock), so a plain
    // load and store will do.
    void touched()
    {
        touches_.store(touches_.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    }
    uint64_t touches() const { return touches_.load(std::memory_order_relaxed); }

private:
    std::atomic<uint64_t> touches_{0};
};

// Any class with generate(int16_t*, size_t) and output_rate() (and advance(size_t), if it has
// one) as a SoundChip.
template <class Chip>
class ChipAdapter : public SoundChip {
public:
    explicit ChipAdapter(Chip& chip) : chip_(chip) {}
    uint32_t output_rate() const override { return chip_.output_rate(); }
    void generate(int16_t* out, size_t frames) override { chip_.generate(out, frames); }
    void advance(size_t frames) override
    {
        if constexpr (requires(Chip & c, size_t n) { c.advance(n); }) chip_.advance(frames);
    }
    Chip& chip() { return chip_; }

private:
    Chip& chip_;
};

// The ports of such a chip, to attach to the bus in its place: every access reaches it with
// interrupts off (the machine generates with them off, so a write never lands inside a block),
// and every write wakes it. 16-bit accesses reach a chip that has them as one.
template <class Chip>
class ChipPorts : public PortDevice {
public:
    ChipPorts(Chip& chip, SoundChip& sound, InterruptLock& irq)
        : chip_(chip), sound_(sound), irq_(irq)
    {}
    uint8_t read8(uint16_t port) override
    {
        InterruptsOff off(irq_);
        if constexpr (requires(Chip & c) { c.read8(port); })
            return chip_.read8(port);
        else
            return chip_.read(port);
    }
    void write8(uint16_t port, uint8_t value) override
    {
        InterruptsOff off(irq_);
        if constexpr (requires(Chip & c) { c.write8(port, value); })
            chip_.write8(port, value);
        else
            chip_.write(port, value);
        sound_.touched();
    }
    uint16_t read16(uint16_t port) override
    {
        if constexpr (requires(Chip & c) { c.read16(port); }) {
            InterruptsOff off(irq_);
            return chip_.read16(port);
        } else {
            return PortDevice::read16(port);
        }
    }
    void write16(uint16_t port, uint16_t value) override
    {
        if constexpr (requires(Chip & c) { c.write16(port, value); }) {
            InterruptsOff off(irq_);
            chip_.write16(port, value);
            sound_.touched();
        } else {
            PortDevice::write16(port, value);
        }
    }

private:
    Chip& chip_;
    SoundChip& sound_;
    InterruptLock& irq_;
};

}  // namespace host
