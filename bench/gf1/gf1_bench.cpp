#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "editor/host/gf1/testing.h"

namespace {

using host::testing::Gf1Card;

// Every voice loops over a sample of its own at a pitch with a fraction (so every frame
// interpolates), half of them 16-bit, with a bouncing volume ramp at rates from every frame to
// every 512 frames.
void busy(Gf1Card& card, unsigned voices)
{
    card.run();
    card.w8(0x0E, static_cast<uint8_t>(0xC0 | (voices - 1)));
    uint32_t x = 1;
    for (uint32_t a = 0; a < 0x40000; ++a)
        card.chip.poke(a, static_cast<uint8_t>((x = x * 1103515245 + 12345) >> 24));
    for (unsigned v = 0; v < voices; ++v) {
        const uint32_t start = 0x2000 * v;
        const uint32_t len = 1000 + 397 * v;
        const uint8_t wide = (v & 1) ? 0x04 : 0x00;
        card.voice(static_cast<uint8_t>(v), start + 64, start + len, start,
                   0x08 | wide | ((v % 3 == 0) ? 0x10 : 0), static_cast<uint16_t>(300 + 173 * v),
                   0xE000);
        card.w8(0x06, static_cast<uint8_t>(((v & 3) << 6) | (1 + v % 7)));
        card.w8(0x07, 0x40);
        card.w8(0x08, 0xF0);
        card.w8(0x0D, 0x18);  // loop, bidirectional
    }
}

void BM_Gf1(benchmark::State& state)
{
    const auto voices = static_cast<unsigned>(state.range(0));
    const bool sound = state.range(1) != 0;
    Gf1Card card;
    busy(card, voices);
    std::vector<int16_t> out(4096);
    for (auto _ : state) {
        if (sound)
            card.chip.generate(out.data(), out.size());
        else
            card.chip.advance(out.size());
        benchmark::DoNotOptimize(out.data());
    }
    const double seconds =
        static_cast<double>(state.iterations()) * out.size() / card.chip.output_rate();
    state.counters["x_realtime"] = benchmark::Counter(seconds, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Gf1)->ArgNames({"voices", "sound"})->Args({14, 1})->Args({14, 0})->Args({32, 1});

}  // namespace

BENCHMARK_MAIN();
