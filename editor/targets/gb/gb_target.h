// The Gameboy, its sound emulated on the UltraSound.
//
// What the editor core relies on: the channel count and the module path key, set when the
// target is initialised; channels muted on the UltraSound's voices; and a second module save in
// the Gameboy packed format.
#pragma once

#include <optional>

#include "editor/targets/gu/gu_target.h"
#include "editor/targets/stub/stub_target.h"

namespace targets {

inline constexpr int GB_CHANNELS = 4;
inline constexpr char GB_MOD_PATH[] = "#gb_mod_path";
// What a module save or load says while module files of this target are not made.
inline constexpr char TXT_GB_NO_MODULE_FILES[] = "Gameboy module files\nare not available yet";

class GbTarget final : public StubTarget {
public:
    GbTarget() : StubTarget(core::mt_gboy, GB_CHANNELS, GB_MOD_PATH, TXT_GB_NO_MODULE_FILES) {}

    bool INIT() override;
    // Channels are muted on the UltraSound voices the emulation plays them on.
    std::optional<int> MUTE_CHANNELS() const override { return GU_CHANNELS; }
    bool SAVES(core::save_kind kind) const override
    {
        return kind == core::sv_module || kind == core::sv_gb_packed;
    }
};

}  // namespace targets
