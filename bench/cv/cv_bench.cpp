/*
 * Times a full module on its way from the editor to a console, and the writing and parsing of its
 * module file. Both console benchmarks go through download(), which builds the editor side and the
 * card and differs only in the far end it is given: a console inside this process, or a separate
 * one reached through a socket. The same fill() makes the module for the file benchmark, so all
 * three handle the same contents.
 */
#include <benchmark/benchmark.h>

#include <vector>

#include "editor/host/pds/card.h"
#include "editor/host/pds/console.h"
#include "editor/host/pds/cv_decoder.h"
#include "editor/host/pds/socket_console.h"
#include "editor/host/pds/testing.h"
#include "editor/targets/cv/cv_target.h"
#include "editor/ui/testing.h"

namespace {

// The largest module the console holds.
void fill(core::PatternModel& pm, std::vector<targets::cv_patch>& patches)
{
    pm.SET_CHANNELS(6);
    for (int i = 0; i < 64; ++i) {
        core::pattern* p = pm.APPEND_NEW_PATTERN();
        // The pattern number shifts the second byte, so that neighbouring patterns differ: word 10
        // of pattern 3 is {3, 13, 0, 0}.
        for (size_t w = 0; w < p->pw.size(); ++w)
            p->pw[w] = {static_cast<uint8_t>(w % 7), static_cast<uint8_t>((w + i) % 97), 0, 0};
    }
    std::vector<int16_t> list(254);
    // The 254 entries go through the 64 patterns in turn: entry 70 names pattern 6.
    for (size_t i = 0; i < list.size(); ++i) list[i] = static_cast<int16_t>(i % 64);
    pm.SET_PATTLIST(list);
    patches.resize(128);
    for (size_t i = 0; i < patches.size(); ++i)
        patches[i].totlev = {static_cast<uint8_t>(i), 1, 2, 3};
}

host::SteadyClock steady;

void download(benchmark::State& state, std::unique_ptr<host::ConsoleEnd> far)
{
    ui::TestUi t;
    core::PatternModel pm{t.ui};
    core::SamplePool samples;
    core::Dispatch d{pm, t.ui, samples};
    host::Board board{steady};
    host::PdsCard card(std::move(far));
    card.attach(board.bus);
    pds::PdsLink link{board, t.ui};
    // The dispatch takes ownership of the target and returns a reference to it, cast back to the
    // type just made so that its patches can be filled.
    auto* cv =
        static_cast<targets::CvTarget*>(&d.ADD_TARGET(std::make_unique<targets::CvTarget>(link)));
    pm.MOD_TYPE = core::mt_corvalane;
    d.INIT_TARGET();
    fill(pm, cv->CV_PATCHES);
    // What one download counts as: 98496 for the patterns, 512 for the list, 3712 for the patches
    // and 1 more, 102721 bytes in all.
    const int64_t bytes = 64 * (3 + 1536) + 2 + 2 * 255 + 128 * (3 + 26) + 1;
    for (auto _ : state) {
        // The flags are raised again in each iteration, so that every update has the patterns, the
        // list and the patches to send.
        d.PATT_CHANGED = d.PLST_CHANGED = d.PTCH_CHANGED = 1;
        d.UPDATE_TARGET(core::UPD_ALL);
        d.PLAY_MOD(0);
        if (!d.TARGET_STATUS()) {
            state.SkipWithError("the link went down");
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * bytes);
}

void BM_ModuleToLocalConsole(benchmark::State& state)
{
    download(state, std::make_unique<host::LocalConsole>(steady, host::AckPolicy{},
                                                         host::make_cv_decoder()));
}
BENCHMARK(BM_ModuleToLocalConsole)->Unit(benchmark::kMillisecond);

void BM_ModuleToPdsConsole(benchmark::State& state)
{
    // Declared here so that the process outlives the socket end, which is destroyed before
    // download() returns.
    host::pdstest::ConsoleProcess console({"--log", "/dev/null", "--decode", "cv"});
    download(state, std::make_unique<host::SocketConsole>(console.socket));
}
// Real time is used because much of the work and waiting is outside this process, where its CPU
// time would not show it.
BENCHMARK(BM_ModuleToPdsConsole)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_ModuleFileWriteAndRead(benchmark::State& state)
{
    ui::TestUi t;
    core::PatternModel pm{t.ui};
    std::vector<targets::cv_patch> patches;
    fill(pm, patches);
    size_t size = 0;
    for (auto _ : state) {
        const std::vector<uint8_t> f = targets::CV_MODULE_FILE(pm, patches);
        targets::CvLoaded m;
        std::string error;
        // The parser is given the file without its first 8 bytes.
        if (!targets::CV_PARSE_MODULE(std::span(f).subspan(8), nullptr, m, error)) {
            state.SkipWithError(error.c_str());
            break;
        }
        size = f.size();
        benchmark::DoNotOptimize(m);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(size));
}
BENCHMARK(BM_ModuleFileWriteAndRead)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
