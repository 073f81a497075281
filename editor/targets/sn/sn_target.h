// The Super NES, reached over its development link.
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

inline constexpr int SN_CHANNELS = 8;
inline constexpr char SN_MOD_PATH[] = "#sn_mod_path";
// What a module save or load says while module files of this target are not made.
inline constexpr char TXT_SN_NO_MODULE_FILES[] = "Super NES module files\nare not available yet";

class SnTarget final : public core::Target {
public:
    SnTarget() : core::Target(core::mt_snes) {}

    bool INIT() override;
    // Say that module files are not available yet and fail, so that nothing looks saved or
    // loaded.
    bool LOAD_MODULE(const core::ModuleSource& src) override;
    bool SAVE_MODULE(const std::string& fname, int flag) override;
    // The console's sound memory is modelled here: data may always be sent.
    int16_t STATUS() const override { return 1; }
};

}  // namespace targets
