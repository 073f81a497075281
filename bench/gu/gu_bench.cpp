// UltraSound driver costs.
//
// 1. One engine tick on a GF1 that ignores everything (the port accesses still happen), on the
//    worst row: all fourteen voices load a patch and a note and run an effect, a row every tick.
//    Prints the mean and 99th percentile in ns and the heap allocations made by the ticks.
// 2. Real-time factor of a busy fourteen-channel image rendered through the whole machine (the
//    card's timer and interrupt, engine, driver, port bus, card glue and chip), beside the bare
//    GF1 model given the same register writes at the same frames.
// 3. Upload latency while the audio runs (paced by the real-time clock): from GU_SEND_SAMPLE to
//    the end of the transfer, for 32 and 200,000 bytes.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "bench/common/engine.h"
#include "editor/drivers/gu_driver.h"
#include "editor/drivers/testing/gu_image.h"
#include "editor/host/gf1/testing.h"
#include "editor/host/sound/audio.h"
#include "editor/host/sound/pc.h"

namespace {

using bench::clk;
using drivers::GuModule;
using drivers::GuPatch;

constexpr int sample_bytes = 2000;
uint16_t sample_unit(int i) { return static_cast<uint16_t>(2 + i * 128); }

std::vector<uint8_t> sample(int i)
{
    std::vector<uint8_t> s(sample_bytes);
    uint32_t x = 77u + static_cast<uint32_t>(i);
    for (auto& b : s) b = static_cast<uint8_t>((x = x * 1103515245 + 12345) >> 24);
    return s;
}

// Every slot busy: patch, note and a running effect on every channel of every row.
GuModule busy(bool row_every_tick)
{
    GuModule m;
    const uint8_t fx[7][2] = {{0x0, 0x37}, {0x1, 0x03}, {0x2, 0x02}, {0x4, 0x46},
                              {0xA, 0x02}, {0x3, 0x10}, {0xC, 0xC0}};
    bench::fill_busy(m, 14, 14, 10, 45, fx, row_every_tick);
    for (int i = 0; i < 14; ++i)
        m.patches.push_back(GuPatch::sample(sample_unit(i), sample_bytes, true, 500));
    return m;
}

void bench_tick(int ticks, int rounds)
{
    host::ManualClock clock;
    host::Board board{clock};
    host::PhysicalMemory memory;
    bench::NullChip chip;
    board.bus.attach(0x240, 0x24F, chip);
    board.bus.attach(0x340, 0x347, chip);
    auto seg = std::make_unique<drivers::Segment>();
    auto gu = std::make_unique<drivers::GuDriver>(board, memory);
    // A chip that answers nothing fails the probe: the driver is pointed at it by hand.
    gu->GRAV_BASEPORT = 0x240;
    gu->GRAV_REGSEL = 0x343;
    drivers::build_gu_image(busy(true), *seg);
    gu->GU_INIT(*seg, 0);
    host::InterruptsOff off(board.irq);
    bench::print_ticks("null GF1, 14 busy channels, a row every tick", ticks, rounds,
                       [&] { gu->CV_MAIN(); });
}

host::PcOptions options()
{
    host::PcOptions o;
    o.opl2 = false;
    return o;
}

// The machine with the busy image playing, its samples uploaded.
struct Playing {
    host::Pc pc{options()};
    drivers::GuDriver gu{pc.board(), pc.memory()};
    std::unique_ptr<drivers::Segment> seg = std::make_unique<drivers::Segment>();
    std::vector<std::vector<uint8_t>> samples;

    Playing()
    {
        gu.GU_SETUP(pc.environment());
        for (int i = 0; i < 14; ++i) {
            samples.push_back(sample(i));
            gu.GU_SEND_SAMPLE(samples.back().data(), sample_bytes, sample_unit(i));
            gu.GU_WAIT_SAMPLE();
        }
        drivers::build_gu_image(busy(false), *seg);
    }
    void start()
    {
        gu.GU_SET_TIMER();
        gu.GU_INIT(*seg, 0);
    }
};

struct Write {
    uint64_t frame;
    uint8_t voice, reg;
    uint16_t value;
};

bool wide_register(uint8_t r)
{
    return (r >= 0x01 && r <= 0x05) || (r >= 0x09 && r <= 0x0B) || r == 0x42 || r == 0x43;
}

void bench_render(double seconds)
{
    const size_t frames = static_cast<size_t>(seconds * 44100);
    std::vector<int16_t> buf(1024);
    std::vector<Write> writes;
    std::vector<uint8_t> memory(1 << 20);
    {
        Playing p;
        host::Gf1& chip = p.pc.ultrasound()->chip();
        for (uint32_t a = 0; a < memory.size(); ++a) memory[a] = chip.peek(a);
        const uint64_t base = chip.frames();
        chip.on_write = [&](uint8_t v, uint8_t r, uint16_t x) {
            writes.push_back({chip.frames() - base, v, r, x});
        };
        p.start();
        bench::render(p.pc.machine(), buf, frames);
    }
    double full_s = 1e9, bare_s = 1e9;
    for (int round = 0; round < 5; ++round) {
        {
            Playing p;
            p.start();
            auto t0 = clk::now();
            bench::render(p.pc.machine(), buf, frames);
            full_s = std::min(full_s, std::chrono::duration<double>(clk::now() - t0).count());
        }
        {
            host::testing::Gf1Card card;
            for (uint32_t a = 0; a < memory.size(); ++a) card.chip.poke(a, memory[a]);
            // Where the set-up left the card: running, 14 voices.
            card.run();
            card.w8(0x0E, 0xCD);
            const double s = bench::replay(
                writes, buf, frames,
                [&](const Write& w) {
                    card.select(w.voice);
                    if (wide_register(w.reg))
                        card.w16(w.reg, w.value);
                    else
                        card.w8(w.reg, static_cast<uint8_t>(w.value));
                },
                [&](int16_t* out, size_t n) { card.chip.generate(out, n); });
            bare_s = std::min(bare_s, s);
        }
    }
    std::printf(
        "render %.0f s of a busy 14-channel image: whole machine %.0fx real time, bare GF1 %.0fx, "
        "overhead %+.1f %% (%zu register writes)\n",
        seconds, seconds / full_s, seconds / bare_s, 100.0 * (full_s - bare_s) / bare_s,
        writes.size());
}

void bench_upload()
{
    host::PcOptions o = options();
    o.audio = host::AudioMode::paced;
    host::Pc pc(std::move(o));
    drivers::GuDriver gu{pc.board(), pc.memory()};
    gu.GU_SETUP(pc.environment());
    pc.audio().start();
    gu.GU_SET_TIMER();
    for (uint32_t len : {32u, 200000u}) {
        std::vector<uint8_t> data(len, 0x11);
        double best = 1e9, sum = 0;
        const int reps = len < 1000 ? 20 : 5;
        for (int i = 0; i < reps; ++i) {
            auto t0 = clk::now();
            gu.GU_SEND_SAMPLE(data.data(), len, 2);
            gu.GU_WAIT_SAMPLE();
            const double ms = std::chrono::duration<double, std::milli>(clk::now() - t0).count();
            best = std::min(best, ms);
            sum += ms;
        }
        std::printf("upload of %u bytes with the audio running: mean %.1f ms, best %.1f ms\n", len,
                    sum / reps, best);
    }
    gu.GU_SHUTDOWN();
    pc.audio().stop();
}

}  // namespace

int main(int argc, char** argv)
{
    const double seconds = argc > 1 ? std::atof(argv[1]) : 5.0;
    // A second argument (tick, render or upload) runs that part alone.
    const std::string only = argc > 2 ? argv[2] : "";
    if (only.empty() || only == "tick") bench_tick(50000, 5);
    if (only.empty() || only == "render") bench_render(seconds);
    if (only.empty() || only == "upload") bench_upload();
    return 0;
}
