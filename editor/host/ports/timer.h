// The PC's timer and interrupt machinery as the replay drivers use it: the interrupt vector table,
// channel 0 of the 8253 timer (ports 0x40-0x43) and the two 8259 interrupt controllers (0x20-0x21
// and, cascaded on IRQ 2, 0xA0-0xA1). The sound machine's clock raises the timer interrupt
// (Board::timer_interrupt); the handler in vector 8 runs it. A card raises its line through
// Board::interrupt.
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
// time of day and acknowledges the interrupt; the other hardware interrupts (vectors 9-0x0F and
// 0x70-0x77) start at the BIOS's handler for an unexpected one, which only acknowledges it, so
// that a line nobody claimed does not stay in service.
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
    static void bios_master_irq(void* ctx);
    static void bios_slave_irq(void* ctx);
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

// One 8259 in its PC programming: the interrupt mask (port 1), the in-service register (read at
// port 0), the non-specific end-of-interrupt 0x20 and the specific one 0x60 + line. Priorities are
// fixed, line 0 highest: a line in service holds back itself and every line below it until the
// handler has sent its end-of-interrupt. A request that is held back is not kept.
class Pic8259 : public PortDevice {
public:
    // mask: the lines the BIOS leaves masked at boot.
    explicit Pic8259(uint8_t mask = 0) : mask_(mask) {}
    uint8_t read8(uint16_t port) override;
    void write8(uint16_t port, uint8_t value) override;
    // Whether line (0-7) would be serviced now: not masked, nothing of its priority or higher in
    // service.
    bool can_begin(unsigned line) const;
    // Starts servicing line if it can be.
    bool begin(unsigned line);
    bool begin_irq0() { return begin(0); }
    bool in_service(unsigned line) const { return (in_service_ >> line) & 1; }
    bool irq0_in_service() const { return in_service(0); }
    uint8_t mask() const { return mask_; }
    uint32_t eoi_count() const { return eois_; }

private:
    uint8_t in_service_ = 0;
    uint8_t mask_ = 0;
    uint32_t eois_ = 0;
};

}  // namespace host
