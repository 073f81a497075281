/*
 * Times the packing of patterns, the measuring of their packed size without output, and the
 * unpacking, on random patterns of 14 channels with a given percentage of words filled. The first
 * three benchmarks cycle through a prepared set of patterns, so making the data stays outside the
 * timed loop. Their rates count unpacked bytes, which lets densities be compared although the
 * packed sizes differ. The last one works on a whole model of 256 patterns, as a list linked from
 * its root, and reports time only.
 */
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "editor/core/crunch.h"
#include "editor/core/pattern_model.h"
#include "editor/ui/testing.h"

namespace {

using core::pattern;

constexpr int CHANNELS = 14;
constexpr int SET = 64;  // patterns cycled through, so no single one is learnt by the predictor

// Draws 0 to 99 for each word and fills it when the draw is below percent: 0 leaves every word as
// constructed, 100 fills them all. The second byte ends up in 1 to 120 (a draw of 120 gives 1) and
// the third in 0 to 15. Braces evaluate left to right, so the order of the draws is fixed.
void fill(pattern& p, std::mt19937& rng, int percent)
{
    std::uniform_int_distribution<int> pct(0, 99), byte(1, 200);
    for (core::pattern_word& w : p.pw)
        if (pct(rng) < percent)
            w = {uint8_t(byte(rng)), uint8_t(byte(rng) % 120 + 1), uint8_t(byte(rng) % 16),
                 uint8_t(byte(rng))};
}

std::vector<pattern> patterns(int percent)
{
    // The seed depends only on the density (25 gives 67), so packing, measuring and unpacking at
    // one density see the same patterns.
    std::mt19937 rng(42 + percent);
    std::vector<pattern> set;
    for (int i = 0; i < SET; ++i) {
        set.emplace_back(CHANNELS);
        fill(set.back(), rng, percent);
    }
    return set;
}

constexpr int64_t PATTERN_BYTES = core::LINES_IN_PATTERN * CHANNELS * 4;

void BM_Crunch(benchmark::State& state)
{
    auto set = patterns(static_cast<int>(state.range(0)));
    std::vector<uint8_t> out(core::CRUNCH_ROOM(CHANNELS));
    size_t i = 0;
    for (auto _ : state) {
        core::CrunchResult r = core::CRUNCH_PATTERN(out, set[i++ % SET], true);
        benchmark::DoNotOptimize(r);
        // Makes the compiler treat the bytes in out as read, so that the stores into it are not
        // dropped.
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * PATTERN_BYTES);
}
BENCHMARK(BM_Crunch)->ArgName("density%")->Arg(0)->Arg(25)->Arg(100);

void BM_CrunchMeasure(benchmark::State& state)
{
    auto set = patterns(static_cast<int>(state.range(0)));
    size_t i = 0;
    for (auto _ : state) {
        // The empty span goes with false as the last argument: only the size is worked out and
        // there is no buffer to write.
        core::CrunchResult r = core::CRUNCH_PATTERN({}, set[i++ % SET], false);
        benchmark::DoNotOptimize(r);
    }
    state.SetBytesProcessed(state.iterations() * PATTERN_BYTES);
}
BENCHMARK(BM_CrunchMeasure)->ArgName("density%")->Arg(0)->Arg(25)->Arg(100);

void BM_Uncrunch(benchmark::State& state)
{
    auto set = patterns(static_cast<int>(state.range(0)));
    std::vector<std::vector<uint8_t>> packed;
    for (const pattern& p : set) {
        std::vector<uint8_t> out(core::CRUNCH_MAX_SIZE(CHANNELS));
        // Packs into a buffer of the largest size, then trims it to the size returned, so that the
        // unpacker is given the packed bytes and nothing after them.
        out.resize(core::CRUNCH_PATTERN(out, p, true).size);
        packed.push_back(std::move(out));
    }
    pattern into(CHANNELS);
    size_t i = 0;
    for (auto _ : state) {
        core::UncrunchResult r = core::UNCRUNCH_PATTERN(packed[i++ % SET], into);
        benchmark::DoNotOptimize(r);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * PATTERN_BYTES);
}
BENCHMARK(BM_Uncrunch)->ArgName("density%")->Arg(0)->Arg(25)->Arg(100);

// What a module writer does: measure everything, then pack every pattern into one buffer.
void BM_CalcPdatSizeAndCrunch256(benchmark::State& state)
{
    ui::TestUi t;
    core::PatternModel m(t.ui);
    m.SET_CHANNELS(CHANNELS);
    std::mt19937 rng(7);
    for (int i = 0; i < 256; ++i)
        fill(*m.APPEND_NEW_PATTERN(), rng, static_cast<int>(state.range(0)));
    std::vector<uint8_t> image(256 * core::CRUNCH_MAX_SIZE(CHANNELS) + 16);
    for (auto _ : state) {
        core::CrunchResult total = m.CALC_PDAT_SIZE();
        size_t at = 0;
        // Each pattern is packed right behind the one before: after sizes of 100 and 80 the third
        // starts at 180.
        for (const pattern* p = m.PATT_ROOT.get(); p; p = p->next.get())
            at += core::CRUNCH_PATTERN(std::span(image).subspan(at), *p, true).size;
        benchmark::DoNotOptimize(total);
        benchmark::DoNotOptimize(at);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_CalcPdatSizeAndCrunch256)
    ->ArgName("density%")
    ->Arg(25)
    ->Arg(100)
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
