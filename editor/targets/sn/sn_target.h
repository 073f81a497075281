// The Super NES, reached over its development link.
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

inline constexpr int SN_CHANNELS = 8;
inline constexpr char SN_MOD_PATH[] = "#sn_mod_path";

class SnTarget final : public core::Target {
public:
    SnTarget() : core::Target(core::mt_snes) {}

    bool INIT() override;
    // The console's sound memory is modelled here: data may always be sent.
    int16_t STATUS() const override { return 1; }
};

}  // namespace targets
