// The Gravis UltraSound, played by the editor's own replay driver.
//
// What the editor core relies on: the channel count and the module path key, set when the
// target is initialised, the tracking flag and level meters, and the transposition of imported
// Protracker notes.
#pragma once

#include <array>
#include <cstdint>

#include "editor/targets/stub/stub_target.h"

namespace targets {

inline constexpr int GU_CHANNELS = 14;
inline constexpr char GU_MOD_PATH[] = "#gu_mod_path";
// What a module save or load says while module files of this target are not made.
inline constexpr char TXT_GU_NO_MODULE_FILES[] = "UltraSound module files\nare not available yet";
// Imported Protracker notes sound at their pitch on this replay half an octave lower.
inline constexpr int GU_PT_TRANSPOSE = -6;

class GuTarget final : public StubTarget {
public:
    GuTarget() : StubTarget(core::mt_gravis, GU_CHANNELS, GU_MOD_PATH, TXT_GU_NO_MODULE_FILES) {}

    bool INIT() override;
    int PT_TRANSPOSE() const override { return GU_PT_TRANSPOSE; }
    // The replay's level meters, one per channel, as the editor shows them.
    std::array<uint8_t, 32> GU_EQUI{};
};

}  // namespace targets
