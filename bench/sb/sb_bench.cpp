// Sound Blaster target benchmarks (Google Benchmark):
//   MakeMod64K       SB_MAKE_MOD of a whole module at the 64 KB limit (it runs before every play)
//   Render/<core>    trako-render's engine, driver and emulated card over a busy module: the
//                    counter realtime is seconds of sound made per second of work
//   BareChip/<core>  the chip core alone making the same sound: the ceiling for Render
#include <benchmark/benchmark.h>

#include <memory>

#include "editor/core/pattern_model.h"
#include "editor/host/sound/opl2.h"
#include "editor/render/player.h"
#include "editor/targets/sb/sb_module.h"
#include "editor/ui/testing.h"

namespace {

targets::sb_patch tone()
{
    targets::sb_patch p;
    p.regs = {0x21, 0x21, 0x10, 0x00, 0xF3, 0xF3, 0x24, 0x24, 0x06, 0x00, 0x00};
    return p;
}

// 28 patterns with a word in every slot and patches up to 65536 bytes.
struct FullModule {
    // Declared before pm, which is constructed from t.ui; members are built in the order of
    // declaration.
    ui::TestUi t;
    core::PatternModel pm{t.ui};
    std::vector<targets::sb_patch> patches;
    FullModule()
    {
        pm.SET_CHANNELS(9);
        for (int i = 0; i < 28; ++i) {
            core::pattern* p = pm.APPEND_NEW_PATTERN();
            // Fills all the words of the pattern, with the second field cycling from 20 to 79, so
            // no slot is blank.
            for (size_t w = 0; w < p->pw.size(); ++w)
                p->pw[w] = {1, static_cast<uint8_t>(20 + w % 60), 0, 0};
        }
        pm.RESET_PATTLIST();
        for (int i = 1; i < 28; ++i) pm.PATTLIST_INSERT(i, static_cast<int16_t>(i));
        // Bytes taken before the patches: 16 + 28 + 1 + 2 + 56 + 64512 = 64615, where 2304 is 64
        // rows of 9 channels at 4 bytes. That leaves 921 bytes, room for 57 patches of 16, and the
        // image comes to 65527 bytes. Changing the pattern count above means changing it here too.
        const size_t ptch = 16 + 28 + 1 + 2 + 2 * 28 + 28 * 2304;
        patches.assign((65536 - ptch) / 16, tone());
    }
};

void MakeMod64K(benchmark::State& state)
{
    FullModule m;
    auto seg = std::make_unique<drivers::Segment>();
    size_t size = 0;
    // Each pass builds the whole image again in the same segment, so allocation stays out of the
    // timing.
    for (auto _ : state) {
        const targets::SbImage r =
            targets::SB_MAKE_MOD(*seg, targets::SB_IMAGE_MODULE, 0, m.pm, m.patches);
        if (!r.ok) state.SkipWithError(r.error.c_str());
        size = r.size;
        benchmark::DoNotOptimize(seg->data());
    }
    state.counters["image_bytes"] = static_cast<double>(size);
}
BENCHMARK(MakeMod64K)->Unit(benchmark::kMicrosecond);

// A busy module: every channel takes a new note on every row at speed 3.
std::unique_ptr<drivers::Segment> busy_image()
{
    ui::TestUi t;
    core::PatternModel pm{t.ui};
    pm.SET_CHANNELS(9);
    for (int i = 0; i < 4; ++i) {
        core::pattern* p = pm.APPEND_NEW_PATTERN();
        for (int line = 0; line < 64; ++line)
            for (int ch = 0; ch < 9; ++ch)
                p->at(line, ch) = {1, static_cast<uint8_t>(25 + (line * 7 + ch * 5 + i) % 48), 0,
                                   0};
        // Written after the notes, since those assignments replace whole words. Row 0 of each
        // pattern carries it.
        p->at(0, 0).fx = 15;
        p->at(0, 0).fxdata = 3;
    }
    pm.RESET_PATTLIST();
    for (int i = 1; i < 4; ++i) pm.PATTLIST_INSERT(i, static_cast<int16_t>(i));
    auto seg = std::make_unique<drivers::Segment>();
    targets::SB_MAKE_MOD(*seg, targets::SB_IMAGE_MODULE, 0, pm, {tone()});
    return seg;
}

// Shared by Render and BareChip, so that their realtime counters describe the same length of
// sound.
constexpr double SECONDS = 2.0;

// Renders the module from its start on each pass and receives the mix through a callback. Loading
// the image and the settings is done beforehand, outside the timing.
void Render(benchmark::State& state, host::OplCore core)
{
    auto seg = busy_image();
    render::Module m;
    m.file.assign(seg->begin(), seg->end());
    render::Settings settings;
    settings.core = core;
    settings.seconds = SECONDS;
    for (auto _ : state) {
        render::Outcome out;
        std::string error;
        int64_t sum = 0;
        render::render(
            m, settings,
            [&](const render::Block& b) {
                // Adding up the samples uses the output, so the compiler cannot discard the work
                // as dead.
                for (size_t i = 0; i < b.frames; ++i) sum += b.mix[i];
                return true;
            },
            nullptr, nullptr, out, error);
        benchmark::DoNotOptimize(sum);
    }
    // A rate counter divides by the elapsed time: 10 passes of 2 s done in 0.5 s give 20 / 0.5 =
    // 40 times real time.
    state.counters["realtime"] = benchmark::Counter(
        SECONDS * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// Sets nine notes sounding once, then times nothing but sample generation. The chip is not reset
// between passes, so each one continues the sound of the last.
void BareChip(benchmark::State& state, host::OplCore core)
{
    host::OplChip chip(core, 44100);
    chip.write(0x01, 0x20);
    for (int ch = 0; ch < 9; ++ch) {
        // OPL2 operator offsets run in groups of three, eight apart: channel 4 gives 1 + 8 = 9, so
        // its modulator is at 0x20 + 9 = 0x29 and its carrier three higher, at 0x2C.
        const uint8_t op = static_cast<uint8_t>(ch % 3 + ch / 3 * 8);
        chip.write(static_cast<uint8_t>(0x20 + op), 0x21);
        chip.write(static_cast<uint8_t>(0x23 + op), 0x21);
        chip.write(static_cast<uint8_t>(0x40 + op), 0x10);
        chip.write(static_cast<uint8_t>(0x43 + op), 0x00);
        chip.write(static_cast<uint8_t>(0x60 + op), 0xF3);
        chip.write(static_cast<uint8_t>(0x63 + op), 0xF3);
        chip.write(static_cast<uint8_t>(0xC0 + ch), 0x06);
        // The low byte of the frequency, a different one per channel; the largest, 64 + 160 = 224,
        // still fits in a byte.
        chip.write(static_cast<uint8_t>(0xA0 + ch), static_cast<uint8_t>(0x40 + 20 * ch));
        // Carries the key-on bit, so it comes last, when the channel's operators and pitch are
        // already set.
        chip.write(static_cast<uint8_t>(0xB0 + ch), 0x31);
    }
    std::vector<int16_t> buf(32);
    const size_t frames = static_cast<size_t>(SECONDS * 44100);
    for (auto _ : state) {
        int64_t sum = 0;
        // Works in blocks of 32 and rounds up: 88200 samples take 2757 calls, 24 samples more than
        // asked for.
        for (size_t done = 0; done < frames; done += buf.size()) {
            chip.generate(buf.data(), buf.size());
            sum += buf[0];
        }
        benchmark::DoNotOptimize(sum);
    }
    state.counters["realtime"] = benchmark::Counter(
        SECONDS * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// Each core is measured both ways, so a Render figure can be read against the BareChip figure of
// the same core.
BENCHMARK_CAPTURE(Render, nuked, host::OplCore::nuked)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BareChip, nuked, host::OplCore::nuked)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Render, dosbox, host::OplCore::dosbox)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BareChip, dosbox, host::OplCore::dosbox)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
