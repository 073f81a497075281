/*
 * Times two jobs on an SN module: importing listen.mod, and saving a generated module to disk and
 * loading it back. The import builds a new rig for each pass while the timer is stopped, so that
 * only the import itself is measured. The save and reload share one rig across the passes, and
 * their file reads and writes are part of the measured time.
 */
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include "editor/core/mod_import.h"
#include "editor/core/startup.h"
#include "editor/host/files/files.h"
#include "editor/targets/sn/sn_module.h"
#include "editor/targets/sn/sn_testing.h"

namespace {

namespace fs = std::filesystem;
using targets::sntest::Bytes;

// A file that cannot be opened gives an empty result, which BM_ImportListen takes as the signal to
// skip.
Bytes read_all(const fs::path& p)
{
    std::ifstream f(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), {});
}

void BM_ImportListen(benchmark::State& state)
{
    const fs::path path = fs::path(TRAKO_TESTDATA_DIR) / "modules" / "listen.mod";
    const Bytes file = read_all(path);
    if (file.empty()) {
        state.SkipWithError("listen.mod is not in the test data");
        return;
    }
    size_t patches = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto r = std::make_unique<targets::sntest::SnRig>();
        r->keep_log = false;
        core::Session s{r->t.ui, r->pm, r->d};
        for (int i = 0; i < 64; ++i) r->t.keys.key(' ');  // its messages
        state.ResumeTiming();
        core::IMPORT_PT_MODULE(s, file, 64);
        benchmark::DoNotOptimize(r->sn->SAMP_TOP);
        state.PauseTiming();
        // Read before the rig is freed; the counter reports the last pass.
        patches = r->sn->patches.SN_PATCHES.size();
        r.reset();
        state.ResumeTiming();
    }
    state.counters["patches"] = static_cast<double>(patches);
}
BENCHMARK(BM_ImportListen)->Unit(benchmark::kMillisecond);

void BM_SaveAndReloadTheLargestModule(benchmark::State& state)
{
    targets::sntest::SnRig r;
    r.keep_log = false;
    // A fixed seed, so that each run fills the module from the same sequence.
    std::mt19937 rng(11);
    r.pm.KILL_PATTERNS();
    for (int i = 0; i < 64; ++i) r.pm.ADD_PATTERN(targets::sntest::filled_pattern(29, rng));
    for (int i = 0; i < 32; ++i) {
        targets::sn_patch p;
        p.samp = targets::sntest::brr_sample(r.store, 2656, rng, 100);
        const int slot = r.sn->SN_SEND_SAMPLE(p.samp);
        // The negative result is caught before the narrowing cast, which would turn -1 into slot
        // 255.
        p.smpno = slot < 0 ? targets::SN_NO_SLOT : static_cast<uint8_t>(slot);
        p.name = "sample " + std::to_string(i);
        r.sn->patches.SN_ADD_PATCH(p);
    }
    // The process id in the name keeps runs going on at the same time out of each other's files.
    const std::string dir =
        fs::temp_directory_path() / ("trako-snbench-" + std::to_string(getpid()));
    fs::create_directories(dir);
    const std::string mod = dir + "/BIG.MOD";
    size_t size = 0;
    for (auto _ : state) {
        r.t.keys.key(' ');  // "Warning:\nModule size = ..."
        if (!r.sn->SN_SAVE_MODULE(mod, 1)) {
            state.SkipWithError("the save failed");
            break;
        }
        Bytes f, info;
        host::read_file(mod, f, 1 << 20);
        host::read_file(dir + "/BIG.INF", info, 1 << 20);
        if (!r.sn->SN_LOAD_MODULE(f, &info)) {
            state.SkipWithError("the load failed");
            break;
        }
        size = f.size();
        r.t.keys.seen.clear();
    }
    state.counters["bytes"] = static_cast<double>(size);
    // Both failure exits use break rather than return, so the folder is removed after them too.
    fs::remove_all(dir);
}
BENCHMARK(BM_SaveAndReloadTheLargestModule)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
