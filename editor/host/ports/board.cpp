#include "editor/host/ports/board.h"

namespace host {

Board::Board(Clock& c) : clock(c)
{
    bus.attach(0x40, 0x43, pit);
    bus.attach(0x20, 0x21, pic);
}

Board::~Board()
{
    bus.detach(pit);
    bus.detach(pic);
}

void Board::timer_interrupt()
{
    InterruptsOff off(irq);
    irqs_.fetch_add(1, std::memory_order_relaxed);
    if (!pic.begin_irq0()) return;
    InterruptVector v = ivt.get(8);
    if (v.fn) v.fn(v.ctx);
}

}  // namespace host
