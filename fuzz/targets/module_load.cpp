// A module file as "Load module" opens it: the magic chooses the loader ("VELKCorv", "VELKSNES",
// "VELKGrav", "VELKSBla", "VELKGBoy", "VELKTals", a tag of another target, or none: the
// foreign-file menu offers the Protracker import and the Corvalane's headerless form), with the
// .INF beside it. The input is the module file, then optionally "=INF=" and the info file; its
// last byte chooses the editor's target (all six are on the rig's PC) and how the boxes are
// answered. A file that is not taken changes nothing.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "editor/targets/gb/gb_target.h"
#include "editor/targets/gu/gu_target.h"
#include "editor/targets/sn/sn_target.h"
#include "editor/targets/ts/ts_target.h"
#include "fuzz/harness/editor_rig.h"
#include "fuzz/harness/harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) return 0;
    const uint8_t choice = data[size - 1];
    const fuzz::Split parts = fuzz::split_at({data, size - 1}, "=INF=");
    const std::string path = fuzz::write_private("SONG.MOD", parts.first);
    if (parts.has_second) fuzz::write_private("SONG.INF", parts.second);
    {
        const auto type = static_cast<core::mod_type>(choice % core::MOD_TYPE_COUNT);
        fuzz::EditorRig rig(type, fuzz::answer_of(choice / core::MOD_TYPE_COUNT));
        rig.d.ADD_TARGET(std::make_unique<targets::SnTarget>(rig.pc.snes_link()));
        rig.d.ADD_TARGET(std::make_unique<targets::GuTarget>(rig.pc));
        rig.d.ADD_TARGET(std::make_unique<targets::GbTarget>(&rig.pc));
        rig.d.ADD_TARGET(std::make_unique<targets::TsTarget>(&rig.pc));
        // Something to lose: a pattern with a note, and a patch on either target.
        rig.pm.FIND_PATTERN(0)->at(0, 0) = {1, 25, 0, 0};
        rig.cv->CV_PATCHES.resize(1);
        rig.sb->SB_PATCHES.resize(1);
        const std::string before = rig.state();
        bool done = false;
        fuzz::run_ui([&] {
            rig.mf.LOAD_MODULE_FILE(path);
            done = true;
        });
        // A file refused (or a load escaped) leaves the module as it was.
        if (done && !rig.mf.REPLACED && rig.state() != before) __builtin_trap();
        rig.finish();
    }
    fuzz::clear_private();
    return 0;
}
