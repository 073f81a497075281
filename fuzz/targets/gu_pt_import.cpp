// The Protracker import into the UltraSound: the module read, every sample used handed to the
// target's patch routine (its patch routine taking each sample into the store and uploading it to
// the card), the volumes rescaled. The first byte chooses the volume range typed.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "editor/core/mod_import.h"
#include "editor/targets/gu/gu_target.h"
#include "fuzz/harness/editor_rig.h"
#include "fuzz/harness/harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) return 0;
    {
        fuzz::EditorRig rig(core::mt_gravis, fuzz::Answer::enter, std::to_string(data[0]));
        rig.d.ADD_TARGET(std::make_unique<targets::GuTarget>(rig.pc));
        rig.samples.SWAP_DIR.parent = fuzz::private_dir();
        fuzz::run_ui([&] {
            rig.d.INIT_TARGET();
            rig.samples.INIT_SAMPLES();
            core::LOAD_PT_MODULE(rig.s, {data + 1, size - 1});
        });
        rig.finish();
        rig.samples.KILL_SAMPLES();
    }
    fuzz::clear_private();
    return 0;
}
