// UltraSound target benchmarks (Google Benchmark):
//   MakeMod64K     GU_MAKE_MOD of a whole module just under the 64 KB limit, as before every play
//   LoadListen     GU_LOAD_MODULE of listen.mod as imported and saved by the target: reading,
//                  checking, the sample store and every upload into card memory (wall time)
//   PlayListen     the headless player over the same file: the counter realtime is seconds of
//                  sound made per second of work
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

#include "editor/core/crunch.h"
#include "editor/core/dispatch.h"
#include "editor/core/mod_import.h"
#include "editor/core/startup.h"
#include "editor/host/sound/pc.h"
#include "editor/samples/sample_store.h"
#include "editor/targets/gu/gu_module.h"
#include "editor/targets/gu/gu_player.h"
#include "editor/targets/gu/gu_target.h"
#include "editor/ui/testing.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

void MakeMod64K(benchmark::State& state)
{
    ui::TestUi t;
    core::PatternModel pm{t.ui};
    pm.SET_CHANNELS(14);
    auto fill = [](core::pattern& p) {
        for (size_t w = 0; w < p.pw.size(); ++w)
            p.pw[w] = {1, static_cast<uint8_t>(20 + w % 30), 0, 0};
    };
    core::pattern probe(14);
    fill(probe);
    const uint32_t one = core::CRUNCH_PATTERN({}, probe, false).size;
    // the most full patterns that fit, each once in the list, then patch records to the brim
    const int n = static_cast<int>((targets::GU_MODBUF_SIZE - 18) / (one + 3));
    for (int i = 0; i < n; ++i) fill(*pm.APPEND_NEW_PATTERN());
    pm.RESET_PATTLIST();
    for (int i = 1; i < n; ++i) pm.PATTLIST_INSERT(i, static_cast<int16_t>(i));
    const uint32_t ptch = 18 + 3 * static_cast<uint32_t>(n) + one * static_cast<uint32_t>(n);
    std::vector<targets::gu_patch> patches(
        std::min<size_t>(targets::GU_MAX_PATCHES, (targets::GU_MODBUF_SIZE - ptch) / 32));
    auto seg = std::make_unique<drivers::Segment>();
    targets::GuImage r;
    for (auto _ : state) {
        r = targets::GU_MAKE_MOD(*seg, targets::GU_IMAGE_MODULE, 0, pm, patches, true);
        benchmark::DoNotOptimize(seg->data());
    }
    if (!r.ok) state.SkipWithError(r.error.c_str());
    state.counters["bytes"] = r.size;
}
BENCHMARK(MakeMod64K)->Unit(benchmark::kMicrosecond);

// listen.mod imported and saved by the target, once for the process.
const Bytes& saved_listen()
{
    static const Bytes file = [] {
        Bytes out;
        const fs::path mod = fs::path(TRAKO_TESTDATA_DIR) / "modules" / "listen.mod";
        std::ifstream in(mod, std::ios::binary);
        const Bytes raw((std::istreambuf_iterator<char>(in)), {});
        if (raw.empty()) return out;
        ui::TestUi t;
        core::PatternModel pm{t.ui};
        core::SamplePool samples;
        host::Pc pc;
        core::Dispatch d{pm, t.ui, samples};
        core::Session s{t.ui, pm, d};
        s.INIT();
        pm.MOD_TYPE = core::mt_gravis;
        auto* gu =
            static_cast<targets::GuTarget*>(&d.ADD_TARGET(std::make_unique<targets::GuTarget>(pc)));
        d.INIT_TARGET();
        samples.INIT_SAMPLES();
        pm.CREATE_PATTERNS();
        for (int i = 0; i < 8; ++i) t.keys.key(' ');
        core::IMPORT_PT_MODULE(s, raw, 255);
        const fs::path tmp = fs::temp_directory_path() / "gu_bench_listen.mod";
        if (gu->GU_SAVE_MODULE(tmp.string())) {
            std::ifstream f(tmp, std::ios::binary);
            out.assign(std::istreambuf_iterator<char>(f), {});
        }
        fs::remove(tmp);
        fs::remove(fs::path(tmp).replace_extension(".INF"));
        samples.KILL_SAMPLES();
        return out;
    }();
    return file;
}

void LoadListen(benchmark::State& state)
{
    const Bytes& file = saved_listen();
    if (file.empty()) {
        state.SkipWithError("listen.mod is not in the shared test data");
        return;
    }
    ui::TestUi t;
    core::PatternModel pm{t.ui};
    core::SamplePool samples;
    host::Pc pc;
    core::Dispatch d{pm, t.ui, samples};
    pm.MOD_TYPE = core::mt_gravis;
    auto* gu =
        static_cast<targets::GuTarget*>(&d.ADD_TARGET(std::make_unique<targets::GuTarget>(pc)));
    d.INIT_TARGET();
    samples.INIT_SAMPLES();
    pm.CREATE_PATTERNS();
    for (auto _ : state) {
        if (!gu->GU_LOAD_MODULE(file, nullptr)) state.SkipWithError("the load failed");
    }
    state.counters["bytes"] = static_cast<double>(file.size());
    state.counters["card_units"] = gu->GU_CARD_USED;
    samples.KILL_SAMPLES();
}
BENCHMARK(LoadListen)->Unit(benchmark::kMillisecond)->UseRealTime();

void PlayListen(benchmark::State& state)
{
    const Bytes& file = saved_listen();
    if (file.empty()) {
        state.SkipWithError("listen.mod is not in the shared test data");
        return;
    }
    // The UltraSound alone: no OPL2 to render beside it.
    host::PcOptions o;
    o.opl2 = false;
    host::Pc pc(std::move(o));
    targets::GuModulePlayer player(pc);
    std::string error;
    if (!player.load(file, error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    player.start(0);
    std::vector<int16_t> buf(static_cast<size_t>(pc.machine().rate()));  // a second
    for (auto _ : state) player.render(buf.data(), buf.size());
    state.counters["realtime"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(PlayListen)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
