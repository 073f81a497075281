// Shared by the driver tests: a driver on a board of its own with a recording chip, and module
// images.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "editor/drivers/sb_driver.h"
#include "editor/drivers/testing/sb_image.h"
#include "editor/host/ports/board.h"
#include "editor/host/sound/env.h"

namespace drivers::testing {

using Reg = std::pair<uint8_t, uint8_t>;  // register, value

inline std::string env_block(const std::string& blaster)
{
    std::string b = "PATH=/bin";
    b += '\0';
    b += "BLASTER=" + blaster;
    b += '\0';
    b += '\0';
    return b;
}

// A sine-like patch: modulator silent, carrier multiple 1, sustained, fast attack, no feedback.
inline SbPatch sine_patch(uint8_t carrier_level = 0x00)
{
    return SbPatch{0x01, 0x21, 0x3F, carrier_level, 0xF0, 0xF0, 0x00, 0x0F, 0x00, 0x00, 0x00};
}

// Patch p (1-based) with recognisable bytes: byte i = p * 16 + i.
inline SbPatch marked_patch(int p)
{
    SbPatch r{};
    for (int i = 0; i < 16; ++i) r[static_cast<size_t>(i)] = static_cast<uint8_t>(p * 16 + i);
    return r;
}

// The driver set up on a headless board, with a recorder where the OPL2 would be.
struct FmRig {
    host::ManualClock clock;
    host::Board board{clock};
    host::PortBus& bus = board.bus;
    host::VectorTable& ivt = board.ivt;
    host::RecordingDevice chip;
    SbDriver sb{board};
    std::unique_ptr<Segment> seg = std::make_unique<Segment>();

    FmRig()
    {
        bus.attach(0x228, 0x229, chip);
        EXPECT_EQ(sb.SB_SETUP(host::headless_environment_block()), 1);
        chip.trace.clear();
    }

    // The register writes so far, and forget them.
    std::vector<Reg> take()
    {
        std::vector<Reg> out;
        uint8_t index = 0;
        for (const auto& a : chip.trace) {
            if (!a.write) continue;
            if (a.port == 0x228)
                index = static_cast<uint8_t>(a.value);
            else if (a.port == 0x229)
                out.push_back({index, static_cast<uint8_t>(a.value)});
        }
        chip.trace.clear();
        return out;
    }

    void play(const SbModule& m, uint16_t start = 0)
    {
        ASSERT_TRUE(build_sb_image(m, *seg));
        sb.SB_INIT(*seg, start);
    }

    void ticks(int n)
    {
        for (int i = 0; i < n; ++i) sb.CV_MAIN();
    }
};

// The writes to one register, in order.
inline std::vector<uint8_t> values_of(const std::vector<Reg>& t, uint8_t reg)
{
    std::vector<uint8_t> v;
    for (const Reg& r : t)
        if (r.first == reg) v.push_back(r.second);
    return v;
}

}  // namespace drivers::testing
