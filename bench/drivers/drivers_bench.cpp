// Replay driver costs.
//
// 1. One engine tick on a chip that ignores everything (the port accesses still happen), on the
//    worst row: all nine channels load a patch and a note and run an effect, a row every tick.
//    Prints the mean and 99th percentile in ns and the heap allocations made by the ticks.
// 2. Real-time factor of rendering a busy nine-channel module through each OPL core (timer,
//    engine, driver, port bus and chip), beside the same core alone generating the same samples
//    from the same register writes replayed at the same sample positions.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/common/engine.h"
#include "editor/drivers/sb_driver.h"
#include "editor/drivers/testing/sb_image.h"
#include "editor/host/sound/machine.h"
#include "editor/host/sound/pc.h"

namespace {

using bench::clk;
using drivers::SbModule;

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
    const uint8_t fx[9][2] = {{0x0, 0x37}, {0x1, 0x03}, {0x2, 0x02}, {0x4, 0x46}, {0xA, 0x02},
                              {0x0, 0x47}, {0x4, 0x22}, {0x1, 0x01}, {0x0, 0x59}};
    bench::fill_busy(m, 9, 8, 20, 50, fx, row_every_tick);
    for (int i = 0; i < 8; ++i) m.patches.push_back(patch(i));
    return m;
}

// The best of several rounds, so that load from elsewhere on the machine disturbs the figure less.
void bench_tick(int ticks, int rounds)
{
    host::ManualClock clock;
    host::Board board{clock};
    bench::NullChip chip;
    board.bus.attach(0x228, 0x229, chip);
    auto seg = std::make_unique<drivers::Segment>();
    auto sb = std::make_unique<drivers::SbDriver>(board);
    sb->SB_SETUP(env());
    drivers::build_sb_image(worst_case(true), *seg);
    sb->SB_INIT(*seg, 0);
    bench::print_ticks("null chip, 9 busy channels, a row every tick", ticks, rounds,
                       [&] { sb->CV_MAIN(); });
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
        bench::render(machine, buf, frames);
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
            bench::render(machine, buf, frames);
            full_s = std::min(full_s, std::chrono::duration<double>(clk::now() - t0).count());
        }

        // The core alone, given the same writes at the same sample positions.
        {
            host::OplChip chip(core, rate);
            const double s = bench::replay(
                writes, buf, frames, [&](const Write& w) { chip.write(w.reg, w.value); },
                [&](int16_t* out, size_t n) { chip.generate(out, n); });
            bare_s = std::min(bare_s, s);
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
