// The module images the hand-helds play on the UltraSound: the UltraSound layout ("VELKGrav",
// list, directory, packed patterns of fourteen columns, 32-byte patch records) with the patterns
// widened by the target and the target's patch block, which also writes what sits at offset 15.
// Laid out by the cards' image writer (editor/drivers/image.h), offset 14 left unused; the
// number of patterns stored is that of the directory's entries.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "editor/core/pattern_model.h"
#include "editor/drivers/image.h"

namespace targets {

inline constexpr int HH_IMAGE_COLUMNS = 14;
enum hh_image_kind : int { HH_IMAGE_MODULE = 0, HH_IMAGE_EMPTY = 1, HH_IMAGE_PATTERN = 2 };

struct HhImage {
    bool ok = false;
    std::string error;
    uint32_t size = 0;
    uint16_t pdir = 0, ptch = 0;
};

// Widens a four-column pattern into the first columns of a cleared fourteen-column one.
using HhWiden = std::function<void(const core::pattern& in, core::pattern& out)>;
// Writes the patch block at pos; the position after it, or nothing with the reason.
using HhPatches =
    std::function<std::optional<uint32_t>(drivers::Segment& img, uint32_t pos, std::string& error)>;

// The image of the kind (the whole module, one empty pattern, pattern `pattern` alone) into img,
// the list at plist. A refused image (too big, a list entry past 254, no such pattern) leaves
// img as it was.
HhImage HH_MAKE_MOD(drivers::Segment& img, int kind, int pattern, uint16_t plist,
                    const core::PatternModel& pm, const HhWiden& widen, const HhPatches& patches);

}  // namespace targets
