// The undo history as the user meets it.
//
//   build/release/bench/undo/undo_bench
//
// Counters: "bytes/step" is what one step keeps as the history counts it, "heap/step" what the
// heap grew by per step while the steps were made; "undo" and "redo" are the times of one undo and
// one redo of a transposition of all of 128 patterns (goal: undo under 10 ms); "turn_us" is the
// mean time in microseconds from one key read to the next (the key handled, the screen drawn and
// sent to the terminal) for a typed note, with the history full (10,000 steps, so that each note
// also drops the oldest) and with it empty.
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench/common/editor_rig.h"
#include "editor/core/log_target.h"

namespace {

using Clock = std::chrono::steady_clock;

size_t heap_in_use() { return mallinfo2().uordblks; }

// Keys from a script, with the time of every read; `first` runs at the first read, when the loop
// has started (and cleared its history).
struct TimedKeys : host::ScriptedKeys {
    std::function<void()> first;
    std::vector<Clock::time_point> reads;
    uint8_t read_key() override
    {
        if (reads.empty() && first) first();
        reads.push_back(Clock::now());
        return host::ScriptedKeys::read_key();
    }
};

// The editor over a logging target of `channels` channels, drawing into a terminal that writes to
// a temporary file (xterm-256color, 80 x 43).
struct Rig : bench::EditorRig<TimedKeys> {
    explicit Rig(int channels, int patterns = 2)
    {
        auto t = std::make_unique<core::LogTarget>(core::mt_gravis, log);
        t->channels = channels;
        start(std::move(t), patterns);
    }
};

// Bytes per step of typed notes (edit on, skip 1: a note a line, down the channels).
void BM_StepBytesTypedNote(benchmark::State& state)
{
    constexpr int NOTES = 2000;
    double counted = 0, heap = 0;
    for (auto _ : state) {
        Rig r(9);
        r.loop->EDIT = 1;
        size_t heap0 = 0;
        r.keys.first = [&] { heap0 = heap_in_use(); };
        for (int i = 0; i < NOTES; ++i) {
            r.keys.key(i % 2 ? 'x' : 'z');
            if (i % 64 == 63) r.keys.ext(core::sc_f5).key(ui::K_TAB);
        }
        r.keys.ext(core::sc_alt_x);
        size_t heap1 = 0;
        const auto& h = r.loop->undo;
        r.loop->EDIT_MODULE();
        heap1 = heap_in_use();
        counted += static_cast<double>(h.BYTES()) / static_cast<double>(h.UNDO_STEPS());
        heap += (static_cast<double>(heap1) - static_cast<double>(heap0)) /
                static_cast<double>(h.UNDO_STEPS());
    }
    state.counters["bytes/step"] = counted / static_cast<double>(state.iterations());
    state.counters["heap/step"] = heap / static_cast<double>(state.iterations());
}
BENCHMARK(BM_StepBytesTypedNote)->Unit(benchmark::kMillisecond)->Iterations(3);

// Bytes per step of whole-pattern pastes: the clipboard (a pattern full of notes) pasted over a
// blank pattern and cut again, in turn. Arg: channels.
void BM_StepBytesPatternPaste(benchmark::State& state)
{
    constexpr int PASTES = 500;
    double counted = 0, heap = 0;
    for (auto _ : state) {
        Rig r(static_cast<int>(state.range(0)));
        core::PatternModel::CLEAR_PATTERN(*r.pm->FIND_PATTERN(1));
        size_t heap0 = 0;
        r.keys.first = [&] { heap0 = heap_in_use(); };
        r.keys.ext(core::sc_alt_f4).ext(core::sc_ctrl_right);
        for (int i = 0; i < PASTES; ++i) r.keys.ext(core::sc_alt_f5).ext(core::sc_alt_f3);
        r.keys.ext(core::sc_alt_x);
        const auto& h = r.loop->undo;
        r.loop->EDIT_MODULE();
        const size_t heap1 = heap_in_use();
        counted += static_cast<double>(h.BYTES()) / static_cast<double>(h.UNDO_STEPS());
        heap += (static_cast<double>(heap1) - static_cast<double>(heap0)) /
                static_cast<double>(h.UNDO_STEPS());
    }
    state.counters["bytes/step"] = counted / static_cast<double>(state.iterations());
    state.counters["heap/step"] = heap / static_cast<double>(state.iterations());
}
BENCHMARK(BM_StepBytesPatternPaste)->Arg(9)->Arg(14)->Unit(benchmark::kMillisecond)->Iterations(3);

// Undo and redo of "All patterns" transposed by a semitone over 128 patterns of 14 channels, every
// word a note: 32,768 words changed, 128 patterns marked.
void BM_UndoTranspose128(benchmark::State& state)
{
    Rig r(14, 128);
    core::UndoHistory& h = r.loop->undo;
    h.BEGIN(r.loop->view());
    r.loop->ops.WILL_CHANGE(core::ALL_PATTERNS);
    r.loop->ops.TRANSPOSE_BLOCK(core::blk_all, 0, 0, 1, 0);
    h.END(r.loop->view());
    if (h.UNDO_STEPS() != 1) std::abort();
    double undo = 0, redo = 0;
    for (auto _ : state) {
        r.d->PDC_ROOT.clear();
        auto t0 = Clock::now();
        benchmark::DoNotOptimize(h.UNDO());
        auto t1 = Clock::now();
        r.d->PDC_ROOT.clear();
        benchmark::DoNotOptimize(h.REDO());
        auto t2 = Clock::now();
        undo += std::chrono::duration<double>(t1 - t0).count();
        redo += std::chrono::duration<double>(t2 - t1).count();
    }
    state.counters["undo"] = undo / static_cast<double>(state.iterations());
    state.counters["redo"] = redo / static_cast<double>(state.iterations());
    state.counters["step_bytes"] = static_cast<double>(h.BYTES());
}
BENCHMARK(BM_UndoTranspose128)->Unit(benchmark::kMillisecond);

// From one key read to the next for typed notes, with the history full or empty. Arg: 1 full.
void BM_KeyToScreen(benchmark::State& state)
{
    constexpr int NOTES = 2000;
    const bool full = state.range(0) != 0;
    double turn = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Rig r(9);
        r.loop->EDIT = 1;
        r.loop->skip = 0;
        // The history filled as typed notes would fill it, straight after the loop started.
        r.keys.first = [&] {
            if (!full) return;
            core::UndoHistory& h = r.loop->undo;
            core::pattern& p = *r.pm->FIND_PATTERN(1);
            for (size_t i = 0; h.UNDO_STEPS() < h.MAX_STEPS(); ++i) {
                h.BEGIN({1, 0, 0, 0, 0});
                h.TOUCH(1);
                ++p.pw[i % p.pw.size()].note;
                h.END({1, 0, 0, 0, 0});
            }
        };
        for (int i = 0; i < NOTES; ++i) r.keys.key(i % 2 ? 'x' : 'z');
        r.keys.ext(core::sc_alt_x);
        state.ResumeTiming();
        r.loop->EDIT_MODULE();
        state.PauseTiming();
        // Reads 1 to NOTES: each is the screen after one note.
        const auto& t = r.keys.reads;
        turn += std::chrono::duration<double, std::micro>(t[NOTES] - t[1]).count() / (NOTES - 1);
        if (full && r.loop->undo.UNDO_STEPS() != r.loop->undo.MAX_STEPS()) std::abort();
        state.ResumeTiming();
    }
    state.counters["turn_us"] = turn / static_cast<double>(state.iterations());
}
BENCHMARK(BM_KeyToScreen)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
