// The GF1, the UltraSound's synthesiser, as a plain device on the port bus at the card's base p:
// p+0x000 mix control, p+0x006 interrupt status, p+0x008/p+0x009 timer control, p+0x00B IRQ/DMA
// latches, p+0x102 voice select, p+0x103 register select, p+0x104/p+0x105 data (16 bits, or the
// 8-bit registers at p+0x105), p+0x107 card memory at the address of registers 0x43/0x44.
//
// It keeps no time of its own: its clock runs only while generate() or advance() is called, a
// frame lasting (active voices) / 617,400 s. Timers, DMA and voice interrupts happen in that time;
// the interrupt output is a level that whoever drives the chip routes to the PC.
// See HACKING.md for the register map and how a machine drives it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "editor/host/dma/dma.h"
#include "editor/host/ports/portbus.h"

namespace host {

// The card memory fitted: 1 to 4 banks of 256 KB. On an aliasing card the address lines of the
// missing banks are not decoded, so those banks mirror the fitted ones (bank b is bank b mod
// banks); on an ordinary card a missing bank reads as a floating bus and keeps nothing.
struct Gf1Config {
    unsigned banks = 4;
    bool aliasing = false;
};

// The setting TRAKO_GUS_MEMORY: "256", "512", "768" or "1024" (KB), optionally followed by
// ",alias". False, and out unchanged, for anything else.
bool parse_gf1_memory(const std::string& text, Gf1Config& out);
// The setting in force (1 MB when unset). A value that does not parse gives the default and a
// line for the user in complaint (empty otherwise), when complaint is not null.
Gf1Config gf1_config_from_env(std::string* complaint = nullptr);

class Gf1 : public PortDevice {
public:
    static constexpr uint32_t voice_clock = 617400;  // voice slots a second
    static constexpr unsigned max_voices = 32;
    static constexpr uint32_t memory_span = 1u << 20;  // 20 address lines

    explicit Gf1(Gf1Config config = {});

    // Claims base..base+0x00F and base+0x100..base+0x107 on bus.
    void attach(PortBus& bus, uint16_t base);
    void detach(PortBus& bus) { bus.detach(*this); }
    // The channel the card's DMA requests go to (null: none, a transfer then waits).
    void connect_dma(DmaChannel* channel) { dma_channel_ = channel; }

    uint8_t read8(uint16_t port) override;
    void write8(uint16_t port, uint8_t value) override;
    uint16_t read16(uint16_t port) override;
    void write16(uint16_t port, uint16_t value) override;

    // Generates frames mono samples at output_rate() and runs the chip's time on by as much.
    void generate(int16_t* out, size_t frames);
    // Runs the chip's time on by frames without producing sound.
    void advance(size_t frames);

    uint32_t output_rate() const { return voice_clock / active_; }
    unsigned active_voices() const { return active_; }
    // The interrupt output: a cause is pending and interrupts are on (register 0x4C bit 2).
    bool irq_line() const { return (reset_ & 4) && (status() & 0xEC); }
    // Frames until a timer or a DMA transfer next raises a cause, so that a machine can stop
    // exactly there; SIZE_MAX when none is due. Voice interrupts come as the voices reach them.
    size_t frames_to_event() const;
    // Frames generated or advanced since construction.
    uint64_t frames() const { return frames_; }

    // Card memory as the bus sees it, for tests and tools.
    uint8_t peek(uint32_t address) const { return view_[address & (memory_span - 1)]; }
    void poke(uint32_t address, uint8_t value) { store(address, value); }
    const Gf1Config& config() const { return config_; }

    // Called for every register write that reaches the chip, with the voice selected at the
    // time (register traces in tests).
    std::function<void(uint8_t voice, uint8_t reg, uint16_t value)> on_write;
    // When set, called for every piece of sound generated, once for each active voice with that
    // voice's contribution to each frame before the voices are summed and clamped (null while the
    // output is silent): a voice's output apart from the mix.
    std::function<void(unsigned voice, const int32_t* out, size_t frames)> on_voice;

private:
    struct Voice {
        uint8_t control = 3;  // 0 stopped, 1 stop, 2 16-bit, 3 loop, 4 bidirectional,
                              // 5 wave IRQ, 6 backwards, 7 wave IRQ pending
        uint16_t frequency = 0;
        uint32_t start = 0, end = 0, position = 0;  // 20.9 card addresses
        uint8_t ramp_rate = 0, ramp_start = 0, ramp_end = 0;
        uint16_t volume = 0;       // 12 bits: exponent 11-8, mantissa 7-0
        uint8_t ramp_control = 3;  // 0 stopped, 1 stop, 2 roll over, 3 loop, 4 bidirectional,
                                   // 5 ramp IRQ, 6 down, 7 ramp IRQ pending
        uint8_t pan = 7;
        uint16_t ramp_wait = 1;  // frames to the next ramp step
    };

    void chip_reset();
    uint8_t status() const;
    void run(int16_t* out, size_t frames);
    void run_voice(Voice& v, unsigned number, int32_t* acc, size_t frames);
    void tick_timers(uint64_t ticks);
    void run_dma(uint64_t slots);
    void dma_done();

    void store(uint32_t address, uint8_t value);
    uint8_t load(uint32_t address) const { return view_[address & (memory_span - 1)]; }
    void write_register(uint8_t reg, uint16_t value);
    uint16_t read_register(uint8_t reg, bool side_effects);
    static bool wide_register(uint8_t reg);
    uint16_t dma_register() const;

    Gf1Config config_;
    uint16_t base_ = 0;
    DmaChannel* dma_channel_ = nullptr;
    // Card memory as a voice or the bus reads it: every bank of the 1 MB space, the missing ones
    // as they read (floating or mirrored), and the first bytes again past the end so that a voice
    // at the top of memory interpolates towards address 0 as the address wraps.
    std::vector<uint8_t> view_;

    std::array<Voice, max_voices> voices_{};
    unsigned active_ = 14;
    uint8_t active_register_ = 0xCD;
    uint8_t voice_select_ = 0, register_select_ = 0, data_low_ = 0;
    uint8_t mix_control_ = 0, latch_ = 0, register_control_ = 0;
    uint8_t reset_ = 0;  // 0x4C: bit 0 run, 1 DAC on, 2 interrupts on

    uint32_t wave_pending_ = 0, ramp_pending_ = 0;  // voices with a pending interrupt

    // Timers count in 1/77,175,000 s: a voice slot is 125 of them, 80 us 6,174.
    uint8_t timer_control_ = 0;  // 0x45: bit 2 timer 1 IRQ, bit 3 timer 2 IRQ
    uint8_t timer_count_[2] = {0, 0};
    bool timer_running_[2] = {false, false};
    uint64_t timer_phase_[2] = {0, 0};
    uint8_t timer_pending_ = 0;  // status bits 2 and 3
    uint8_t adlib_index_ = 0, adlib_status_ = 0, adlib_mask_ = 0;

    uint8_t dma_control_ = 0;  // 0x41 as written; bit 6 reads as "done"
    uint16_t dma_start_ = 0;   // 0x42 as written
    bool dma_reload_ = false;  // 0x42 written since the last start: the next start begins there
    bool dma_running_ = false;
    bool dma_done_ = false;     // 0x41 bit 6 as read
    bool dma_irq_ = false;      // status bit 7
    uint32_t dma_address_ = 0;  // where the next byte goes
    uint64_t dma_credit_ = 0;   // voice slots not yet used for transfers
    uint8_t sampling_ = 0, sampling_rate_ = 0, trim_ = 0;
    uint32_t dram_address_ = 0;

    uint64_t frames_ = 0;
};

}  // namespace host
