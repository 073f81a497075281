// The Talisand hand-held, its sound emulated on the UltraSound.
//
// What the editor core relies on: the channel count and the module path key, set when the
// target is initialised.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "editor/core/dispatch.h"
#include "editor/core/target.h"

namespace targets {

inline constexpr int TS_CHANNELS = 4;
inline constexpr char TS_MOD_PATH[] = "#ts_mod_path";

class TsTarget final : public core::Target {
public:
    TsTarget() : core::Target(core::mt_tals) {}

    bool INIT() override;
    // Channels are muted on the UltraSound voices the emulation plays them on.
    std::optional<int> MUTE_CHANNELS() const override { return 14; }
};

}  // namespace targets
