// The Talisand hand-held, its sound emulated on the UltraSound.
//
// What the editor core relies on: the channel count and the module path key, set when the
// target is initialised; channels muted on the UltraSound's voices; and a second module save in
// the Gameboy packed format.
#pragma once

#include <optional>

#include "editor/targets/gu/gu_target.h"
#include "editor/targets/stub/stub_target.h"

namespace targets {

inline constexpr int TS_CHANNELS = 4;
inline constexpr char TS_MOD_PATH[] = "#ts_mod_path";
// What a module save or load says while module files of this target are not made.
inline constexpr char TXT_TS_NO_MODULE_FILES[] = "Talisand module files\nare not available yet";

class TsTarget final : public StubTarget {
public:
    TsTarget() : StubTarget(core::mt_tals, TS_CHANNELS, TS_MOD_PATH, TXT_TS_NO_MODULE_FILES) {}

    bool INIT() override;
    // Channels are muted on the UltraSound voices the emulation plays them on.
    std::optional<int> MUTE_CHANNELS() const override { return GU_CHANNELS; }
    bool SAVES(core::save_kind kind) const override
    {
        return kind == core::sv_module || kind == core::sv_gb_packed;
    }
};

}  // namespace targets
