// A module file as "Load module" opens it: the magic chooses the loader ("VELKCorv", "VELKSNES",
// "VELKGrav", "VELKSBla", "VELKGBoy", "VELKTals", a tag of another target, or none: the
// foreign-file menu offers the Protracker import and the Corvalane's headerless form), with the
// .INF beside it. The input is the module file, then optionally "=INF=" and the info file; its
// last byte chooses the editor's target (all six are on the rig's PC, the chosen one started
// unless it is a hand-held, the sample store made), how the boxes are answered, and whether it is
// read as "Load Gameboy module" does (the Gameboy packed patterns).
//
// What must hold: a file that is not taken changes nothing, neither the module nor any target's
// patches, samples, console or card memory, nor the store; after any load the store holds
// exactly the samples the patches hold; and a module taken and then dropped leaves nothing
// behind on its target, in the store or in the swap folder.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "editor/core/mod_import.h"
#include "editor/targets/gb/gb_target.h"
#include "editor/targets/gu/gu_target.h"
#include "editor/targets/sn/sn_target.h"
#include "editor/targets/ts/ts_target.h"
#include "fuzz/harness/editor_rig.h"
#include "fuzz/harness/harness.h"
#include "fuzz/harness/target_state.h"

namespace {

// A short Protracker sample: its header (name, 16 words, volume 48, no loop) and its data, which
// the Super NES and UltraSound take as a patch with a sample in the store.
struct PtSample {
    std::array<uint8_t, core::PT_SAMPLE_HEADER> header{'k', 'e', 'e', 'p', 0};
    std::array<uint8_t, 32> data{};
    PtSample()
    {
        header[23] = 16;
        header[25] = 48;
        header[29] = 1;
        for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 8);
    }
};

struct Targets {
    targets::SnTarget* sn;
    targets::GuTarget* gu;
    targets::GbTarget* gb;
    targets::TsTarget* ts;
};

std::string state_of(const fuzz::EditorRig& rig, const Targets& t)
{
    return rig.state() + fuzz::sn_state(*t.sn, rig.samples) + fuzz::gu_state(*t.gu, rig.samples) +
           fuzz::gb_state(*t.gb) + fuzz::ts_state(*t.ts) + fuzz::store_state(rig.samples);
}

// The target of the module dropped holds nothing of it.
bool dropped(core::mod_type type, const Targets& t)
{
    switch (type) {
        case core::mt_snes: return fuzz::sn_killed(*t.sn);
        case core::mt_gravis: return fuzz::gu_killed(*t.gu);
        case core::mt_gboy: return fuzz::gb_killed(*t.gb);
        case core::mt_tals: return fuzz::ts_killed(*t.ts);
        default: return true;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) return 0;
    const uint8_t choice = data[size - 1];
    const fuzz::Split parts = fuzz::split_at({data, size - 1}, "=INF=");
    const std::string path = fuzz::write_private("SONG.MOD", parts.first);
    if (parts.has_second) fuzz::write_private("SONG.INF", parts.second);
    {
        constexpr int answers = 3;
        const auto type = static_cast<core::mod_type>(choice % core::MOD_TYPE_COUNT);
        const auto crmode = static_cast<int16_t>(choice / (core::MOD_TYPE_COUNT * answers) % 2);
        fuzz::EditorRig rig(type, fuzz::answer_of(choice / core::MOD_TYPE_COUNT));
        Targets t{};
        t.sn = static_cast<targets::SnTarget*>(
            &rig.d.ADD_TARGET(std::make_unique<targets::SnTarget>(rig.pc.snes_link())));
        t.gu = static_cast<targets::GuTarget*>(
            &rig.d.ADD_TARGET(std::make_unique<targets::GuTarget>(rig.pc)));
        t.gb = static_cast<targets::GbTarget*>(
            &rig.d.ADD_TARGET(std::make_unique<targets::GbTarget>(&rig.pc)));
        t.ts = static_cast<targets::TsTarget*>(
            &rig.d.ADD_TARGET(std::make_unique<targets::TsTarget>(&rig.pc)));
        rig.samples.SWAP_DIR.parent = fuzz::private_dir();
        bool ready = false;
        fuzz::run_ui([&] {
            // The hand-helds' start-up uploads their emulation to the card, which their loading
            // never uses: it would only slow every input down.
            if (type != core::mt_gboy && type != core::mt_tals) rig.d.INIT_TARGET();
            rig.samples.INIT_SAMPLES();
            // Something to lose: a pattern with a note, and a patch on every target, those of
            // the Super NES and the UltraSound with a sample in the store.
            rig.pm.FIND_PATTERN(0)->at(0, 0) = {1, 25, 0, 0};
            rig.cv->CV_PATCHES.resize(1);
            rig.sb->SB_PATCHES.resize(1);
            const PtSample keep;
            t.sn->SN_ADD_PT_PATCH(keep.header, keep.data, 1.0f);
            t.gu->GU_ADD_PT_PATCH(keep.header, keep.data, 1.0f);
            t.gb->GB.p12.emplace_back();
            t.gb->GB.waves.emplace_back();
            t.ts->TS_PATCHES.emplace_back();
            ready = true;
        });
        if (ready) {
            const std::string before = state_of(rig, t);
            bool done = false;
            fuzz::run_ui([&] {
                rig.mf.LOAD_MODULE_FILE(path, crmode);
                done = true;
            });
            // A file refused (or a load escaped) leaves everything as it was.
            if (done && !rig.mf.REPLACED && state_of(rig, t) != before) __builtin_trap();
            if (done && !fuzz::store_matches_patches(rig.samples, *t.sn, *t.gu)) __builtin_trap();
            rig.finish();
            // Dropped, the module leaves nothing behind.
            if (done &&
                (!dropped(type, t) || !fuzz::store_matches_patches(rig.samples, *t.sn, *t.gu)))
                __builtin_trap();
        }
        rig.finish();
        rig.samples.KILL_SAMPLES();
    }
    fuzz::clear_private();
    return 0;
}
