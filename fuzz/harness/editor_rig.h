// The editor for a fuzz input: the pattern model, the dispatch with the Corvalane and Sound
// Blaster targets on a headless PC of their own (a clock stepped by hand, no console, no OPL2, no
// sound), a session and its module files, all answered by a FuzzUi. finish() ends the input as the
// editor drops a module: KILL_MODULE and the target's kill.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "editor/core/dispatch.h"
#include "editor/core/module_files.h"
#include "editor/core/pattern_model.h"
#include "editor/core/sample_pool.h"
#include "editor/core/startup.h"
#include "editor/host/sound/pc.h"
#include "editor/link/pds_link.h"
#include "editor/targets/cv/cv_target.h"
#include "editor/targets/sb/sb_target.h"
#include "fuzz/harness/fuzz_ui.h"

namespace fuzz {

struct EditorRig {
    host::Pc pc{headless()};  // its clock moves only when slept on: a link time-out passes at once
    FuzzUi t;
    core::PatternModel pm{t.ui};
    core::SamplePool samples;
    core::Dispatch d{pm, t.ui, samples};
    pds::PdsLink link{pc.board(), t.ui};
    targets::CvTarget* cv = nullptr;
    targets::SbTarget* sb = nullptr;
    core::Session s{t.ui, pm, d};
    core::ModuleFiles mf{s};

    explicit EditorRig(core::mod_type type, Answer a = Answer::enter,
                       const std::string& number = "64")
        : t(a, number)
    {
        cv = static_cast<targets::CvTarget*>(
            &d.ADD_TARGET(std::make_unique<targets::CvTarget>(link)));
        sb =
            static_cast<targets::SbTarget*>(&d.ADD_TARGET(std::make_unique<targets::SbTarget>(pc)));
        pm.MOD_TYPE = type;
        pm.SET_CHANNELS(CHANNELS[type]);
        pm.CREATE_PATTERNS();
    }
    ~EditorRig() { finish(); }

    // What a load may change, as bytes: the patterns, the pattern list, the module name and both
    // targets' patches. A refused file must leave it as it was.
    std::string state() const
    {
        std::string s = pm.MODNAME + '\0';
        auto put = [&s](const void* p, size_t n) { s.append(static_cast<const char*>(p), n); };
        for (int16_t e : pm.PATTLIST_ENTRIES()) put(&e, sizeof e);
        for (const core::pattern* p = pm.PATT_ROOT.get(); p; p = p->next.get())
            put(p->pw.data(), p->pw.size() * sizeof(core::pattern_word));
        for (const targets::cv_patch& p : cv->CV_PATCHES) {
            s += p.name + '\0';
            put(&p.dtmul, sizeof p.dtmul);
            put(&p.totlev, sizeof p.totlev);
            put(&p.fbalg, sizeof p.fbalg);
        }
        for (const targets::sb_patch& p : sb->SB_PATCHES) {
            s += p.name + '\0';
            put(p.regs.data(), p.regs.size());
        }
        return s;
    }

    void finish()
    {
        if (finished_) return;
        finished_ = true;
        run_ui([&] {
            s.KILL_MODULE();
            d.TARGET().KILL();
        });
    }

    // The channels of each target's modules, in the order of core::mod_type (a rig for the Super
    // NES, UltraSound, Gameboy or Talisand adds that target to the dispatch itself).
    static constexpr int CHANNELS[] = {6, 8, 14, targets::SB_CHANNELS, 4, 4};

private:
    static host::PcOptions headless()
    {
        host::PcOptions o;
        o.opl2 = false;
        return o;
    }
    bool finished_ = false;
};

}  // namespace fuzz
