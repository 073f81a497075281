// The main board of an emulated PC: the port bus, the interrupt vector table, channel 0 of the
// 8253 timer and the two 8259 interrupt controllers on their ports, the interrupt lock and the
// clock.
// Drivers and the console link are handed a board; the cards of a PC (host::Pc) sit on its bus.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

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
    // Raises IRQ line (0-15) on the thread that calls, with interrupts off: the handler in vector
    // line + 8 (line + 0x68 on the second controller, which reaches the CPU through line 2 of the
    // first) runs unless a controller masks the line or holds it back. True when it ran.
    bool interrupt(unsigned line);

    // A foreground wait of us microseconds while a driver polls for the hardware. Never called
    // with interrupts off. The PC sets waiter so that, with no audio clock running the cards, the
    // wait runs them on by that much instead; without one the board's clock sleeps.
    void wait_us(uint64_t us)
    {
        if (waiter)
            waiter(us);
        else
            clock.sleep_us(us);
    }
    std::function<void(uint64_t us)> waiter;

    InterruptLock irq;
    Clock& clock;
    PortBus bus;
    VectorTable ivt{bus};
    Pit8253 pit;
    // The BIOS leaves the timer, the keyboard and the cascade unmasked.
    Pic8259 pic{0xF8};
    Pic8259 pic2{0xFF};

private:
    std::atomic<uint64_t> irqs_{0};
};

}  // namespace host
