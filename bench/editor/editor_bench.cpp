// The pattern editor's loop as the user meets it: turns of the loop drawn into the terminal.
//
//   build/release/bench/editor/editor_bench
//
// Counters: "turn" is the time of one loop turn in seconds (u: micro); "poll" that of one poll of
// the play position with the terminal flush that follows it; "bytes" what the terminal is sent per
// turn or per poll. The terminal writes to a temporary file, as it would to a real one
// (xterm-256color, 80 x 43).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench/common/editor_rig.h"
#include "editor/core/log_target.h"

namespace {

// Keys from a script; each read first notes what the terminal was sent since the last one.
struct MeteredKeys : host::ScriptedKeys {
    std::function<void()> on_read;
    uint8_t read_key() override
    {
        if (on_read) on_read();
        return host::ScriptedKeys::read_key();
    }
};

// A replay that moves on one line every `every` polls, through pattern 0 and then pattern 1.
struct PlayingTarget : core::LogTarget {
    PlayingTarget(std::vector<std::string>& log) : LogTarget(core::mt_gravis, log) {}
    int every = 6;
    int polls = 0;
    std::array<uint8_t, 32> levels{};
    bool INIT() override
    {
        d().pm.SET_CHANNELS(14);
        d().TRACK_TARGET = 1;
        d().EQUI = levels.data();
        return true;
    }
    void TRACK_REPLAY() override
    {
        const int line = polls++ / every;
        d().TRK_PATNO = static_cast<int16_t>(line / 64 % 2);
        d().TRK_PATPOS = static_cast<int16_t>(64 - line % 64);
        for (int c = 0; c < 14; ++c)
            levels[static_cast<size_t>(c)] = static_cast<uint8_t>((polls * 37 + c * 50) & 0xFF);
    }
};

struct Rig : bench::EditorRig<MeteredKeys> {
    std::vector<long long> per_read;

    Rig()
    {
        start(std::make_unique<PlayingTarget>(log), 2);
        keys.on_read = [this] { per_read.push_back(sent()); };
    }
    long long sent()
    {
        term->flush();
        return written();
    }
    // Bytes sent per key read, over the reads from `from` on.
    double mean_from(size_t from) const
    {
        long long sum = 0;
        for (size_t i = from; i < per_read.size(); ++i) sum += per_read[i];
        return per_read.size() > from
                   ? static_cast<double>(sum) / static_cast<double>(per_read.size() - from)
                   : 0;
    }
};

// One turn of the loop with the whole grid drawn again: F5 and F6 in turn show lines 0 and 16 of
// a 14-channel pattern full of notes.
void BM_TurnWithFullRedraw14(benchmark::State& state)
{
    constexpr int TURNS = 200;
    Rig r;
    long long turns = 0;
    double bytes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        for (int i = 0; i < TURNS; ++i) r.keys.ext(static_cast<uint8_t>(core::sc_f5 + i % 2));
        r.keys.ext(core::sc_alt_x);
        r.per_read.clear();
        state.ResumeTiming();
        r.loop->EDIT_MODULE();
        turns += TURNS;
        // Two reads per extended key; the first turn draws the whole screen.
        bytes += r.mean_from(2) * 2;
    }
    state.counters["turn"] = benchmark::Counter(
        static_cast<double>(turns), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["bytes"] = bytes / static_cast<double>(state.iterations());
}
BENCHMARK(BM_TurnWithFullRedraw14)->Unit(benchmark::kMillisecond);

// One 50 Hz poll of the play position while a module plays at speed 6 (a new line every sixth
// poll), with the flush the terminal makes before it waits again. Arg: polls per line.
void BM_FollowPerPoll(benchmark::State& state)
{
    Rig r;
    static_cast<PlayingTarget&>(r.d->TARGET()).every = static_cast<int>(state.range(0));
    r.loop->playing = true;
    r.sent();
    long long bytes = 0, polls = 0;
    for (auto _ : state) {
        r.loop->FOLLOW_PLAY();
        bytes += r.sent();
        ++polls;
    }
    state.counters["poll"] = benchmark::Counter(
        static_cast<double>(polls), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["bytes"] = static_cast<double>(bytes) / static_cast<double>(polls);
}
BENCHMARK(BM_FollowPerPoll)->Arg(6)->Arg(1);

// The bytes the terminal gets for a one-line change: a note typed with edit on and skip 0, so the
// line under the cursor is drawn again with the new note (two notes in turn, so each is a change).
// Arg 1: skip 1, the note and the skip's move down to the next line.
void BM_OneLineChangeBytes(benchmark::State& state)
{
    const int skip = static_cast<int>(state.range(0));
    double bytes = 0;
    for (auto _ : state) {
        Rig r;
        r.loop->EDIT = 1;
        r.loop->skip = skip;
        for (int i = 0; i < 40; ++i) r.keys.type(i % 2 ? "x" : "z");
        r.keys.ext(core::sc_alt_x);
        r.loop->EDIT_MODULE();
        // The first read comes after the whole screen was drawn; the last two are Alt+X.
        long long sum = 0;
        for (size_t i = 1; i + 2 < r.per_read.size(); ++i) sum += r.per_read[i];
        bytes += static_cast<double>(sum) / 39.0;
        benchmark::DoNotOptimize(sum);
    }
    state.counters["bytes"] = bytes / static_cast<double>(state.iterations());
}
BENCHMARK(BM_OneLineChangeBytes)->Arg(0)->Arg(1)->Iterations(20);

}  // namespace

BENCHMARK_MAIN();
