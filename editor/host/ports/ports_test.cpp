#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

#include "editor/host/ports/board.h"
#include "editor/host/ports/clock.h"
#include "editor/host/ports/portbus.h"

namespace host {
namespace {

TEST(PortBus, DispatchesToTheClaimingDeviceAndFloatsElsewhere)
{
    PortBus bus;
    RecordingDevice card;
    // Replies go out in read order, whatever the port: inp takes 0x10, then inpw takes 0xBEEF.
    card.replies = {0x10, 0xBEEF};
    bus.attach(0x300, 0x306, card);

    bus.outp(0x302, 0xFF);
    EXPECT_EQ(bus.inp(0x304), 0x10);
    bus.outpw(0x306, 0x1234);
    EXPECT_EQ(bus.inpw(0x300), 0xBEEF);
    bus.outp(0x307, 1);  // unclaimed: ignored
    EXPECT_EQ(bus.inp(0x2FF), 0xFF);
    // The lookup uses 0x2FF alone, so the word floats whole although 0x300 is claimed.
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
    // Only the byte methods forward here, so word accesses run through PortDevice's default split
    // before being recorded.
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

// The 8259 pair as the card drivers program it: handlers that record their vector and leave the
// end-of-interrupt to the test.
struct PicRig {
    ManualClock clock;
    Board b{clock};
    std::vector<int> ran;
    struct Entry {
        PicRig* rig;
        int vector;
    };
    std::vector<Entry> entries;

    PicRig()
    {
        entries.reserve(256);
        for (int v : {8, 9, 0x0A, 0x0B, 0x0D, 0x0F, 0x70, 0x71, 0x73, 0x74, 0x77}) {
            entries.push_back({this, v});
            b.ivt.set(static_cast<uint8_t>(v), {[](void* ctx) {
                                                    auto* e = static_cast<Entry*>(ctx);
                                                    e->rig->ran.push_back(e->vector);
                                                },
                                                &entries.back()});
        }
        b.bus.outp(0x21, 0x00);
        b.bus.outp(0xA1, 0x00);
    }
};

TEST(Pic8259Pair, VectorsAreLinePlus8AndLinePlus0x68)
{
    PicRig r;
    const std::pair<unsigned, int> cases[] = {{0, 8},    {1, 9},     {3, 0x0B},
                                              {5, 0x0D}, {7, 0x0F},  {8, 0x70},
                                              {9, 0x71}, {11, 0x73}, {15, 0x77}};
    for (auto [line, vector] : cases) {
        r.ran.clear();
        EXPECT_TRUE(r.b.interrupt(line)) << line;
        EXPECT_EQ(r.ran, std::vector<int>{vector}) << line;
        // Non-specific EOIs to the second and then the first controller answer either kind.
        r.b.bus.outp(0xA0, 0x20);
        r.b.bus.outp(0x20, 0x20);
        EXPECT_EQ(r.b.bus.inp(0x20), 0) << line;
        EXPECT_EQ(r.b.bus.inp(0xA0), 0) << line;
    }
}

TEST(Pic8259Pair, MasksAndTheCascadeHoldLinesBack)
{
    PicRig r;
    r.b.bus.outp(0x21, 0x80);  // IRQ 7 masked
    EXPECT_FALSE(r.b.interrupt(7));
    r.b.bus.outp(0xA1, 0x08);  // IRQ 11 masked on the second
    EXPECT_FALSE(r.b.interrupt(11));
    r.b.bus.outp(0xA1, 0x00);
    r.b.bus.outp(0x21, 0x04);  // the cascade masked: nothing of the second gets through
    EXPECT_FALSE(r.b.interrupt(11));
    EXPECT_FALSE(r.b.pic2.in_service(3));
    EXPECT_TRUE(r.b.interrupt(5));  // the first's own lines do
    EXPECT_EQ(r.ran, std::vector<int>{0x0D});
}

TEST(Pic8259Pair, InServiceHoldsBackItsLineAndLowerOnesUntilItsEoi)
{
    PicRig r;
    EXPECT_TRUE(r.b.interrupt(11));  // in service: line 3 of the second, line 2 of the first
    EXPECT_TRUE(r.b.pic.in_service(2));
    EXPECT_TRUE(r.b.pic2.in_service(3));
    EXPECT_FALSE(r.b.interrupt(11));
    EXPECT_FALSE(r.b.interrupt(5));  // below the cascade
    EXPECT_TRUE(r.b.interrupt(1));   // above it
    r.b.bus.outp(0x20, 0x61);        // specific EOI of line 1
    EXPECT_FALSE(r.b.pic.in_service(1));
    r.b.bus.outp(0xA0, 0x63);  // the second's line 3; the cascade still in service
    EXPECT_FALSE(r.b.interrupt(12));
    r.b.bus.outp(0x20, 0x62);
    EXPECT_TRUE(r.b.interrupt(12));
    EXPECT_EQ(r.ran, (std::vector<int>{0x73, 0x09, 0x74}));
}

TEST(Pic8259Pair, BootMasksAndTheBiosAnswerToAnUnexpectedLine)
{
    ManualClock clock;
    Board b{clock};
    EXPECT_EQ(b.bus.inp(0x21), 0xF8);
    EXPECT_EQ(b.bus.inp(0xA1), 0xFF);
    EXPECT_FALSE(b.interrupt(7));
    b.bus.outp(0x21, 0x00);
    b.bus.outp(0xA1, 0x00);
    // Nobody claimed the lines: the BIOS acknowledges them, so they come again.
    for (unsigned line : {2u, 7u, 11u, 7u, 11u}) EXPECT_TRUE(b.interrupt(line)) << line;
    EXPECT_EQ(b.bus.inp(0x20), 0);
    EXPECT_EQ(b.bus.inp(0xA0), 0);
}

TEST(Board, AWaitRunsTheWaiterOrSleepsTheClock)
{
    ManualClock clock;
    Board b{clock};
    b.wait_us(1500);
    EXPECT_EQ(clock.now_us(), 1500u);
    uint64_t waited = 0;
    b.waiter = [&](uint64_t us) { waited += us; };
    b.wait_us(700);
    EXPECT_EQ(waited, 700u);
    EXPECT_EQ(clock.now_us(), 1500u);
}

TEST(InterruptLock, HeldWhileAnySectionIsOpen)
{
    InterruptLock lock;
    EXPECT_FALSE(lock.held());
    {
        InterruptsOff a(lock);
        InterruptsOff b(lock);
        EXPECT_TRUE(lock.held());
    }
    EXPECT_FALSE(lock.held());
}

}  // namespace
}  // namespace host
