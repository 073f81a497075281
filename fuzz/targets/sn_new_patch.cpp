// A sample file taken as a new Super NES patch ("new patch" in the patch editor): the name typed
// into the file requester, the type from the name or the "Load sample as" menu, the data read,
// made signed and coded as BRR (a .BRR file is checked and taken as it is) and sent to the
// console. The input is the file; its last byte chooses the name (bits 0-1: .RAW, .BRR, .IFF,
// .SMP) and how the boxes are answered. A file refused adds no patch.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "editor/targets/sn/sn_target.h"
#include "fuzz/harness/editor_rig.h"
#include "fuzz/harness/harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) return 0;
    const uint8_t choice = data[size - 1];
    static constexpr const char* NAMES[] = {"DRUM.RAW", "DRUM.BRR", "DRUM.IFF", "DRUM.SMP"};
    fuzz::write_private(NAMES[choice & 3], {data, size - 1});
    {
        fuzz::EditorRig rig(core::mt_snes, fuzz::answer_of(choice >> 2), NAMES[choice & 3]);
        auto* sn = static_cast<targets::SnTarget*>(
            &rig.d.ADD_TARGET(std::make_unique<targets::SnTarget>(rig.pc.snes_link())));
        rig.t.ui.paths.NEW_PATH("smp_path", fuzz::private_dir().c_str());
        rig.samples.SWAP_DIR.parent = fuzz::private_dir();
        fuzz::run_ui([&] {
            rig.d.INIT_TARGET();
            rig.samples.INIT_SAMPLES();
            const int before = sn->patches.SN_NUM_PATCH();
            const bool taken = sn->SN_NEW_PATCH(nullptr);
            const int added = sn->patches.SN_NUM_PATCH() - before;
            if (added != (taken ? 1 : 0)) __builtin_trap();
        });
        rig.finish();
        rig.samples.KILL_SAMPLES();
    }
    fuzz::clear_private();
    return 0;
}
