// The Gravis UltraSound, played by the editor's own replay driver.
//
// What the editor core relies on: the channel count and the module path key, set when the
// target is initialised, and the tracking flag and level meters.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "editor/core/dispatch.h"
#include "editor/core/target.h"

namespace targets {

inline constexpr int GU_CHANNELS = 14;
inline constexpr char GU_MOD_PATH[] = "#gu_mod_path";

class GuTarget final : public core::Target {
public:
    GuTarget() : core::Target(core::mt_gravis) {}

    bool INIT() override;
    // The replay's level meters, one per channel, as the editor shows them.
    std::array<uint8_t, 32> GU_EQUI{};
};

}  // namespace targets
