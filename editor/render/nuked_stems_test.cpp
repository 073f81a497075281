#include "editor/render/nuked_stems.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <vector>

#include "editor/host/sound/opl2.h"

namespace render {
namespace {

// Busy register traffic as a replay makes it: patches, notes keyed on and off on every channel,
// connection and feedback changes, and percussion mode with its strikes, between short stretches
// of sound.
struct Traffic {
    std::mt19937 rng{1234};
    int pick(int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); }
    template <class Write>
    void step(Write&& w)
    {
        const int ch = pick(9);
        const int op = ch % 3 + ch / 3 * 8;
        switch (pick(6)) {
            case 0:  // a patch
                w(0x20 + op, pick(256));
                w(0x23 + op, pick(256));
                w(0x40 + op, pick(64));
                w(0x43 + op, pick(32));
                w(0x60 + op, 0x80 | pick(128));
                w(0x63 + op, 0x80 | pick(128));
                w(0x80 + op, pick(256));
                w(0x83 + op, pick(256));
                w(0xE0 + op, pick(4));
                w(0xE3 + op, pick(4));
                w(0xC0 + ch, pick(16));
                break;
            case 1:
            case 2:  // a note
                w(0xA0 + ch, pick(256));
                w(0xB0 + ch, 0x20 | pick(32));
                break;
            case 3: w(0xB0 + ch, pick(32)); break;  // key off
            case 4: w(0xBD, 0xC0 | (pick(2) << 5) | pick(32)); break;
            default: w(0xC0 + ch, pick(16)); break;
        }
    }
};

TEST(NukedStems, TheMixIsThePlainCoresAndTheOutputsAddUpToIt)
{
    for (const int rate : {44100, 49716, 22050}) {
        SCOPED_TRACE(rate);
        NukedStems stems(rate);
        host::OplChip plain(host::OplCore::nuked, rate);
        auto write = [&](int reg, int value) {
            stems.write8(0x228, static_cast<uint8_t>(reg));
            stems.write8(0x229, static_cast<uint8_t>(value));
            plain.write(static_cast<uint8_t>(reg), static_cast<uint8_t>(value));
        };
        write(0x01, 0x20);
        Traffic traffic;
        std::vector<int16_t> a(256), b(256);
        int worst = 0;
        uint64_t frames = 0;
        bool drums = false;
        for (int block = 0; block < 2000; ++block) {
            for (int i = traffic.pick(4); i > 0; --i) traffic.step(write);
            const size_t n = 1 + static_cast<size_t>(traffic.pick(256));
            stems.clear();
            // In two calls, as the machine cuts a block at a timer interrupt.
            const size_t half = n / 2;
            stems.generate(a.data(), half);
            stems.generate(a.data() + half, n - half);
            plain.generate(b.data(), n);
            ASSERT_EQ(stems.frames(), n);
            for (size_t i = 0; i < n; ++i) {
                ASSERT_EQ(a[i], b[i]) << "frame " << frames + i;
                int sum = 0;
                for (int o = 0; o < NukedStems::outputs; ++o) sum += stems.output(o)[i];
                if (a[i] > -32768 && a[i] < 32767) worst = std::max(worst, std::abs(sum - a[i]));
            }
            frames += n;
            drums = drums || stems.drums_used();
        }
        EXPECT_EQ(stems.mismatches(), 0u);
        EXPECT_TRUE(drums);
        // The resampler rounds each output on its own: less than a step each.
        EXPECT_LT(worst, NukedStems::outputs);
        if (rate == 49716) {
            EXPECT_EQ(worst, 0);
        }
        std::printf("at %d Hz the outputs add up to the mix within %d\n", rate, worst);
    }
}

}  // namespace
}  // namespace render
