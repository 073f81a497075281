// Shared by the UltraSound driver's tests: the driver on a headless PC of its own with the GF1 at
// the ULTRASND base, and the register writes that reach the chip.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "editor/drivers/gu_driver.h"
#include "editor/drivers/testing/gu_image.h"
#include "editor/host/sound/pc.h"

namespace drivers::testing {

inline std::string gu_env(const std::string& ultrasnd)
{
    std::string b = "PATH=/bin";
    b += '\0';
    b += "ULTRASND=" + ultrasnd;
    b += '\0';
    b += '\0';
    return b;
}

struct Gf1Write {
    uint8_t voice, reg;
    uint16_t value;
    bool operator==(const Gf1Write&) const = default;
};

inline std::ostream& operator<<(std::ostream& o, const Gf1Write& w)
{
    return o << "{v" << int(w.voice) << " r" << std::hex << int(w.reg) << " " << w.value << std::dec
             << "}";
}

inline host::PcOptions gu_options(const std::string& ultrasnd, host::Gf1Config memory)
{
    host::PcOptions o;
    o.environment = gu_env(ultrasnd);
    o.opl2 = false;  // 0x220 is the UltraSound's in some of the tests
    o.gus_memory = memory;
    return o;
}

struct GuRig {
    // Declared first: the driver's shut-down still writes registers.
    std::vector<Gf1Write> writes;
    std::unique_ptr<Segment> seg = std::make_unique<Segment>();
    host::Pc pc;
    GuDriver gu{pc.board(), pc.memory()};

    explicit GuRig(const std::string& ultrasnd = "240,1,1,5,7", host::Gf1Config memory = {},
                   bool set_up = true)
        : pc(gu_options(ultrasnd, memory))
    {
        if (host::UltraSound* card = pc.ultrasound())
            card->chip().on_write = [this](uint8_t v, uint8_t r, uint16_t x) {
                writes.push_back({v, r, x});
            };
        if (set_up) {
            EXPECT_EQ(gu.GU_SETUP(pc.environment()), 1);
            writes.clear();
        }
    }

    host::Gf1& chip() { return pc.ultrasound()->chip(); }

    std::vector<Gf1Write> take()
    {
        std::vector<Gf1Write> out;
        out.swap(writes);
        return out;
    }

    void play(const GuModule& m, uint16_t start = 0)
    {
        ASSERT_TRUE(build_gu_image(m, *seg));
        gu.GU_INIT(*seg, start);
    }

    // Engine ticks by hand, as the card's timer would run them.
    void ticks(int n)
    {
        host::InterruptsOff off(pc.irq());
        for (int i = 0; i < n; ++i) gu.CV_MAIN();
    }

    // Seconds of the machine's time.
    void run(double seconds)
    {
        pc.machine().skip(static_cast<size_t>(seconds * pc.machine().rate()));
    }
};

// The writes to one register (of any voice), in order.
inline std::vector<uint16_t> values_of(const std::vector<Gf1Write>& t, uint8_t reg, int voice = -1)
{
    std::vector<uint16_t> v;
    for (const Gf1Write& w : t)
        if (w.reg == reg && (voice < 0 || w.voice == voice)) v.push_back(w.value);
    return v;
}

}  // namespace drivers::testing
