// The main board of an emulated PC: the port bus, the interrupt vector table, channel 0 of the
// 8253 timer and the 8259 interrupt controller on their ports, the interrupt lock and the clock.
// Drivers and the console link are handed a board; the cards of a PC (host::Pc) sit on its bus.
#pragma once

#include <atomic>
#include <cstdint>

#include "editor/host/ports/clock.h"
#include "editor/host/ports/irq.h"
#include "editor/host/ports/portbus.h"
#include "editor/host/ports/timer.h"

namespace host {

class Board {
public:
    // The board runs on clock, which must outlive it.
    explicit Board(Clock& clock);
    ~Board();
    Board(const Board&) = delete;
    Board& operator=(const Board&) = delete;

    // Raises IRQ 0 on the thread that calls: with interrupts off, the handler in vector 8 runs
    // unless the controller masks the line or still has it in service.
    void timer_interrupt();
    // Timer interrupts raised so far (delivered or not). Read from any thread.
    uint64_t timer_interrupts() const { return irqs_.load(std::memory_order_relaxed); }

    InterruptLock irq;
    Clock& clock;
    PortBus bus;
    VectorTable ivt{bus};
    Pit8253 pit;
    Pic8259 pic;

private:
    std::atomic<uint64_t> irqs_{0};
};

}  // namespace host
