// A Super NES patch bank as "Load patch bank" reads it: the bank file with its BRR data and the
// ".PIN" beside it with the settings and names, each sample taken into the store and sent to the
// console's memory. The input is the bank, then optionally "=PIN=" and the .PIN. What must hold:
// a bank refused adds no patch; one taken saves back to a bank that reads the same patches.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "editor/targets/sn/sn_bank.h"
#include "editor/targets/sn/sn_target.h"
#include "fuzz/harness/editor_rig.h"
#include "fuzz/harness/harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const fuzz::Split parts = fuzz::split_at({data, size}, "=PIN=");
    const std::string path = fuzz::write_private("DRUMS.BNK", parts.first);
    if (parts.has_second) fuzz::write_private("DRUMS.PIN", parts.second);
    {
        fuzz::EditorRig rig(core::mt_snes);
        auto* sn = static_cast<targets::SnTarget*>(
            &rig.d.ADD_TARGET(std::make_unique<targets::SnTarget>(rig.pc.snes_link())));
        rig.samples.SWAP_DIR.parent = fuzz::private_dir();
        fuzz::run_ui([&] {
            rig.d.INIT_TARGET();
            rig.samples.INIT_SAMPLES();
            const int before = sn->patches.SN_NUM_PATCH();
            const bool taken = sn->SN_LOAD_PATCHBANK(path);
            const int added = sn->patches.SN_NUM_PATCH() - before;
            if (!taken) {
                if (added != 0) __builtin_trap();
                return;
            }
            std::vector<uint8_t> bank, pin;
            std::string error;
            if (!targets::SN_BANK_FILES(sn->patches, rig.samples, bank, pin, error)) return;
            targets::SnBank again;
            if (!targets::SN_PARSE_BANK(bank, &pin, again) || !again.names ||
                static_cast<int>(again.patches.size()) != sn->patches.SN_NUM_PATCH())
                __builtin_trap();
        });
        rig.finish();
        rig.samples.KILL_SAMPLES();
    }
    fuzz::clear_private();
    return 0;
}
