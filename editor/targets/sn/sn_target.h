// The Super NES, reached over its development link.
//
// What the editor core relies on: the channel count and the module path key, set when the
// target is initialised; the first update sends the console's internal data; the exit shuts it
// down in a step of its own (SN_KILLSNES); and it saves note data beside its modules.
#pragma once

#include <cstdint>

#include "editor/targets/stub/stub_target.h"

namespace targets {

inline constexpr int SN_CHANNELS = 8;
inline constexpr char SN_MOD_PATH[] = "#sn_mod_path";
// What a module save or load says while module files of this target are not made.
inline constexpr char TXT_SN_NO_MODULE_FILES[] = "Super NES module files\nare not available yet";

class SnTarget final : public StubTarget {
public:
    SnTarget() : StubTarget(core::mt_snes, SN_CHANNELS, SN_MOD_PATH, TXT_SN_NO_MODULE_FILES) {}

    bool INIT() override;
    // The console's sound memory is modelled here: data may always be sent.
    int16_t STATUS() const override { return 1; }
    bool KILL_AT_EXIT() const override { return true; }
    // "Save module" saves with the samples, "Save notedata" the note data without them.
    bool SAVES(core::save_kind kind) const override
    {
        return kind == core::sv_module || kind == core::sv_notedata;
    }
};

}  // namespace targets
