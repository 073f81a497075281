// What the replay-engine benchmarks share: a sound chip that ignores everything, one engine tick
// timed over rounds, and audio rendered through the whole machine or replayed on a bare chip.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "bench/common/counting_new.h"
#include "editor/host/ports/portbus.h"
#include "editor/host/sound/machine.h"

namespace bench {

using clk = std::chrono::steady_clock;

// Ports that read 0 and drop what is written: the port accesses still happen.
class NullChip : public host::PortDevice {
public:
    uint8_t read8(uint16_t) override { return 0; }
    void write8(uint16_t, uint8_t) override {}
};

struct TickFigures {
    double mean_ns, p99_ns;  // of the round with the best mean
    uint64_t allocations;    // in all rounds
};

// rounds of `ticks` calls of tick(), each timed alone. The best round is taken, so that load from
// elsewhere on the machine disturbs the figure less.
template <class Tick>
TickFigures time_ticks(int ticks, int rounds, Tick tick)
{
    std::vector<double> ns(static_cast<size_t>(ticks));
    TickFigures f{1e18, 0, 0};
    for (int round = 0; round < rounds; ++round) {
        const uint64_t before = allocations.load();
        for (int i = 0; i < ticks; ++i) {
            auto t0 = clk::now();
            tick();
            auto t1 = clk::now();
            ns[static_cast<size_t>(i)] = std::chrono::duration<double, std::nano>(t1 - t0).count();
        }
        f.allocations += allocations.load() - before;
        double sum = 0;
        for (double v : ns) sum += v;
        std::sort(ns.begin(), ns.end());
        if (sum / ticks < f.mean_ns) {
            f.mean_ns = sum / ticks;
            f.p99_ns = ns[static_cast<size_t>(ticks * 0.99)];
        }
    }
    return f;
}

// A tick timed as time_ticks does, after 1000 ticks to settle, and printed: "engine tick, <what>:
// mean ... ns, p99 ... ns (best of ...), ... heap allocations in all ... ticks".
template <class Tick>
void print_ticks(const char* what, int ticks, int rounds, Tick tick)
{
    for (int i = 0; i < 1000; ++i) tick();
    const TickFigures f = time_ticks(ticks, rounds, tick);
    std::printf(
        "engine tick, %s: mean %.0f ns, p99 %.0f ns (best of %d rounds of %d ticks), %llu heap "
        "allocations in all %d ticks\n",
        what, f.mean_ns, f.p99_ns, rounds, ticks, static_cast<unsigned long long>(f.allocations),
        rounds * ticks);
}

// Every slot of a module m busy, in two patterns of 64 rows played in turn: on every channel of
// every row a patch (of `patches`), a note (from `low`, `span` of them) and an effect from fx,
// taken in turn. The last channel's first row sets the speed: a row every tick, or every third.
template <class Module, size_t N>
void fill_busy(Module& m, int channels, int patches, int low, int span, const uint8_t (&fx)[N][2],
               bool row_every_tick)
{
    m.patterns.resize(2);
    for (int p = 0; p < 2; ++p)
        for (int r = 0; r < 64; ++r)
            for (int c = 0; c < channels; ++c) {
                const auto& e = fx[static_cast<size_t>(c + r + p) % N];
                m.patterns[static_cast<size_t>(p)].at(r, c) = {
                    static_cast<uint8_t>(1 + (r + c) % patches),
                    static_cast<uint8_t>(low + (r * 7 + c * 5) % span), e[0], e[1]};
            }
    m.patterns[0].at(0, channels - 1) = {1, 30, 0xF, static_cast<uint8_t>(row_every_tick ? 1 : 3)};
    m.list = {0, 1};
}

// frames of audio from the machine, a buffer at a time.
inline void render(host::SoundMachine& machine, std::vector<int16_t>& buf, size_t frames)
{
    for (size_t done = 0; done < frames; done += buf.size())
        machine.render(buf.data(), std::min(buf.size(), frames - done));
}

// frames of audio from a bare chip given the register writes (each with the frame it was made
// at, `frame`) at the same frames: write(w) makes one, generate(out, n) renders n frames into
// out, a part of buf.
// Returns the seconds it took.
template <class Write, class Apply, class Generate>
double replay(const std::vector<Write>& writes, std::vector<int16_t>& buf, size_t frames,
              Apply write, Generate generate)
{
    size_t next = 0;
    uint64_t at = 0;
    auto t0 = clk::now();
    while (at < frames) {
        while (next < writes.size() && writes[next].frame <= at) write(writes[next++]);
        uint64_t until =
            next < writes.size() ? std::min<uint64_t>(writes[next].frame, frames) : frames;
        until = std::min<uint64_t>(until, at + buf.size());
        if (until == at) until = at + 1;
        generate(buf.data(), static_cast<size_t>(until - at));
        at = until;
    }
    return std::chrono::duration<double>(clk::now() - t0).count();
}

}  // namespace bench
