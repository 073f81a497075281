// A module file as "Load module" opens it: the magic chooses the loader ("VELKCorv", "VELKSBla",
// a tag of another target, or none: the foreign-file menu offers the Protracker import and the
// Corvalane's headerless form), with the .INF beside it. The input is the module file, then
// optionally "=INF=" and the info file; its last byte chooses the editor's target and how the
// boxes are answered. A file that is not taken changes nothing.
#include <cstddef>
#include <cstdint>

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
        fuzz::EditorRig rig(choice & 1 ? core::mt_sblast : core::mt_corvalane,
                            fuzz::answer_of(choice >> 1));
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
