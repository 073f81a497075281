// The Corvalane FM console, reached over the PDS link.
//
// What the editor core relies on: the channel count and the module path key, set when the
// target is initialised.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "editor/core/dispatch.h"
#include "editor/core/target.h"
#include "editor/link/pds_link.h"

namespace targets {

inline constexpr int CV_CHANNELS = 6;
inline constexpr char CV_MOD_PATH[] = "#cv_mod_path";

class CvTarget final : public core::Target {
public:
    explicit CvTarget(pds::PdsLink& link) : core::Target(core::mt_corvalane), link(link) {}

    bool INIT() override;
    // Non-zero while the link is up.
    int16_t STATUS() const override { return link.PDS_STATUS(); }

    pds::PdsLink& link;
};

}  // namespace targets
