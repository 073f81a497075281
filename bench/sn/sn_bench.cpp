/*
 * Measures what it costs to send music data to a SNES console over the link, in time and in bytes.
 * Two benchmarks send the same complete module through a shared download routine, one to a console
 * object in this process and one through a FIFO to a separate console process. A third edits a
 * single pattern step by step and counts the data moves this causes. Each checks at its end that
 * the console accepted the stream.
 */
#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <chrono>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "editor/host/snes/testing.h"
#include "editor/samples/brr.h"
#include "editor/targets/sn/sn_testing.h"

namespace {

using targets::SnTarget;

constexpr int PATTERNS = 128, SAMPLES = 32, SAMPLE_BYTES = 1000;
// 29 words and two runs of blanks: 120 crunched bytes.
constexpr int PATTERN_WORDS = 29;

// A loaded module's whole download on a fresh console: the samples as the loader sends them,
// then UPDATE_TARGET of everything and play. The bytes framed.
uint64_t download(host::SnesLink& link, const std::vector<std::unique_ptr<core::pattern>>& pats)
{
    ui::TestUi t;
    core::PatternModel pm{t.ui};
    samples::SampleStore store{t.ui};
    core::Dispatch d{pm, t.ui, store};
    // The dispatcher takes ownership of the target, and this pointer borrows it, so it is valid
    // only while d lives.
    auto* sn = static_cast<SnTarget*>(&d.ADD_TARGET(std::make_unique<SnTarget>(link)));
    pm.MOD_TYPE = core::mt_snes;
    // The link outlives a download and its count keeps running, so the result is the difference
    // from here.
    const uint64_t before = link.delivered();
    d.INIT_TARGET();
    store.INIT_SAMPLES();
    for (const auto& p : pats) {
        core::pattern* q = pm.APPEND_NEW_PATTERN();
        q->pw = p->pw;
    }
    std::vector<int16_t> list(PATTERNS);
    for (int i = 0; i < PATTERNS; ++i) list[static_cast<size_t>(i)] = static_cast<int16_t>(i);
    pm.SET_PATTLIST(list);
    for (int i = 0; i < SAMPLES; ++i) {
        samples::sample* s = store.NEW_SAMPLE(nullptr, samples::brr, 8);
        s->len = SAMPLE_BYTES;
        store.ALLOC_BUF(s, SAMPLE_BYTES);
        // A BRR block is nine bytes with its header first, so bytes 0, 9, 18 and so on get 0xB0.
        // As 1000 = 111 * 9 + 1, the last byte also falls on a header position, and the next line
        // gives it BRR_END instead.
        for (int b = 0; b < SAMPLE_BYTES; ++b) s->buf[b] = static_cast<uint8_t>(b % 9 ? b : 0xB0);
        s->buf[SAMPLE_BYTES - 1] = samples::BRR_END;
        targets::sn_patch p;
        p.samp = s;
        // The sample has to be sent before its patch is added, because sending it yields the
        // number that the patch stores.
        p.smpno = static_cast<uint8_t>(sn->SN_SEND_SAMPLE(s));
        sn->patches.SN_ADD_PATCH(p);
    }
    // Marks patterns, list and patches as changed before the update is asked for.
    d.PATT_CHANGED = d.PLST_CHANGED = d.PTCH_CHANGED = 1;
    d.UPDATE_TARGET(core::UPD_ALL);
    d.PLAY_MOD(0);
    d.SN_KILLSNES();
    return link.delivered() - before;
}

std::vector<std::unique_ptr<core::pattern>> module_patterns()
{
    // The fixed seed gives both download benchmarks identical patterns, so their times can be
    // compared.
    std::mt19937 rng(7);
    std::vector<std::unique_ptr<core::pattern>> pats;
    for (int i = 0; i < PATTERNS; ++i)
        pats.push_back(targets::sntest::filled_pattern(PATTERN_WORDS, rng));
    return pats;
}

// Takes the bytes of one pass; the throughput multiplies them by the number of passes.
void report(benchmark::State& state, uint64_t bytes)
{
    state.counters["bytes"] = static_cast<double>(bytes);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes));
}

void BM_ModuleToConsoleInProcess(benchmark::State& state)
{
    const auto pats = module_patterns();
    host::SnesConsole console;
    host::SnesLink link([&](std::span<const uint8_t> f) { console.feed(f); });
    uint64_t bytes = 0;
    for (auto _ : state) bytes = download(link, pats);
    if (console.bad() || console.flagged()) state.SkipWithError("the console flagged the stream");
    report(state, bytes);
}
BENCHMARK(BM_ModuleToConsoleInProcess)->Unit(benchmark::kMillisecond);

void BM_ModuleToSnesConsole(benchmark::State& state)
{
    const auto pats = module_patterns();
    host::snestest::TempDir dir;
    const std::string fifo = (dir / "link").string();
    mkfifo(fifo.c_str(), 0600);
    // exec replaces the shell with the console, so the status read by wait() below is the
    // console's own.
    host::snestest::Process console(
        {"/bin/sh", "-c",
         "exec '" + host::snestest::snes_console_path() + "' '" + fifo + "' > /dev/null"});
    // The link opens the FIFO with its first frame; until the console has it open for reading
    // there is nobody there, and a new link tries again.
    std::unique_ptr<host::SnesLink> link;
    // Up to 500 tries 10 ms apart give the console about five seconds to start.
    for (int tries = 0; tries < 500; ++tries) {
        link = std::make_unique<host::SnesLink>(fifo);
        // Sent just to make the link open the FIFO. They go out before download takes its starting
        // count, so they are not in the reported bytes.
        for (uint8_t b : {0x01, 0x00, 0x03}) link->put(b);
        if (!link->failed()) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (link->failed()) {
        state.SkipWithError("snes-console did not open the FIFO");
        return;
    }
    uint64_t bytes = 0;
    for (auto _ : state) bytes = download(*link, pats);
    // Destroying the link has to come before wait(): the console runs until its input ends, and
    // waiting first would block both sides.
    link.reset();  // the end of the stream
    if (console.wait() != 0) state.SkipWithError("snes-console flagged the stream");
    report(state, bytes);
}
// Real time is used because the console's work is done in another process and does not show in
// this one's CPU time.
BENCHMARK(BM_ModuleToSnesConsole)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

// One pattern, placed first, grown from blank to a full eight-channel pattern one word at a
// time while 100 patterns lie above it: the moves it makes and the bytes it sends.
void BM_PatternGrownWordByWord(benchmark::State& state)
{
    std::mt19937 rng(8);
    uint64_t moves = 0, sample_moves = 0, bytes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        targets::sntest::SnRig r;
        SnTarget& t = *r.sn;
        core::pattern p(targets::SN_CHANNELS);
        t.SN_SEND_PATTERN(0, p);
        for (int n = 1; n <= 100; ++n)
            t.SN_SEND_PATTERN(n, *targets::sntest::filled_pattern(PATTERN_WORDS, rng));
        // The result is dropped on purpose: it empties the record of setup traffic, so the later
        // call returns just the bytes of the growing pattern.
        r.taken();
        const size_t moves_before = r.count("cmd 0E");
        sample_moves = 0;
        state.ResumeTiming();
        // One word is filled and the whole pattern sent again at each step, 64 rows of 8 channels
        // making 512 steps.
        for (core::pattern_word& w : p.pw) {
            w = {1, 49, 0, 0};
            const uint32_t bot = t.SAMP_BOT;
            t.SN_SEND_PATTERN(0, p);
            // Adds 1 when the send changed SAMP_BOT, which is how a move of the sample area is
            // noticed.
            sample_moves += t.SAMP_BOT != bot;
        }
        state.PauseTiming();
        // The count covers the rig's whole life, so the moves made during setup are subtracted.
        // These totals are replaced on each pass, and the counters show the last one.
        moves = r.count("cmd 0E") - moves_before;
        bytes = r.taken().size();
        if (r.console.bad() || r.console.flagged())
            state.SkipWithError("the console flagged the stream");
        state.ResumeTiming();
    }
    state.counters["steps"] = 512;
    state.counters["moves"] = static_cast<double>(moves);
    state.counters["sample_moves"] = static_cast<double>(sample_moves);
    state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_PatternGrownWordByWord)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
