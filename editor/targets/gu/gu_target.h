// The Gravis UltraSound, played by the editor's own replay driver.
//
// What the editor core relies on: the channel count and the module path key, set when the
// target is initialised, and the tracking flag and level meters.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "editor/core/dispatch.h"
#include "editor/core/target.h"

namespace targets {

inline constexpr int GU_CHANNELS = 14;
inline constexpr char GU_MOD_PATH[] = "#gu_mod_path";
// What a module save or load says while module files of this target are not made.
inline constexpr char TXT_GU_NO_MODULE_FILES[] = "UltraSound module files\nare not available yet";

class GuTarget final : public core::Target {
public:
    GuTarget() : core::Target(core::mt_gravis) {}

    bool INIT() override;
    // Say that module files are not available yet and fail, so that nothing looks saved or
    // loaded.
    bool LOAD_MODULE(const core::ModuleSource& src) override;
    bool SAVE_MODULE(const std::string& fname, int flag) override;
    // The replay's level meters, one per channel, as the editor shows them.
    std::array<uint8_t, 32> GU_EQUI{};
};

}  // namespace targets
