/*
 * Times three operations of the sample store: BRR encoding, removing the first sample of the pool,
 * and swapping a sample out and back. Each benchmark builds its own store and fills it with
 * generated 8-bit samples before the timed loop starts. The loops leave the store ready for their
 * next pass, so setup is not repeated.
 */
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "editor/samples/sample_store.h"
#include "editor/ui/testing.h"

namespace {

using samples::sample;
using samples::SampleStore;

sample* filled(SampleStore& store, uint32_t frames)
{
    sample* s = store.NEW_SAMPLE(nullptr, samples::raw_signed, 8);
    s->len = frames;
    if (!store.ALLOC_BUF(s, frames)) return nullptr;
    for (uint32_t i = 0; i < frames; ++i) s->buf[i] = static_cast<uint8_t>((i * 13) ^ (i >> 7));
    return s;
}

void BM_MakeBrr(benchmark::State& state)
{
    ui::TestUi t;
    SampleStore store(t.ui);
    store.BRR_FILTER_SEARCH = static_cast<int16_t>(state.range(0));
    store.INIT_SAMPLES();
    constexpr uint32_t FRAMES = 200000;
    sample* s = filled(store, FRAMES);
    // Done once and left out of the timing; the loop then encodes the same sample again and again.
    store.MAKERAW(s);
    for (auto _ : state) {
        store.MAKEBRR(s);
        benchmark::DoNotOptimize(s->buf);
    }
    // The inverted rate is time per frame: 10 passes in 0.04 s are 2,000,000 frames, shown as 20
    // ns.
    state.counters["ns_per_frame"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * FRAMES,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_MakeBrr)->Arg(0)->Arg(1)->ArgName("filter_search")->Unit(benchmark::kMillisecond);

// Slot 0 goes and everything behind it moves down: 20 samples of 10000 bytes fill the pool,
// and 190000 bytes move.
void BM_RemoveSlot0(benchmark::State& state)
{
    ui::TestUi t;
    SampleStore store(t.ui);
    store.INIT_SAMPLES();
    std::vector<sample*> all;
    for (int i = 0; i < 20; ++i) all.push_back(filled(store, 10000));
    for (auto _ : state) {
        // Looked up afresh on each pass, because the sample just removed rejoins at the end and
        // another one is now first.
        sample* first = store.SLOTS()[0].owner;
        store.REMOVE_SAMPLE(first);
        store.ALLOC_BUF(first, 10000);  // back at the end: no data move, a few stores
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 190000);
}
BENCHMARK(BM_RemoveSlot0)->Unit(benchmark::kMicrosecond);

void BM_SwapOutAndBack(benchmark::State& state)
{
    ui::TestUi t;
    SampleStore store(t.ui);
    store.INIT_SAMPLES();
    sample* s = filled(store, 100000);
    for (auto _ : state) {
        store.SWAP_OUT_SAMPLE(s);
        store.AVAIL_SAMPLE(s);
    }
    if (s->slot == -1) state.SkipWithError("the sample did not come back");
    // 100000 bytes out and 100000 back.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 200000);
}
BENCHMARK(BM_SwapOutAndBack)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
