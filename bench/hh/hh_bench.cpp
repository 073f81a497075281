// Hand-held costs on the emulated UltraSound.
//
// 1. GU_MAKE_MOD type 4 of a 128-pattern Gameboy module: the image alone (patterns widened and
//    packed, the records written), and with the upload of its 64 waveforms as a patch-editor
//    note waits for them (headless: the machine runs on while the driver waits).
// 2. One engine tick with the emulation's work on top, per mode: the mean in ns over a busy
//    module, beside the same tick with the emulation off, and the heap allocations of the ticks.
// 3. A busy Gameboy module rendered through the whole machine: real-time factor.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "bench/common/counting_new.h"
#include "editor/core/dispatch.h"
#include "editor/core/sample_pool.h"
#include "editor/host/sound/pc.h"
#include "editor/targets/gb/gb_target.h"
#include "editor/targets/ts/ts_target.h"
#include "editor/ui/testing.h"

namespace {

using clk = std::chrono::steady_clock;

double since_us(clk::time_point t)
{
    return std::chrono::duration<double, std::micro>(clk::now() - t).count();
}

template <class T>
struct Rig {
    ui::TestUi t;
    core::PatternModel pm{t.ui};
    core::SamplePool samples;
    host::Pc pc;
    core::Dispatch d{pm, t.ui, samples};
    T* target = nullptr;
    static host::PcOptions options(bool paced)
    {
        host::PcOptions o;
        if (paced) o.audio = host::AudioMode::paced;
        return o;
    }
    explicit Rig(core::mod_type type, bool paced = false) : pc(options(paced))
    {
        target = static_cast<T*>(&d.ADD_TARGET(std::make_unique<T>(&pc)));
        pm.MOD_TYPE = type;
        if (!d.INIT_TARGET()) {
            std::fprintf(stderr, "the emulation could not be started\n");
            std::exit(1);
        }
        pm.CREATE_PATTERNS();
        pm.RESET_PATTLIST();
    }
};

// Notes with patches and effects in every column of every row (sparse: in one column of each
// row, so that 128 patterns fit into an image), patterns of n.
void busy(core::PatternModel& pm, int n, bool sparse = false)
{
    while (pm.NOPATT < n) pm.APPEND_NEW_PATTERN();
    pm.RESET_PATTLIST();
    for (int i = 1; i < n && i < 200; ++i) pm.PATTLIST_INSERT(i, static_cast<int16_t>(i));
    uint32_t x = 5;
    for (int i = 0; i < n; ++i)
        for (size_t k = 0; k < pm.FIND_PATTERN(i)->pw.size(); ++k) {
            core::pattern_word& w = pm.FIND_PATTERN(i)->pw[k];
            if (sparse && k % 4 != (k / 4) % 4) continue;
            x = x * 1103515245 + 12345;
            w = {static_cast<uint8_t>(1 + (x >> 8) % 4), static_cast<uint8_t>(13 + (x >> 16) % 40),
                 static_cast<uint8_t>((x >> 24) % 2 ? 12 : 0), static_cast<uint8_t>(x >> 4 & 15)};
        }
}

void gb_patches(targets::GbTarget& gb)
{
    for (int i = 0; i < 4; ++i) {
        gb.GB.p12.push_back(
            {"p", 0, static_cast<uint8_t>(i << 6), static_cast<uint8_t>(0xF1 + i), 0x11});
        gb.GB.p3.push_back({"w", 0, 0x20, static_cast<uint8_t>(i), 0x44});
        gb.GB.p4.push_back({"n", 0, static_cast<uint8_t>(0xA3 + i)});
    }
}

void image_build()
{
    Rig<targets::GbTarget> r(core::mt_gboy);
    busy(r.pm, 128, true);
    gb_patches(*r.target);
    constexpr int runs = 50;
    const uint16_t used = r.target->player().card_used();
    auto t = clk::now();
    for (int i = 0; i < runs; ++i) {
        const targets::HhImage img = targets::HH_MAKE_MOD(
            r.target->player().image(), targets::HH_IMAGE_MODULE, 0, drivers::GB_IMAGE_PLIST, r.pm,
            [&](const core::pattern& in, core::pattern& out) {
                targets::MK_PAT_FROM_GBOY(in, out, r.target->GB);
            },
            [&](drivers::Segment& s, uint32_t pos, std::string& e) {
                return targets::GB_SEND_PATCHES(s, pos, r.target->GB, used, e);
            });
        if (!img.ok) {
            std::fprintf(stderr, "image refused: %s\n", img.error.c_str());
            std::exit(1);
        }
    }
    std::printf("GU_MAKE_MOD type 4, 128 patterns, without uploads: %.1f us\n", since_us(t) / runs);
    r.target->GB.waves.resize(64);
    t = clk::now();
    for (int i = 0; i < 10; ++i) r.target->GU_MAKE_MOD(4, 0);
    std::printf("GU_MAKE_MOD type 4 with 64 waveform uploads (headless): %.1f us\n",
                since_us(t) / 10);

    // With the audio running (paced by the real-time clock), as a patch-editor note waits.
    Rig<targets::GbTarget> live(core::mt_gboy, true);
    gb_patches(*live.target);
    for (int waves : {1, 64}) {
        live.target->GB.waves.resize(static_cast<size_t>(waves));
        t = clk::now();
        for (int i = 0; i < 5; ++i) live.target->GU_MAKE_MOD(5, 0);
        std::printf("GU_MAKE_MOD type 5 with %d waveform uploads, audio running: %.2f ms\n", waves,
                    since_us(t) / 5000);
    }
}

template <class T>
void tick_cost(core::mod_type type, const char* name, T& target, core::PatternModel& pm,
               host::Pc& pc)
{
    busy(pm, 4);
    target.PLAY_MOD(0);
    drivers::GuDriver& gu = *target.player().driver();
    constexpr int ticks = 20000;
    auto measure = [&](uint8_t mode) {
        gu.GU_SET_MODE(mode);
        host::InterruptsOff off(pc.irq());
        const uint64_t a0 = bench::allocations.load();
        const auto t = clk::now();
        for (int i = 0; i < ticks; ++i) gu.CV_MAIN();
        const double ns = since_us(t) * 1000.0 / ticks;
        return std::pair{ns, bench::allocations.load() - a0};
    };
    const auto on = measure(type == core::mt_gboy ? drivers::GU_MODE_GBOY : drivers::GU_MODE_TALIS);
    const auto off = measure(drivers::GU_MODE_NONE);
    std::printf("%s tick: %.0f ns with the emulation, %.0f ns without; %llu allocations\n", name,
                on.first, off.first, static_cast<unsigned long long>(on.second + off.second));
}

void render()
{
    Rig<targets::GbTarget> r(core::mt_gboy);
    busy(r.pm, 8);
    gb_patches(*r.target);
    r.target->GB.waves.resize(4);
    r.target->PLAY_MOD(0);
    const int rate = r.pc.machine().rate();
    std::vector<int16_t> buf(static_cast<size_t>(rate));
    constexpr int seconds = 10;
    const auto t = clk::now();
    for (int s = 0; s < seconds; ++s) r.pc.machine().render(buf.data(), buf.size());
    const double wall = since_us(t) / 1e6;
    std::printf("busy Gameboy render: %d s of audio in %.3f s (%.0fx real time)\n", seconds, wall,
                seconds / wall);
}

}  // namespace

int main()
{
    image_build();
    {
        Rig<targets::GbTarget> r(core::mt_gboy);
        gb_patches(*r.target);
        tick_cost(core::mt_gboy, "Gameboy", *r.target, r.pm, r.pc);
    }
    {
        Rig<targets::TsTarget> r(core::mt_tals);
        r.target->TS_PATCHES = {{"a", 200, 0x18, 30, 10, 40, 2},
                                {"b", 100, 0x08, 90, 3, 20, 1},
                                {"c", 250, 0x08, 5, 5, 5, 5},
                                {"d", 60, 0, 0, 0, 0, 0}};
        tick_cost(core::mt_tals, "Talisand", *r.target, r.pm, r.pc);
    }
    render();
    return 0;
}
