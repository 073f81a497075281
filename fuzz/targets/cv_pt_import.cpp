// The Protracker import into the Corvalane: the module read, every sample used handed to the
// target's patch routine, the volumes rescaled. The first byte chooses the volume range typed.
#include <cstddef>
#include <cstdint>
#include <string>

#include "editor/core/mod_import.h"
#include "fuzz/harness/editor_rig.h"
#include "fuzz/harness/harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) return 0;
    {
        fuzz::EditorRig rig(core::mt_corvalane, fuzz::Answer::enter, std::to_string(data[0]));
        fuzz::run_ui([&] { core::LOAD_PT_MODULE(rig.s, {data + 1, size - 1}); });
        rig.finish();
    }
    return 0;
}
