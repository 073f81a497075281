// The Talisand hand-held, its sound emulated on the UltraSound.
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

inline constexpr int TS_CHANNELS = 4;
inline constexpr char TS_MOD_PATH[] = "#ts_mod_path";
// What a module save or load says while module files of this target are not made.
inline constexpr char TXT_TS_NO_MODULE_FILES[] = "Talisand module files\nare not available yet";

class TsTarget final : public core::Target {
public:
    TsTarget() : core::Target(core::mt_tals) {}

    bool INIT() override;
    // Say that module files are not available yet and fail, so that nothing looks saved or
    // loaded.
    bool LOAD_MODULE(const core::ModuleSource& src) override;
    bool SAVE_MODULE(const std::string& fname, int flag) override;
    // Channels are muted on the UltraSound voices the emulation plays them on.
    std::optional<int> MUTE_CHANNELS() const override { return 14; }
};

}  // namespace targets
