// The UltraSound on the PC: where it sits, and its interrupt raised from the audio clock.
#include <gtest/gtest.h>

#include <string>

#include "editor/host/gf1/gf1.h"
#include "editor/host/sound/pc.h"

namespace host {
namespace {

std::string env(const char* ultrasnd)
{
    std::string b = "PATH=/bin";
    b += '\0';
    if (ultrasnd) {
        b += std::string("ULTRASND=") + ultrasnd;
        b += '\0';
    }
    b += '\0';
    return b;
}

TEST(UltraSoundOnThePc, TheCardSitsAtTheUltrasndSetting)
{
    struct Case {
        const char* ultrasnd;  // null: unset
        bool opl2;
        bool present;
        uint16_t base;
        uint8_t irq;
    };
    const Case cases[] = {
        {"260,5,1,11,7", true, true, 0x260, 11},
        {nullptr, true, true, 0x240, 7},
        {"garbage", true, true, 0x240, 7},
        {"220,1,1,5,7", true, false, 0x220, 5},  // the Sound Blaster's ports
        {"220,1,1,5,7", false, true, 0x220, 5},
    };
    for (const Case& c : cases) {
        PcOptions o;
        o.environment = env(c.ultrasnd);
        o.opl2 = c.opl2;
        Pc pc(std::move(o));
        EXPECT_EQ(pc.ultrasound() != nullptr, c.present) << (c.ultrasnd ? c.ultrasnd : "unset");
        EXPECT_EQ(pc.gus_setting().base, c.base);
        EXPECT_EQ(pc.gus_setting().irq, c.irq);
        if (c.present) {
            EXPECT_NE(pc.bus().device_at(c.base), nullptr);
            EXPECT_NE(pc.bus().device_at(static_cast<uint16_t>(c.base + 0x107)), nullptr);
        }
    }
    // The program's environment gains the usual setting where the user has none.
    EXPECT_NE(dos_environment_block().find("ULTRASND="), std::string::npos);
}

struct Count {
    Pc* pc;
    int runs = 0;
    static void handler(void* ctx)
    {
        auto* self = static_cast<Count*>(ctx);
        ++self->runs;
        const uint16_t p = self->pc->gus_setting().base;
        PortBus& bus = self->pc->bus();
        // Answer timer 1: its interrupt off and on again.
        bus.outp(p + 0x103, 0x45);
        bus.outp(p + 0x105, 0);
        bus.outp(p + 0x103, 0x45);
        bus.outp(p + 0x105, 4);
        bus.outp(0x20, 0x20);
    }
};

TEST(UltraSoundOnThePc, TimerInterruptsComeFromTheAudioClockAndAWaitRunsIt)
{
    Pc pc;
    const uint16_t p = pc.gus_setting().base;
    Count count{&pc};
    const unsigned irq = pc.gus_setting().irq;  // 5, the usual setting
    const auto bit = static_cast<uint8_t>(1u << irq);
    pc.ivt().set(static_cast<uint8_t>(8 + irq), {&Count::handler, &count});
    pc.bus().outp(0x21, static_cast<uint8_t>(pc.bus().inp(0x21) & ~bit));
    auto w8 = [&](uint8_t reg, uint8_t v) {
        pc.bus().outp(p + 0x103, reg);
        pc.bus().outp(p + 0x105, v);
    };
    w8(0x4C, 7);
    w8(0x46, 6);  // 250 steps of 80 us
    w8(0x45, 4);
    pc.bus().outp(p + 8, 4);
    pc.bus().outp(p + 9, 1);
    pc.machine().skip(44100);
    EXPECT_EQ(count.runs, 50);
    // No audio clock runs this PC: a driver's wait runs the machine on instead.
    pc.board().wait_us(100000);
    EXPECT_EQ(count.runs, 55);
    EXPECT_EQ(pc.machine().frames(), 44100u + 4410u);
    // Masked, the line is raised but nothing runs.
    pc.bus().outp(0x21, static_cast<uint8_t>(pc.bus().inp(0x21) | bit));
    pc.machine().skip(4410);
    EXPECT_EQ(count.runs, 55);
    EXPECT_GT(pc.ultrasound()->interrupts(), pc.ultrasound()->delivered());
}

}  // namespace
}  // namespace host
