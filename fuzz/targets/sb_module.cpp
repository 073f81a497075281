// The Sound Blaster loader on a whole module file ("VELKSBla" and the image) and its info file:
// the input is the file, then optionally "=INF=" and the info file. A module it takes must
// save, and what it saved must load again.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/harness/editor_rig.h"
#include "fuzz/harness/harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const fuzz::Split parts = fuzz::split_at({data, size}, "=INF=");
    const std::vector<uint8_t> info(parts.second.begin(), parts.second.end());
    {
        fuzz::EditorRig rig(core::mt_sblast);
        rig.pm.FIND_PATTERN(0)->at(0, 0) = {1, 25, 0, 0};
        const std::string before = rig.state();
        fuzz::run_ui([&] {
            if (!rig.sb->SB_LOAD_MODULE(parts.first, parts.has_second ? &info : nullptr)) {
                if (rig.state() != before) __builtin_trap();  // a refused file changes nothing
                return;
            }
            rig.sb->SB_MODULE_INFO();
            const std::string saved = fuzz::private_dir() + "/SAVED.MOD";
            if (!rig.sb->SB_SAVE_MODULE(saved)) return;
            if (rig.mf.LOAD_MODULE_FILE(saved) != 1 || !rig.mf.REPLACED) __builtin_trap();
        });
        rig.finish();
    }
    fuzz::clear_private();
    return 0;
}
