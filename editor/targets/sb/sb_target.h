// The Sound Blaster's OPL2, played by the editor's own replay driver.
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

inline constexpr int SB_CHANNELS = 9;
inline constexpr char SB_MOD_PATH[] = "#sb_mod_path";

class SbTarget final : public core::Target {
public:
    SbTarget() : core::Target(core::mt_sblast) {}

    bool INIT() override;
    // The replay's level meters, one per channel, as the editor shows them.
    std::array<uint8_t, 32> SB_EQUI{};
};

}  // namespace targets
