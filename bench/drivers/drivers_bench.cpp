// Replay driver costs.
//
// 1. One engine tick on a chip that ignores everything (the port accesses still happen), on the
//    worst row: all nine channels load a patch and a note and run an effect, a row every tick.
//    Prints the mean and 99th percentile in ns and the heap allocations made by the ticks.
// 2. Real-time factor of rendering a busy nine-channel module through each OPL core (timer,
//    engine, driver, port bus and chip), beside the same core alone generating the same samples
//    from the same register writes replayed at the same sample positions.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "editor/drivers/sb_driver.h"
#include "editor/drivers/testing/sb_image.h"
#include "editor/host/sound/machine.h"
#include "editor/host/sound/pc.h"

namespace {

std::atomic<uint64_t> allocations{0};

}  // namespace

void* operator new(std::size_t n)
{
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace {

using drivers::SbModule;
using drivers::SbWord;
using clk = std::chrono::steady_clock;

class NullChip : public host::PortDevice {
public:
    uint8_t read8(uint16_t) override { return 0; }
    void write8(uint16_t, uint8_t) override {}
};

std::string env() { return host::headless_environment_block(); }

host::PcOptions with_core(host::OplCore core, int rate)
{
    host::PcOptions o;
    o.sound = {core, rate};
    return o;
}

drivers::SbPatch patch(int i)
{
    return {0x21, 0x21, static_cast<uint8_t>(0x10 + i), 0x04, 0xF3, 0xF4, 0x24, 0x35, 0x06,
            0x00, 0x01};
}

// Every slot busy: patch, note and a running effect on every channel of every row.
SbModule worst_case(bool row_every_tick)
{
    SbModule m;
    m.patterns.resize(2);
    const uint8_t fx[9][2] = {{0x0, 0x37}, {0x1, 0x03}, {0x2, 0x02}, {0x4, 0x46}, {0xA, 0x02},
                              {0x0, 0x47}, {0x4, 0x22}, {0x1, 0x01}, {0x0, 0x59}};
    for (int p = 0; p < 2; ++p)
        for (int r = 0; r < 64; ++r)
            for (int c = 0; c < 9; ++c) {
                const auto& e = fx[(c + r + p) % 9];
                m.patterns[static_cast<size_t>(p)].at(r, c) =
                    SbWord{static_cast<uint8_t>(1 + (r + c) % 8),
                           static_cast<uint8_t>(20 + (r * 7 + c * 5) % 50), e[0], e[1]};
            }
    if (row_every_tick)
        m.patterns[0].at(0, 8) = SbWord{1, 30, 0xF, 1};
    else
        m.patterns[0].at(0, 8) = SbWord{1, 30, 0xF, 3};
    m.list = {0, 1};
    for (int i = 0; i < 8; ++i) m.patches.push_back(patch(i));
    return m;
}

// The best of several rounds, so that load from elsewhere on the machine disturbs the figure less.
void bench_tick(int ticks, int rounds)
{
    host::ManualClock clock;
    host::Board board{clock};
    NullChip chip;
    board.bus.attach(0x228, 0x229, chip);
    auto seg = std::make_unique<drivers::Segment>();
    auto sb = std::make_unique<drivers::SbDriver>(board);
    sb->SB_SETUP(env());
    drivers::build_sb_image(worst_case(true), *seg);
    sb->SB_INIT(*seg, 0);
    for (int i = 0; i < 1000; ++i) sb->CV_MAIN();
    std::vector<double> ns(static_cast<size_t>(ticks));
    double best_mean = 1e18, best_p99 = 0;
    uint64_t allocs = 0;
    for (int round = 0; round < rounds; ++round) {
        const uint64_t before = allocations.load();
        for (int i = 0; i < ticks; ++i) {
            auto t0 = clk::now();
            sb->CV_MAIN();
            auto t1 = clk::now();
            ns[static_cast<size_t>(i)] = std::chrono::duration<double, std::nano>(t1 - t0).count();
        }
        allocs += allocations.load() - before;
        double sum = 0;
        for (double v : ns) sum += v;
        std::sort(ns.begin(), ns.end());
        if (sum / ticks < best_mean) {
            best_mean = sum / ticks;
            best_p99 = ns[static_cast<size_t>(ticks * 0.99)];
        }
    }
    std::printf(
        "engine tick, null chip, 9 busy channels, a row every tick: mean %.0f ns, p99 %.0f ns "
        "(best of %d rounds of %d ticks), %llu heap allocations in all %d ticks\n",
        best_mean, best_p99, rounds, ticks, static_cast<unsigned long long>(allocs),
        rounds * ticks);
}

struct Write {
    uint64_t frame;
    uint8_t reg, value;
};

void bench_render(host::OplCore core, double seconds)
{
    const int rate = 44100;
    const size_t frames = static_cast<size_t>(seconds * rate);
    std::vector<int16_t> buf(1024);
    std::vector<Write> writes;

    // The whole machine: timer, engine, driver, bus, chip.
    double full_s = 1e9, bare_s = 1e9;
    {
        host::Pc pc(with_core(core, rate));
        host::SoundMachine& machine = pc.machine();
        drivers::SbDriver sb{pc.board()};
        auto seg = std::make_unique<drivers::Segment>();
        drivers::build_sb_image(worst_case(false), *seg);
        pc.opl()->on_write = [&](uint8_t r, uint8_t v) {
            writes.push_back({machine.frames(), r, v});
        };
        sb.SB_SETUP(env());
        sb.SB_SET_TIMER();
        sb.SB_INIT(*seg, 0);
        // The capture is taken in a first pass and left out of the timing.
        for (size_t done = 0; done < frames; done += buf.size())
            machine.render(buf.data(), std::min(buf.size(), frames - done));
    }
    // Best of five, the two measurements interleaved so that load from elsewhere hits both alike.
    for (int round = 0; round < 5; ++round) {
        {
            host::Pc pc(with_core(core, rate));
            host::SoundMachine& machine = pc.machine();
            drivers::SbDriver sb{pc.board()};
            auto seg = std::make_unique<drivers::Segment>();
            drivers::build_sb_image(worst_case(false), *seg);
            sb.SB_SETUP(env());
            sb.SB_SET_TIMER();
            sb.SB_INIT(*seg, 0);
            auto t0 = clk::now();
            for (size_t done = 0; done < frames; done += buf.size())
                machine.render(buf.data(), std::min(buf.size(), frames - done));
            full_s = std::min(full_s, std::chrono::duration<double>(clk::now() - t0).count());
        }

        // The core alone, given the same writes at the same sample positions.
        {
            host::OplChip chip(core, rate);
            size_t next = 0;
            uint64_t at = 0;
            auto t0 = clk::now();
            while (at < frames) {
                while (next < writes.size() && writes[next].frame <= at) {
                    chip.write(writes[next].reg, writes[next].value);
                    ++next;
                }
                uint64_t until =
                    next < writes.size() ? std::min<uint64_t>(writes[next].frame, frames) : frames;
                until = std::min<uint64_t>(until, at + buf.size());
                if (until == at) until = at + 1;
                chip.generate(buf.data(), static_cast<size_t>(until - at));
                at = until;
            }
            bare_s = std::min(bare_s, std::chrono::duration<double>(clk::now() - t0).count());
        }
    }
    std::printf(
        "render %-6s %.0f s of audio: whole machine %.1fx real time, bare core %.1fx, "
        "overhead %+.1f %% (%zu register writes)\n",
        host::core_name(core), seconds, seconds / full_s, seconds / bare_s,
        100.0 * (full_s - bare_s) / bare_s, writes.size());
}

}  // namespace

int main(int argc, char** argv)
{
    const double seconds = argc > 1 ? std::atof(argv[1]) : 5.0;
    bench_tick(50000, 5);
    bench_render(host::OplCore::nuked, seconds);
    bench_render(host::OplCore::dosbox, seconds);
    return 0;
}
