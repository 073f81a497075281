/*
 * Puts the timer and both interrupt controllers on the port bus and runs interrupt handlers
 * synchronously on the calling thread.
 */
#include "editor/host/ports/board.h"

namespace host {

Board::Board(Clock& c) : clock(c)
{
    bus.attach(0x40, 0x43, pit);
    bus.attach(0x20, 0x21, pic);
    bus.attach(0xA0, 0xA1, pic2);
}

Board::~Board()
{
    bus.detach(pit);
    bus.detach(pic);
    bus.detach(pic2);
}

void Board::timer_interrupt()
{
    InterruptsOff off(irq);
    irqs_.fetch_add(1, std::memory_order_relaxed);
    interrupt(0);
}

bool Board::interrupt(unsigned line)
{
    InterruptsOff off(irq);
    line &= 15;
    uint8_t vector;
    if (line < 8) {
        if (!pic.begin(line)) return false;
        vector = static_cast<uint8_t>(line + 8);
    } else {
        // Both controllers must agree before either begins, so a refusal by the first leaves
        // nothing begun on the second.
        if (!pic2.can_begin(line - 8) || !pic.can_begin(2)) return false;
        pic2.begin(line - 8);
        pic.begin(2);
        vector = static_cast<uint8_t>(line + 0x68);
    }
    InterruptVector v = ivt.get(vector);
    if (v.fn) v.fn(v.ctx);
    return true;
}

}  // namespace host
