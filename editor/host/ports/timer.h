// The PC's timer and interrupt machinery as the replay drivers use it: the interrupt vector table,
// channel 0 of the 8253 timer (ports 0x40-0x43) and the first 8259 interrupt controller
// (0x20-0x21). The sound machine's clock raises the timer interrupt (Board::timer_interrupt);
// the handler in vector 8 runs it.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

#include "editor/host/ports/portbus.h"

namespace host {

// A far pointer to an interrupt handler. ctx stands for the handler's data segment.
struct InterruptVector {
    void (*fn)(void* ctx) = nullptr;
    void* ctx = nullptr;
    bool operator==(const InterruptVector&) const = default;
};

// The 256 vectors at 0000:0000. Vector 8 (the timer) starts at the BIOS handler, which counts the
// time of day and acknowledges the interrupt.
class VectorTable {
public:
    // The BIOS handler acknowledges the interrupt on bus.
    explicit VectorTable(PortBus& bus) : bus_(bus) { reset(); }
    InterruptVector get(uint8_t n) const { return table_[n]; }
    void set(uint8_t n, InterruptVector v) { table_[n] = v; }
    // Back to the state after boot.
    void reset();
    // The BIOS's count of timer interrupts (the time of day).
    uint32_t bios_ticks() const { return bios_ticks_.load(std::memory_order_relaxed); }

private:
    static void bios_timer(void* ctx);
    PortBus& bus_;
    std::array<InterruptVector, 256> table_{};
    std::atomic<uint32_t> bios_ticks_{0};
};

// 8253 channel 0, the one that drives interrupt 8. Only the programming the PC's software uses is
// modelled: control bytes and the divisor written low byte then high byte.
class Pit8253 : public PortDevice {
public:
    static constexpr uint32_t input_hz = 1193182;
    uint8_t read8(uint16_t port) override;
    void write8(uint16_t port, uint8_t value) override;
    // Divisor of channel 0; 0 as programmed means 65536 (the BIOS rate, 18.2 Hz).
    uint32_t divisor() const
    {
        uint32_t d = divisor_.load(std::memory_order_relaxed);
        return d == 0 ? 65536 : d;
    }
    uint8_t mode() const { return mode_; }

private:
    std::atomic<uint32_t> divisor_{0};
    uint8_t mode_ = 3;
    uint8_t access_ = 3;  // 1 low only, 2 high only, 3 low then high
    bool low_next_ = true;
    uint8_t low_ = 0;
};

// The master 8259: only interrupt 0 is delivered here. An interrupt in service holds back the next
// one until the handler has sent an end-of-interrupt.
class Pic8259 : public PortDevice {
public:
    uint8_t read8(uint16_t port) override;
    void write8(uint16_t port, uint8_t value) override;
    // Starts servicing IRQ 0 if it is not masked and not already in service.
    bool begin_irq0();
    bool irq0_in_service() const { return in_service_ & 1; }
    uint32_t eoi_count() const { return eois_; }

private:
    uint8_t in_service_ = 0;
    uint8_t mask_ = 0;
    uint32_t eois_ = 0;
};

}  // namespace host
