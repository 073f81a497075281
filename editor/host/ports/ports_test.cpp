#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

#include "editor/host/ports/board.h"
#include "editor/host/ports/clock.h"
#include "editor/host/ports/portbus.h"

namespace host {
namespace {

TEST(PortBus, DispatchesToTheClaimingDeviceAndFloatsElsewhere)
{
    PortBus bus;
    RecordingDevice card;
    card.replies = {0x10, 0xBEEF};
    bus.attach(0x300, 0x306, card);

    bus.outp(0x302, 0xFF);
    EXPECT_EQ(bus.inp(0x304), 0x10);
    bus.outpw(0x306, 0x1234);
    EXPECT_EQ(bus.inpw(0x300), 0xBEEF);
    bus.outp(0x307, 1);  // unclaimed: ignored
    EXPECT_EQ(bus.inp(0x2FF), 0xFF);
    EXPECT_EQ(bus.inpw(0x2FF), 0xFFFF);

    EXPECT_EQ(card.dump(), "W8 302 FF\nR8 304 10\nW16 306 1234\nR16 300 BEEF\n");
}

TEST(PortBus, OverlappingClaimsAreRefusedAndDetachFrees)
{
    PortBus bus;
    RecordingDevice a, b;
    bus.attach(0x388, 0x389, a);
    EXPECT_THROW(bus.attach(0x389, 0x38A, b), std::logic_error);
    EXPECT_EQ(bus.device_at(0x38A), nullptr);  // a refused claim takes nothing
    EXPECT_THROW(bus.attach(0x10, 0x0F, b), std::logic_error);
    bus.detach(a);
    bus.attach(0x389, 0x38A, b);
    EXPECT_EQ(bus.device_at(0x389), &b);
    EXPECT_EQ(bus.device_at(0x388), nullptr);
}

// A device without 16-bit registers sees a word access as two byte accesses, low byte first.
struct ByteOnly : PortDevice {
    RecordingDevice rec;
    uint8_t read8(uint16_t p) override { return rec.read8(p); }
    void write8(uint16_t p, uint8_t v) override { rec.write8(p, v); }
};

TEST(PortBus, WordAccessToAByteDeviceIsSplitLowFirst)
{
    PortBus bus;
    ByteOnly dev;
    dev.rec.replies = {0x34, 0x12};
    bus.attach(0x220, 0x22F, dev);
    bus.outpw(0x224, 0xABCD);
    EXPECT_EQ(bus.inpw(0x226), 0x1234);
    EXPECT_EQ(dev.rec.dump(), "W8 224 CD\nW8 225 AB\nR8 226 34\nR8 227 12\n");
}

TEST(Clock, ManualClockDrivesTicks)
{
    ManualClock fake;
    EXPECT_DOUBLE_EQ(ticks18(fake), 0.0);
    fake.sleep_us(1'000'000);
    EXPECT_NEAR(ticks18(fake), 18.2, 1e-9);
}

// Two boards in one process: each has its own lock, so one holding its interrupts off does not
// hold up the other's timer interrupt.
TEST(Board, EachBoardHasItsOwnInterruptLockAndTimerLine)
{
    ManualClock c1, c2;
    Board a{c1}, b{c2};
    int ran_b = 0;
    b.ivt.set(8, {[](void* ctx) { ++*static_cast<int*>(ctx); }, &ran_b});
    InterruptsOff off(a.irq);
    std::thread t([&] { b.timer_interrupt(); });
    t.join();
    EXPECT_EQ(ran_b, 1);
    EXPECT_EQ(b.timer_interrupts(), 1u);
    EXPECT_EQ(a.timer_interrupts(), 0u);
    // Without an end-of-interrupt the next one is held back; the BIOS handler of a acknowledges.
    b.timer_interrupt();
    EXPECT_EQ(ran_b, 1);
    a.timer_interrupt();
    a.timer_interrupt();
    EXPECT_EQ(a.ivt.bios_ticks(), 2u);
}

}  // namespace
}  // namespace host
