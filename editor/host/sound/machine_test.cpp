// The sound machine with more than one chip, at rates that change, and the emulated PC around it.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

#include "editor/host/sound/chip.h"
#include "editor/host/sound/machine.h"
#include "editor/host/sound/pc.h"

namespace host {
namespace {

// A stand-in for a second chip written as a plain class: a port that sets the level it puts
// out, and an output rate that can change while it runs.
class LevelChip {
public:
    uint8_t read(uint16_t) { return level_; }
    void write(uint16_t, uint8_t value) { level_ = value; }
    void generate(int16_t* out, size_t frames)
    {
        for (size_t i = 0; i < frames; ++i) out[i] = static_cast<int16_t>(level_ * 10);
        made += frames;
    }
    uint32_t output_rate() const { return rate.load(); }
    void advance(size_t frames) { advanced += frames; }

    std::atomic<uint32_t> rate{44100};
    uint64_t made = 0, advanced = 0;

private:
    uint8_t level_ = 0;
};

// The chip on a PC: through the adapters, on the machine and at port 0x330.
struct Second {
    LevelChip chip;
    ChipAdapter<LevelChip> sound{chip};
    ChipPorts<LevelChip> ports;
    Pc& pc;
    explicit Second(Pc& pc) : ports(chip, sound, pc.irq()), pc(pc)
    {
        pc.bus().attach(0x330, 0x330, ports);
        pc.machine().attach(sound);
    }
    ~Second()
    {
        pc.machine().detach(sound);
        pc.bus().detach(ports);
    }
};

PcOptions fast(int rate = 44100)
{
    PcOptions o;
    o.sound = {OplCore::dosbox, rate};
    return o;
}

void opl(Pc& pc, uint8_t reg, uint8_t value)
{
    pc.bus().outp(0x228, reg);
    pc.bus().outp(0x229, value);
}

// Channel 0: a sine carrier at block 4 F-number 611, keyed on.
void tone(Pc& pc)
{
    for (auto [r, v] : std::vector<std::pair<uint8_t, uint8_t>>{{0x20, 0x01},
                                                                {0x23, 0x21},
                                                                {0x40, 0x3F},
                                                                {0x43, 0x00},
                                                                {0x60, 0xF0},
                                                                {0x63, 0xF0},
                                                                {0x80, 0x00},
                                                                {0x83, 0x0F},
                                                                {0xC0, 0x00},
                                                                {0xA0, 0x63},
                                                                {0xB0, 0x32}})
        opl(pc, r, v);
}

void program_50hz(Pc& pc)
{
    pc.bus().outp(0x43, 0x36);
    pc.bus().outp(0x40, 0x34);
    pc.bus().outp(0x40, 0x5D);
}

TEST(SoundMachine, TwoChipsAreMixedSampleForSample)
{
    Pc alone(fast()), both(fast());
    Second second(both);
    tone(alone);
    tone(both);
    both.bus().outp(0x330, 100);  // the second chip's level: 1000
    std::vector<int16_t> a(3000), b(3000);
    alone.machine().render(a.data(), a.size());
    both.machine().render(b.data(), b.size());
    double rms = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        ASSERT_EQ(b[i], std::clamp(a[i] + 1000, -32768, 32767)) << i;
        rms += double(a[i]) * a[i];
    }
    EXPECT_GT(std::sqrt(rms / double(a.size())), 300.0);  // the OPL2 really sounds
    EXPECT_EQ(both.bus().inp(0x330), 100);
}

TEST(SoundMachine, AChipAtAnotherRateIsResampledAndTheTimerKeepsItsRateAsRatesChange)
{
    Pc pc(fast());
    Second second(pc);
    pc.bus().outp(0x330, 50);  // 500
    program_50hz(pc);
    struct Step {
        int machine_rate;
        uint32_t chip_rate;
    };
    // The chip's rate follows its voice count; the machine's may change too.
    const Step steps[] = {
        {44100, 44100}, {44100, 22050}, {44100, 19293}, {48000, 32000}, {22050, 44100}};
    uint64_t irqs = pc.machine().timer_interrupts();
    for (const Step& s : steps) {
        SCOPED_TRACE(testing::Message() << s.machine_rate << " " << s.chip_rate);
        pc.machine().set_rate(s.machine_rate);
        second.chip.rate = s.chip_rate;
        const uint64_t made = second.chip.made;
        // Half a second of machine time, in odd pieces.
        std::vector<int16_t> buf(static_cast<size_t>(s.machine_rate / 2));
        for (size_t at = 0; at < buf.size();) {
            const size_t k = std::min<size_t>(777, buf.size() - at);
            pc.machine().render(buf.data() + at, k);
            at += k;
        }
        EXPECT_EQ(pc.machine().rate(), s.machine_rate);
        // The level comes through whatever the rates (past the first sample of a change).
        for (size_t i = 2; i < buf.size(); ++i) ASSERT_EQ(buf[i], 500) << i;
        // The chip ran at its own rate: half a second of its samples.
        EXPECT_NEAR(double(second.chip.made - made), s.chip_rate / 2.0, 2.0);
        // 50.008 interrupts a second of machine time.
        const uint64_t now = pc.machine().timer_interrupts();
        EXPECT_NEAR(double(now - irqs), 25.0, 1.0);
        irqs = now;
    }
}

TEST(SoundMachine, TheLivePathLetsASilentChipSleepUntilItIsWritten)
{
    PcOptions o;  // the accurate core, as the editor runs it
    Pc pc(std::move(o));
    program_50hz(pc);
    SoundMachine& m = pc.machine();
    const int rate = m.rate();
    std::vector<int16_t> buf(static_cast<size_t>(rate) * 2);
    // Every frame runs the chip when asked for all of them.
    m.render(buf.data(), buf.size());
    EXPECT_EQ(m.idle_frames(), 0u);
    // Live: a second of silence, then the chip is let be; the timer goes on all the same.
    const uint64_t irqs = m.timer_interrupts();
    m.render_live(buf.data(), buf.size());
    EXPECT_GE(m.idle_frames(), static_cast<uint64_t>(rate) * 9 / 10);
    EXPECT_TRUE(std::all_of(buf.begin(), buf.end(), [](int16_t v) { return v == 0; }));
    EXPECT_NEAR(double(m.timer_interrupts() - irqs), 100.0, 1.0);
    // A write wakes it at once.
    tone(pc);
    const uint64_t idle = m.idle_frames();
    m.render_live(buf.data(), 5000);
    EXPECT_EQ(m.idle_frames(), idle);
    double sum = 0;
    for (size_t i = 2000; i < 5000; ++i) sum += double(buf[i]) * buf[i];
    EXPECT_GT(std::sqrt(sum / 3000), 300.0);
}

TEST(SoundMachine, ASleepingChipKeepsItsOwnTime)
{
    Pc pc(fast());
    Second second(pc);
    second.chip.rate = 22050;
    std::vector<int16_t> buf(44100 * 3);
    pc.machine().render_live(buf.data(), buf.size());
    EXPECT_GT(second.chip.advanced, 22050u);  // asleep for most of it
    // Run or rested, the chip's time is the machine's: three seconds of its frames.
    EXPECT_NEAR(double(second.chip.made + second.chip.advanced), 3 * 22050.0, 2.0);
    // Written, it sounds again at once.
    pc.bus().outp(0x330, 7);
    pc.machine().render_live(buf.data(), 100);
    EXPECT_EQ(buf[99], 70);
}

TEST(Pc, OwnsItsCardsAtTheirPorts)
{
    Pc pc;
    EXPECT_EQ(pc.bus().device_at(0x300), &pc.pds());
    EXPECT_EQ(pc.bus().device_at(0x306), &pc.pds());
    EXPECT_NE(dynamic_cast<NoConsole*>(&pc.pds().far_side()), nullptr);
    EXPECT_EQ(pc.bus().device_at(0x228), pc.opl());
    EXPECT_EQ(pc.bus().device_at(0x229), pc.opl());
    EXPECT_EQ(pc.bus().device_at(0x40), &pc.board().pit);
    EXPECT_EQ(pc.bus().device_at(0x20), &pc.board().pic);
    // Headless: a clock that moves when slept on, and an output that starts nothing.
    ASSERT_NE(pc.manual_clock(), nullptr);
    pc.clock().sleep_us(5);
    EXPECT_EQ(pc.clock().now_us(), 5u);
    EXPECT_FALSE(pc.audio().start());
    EXPECT_FALSE(pc.audio().silent());
    PcOptions bare;
    bare.opl2 = false;
    Pc without(std::move(bare));
    EXPECT_EQ(without.opl(), nullptr);
    EXPECT_EQ(without.bus().device_at(0x228), nullptr);
}

TEST(Pc, TwoMachinesInOneProcessRunIndependently)
{
    Pc a(fast()), b(fast());
    program_50hz(a);
    program_50hz(b);
    // a's interrupts are off on this thread; b renders on another all the same.
    InterruptsOff off(a.irq());
    std::thread t([&] {
        std::vector<int16_t> buf(44100);
        b.machine().render(buf.data(), buf.size());
    });
    t.join();
    EXPECT_NEAR(double(b.machine().timer_interrupts()), 50.0, 1.0);
    EXPECT_EQ(a.machine().timer_interrupts(), 0u);
    EXPECT_EQ(b.ivt().bios_ticks(), b.machine().timer_interrupts());
}

}  // namespace
}  // namespace host
