// The Gameboy, its sound emulated on the UltraSound.
//
// What the editor core relies on: the channel count and the module path key, set when the
// target is initialised.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "editor/core/dispatch.h"
#include "editor/core/target.h"

namespace targets {

inline constexpr int GB_CHANNELS = 4;
inline constexpr char GB_MOD_PATH[] = "#gb_mod_path";
// What a module save or load says while module files of this target are not made.
inline constexpr char TXT_GB_NO_MODULE_FILES[] = "Gameboy module files\nare not available yet";

class GbTarget final : public core::Target {
public:
    GbTarget() : core::Target(core::mt_gboy) {}

    bool INIT() override;
    // Say that module files are not available yet and fail, so that nothing looks saved or
    // loaded.
    bool LOAD_MODULE(const core::ModuleSource& src) override;
    bool SAVE_MODULE(const std::string& fname, int flag) override;
    // Channels are muted on the UltraSound voices the emulation plays them on.
    std::optional<int> MUTE_CHANNELS() const override { return 14; }
};

}  // namespace targets
