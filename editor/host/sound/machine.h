// The sound side of the emulated PC: the OPL2 at the Sound Blaster's FM ports, the 8253 timer and
// the interrupt controller on the port bus, and the audio clock. Rendering n samples advances the
// machine's time by n / rate seconds; every divisor / 1,193,182 s of it the timer interrupt runs
// the handler in vector 8, on the thread that renders, with interrupts off.
#pragma once

#include <atomic>
#include <cstdint>

#include "editor/host/ports/portbus.h"
#include "editor/host/sound/opl2.h"
#include "editor/host/sound/pc.h"

namespace host {

class SoundMachine {
public:
    explicit SoundMachine(SoundSettings settings, uint16_t sb_base = 0x220,
                          PortBus& bus = port_bus(), VectorTable& ivt = vector_table());
    ~SoundMachine();
    SoundMachine(const SoundMachine&) = delete;
    SoundMachine& operator=(const SoundMachine&) = delete;

    // Generates frames mono samples, raising the timer interrupt where it falls due.
    void render(int16_t* out, size_t frames);
    // Runs time on by frames samples and throws the sound away.
    void skip(size_t frames);

    int rate() const { return settings_.rate; }
    OplCore core() const { return settings_.core; }
    // Read from any thread.
    uint64_t frames() const { return frames_.load(std::memory_order_relaxed); }
    uint64_t timer_interrupts() const { return irqs_.load(std::memory_order_relaxed); }

    OplChip& chip() { return chip_; }
    Opl2Device& opl() { return opl_; }
    Pit8253& pit() { return pit_; }
    Pic8259& pic() { return pic_; }

private:
    void raise_timer();

    SoundSettings settings_;
    PortBus& bus_;
    VectorTable& ivt_;
    OplChip chip_;
    Opl2Device opl_;
    Pit8253 pit_;
    Pic8259 pic_;
    std::atomic<uint64_t> frames_{0};
    std::atomic<uint64_t> irqs_{0};
    // Time since the last timer interrupt, in units of 1 / (1,193,182 x rate) s.
    uint64_t phase_ = 0;
    uint32_t last_divisor_ = 0;
};

}  // namespace host
