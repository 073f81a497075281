/*
 * Drives the UltraSound driver on an emulated machine through its GU_ entry points and checks what
 * reaches the card, the interrupt controllers and the DMA controllers. A test builds a GuRig,
 * which either leaves GU_SETUP to the test (third argument false) or starts with the card set up
 * and an empty log of GF1 writes. Stimulus comes from entry points, ticks or run time; the log is
 * then read through take(), which also empties it, or through writes. Expected traces are exact,
 * so a reordered register write in the driver fails them. Devices put on the bus to watch traffic
 * are locals and are taken off again before they go out of scope.
 */
#include "editor/drivers/gu_driver.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numeric>
#include <vector>

#include "editor/drivers/gu_test_util.h"
#include "editor/drivers/ultrasnd.h"

namespace drivers {
namespace {

using testing::Gf1Write;
using testing::GuRig;
using testing::values_of;

// The voice-idle list's writes to voice v.
void idle_list(std::vector<Gf1Write>& out, uint8_t v)
{
    // Both the set-up trace and the GU_STOP trace are built from this list, so a change to the
    // voice-idle registers has to be made here once. Byte and word registers share the 16-bit
    // value field of the log.
    const std::pair<uint8_t, uint16_t> list[] = {
        {0x01, 0x400}, {0x02, 0},    {0x03, 0}, {0x04, 0}, {0x05, 0}, {0x06, 1},
        {0x07, 0x10},  {0x08, 0xE0}, {0x09, 0}, {0x0A, 0}, {0x0B, 0}, {0x0C, 0}};
    for (auto [reg, x] : list) out.push_back({v, reg, x});
}

// --- ULTRASND and set-up ---------------------------------------------------------------------

TEST(GuSetup, UltrasndTable)
{
    // For a refused value the last three members are placeholders and are not compared.
    struct Case {
        const char* value;
        bool ok;
        uint16_t base;
        uint8_t dma, irq;
    };
    // The base is read as hexadecimal and the fourth field is the interrupt. "260,7,1,15" shows
    // that the fifth field may be missing, "240,1,1" that the fourth may not. The refusals cover
    // an empty field, trailing letters, a leading space, an overflowing number, and well-formed
    // numbers that are not acceptable settings, such as DMA 2, IRQ 4 or base 245.
    const Case cases[] = {
        {"220,1,1,11,5", true, 0x220, 1, 11}, {"240,1,1,5,7", true, 0x240, 1, 5},
        {"260,7,1,15", true, 0x260, 7, 15},   {"240,1,1", false, 0, 0, 0},
        {"240,1,,5,7", false, 0, 0, 0},       {"", false, 0, 0, 0},
        {"24A,1,1,5,7", false, 0, 0, 0},      {"240,1,1,5x,7", false, 0, 0, 0},
        {"2400,1,1,5,7", false, 0, 0, 0},     {"240,1,1,99999999999,7", false, 0, 0, 0},
        {"240,1,1,0,7", false, 0, 0, 0},      {"240,1,1,4,7", false, 0, 0, 0},
        {"240,2,1,5,7", false, 0, 0, 0},      {"200,1,1,5,7", false, 0, 0, 0},
        {"245,1,1,5,7", false, 0, 0, 0},      {" 240,1,1,5,7", false, 0, 0, 0},
    };
    for (const Case& c : cases) {
        auto s = parse_ultrasnd(c.value);
        ASSERT_EQ(s.has_value(), c.ok) << c.value;
        if (c.ok) {
            EXPECT_EQ(s->base, c.base) << c.value;
            EXPECT_EQ(s->dma, c.dma) << c.value;
            EXPECT_EQ(s->irq, c.irq) << c.value;
        }
        // The driver refuses what the parser refuses, and touches no card for it.
        GuRig r(c.ok ? c.value : "240,1,1,5,7", {}, false);
        // The rig needs a usable setting to build its card, so for a refused value it gets a good
        // one and the value under test goes only into the environment block handed to GU_SETUP.
        EXPECT_EQ(r.gu.GU_SETUP(testing::gu_env(c.value)), c.ok ? 1 : 0) << c.value;
        if (!c.ok) {
            EXPECT_TRUE(r.writes.empty()) << c.value;
        }
    }
}

TEST(GuSetup, TheNameIsComparedOverNineCharacters)
{
    GuRig r("240,1,1,5,7", {}, false);
    // Nine characters are "ULTRASND" and its equals sign. "ULTRASNDX=" differs from that at the
    // ninth character and "ULTRASN=" at the eighth, so neither may be taken for the setting
    // although both carry a good value.
    std::string env = "ULTRASNDX=240,1,1,5,7";
    // Zero bytes are added one at a time because a literal would be cut at its first zero. One
    // zero ends an entry and a second one in a row ends the block; the explicit length 11 below
    // keeps the two zeros after the nine characters of PATH for the same reason.
    env += '\0';
    env += "ULTRASN=240,1,1,5,7";
    env += '\0';
    env += '\0';
    EXPECT_EQ(r.gu.GU_SETUP(env), 0);
    EXPECT_EQ(r.gu.GU_SETUP(std::string("PATH=/bin\0\0", 11)), 0);
    EXPECT_EQ(r.gu.GU_SETUP(r.pc.environment()), 1);
}

TEST(GuSetup, Irq11OnTheSecondController)
{
    GuRig r("220,1,1,11,5", {}, false);
    ASSERT_NE(r.pc.ultrasound(), nullptr);
    const host::InterruptVector before = r.pc.ivt().get(0x73);
    ASSERT_EQ(r.gu.GU_SETUP(r.pc.environment()), 1);
    EXPECT_EQ(r.gu.GRAV_REGSEL, 0x323);
    EXPECT_EQ(r.gu.GRAV_DRAMDMA, 1);
    EXPECT_EQ(r.gu.GRAV_GF1IRQ, 11);
    EXPECT_EQ(r.pc.ivt().get(0x73).fn, &GuDriver::IRQ_HANDLER);
    EXPECT_EQ(r.pc.bus().inp(0xA1) & 0x08, 0);
    EXPECT_EQ(r.pc.bus().inp(0x21) & 0x04, 0);
    r.gu.GU_SHUTDOWN();
    EXPECT_EQ(r.pc.ivt().get(0x73), before);
    EXPECT_EQ(r.pc.bus().inp(0xA1) & 0x08, 0x08);
    EXPECT_EQ(r.pc.bus().inp(0x21) & 0x04, 0);  // the cascade stays open
}

TEST(GuSetup, TraceOfTheResetAndVoiceInitialisation)
{
    GuRig r("240,1,1,5,7", {}, false);
    ASSERT_EQ(r.gu.GU_SETUP(r.pc.environment()), 1);
    std::vector<Gf1Write> want;
    // Probe: reset, run, the two test bytes and their clearing (DRAM address writes).
    auto dram = [&](uint32_t a) {
        // A DRAM address takes two writes, the low 16 bits to 0x43 and the bits above them to
        // 0x44, so the five addresses below account for ten log entries.
        want.push_back({0, 0x43, static_cast<uint16_t>(a)});
        want.push_back({0, 0x44, static_cast<uint16_t>(a >> 16)});
    };
    want.push_back({0, 0x4C, 0});
    want.push_back({0, 0x4C, 1});
    for (uint32_t a : {0u, 1u, 0u, 0u, 1u}) dram(a);
    for (auto [reg, v] : {std::pair{0x41, 0}, {0x45, 0}, {0x49, 0}, {0x0E, 0xCD}})
        want.push_back({0, static_cast<uint8_t>(reg), static_cast<uint16_t>(v)});
    // Voices are initialised downwards, so voice 0 is the one left selected; that is why the last
    // write of the trace is logged under voice 0.
    for (int v = 13; v >= 0; --v) {
        const auto n = static_cast<uint8_t>(v);
        want.push_back({n, 0x00, 3});
        want.push_back({n, 0x0D, 3});
        idle_list(want, n);
    }
    want.push_back({0, 0x4C, 7});
    // The voice-select register reads back the last voice; the rest of the set-up sizes memory.
    std::vector<Gf1Write> got(r.writes.begin(),
                              r.writes.begin() + std::min(r.writes.size(), want.size()));
    // Only as much of the log as the expected trace is long is compared, and the minimum keeps the
    // copy within the log if the driver wrote less, so a short trace shows up as a mismatch
    // instead of a read past the end.
    EXPECT_EQ(got, want);
    // Units are 16 bytes, so a top unit of 65535 means 65536 * 16 bytes, a full megabyte.
    EXPECT_EQ(r.gu.GU_MEMTOP, 65535);
    EXPECT_EQ(r.pc.ivt().get(0x0D).fn, &GuDriver::IRQ_HANDLER);
    EXPECT_EQ(r.pc.bus().inp(0x21) & 0x20, 0);
}

TEST(GuSetup, SizingOnEveryCard)
{
    for (unsigned banks = 1; banks <= 4; ++banks)
        for (bool alias : {false, true}) {
            GuRig r("240,1,1,5,7", host::Gf1Config{banks, alias});
            // A bank is 16384 units (256 KB) and the top is the last usable unit: 16383 for one
            // bank, 65535 for four. The alias setting of the emulated card must make no difference
            // to the result.
            EXPECT_EQ(r.gu.GU_MEMTOP, banks * 16384 - 1) << banks << " alias " << alias;
            EXPECT_EQ(r.gu.GRAV_MEMTOP, r.gu.GU_MEMTOP);
        }
}

TEST(GuSetup, NoCardAnswersTheProbe)
{
    GuRig r("240,1,1,5,7", {}, false);
    // The card is at 0x240; the setting says 0x250, where nothing answers.
    EXPECT_EQ(r.gu.GU_SETUP(testing::gu_env("250,1,1,5,7")), 0);
    // set_up() only tests GRAV_BASEPORT for nonzero, so a failed probe has to leave it zero;
    // otherwise later calls such as the upload below would go on to use a card that is not there.
    EXPECT_FALSE(r.gu.set_up());
    EXPECT_FALSE(r.gu.irq_installed());
    EXPECT_EQ(r.gu.GU_SEND_SAMPLE("x", 1, 2), std::nullopt);
}

TEST(GuSetup, SetUpTwiceKeepsTheOriginalVectorAndShutDownRestoresVectorAndMask)
{
    GuRig r("240,1,1,5,7", {}, false);
    const host::InterruptVector bios = r.pc.ivt().get(0x0D);
    const host::InterruptVector bios7 = r.pc.ivt().get(0x0F);
    const uint8_t mask = r.pc.bus().inp(0x21);
    ASSERT_EQ(r.gu.GU_SETUP(r.pc.environment()), 1);
    r.gu.GU_SET_TIMER();
    // The second set-up finds the driver's own handler in the vector. Saving that as the old one
    // would make the shutdown restore the driver's handler instead of the original, so OLDIRQ must
    // still hold the vector read before the first set-up. The timer started in between must have
    // been stopped.
    ASSERT_EQ(r.gu.GU_SETUP(r.pc.environment()), 1);
    EXPECT_FALSE(r.gu.timer_running());
    EXPECT_EQ(r.gu.OLDIRQ, bios);
    // Moving to another interrupt gives the first one back.
    ASSERT_EQ(r.gu.GU_SETUP(testing::gu_env("240,1,1,7,7")), 1);
    EXPECT_EQ(r.pc.ivt().get(0x0D), bios);
    r.gu.GU_SHUTDOWN();
    EXPECT_EQ(r.pc.ivt().get(0x0F), bios7);
    // The whole mask byte is compared: both IRQ 5 and IRQ 7 have been used by now, and each must
    // be back in the state it had before the first set-up.
    EXPECT_EQ(r.pc.bus().inp(0x21), mask);

    // IRQ 2: its vector comes back too; the line stays unmasked, the cascade.
    const host::InterruptVector v2 = r.pc.ivt().get(0x0A);
    ASSERT_EQ(r.gu.GU_SETUP(testing::gu_env("240,1,1,2,7")), 1);
    EXPECT_EQ(r.pc.ivt().get(0x0A).fn, &GuDriver::IRQ_HANDLER);
    r.gu.GU_SHUTDOWN();
    EXPECT_EQ(r.pc.ivt().get(0x0A), v2);
    EXPECT_EQ(r.pc.bus().inp(0x21) & 0x04, 0);
}

// Every foreground access to the card is made with interrupts off, and no wait holds them.
struct LockWatch : host::PortDevice {
    // Both pointers must be set before the watch goes on the bus. An access is counted when the
    // lock is free and is passed on in either case, so the card behaves as usual. The watch cannot
    // tell foreground from handler, so accesses made by the interrupt handler have to find the
    // lock held too.
    host::PortDevice* inner;
    host::InterruptLock* lock;
    int unlocked = 0;
    uint8_t read8(uint16_t p) override
    {
        unlocked += !lock->held();
        return inner->read8(p);
    }
    void write8(uint16_t p, uint8_t v) override
    {
        unlocked += !lock->held();
        inner->write8(p, v);
    }
    uint16_t read16(uint16_t p) override
    {
        unlocked += !lock->held();
        return inner->read16(p);
    }
    void write16(uint16_t p, uint16_t v) override
    {
        unlocked += !lock->held();
        inner->write16(p, v);
    }
};

TEST(GuSetup, ForegroundAccessesAreLockedAndWaitsAreNot)
{
    GuRig r("240,1,1,5,7", {}, false);
    LockWatch watch;
    // The card is looked up before it is detached, since afterwards the bus has nothing at 0x240
    // to return. The watch then has to cover both port ranges, because the register select and
    // data ports lie 0x100 above the base.
    watch.inner = r.pc.bus().device_at(0x240);
    watch.lock = &r.pc.irq();
    r.pc.bus().detach(*watch.inner);
    r.pc.bus().attach(0x240, 0x24F, watch);
    r.pc.bus().attach(0x340, 0x347, watch);
    int locked_waits = 0;
    auto inner_wait = r.pc.board().waiter;
    // The rig's waiter still does the waiting; this wrapper only notes whether the lock is held on
    // entry. A wait that held it would keep out the handler, which is what answers a timer stop
    // and carries an upload on to its next piece.
    r.pc.board().waiter = [&](uint64_t us) {
        locked_waits += r.pc.irq().held();
        inner_wait(us);
    };
    ASSERT_EQ(r.gu.GU_SETUP(r.pc.environment()), 1);
    r.gu.GU_SET_TIMER();
    std::vector<uint8_t> data(3000, 7);
    ASSERT_TRUE(r.gu.GU_SEND_SAMPLE(data.data(), 3000, 2));
    // The first upload takes 188 units from unit 2, so unit 400 is clear of it. Sending again
    // without waiting makes the driver wait for the first transfer itself, which puts that wait
    // under the watch too.
    ASSERT_TRUE(r.gu.GU_SEND_SAMPLE(data.data(), 3000, 400));
    EXPECT_TRUE(r.gu.GU_WAIT_SAMPLE());
    GuModule m;
    m.patterns.resize(1);
    m.list = {0};
    r.play(m);
    r.run(0.2);
    r.gu.GU_STOP();
    r.gu.GU_STOP_TIMER();
    r.gu.GU_SHUTDOWN();
    EXPECT_EQ(watch.unlocked, 0);
    EXPECT_EQ(locked_waits, 0);
    r.pc.bus().detach(watch);
    r.pc.bus().attach(0x240, 0x24F, *watch.inner);
    r.pc.bus().attach(0x340, 0x347, *watch.inner);
}

// --- Timer --------------------------------------------------------------------------------------

TEST(GuTimer, FiftyTicksASecondAndTheStopHandshake)
{
    GuRig r;
    r.gu.GU_SET_TIMER();
    auto t = r.take();
    // The GF1's first timer counts up from the loaded value in steps of 80 microseconds and
    // interrupts on overflow: (256 - 6) * 80 = 20000 microseconds, fifty times a second.
    EXPECT_EQ(values_of(t, 0x46), std::vector<uint16_t>{6});
    EXPECT_EQ(values_of(t, 0x45), std::vector<uint16_t>{4});
    GuModule m;
    m.patterns.resize(1);
    m.list = {0};
    r.play(m);
    r.run(1.0);
    // Every tick rewrites 0x45 (off, then on again).
    const auto ticks = values_of(r.take(), 0x45).size() / 2;
    EXPECT_NEAR(static_cast<double>(ticks), 50.0, 1.0);
    // Equal counts mean that no interrupt raised by the card went undelivered during the run.
    EXPECT_EQ(r.pc.ultrasound()->delivered(), r.pc.ultrasound()->interrupts());

    // The stop waits for the handler, which the wait itself runs on: no clock runs here.
    r.gu.GU_STOP_TIMER();
    EXPECT_EQ(r.gu.TIMER_STOPPED.load(), 1);
    r.take();
    r.run(1.0);
    EXPECT_TRUE(values_of(r.take(), 0x45).empty());
    // Started again, it runs again.
    r.gu.GU_SET_TIMER();
    r.run(0.5);
    // Half a second is 25 ticks of two writes each, and the one extra is the write GU_SET_TIMER
    // made, since the log was not emptied after it.
    EXPECT_NEAR(static_cast<double>(values_of(r.take(), 0x45).size()), 2.0 * 25 + 1, 2.0);
}

TEST(GuTimer, StoppingATimerThatNeverRanDoesNothing)
{
    GuRig r;
    const uint64_t frames = r.pc.machine().frames();
    r.gu.GU_STOP_TIMER();
    EXPECT_TRUE(r.writes.empty());
    // An unchanged frame count shows that the call returned at once. TIMER_STOPPED starts as 1, so
    // there is no handler to wait for; waiting regardless would run the machine on until
    // stop_timer_wait_us had passed.
    EXPECT_EQ(r.pc.machine().frames(), frames);
}

TEST(GuTimer, AStopNobodyAnswersIsDoneByHand)
{
    GuRig r;
    r.gu.GU_SET_TIMER();
    // With the line masked the handler cannot run, so the request stays unanswered for
    // stop_timer_wait_us and the foreground has to write 0 to 0x45 itself.
    r.pc.bus().outp(0x21, static_cast<uint8_t>(r.pc.bus().inp(0x21) | 0x20));  // IRQ 5 masked
    r.take();
    r.gu.GU_STOP_TIMER();
    EXPECT_EQ(r.gu.TIMER_STOPPED.load(), 1);
    EXPECT_FALSE(r.gu.timer_running());
    EXPECT_EQ(values_of(r.take(), 0x45), std::vector<uint16_t>{0});
}

// A wave and a ramp interrupt of voices the engine does not use: the handler's 0x8F loop answers
// each once, the wave one with its double writes, then sends the EOIs to both controllers.
TEST(GuTimer, VoiceInterruptsAreAnsweredOnceEachWithTheirDoubleWrites)
{
    GuRig r;
    const uint32_t eoi1 = r.pc.board().pic.eoi_count(), eoi2 = r.pc.board().pic2.eoi_count();
    {
        // The card access functions expect interrupts off. An interrupt between selecting a voice
        // and writing its registers could also leave another voice selected.
        host::InterruptsOff off(r.pc.irq());
        // Voice 3 plays 64 bytes once with its wave interrupt on; voice 4 ramps up to a bound
        // with its ramp interrupt on.
        r.gu.select_voice(3);
        r.gu.write16(0x0A, 0);
        r.gu.write16(0x0B, 0);
        r.gu.write16(0x04, 0);
        // Wave addresses carry nine fraction bits in the low register, so byte 64 becomes 64 << 9
        // = 0x8000, which still fits it; the high registers stay 0.
        r.gu.write16(0x05, 64u << 9);
        r.gu.write16(0x01, 0x400);
        r.gu.write16(0x09, 0x8000);
        r.gu.write8(0x0D, 0x07);  // its ramp stopped; rolling over at the end
        // The control write comes last because it sets the voice going: its addresses, frequency
        // and volume must be in place by then. The same holds for 0x0D of voice 4, which starts
        // the ramp after its rate and bounds.
        r.gu.write8(0x00, 0x20);
        r.gu.select_voice(4);
        r.gu.write8(0x06, 0x3F);
        r.gu.write8(0x07, 0x10);
        r.gu.write8(0x08, 0x80);
        r.gu.write16(0x09, 0x1000);
        r.gu.write8(0x0D, 0x20);
    }
    r.take();
    // The end-of-interrupts as the controllers see them.
    struct PicTap : host::PortDevice {
        host::Pic8259* pic[2];
        std::vector<std::pair<uint16_t, uint8_t>> eois;
        uint8_t read8(uint16_t p) override { return pic[p >= 0xA0]->read8(p); }
        void write8(uint16_t p, uint8_t v) override
        {
            // The mask registers are on the odd ports, so only command writes are kept. The
            // controller is picked by whether the port is 0xA0 or above.
            if (!(p & 1)) eois.push_back({p, v});
            pic[p >= 0xA0]->write8(p, v);
        }
    } tap;
    tap.pic[0] = &r.pc.board().pic;
    tap.pic[1] = &r.pc.board().pic2;
    r.pc.bus().detach(r.pc.board().pic);
    r.pc.bus().detach(r.pc.board().pic2);
    r.pc.bus().attach(0x20, 0x21, tap);
    r.pc.bus().attach(0xA0, 0xA1, tap);
    r.run(0.05);
    r.pc.bus().detach(tap);
    r.pc.bus().attach(0x20, 0x21, r.pc.board().pic);
    r.pc.bus().attach(0xA0, 0xA1, r.pc.board().pic2);
    size_t answered = 0;
    // The command for the second controller must be followed directly by the one for the first.
    // How many pairs there are depends on whether the two voices are answered in one interrupt or
    // more, so only one is required.
    for (size_t i = 0; i < tap.eois.size(); ++i)
        if (tap.eois[i] == std::pair<uint16_t, uint8_t>{0xA0, 0x20}) {
            ++answered;
            ASSERT_LT(i + 1, tap.eois.size());
            EXPECT_EQ(tap.eois[i + 1], (std::pair<uint16_t, uint8_t>{0x20, 0x20}));
        }
    EXPECT_GE(answered, 1u);
    const auto t = r.take();
    std::vector<Gf1Write> voice3, voice4;
    for (const Gf1Write& w : t) {
        if (w.voice == 3) voice3.push_back(w);
        if (w.voice == 4) voice4.push_back(w);
    }
    ASSERT_EQ(voice3.size(), 4u);
    EXPECT_EQ(voice3[0].reg, 0x0D);
    EXPECT_EQ(voice3[1], voice3[0]);
    // Bit 2 of 0x0D was set above to let the voice roll over at its end. The handler must clear it
    // as well as setting the stop bits in 0x00.
    EXPECT_EQ(voice3[0].value & 4, 0);
    EXPECT_EQ(voice3[2].reg, 0x00);
    EXPECT_EQ(voice3[3], voice3[2]);
    EXPECT_EQ(voice3[2].value & 0x23, 0x03);  // interrupt off, stopped
    EXPECT_EQ(voice4, (std::vector<Gf1Write>{{4, 0x0D, 0}}));
    EXPECT_GT(r.pc.board().pic2.eoi_count(), eoi2);
    EXPECT_GT(r.pc.board().pic.eoi_count(), eoi1);
    EXPECT_FALSE(r.pc.board().pic.in_service(5));
}

// --- Uploads -------------------------------------------------------------------------------------

std::vector<uint8_t> pattern_bytes(size_t n, uint8_t seed)
{
    std::vector<uint8_t> v(n);
    // Seven times i alone would repeat after 256 bytes, and data misplaced by a multiple of 256
    // would compare equal. Adding i >> 8 shifts each block by one: with seed 3, byte 0 is 3 and
    // byte 256 is 4.
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(seed + i * 7 + (i >> 8));
    return v;
}

TEST(GuUpload, UnitsBanksAndTheTop)
{
    struct Case {
        uint32_t length;
        uint16_t unit;
        int lands;  // -1: refused
        uint32_t top;
    };
    // The top is the unit just past the data. 160 bytes are 10 units, and 16380 + 10 passes 16384,
    // so the upload moves to 16384 and ends at 16394. After the last unit the top is 65536, which
    // is why GRAV_SAMPTOP is wider than 16 bits. 32 bytes at 65535 would need unit 65536, which a
    // 16-bit sum would turn into 0.
    const Case cases[] = {
        {160, 16380, 16384, 16394},  // would cross into the second bank
        {100, 2, 2, 9},              // 100 bytes take 7 units
        {16384 * 16, 0, 0, 16384},   // exactly filling a bank stays
        {17, 16383, 16384, 16386},   // two units: the bank test on the last one
        {16, 65535, 65535, 65536},   // the last unit
        {32, 65535, -1, 0},          // past the top: refused, not wrapped onto unit 0
        {160, 65530, -1, 0},
    };
    for (const Case& c : cases) {
        GuRig r;
        const auto src = pattern_bytes(c.length, 3);
        const auto u = r.gu.GU_SEND_SAMPLE(src.data(), c.length, c.unit);
        if (c.lands < 0) {
            EXPECT_FALSE(u.has_value()) << c.unit;
            // Nothing written to 0x41 means that no transfer was armed for the refused upload.
            EXPECT_TRUE(values_of(r.writes, 0x41).empty());
            continue;
        }
        ASSERT_TRUE(u.has_value()) << c.unit;
        EXPECT_EQ(*u, c.lands) << c.unit;
        EXPECT_EQ(r.gu.GRAV_SAMPTOP, c.top) << c.unit;
        ASSERT_TRUE(r.gu.GU_WAIT_SAMPLE());
        for (uint32_t i = 0; i < c.length; ++i)
            ASSERT_EQ(r.chip().peek(*u * 16u + i), src[i]) << c.unit << " byte " << i;
    }
    GuRig small("240,1,1,5,7", host::Gf1Config{1, false});
    uint8_t b[32] = {};
    // With one bank the top unit is 16383: 32 bytes would need unit 16384 too, 16 bytes just fit.
    EXPECT_FALSE(small.gu.GU_SEND_SAMPLE(b, 32, 16383));
    EXPECT_TRUE(small.gu.GU_SEND_SAMPLE(b, 16, 16383));
}

// Uploads whose source crosses a DMA page, on a byte and a word channel, odd lengths too: the
// card ends up holding the source, and the source is unmapped when done.
TEST(GuUpload, AcrossADmaPageOnBothWidths)
{
    struct Case {
        const char* ultrasnd;
        uint32_t length;
        uint32_t filler;  // mapped before, so that the source lands just below a page end
        uint16_t lands;
    };
    // A byte channel cannot cross a 64 KB boundary, a word channel a 128 KB one. In the second
    // case the source starts 16 bytes below a boundary, so 70001 bytes go as 16, 65536 and 4449.
    // 300001 bytes need 18751 units, more than a bank holds, so they start on the next bank.
    const Case cases[] = {
        {"240,1,1,5,7", 1000, 0xFF00, 3},        {"240,3,1,5,7", 70001, 0xFFF0, 3},
        {"240,5,1,5,7", 1001, 0x2FF00, 4},        // a word channel starts on an even unit
        {"240,7,1,5,7", 300001, 0x1FFF0, 16384},  // more than the rest of the first bank
        {"240,6,1,11,7", 4096, 0x2F800, 4},
    };
    for (const Case& c : cases) {
        GuRig r(c.ultrasnd);
        std::vector<uint8_t> filler(c.filler);
        r.pc.memory().map_at(host::PhysicalMemory::first_free, filler.data(), filler.size());
        const auto src = pattern_bytes(c.length, 11);
        const auto u = r.gu.GU_SEND_SAMPLE(src.data(), c.length, 3);
        ASSERT_TRUE(u.has_value()) << c.ultrasnd;
        const bool wide = r.gu.GRAV_DRAMDMA >= 4;
        EXPECT_EQ(*u, c.lands) << c.ultrasnd;
        EXPECT_TRUE(r.gu.upload_running());
        ASSERT_TRUE(r.gu.GU_WAIT_SAMPLE()) << c.ultrasnd;
        // The one mapping left is the filler; the driver has released the source.
        EXPECT_EQ(r.pc.memory().mappings(), 1u);
        size_t bad = 0;
        for (uint32_t i = 0; i < c.length; ++i) bad += r.chip().peek(*u * 16u + i) != src[i];
        EXPECT_EQ(bad, 0u) << c.ultrasnd;
        // 0x42 as the card takes it on each width.
        const auto starts = values_of(r.writes, 0x42);
        ASSERT_EQ(starts.size(), 1u);
        // A word channel takes the unit halved, with the two bank bits kept in place: unit 4 gives
        // 2, unit 16384 (0x4000) gives 0x4000. Halving drops the lowest bit, which is why such an
        // upload has to start on an even unit.
        EXPECT_EQ(starts[0], wide ? ((*u >> 1) & 0x1FFF) | (*u & 0xC000) : *u);
        // The first piece ended at the page: 0x41 was armed again for the rest.
        EXPECT_GE(values_of(r.writes, 0x41).size(), 2u) << c.ultrasnd;
    }
}

// The 8237 programming of each piece, seen on the controllers' ports.
struct DmaTap : host::PortDevice {
    host::Dma8237Pair* pair;
    std::vector<std::pair<uint16_t, uint8_t>> writes;
    uint8_t read8(uint16_t p) override { return pair->read8(p); }
    void write8(uint16_t p, uint8_t v) override
    {
        writes.push_back({p, v});
        pair->write8(p, v);
    }
};

TEST(GuUpload, PiecesOfTheTransferOnTheDmaControllers)
{
    using W = std::vector<std::pair<uint16_t, uint8_t>>;
    struct Case {
        const char* ultrasnd;
        uint32_t length, filler;
        W want;
    };
    // Each piece masks the channel, sets the mode, resets the byte flip-flop before a low and high
    // byte pair, and unmasks last, when address, page and count are complete. Counts are one less
    // than the transfers: 256 bytes give 0x00FF and the other 744 give 0x02E7. A word channel
    // takes address and count in words, so 0x3FF00 becomes 0xFF80 on page 3 and 373 words give
    // 0x0174.
    const Case cases[] = {
        {"240,1,1,5,7", 1000, 0xFF00, {{0x0A, 5},    {0x0B, 0x09}, {0x0C, 0}, {0x02, 0x00},
                                       {0x02, 0xFF}, {0x83, 1},    {0x0C, 0}, {0x03, 0xFF},
                                       {0x03, 0x00}, {0x0A, 1},  // 256 bytes to the page end
                                       {0x0A, 5},    {0x0B, 0x09}, {0x0C, 0}, {0x02, 0x00},
                                       {0x02, 0x00}, {0x83, 2},    {0x0C, 0}, {0x03, 0xE7},
                                       {0x03, 0x02}, {0x0A, 1}}},
        {"240,5,1,5,7",
         1001,
         0x2FF00,
         {{0xD4, 5}, {0xD6, 0x09}, {0xD8, 0},    {0xC4, 0x80}, {0xC4, 0xFF}, {0x8B, 3},
          {0xD8, 0}, {0xC6, 0x7F}, {0xC6, 0x00}, {0xD4, 1},  // 128 words to the 128 KB page end
          {0xD4, 5}, {0xD6, 0x09}, {0xD8, 0},    {0xC4, 0x00}, {0xC4, 0x00}, {0x8B, 4},
          {0xD8, 0}, {0xC6, 0x74}, {0xC6, 0x01}, {0xD4, 1}}},  // the rest: 373 words, the odd byte
                                                               // in one
    };
    for (const Case& c : cases) {
        GuRig r(c.ultrasnd);
        DmaTap tap;
        tap.pair = &r.pc.dma();
        r.pc.dma().detach(r.pc.bus());
        r.pc.bus().attach(0x00, 0x0F, tap);
        r.pc.bus().attach(0x81, 0x8F, tap);
        r.pc.bus().attach(0xC0, 0xDF, tap);
        std::vector<uint8_t> filler(c.filler);
        r.pc.memory().map_at(host::PhysicalMemory::first_free, filler.data(), filler.size());
        const auto src = pattern_bytes(c.length, 5);
        ASSERT_TRUE(r.gu.GU_SEND_SAMPLE(src.data(), c.length, 4));
        ASSERT_TRUE(r.gu.GU_WAIT_SAMPLE());
        EXPECT_EQ(tap.writes, c.want) << c.ultrasnd;
        r.pc.bus().detach(tap);
        r.pc.dma().attach(r.pc.bus());
    }
}

TEST(GuUpload, ASecondUploadWaitsForTheFirst)
{
    GuRig r;
    const auto a = pattern_bytes(200000, 1), b = pattern_bytes(32, 2);
    const auto ua = r.gu.GU_SEND_SAMPLE(a.data(), 200000, 2);
    // 200000 bytes are exactly 12500 units, so the second upload lies directly behind the first.
    // Were it started before the first had ended, it would reprogram the channel under the running
    // transfer.
    const auto ub = r.gu.GU_SEND_SAMPLE(b.data(), 32, static_cast<uint16_t>(*ua + 12500));
    ASSERT_TRUE(ua && ub);
    ASSERT_TRUE(r.gu.GU_WAIT_SAMPLE());
    for (uint32_t i = 0; i < 200000; i += 997) ASSERT_EQ(r.chip().peek(*ua * 16 + i), a[i]);
    for (uint32_t i = 0; i < 32; ++i) ASSERT_EQ(r.chip().peek(*ub * 16 + i), b[i]);
}

// --- Voice operations ------------------------------------------------------------------------

GuModule one_pattern(std::vector<GuPatch> patches = {})
{
    GuModule m;
    m.patterns.resize(1);
    m.list = {0};
    m.patches = std::move(patches);
    return m;
}

TEST(GuVoice, PatchLoadKeyOnKeyOffAndStop)
{
    GuRig r;
    // The sample starts at unit 0x123, is 1000 bytes long, loops from byte 200 and has level 100,
    // as the expected writes below show.
    GuModule m = one_pattern({GuPatch::sample(0x123, 1000, true, 200, 100)});
    m.patterns[0].at(0, 0) = {1, 30, 0, 0};  // patch 1, note 30
    m.patterns[0].at(1, 0) = {0, 0, 0xE, 0x00};
    r.play(m);
    r.take();
    r.ticks(1);
    // A unit is 16 bytes (4 bits) and addresses have 9 fraction bits, hence the shift by 13. The
    // start is 0x246000, split into 0x0024 and 0x6000; the end is 512000 higher, 0x2C3000.
    const uint32_t start = 0x123u << 13;
    const uint32_t end = start + (1000u << 9), loop = start + (200u << 9);
    auto hi = [](uint32_t a) { return static_cast<uint16_t>((a >> 16) & 0x1FFF); };
    auto lo = [](uint32_t a) { return static_cast<uint16_t>(a); };
    // Column 0 plays on voice 13. The old sound is keyed off before its addresses change, and the
    // new one is loaded with the stop bits set (8 | 3); only after the note's frequency is in
    // place does the final 8 let it run.
    const std::vector<Gf1Write> want = {// key off: control read, bit 1 set, then the release list
                                        {13, 0x00, 3},
                                        {13, 0x0D, 3},
                                        {13, 0x06, 0x64},
                                        {13, 0x08, 0},
                                        {13, 0x0D, 0x40},
                                        // the voice-start list
                                        {13, 0x0D, 3},
                                        {13, 0x0A, hi(start)},
                                        {13, 0x0B, lo(start)},
                                        {13, 0x02, hi(loop)},
                                        {13, 0x03, lo(loop)},
                                        {13, 0x04, hi(end)},
                                        {13, 0x05, lo(end)},
                                        {13, 0x06, 0},
                                        {13, 0x07, 0x10},
                                        {13, 0x08, 0xE0},
                                        {13, 0x09, VOL_TAB[100]},
                                        {13, 0x0C, 7},
                                        {13, 0x00, 8 | 3},
                                        // the note's frequency, then key on
                                        {13, 0x01, FREQ_TAB[30]},
                                        {13, 0x00, 8}};
    EXPECT_EQ(r.take(), want);
    EXPECT_EQ(r.gu.GU_EQUI()[13].load(), 0xFF);
    EXPECT_EQ(r.gu.INST_INIT[0], 1);
    EXPECT_EQ(r.gu.INST_VOL[0], 0xFF);

    // E: nothing, on the row or on its ticks.
    r.ticks(7);
    EXPECT_TRUE(r.take().empty());

    r.gu.GU_STOP();
    const auto t = r.take();
    std::vector<Gf1Write> stop;
    for (int v = 13; v >= 0; --v) {
        const auto n = static_cast<uint8_t>(v);
        idle_list(stop, n);
        // The idle list does not touch 0x00, so key-off reads it back and sets bit 1. The other
        // bits depend on what the voice was doing, so the comparison below checks only that bit
        // for this register.
        stop.push_back({n, 0x00, static_cast<uint16_t>(v == 13 ? 0x0A : 0x03)});
        for (auto [reg, x] : {std::pair{0x0D, 3}, {0x06, 0x64}, {0x08, 0}, {0x0D, 0x40}})
            stop.push_back({n, static_cast<uint8_t>(reg), static_cast<uint16_t>(x)});
    }
    ASSERT_EQ(t.size(), stop.size());
    for (size_t i = 0; i < t.size(); ++i) {
        EXPECT_EQ(t[i].voice, stop[i].voice) << i;
        EXPECT_EQ(t[i].reg, stop[i].reg) << i;
        if (t[i].reg != 0x00)
            EXPECT_EQ(t[i].value, stop[i].value) << i;
        else
            EXPECT_EQ(t[i].value & 2, 2) << i;  // keyed off
    }
}

TEST(GuVoice, VolumeRampOnlyWithXZeroAndALaterEffectStopsIt)
{
    GuRig r;
    GuModule m = one_pattern({GuPatch::sample(2, 100)});
    m.patterns[0].at(0, 0) = {1, 20, 0xC, 200};
    m.patterns[0].at(1, 0) = {0, 0, 0xA, 0x05};
    m.patterns[0].at(2, 0) = {0, 0, 0xA, 0x30};
    m.patterns[0].at(3, 0) = {0, 0, 0x1, 0x00};
    r.play(m);
    r.ticks(1);
    // C on a note row: the patch load takes the level, the meter the data.
    EXPECT_EQ(values_of(r.take(), 0x09, 13), std::vector<uint16_t>{VOL_TAB[200]});
    EXPECT_EQ(r.gu.GU_EQUI()[13].load(), 200);
    r.ticks(7);
    const auto t = r.take();
    const uint16_t vol = VOL_TAB[200];
    // A running ramp is stopped first. The new one goes from the present volume down to 0, with
    // the present volume as its upper bound, at a rate of 0xC0 | 5 * 4 = 0xD4.
    const std::vector<Gf1Write> ramp = {
        {13, 0x0D, 3},   {13, 0x06, 0xC0 | (5 * 4)},
        {13, 0x07, 0},   {13, 0x08, static_cast<uint16_t>(vol >> 8)},
        {13, 0x09, vol}, {13, 0x0D, 0x40}};
    EXPECT_EQ(t, ramp);
    EXPECT_EQ(r.gu.CHAN_INFO[0].ramp_active, 1);
    r.ticks(7);  // x nonzero: still marked, nothing written
    EXPECT_TRUE(r.take().empty());
    r.ticks(7);  // another effect: the ramp stops
    // Stopping goes by ramp_active, which the x-nonzero row left set, so the stop is written
    // although that row started no ramp.
    EXPECT_EQ(values_of(r.take(), 0x0D, 13), std::vector<uint16_t>{3});
    EXPECT_EQ(r.gu.CHAN_INFO[0].ramp_active, 0);
}

// --- Tables ------------------------------------------------------------------------------------

TEST(GuTables, VolumeTableDecodesToItsLevelWithinOneStepAndRisesThroughout)
{
    // The top 12 bits are a 4-bit exponent and an 8-bit mantissa with an implied leading 256. The
    // largest, 0xFFF, gives 511 * 32768 / 16777216, about 0.998. Zero is taken apart, since the
    // formula would give it a small amplitude instead of silence.
    auto amplitude = [](uint16_t v) {
        const unsigned x = v >> 4, e = x >> 8, m = x & 0xFF;
        return x == 0 ? 0.0 : (256.0 + m) * std::ldexp(1.0, static_cast<int>(e)) / 16777216.0;
    };
    EXPECT_EQ(amplitude(VOL_TAB[0]), 0.0);
    for (int i = 1; i < 256; ++i) {
        // The target sits half a step below i / 255 because full scale is out of reach: for 255 it
        // is 254.5 / 255, about 0.998, which is what the largest register value decodes to.
        EXPECT_NEAR(amplitude(VOL_TAB[i]), (i - 0.5) / 255.0, 1.0 / 255.0) << i;
        EXPECT_GT(VOL_TAB[i], VOL_TAB[i - 1]) << i;
    }
}

}  // namespace
}  // namespace drivers
