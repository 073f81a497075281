// Bytes the presenter sends for typical changes, and the CPU a key wait costs.
//
//   build/release/bench/ui/ui_bench
//
// The counters: "bytes" per flush; "cpu_%" is the process CPU time spent while read_key() waits
// for a key (calling the idle routine every 20 ms), as a share of the wall-clock time.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <sys/stat.h>
#include <time.h>
#include <cstdio>
#include <memory>
#include <string>

#include "bench/common/terminal_file.h"

namespace {

// The write end of the pipe the terminal reads keys from is in[1].
using Bench = bench::TerminalFile;

void fill_pattern_screen(host::TextMemory& mem)
{
    for (int y = 0; y < 43; ++y)
        for (int x = 0; x < 80; ++x)
            mem.put(x, y, static_cast<uint8_t>("C-4 01 000 "[x % 11]), y == 12 ? 0x70 : 0x07);
}

void BM_OneLineChange(benchmark::State& state)
{
    Bench b;
    fill_pattern_screen(b.mem);
    b.term->flush();
    b.written();
    long long bytes = 0, flushes = 0;
    int n = 0;
    for (auto _ : state) {
        // a pattern line redrawn with new notes: one row of 78 cells changes
        ++n;
        for (int x = 1; x < 79; ++x)
            b.mem.put(x, 5, static_cast<uint8_t>('A' + (x + n) % 26), (n & 1) ? 0x0E : 0x07);
        b.term->flush();
        bytes += b.written();
        ++flushes;
    }
    state.counters["bytes"] = static_cast<double>(bytes) / static_cast<double>(flushes);
}
BENCHMARK(BM_OneLineChange);

void BM_OneCellChange(benchmark::State& state)
{
    Bench b;
    fill_pattern_screen(b.mem);
    b.term->flush();
    b.written();
    long long bytes = 0, flushes = 0;
    int n = 0;
    for (auto _ : state) {
        ++n;
        b.mem.put(40, 20, static_cast<uint8_t>('0' + n % 10), 0x07);
        b.term->flush();
        bytes += b.written();
        ++flushes;
    }
    state.counters["bytes"] = static_cast<double>(bytes) / static_cast<double>(flushes);
}
BENCHMARK(BM_OneCellChange);

void BM_UnchangedFlush(benchmark::State& state)
{
    Bench b;
    fill_pattern_screen(b.mem);
    b.term->flush();
    b.written();
    long long bytes = 0;
    for (auto _ : state) {
        b.term->flush();
        bytes += b.written();
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_UnchangedFlush);

void BM_FullScreenRepaint(benchmark::State& state)
{
    Bench b;
    long long bytes = 0, flushes = 0;
    int n = 0;
    for (auto _ : state) {
        ++n;
        for (int i = 0; i < 80 * 43; ++i)
            b.mem.put(i % 80, i / 80, static_cast<uint8_t>(i + n), static_cast<uint8_t>(i * 7 + n));
        b.term->flush();
        bytes += b.written();
        ++flushes;
    }
    state.counters["bytes"] = static_cast<double>(bytes) / static_cast<double>(flushes);
}
BENCHMARK(BM_FullScreenRepaint);

double cpu_seconds()
{
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
           static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

double wall_seconds()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// An editor waiting for a key for half a second with the idle routine running.
void BM_IdleWait(benchmark::State& state)
{
    Bench b;
    fill_pattern_screen(b.mem);
    double cpu = 0, wall = 0;
    for (auto _ : state) {
        int idles = 0;
        b.term->idle = [&] {
            if (++idles == 25 && ::write(b.in[1], "k", 1) != 1) std::abort();
        };
        double c0 = cpu_seconds(), w0 = wall_seconds();
        benchmark::DoNotOptimize(b.term->read_key());
        cpu += cpu_seconds() - c0;
        wall += wall_seconds() - w0;
    }
    state.counters["cpu_%"] = 100.0 * cpu / wall;
}
BENCHMARK(BM_IdleWait)->Iterations(4)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
