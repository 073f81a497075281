// A sound chip as the sound machine sees it: something that generates mono 16-bit samples at an
// output rate of its own, which may change while it runs. The chip's port side (a PortDevice on
// the PC's bus) calls touched() on every write that can change its sound; that wakes a chip the
// live path stopped running while it was silent.
//
// A chip written as a plain class (write/read for its ports, generate, output_rate) goes onto the
// machine through ChipAdapter, and onto the bus through ChipPorts.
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

    void touched() { touches_.fetch_add(1, std::memory_order_relaxed); }
    uint64_t touches() const { return touches_.load(std::memory_order_relaxed); }

private:
    std::atomic<uint64_t> touches_{0};
};

// Any class with generate(int16_t*, size_t) and output_rate() as a SoundChip.
template <class Chip>
class ChipAdapter : public SoundChip {
public:
    explicit ChipAdapter(Chip& chip) : chip_(chip) {}
    uint32_t output_rate() const override { return chip_.output_rate(); }
    void generate(int16_t* out, size_t frames) override { chip_.generate(out, frames); }
    Chip& chip() { return chip_; }

private:
    Chip& chip_;
};

// The ports of such a chip: read(port) and write(port, value) reach it with interrupts off (the
// machine generates with them off, so a write never lands inside a block), and every write
// wakes it.
template <class Chip>
class ChipPorts : public PortDevice {
public:
    ChipPorts(Chip& chip, SoundChip& sound, InterruptLock& irq)
        : chip_(chip), sound_(sound), irq_(irq)
    {}
    uint8_t read8(uint16_t port) override
    {
        InterruptsOff off(irq_);
        return chip_.read(port);
    }
    void write8(uint16_t port, uint8_t value) override
    {
        InterruptsOff off(irq_);
        chip_.write(port, value);
        sound_.touched();
    }

private:
    Chip& chip_;
    SoundChip& sound_;
    InterruptLock& irq_;
};

}  // namespace host
