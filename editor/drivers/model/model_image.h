// The module image of the editor's pattern model in a card's layout (editor/drivers/image.h):
// the patterns in the standard packed format, the records left to the card's target.
#pragma once

#include <cstdint>
#include <string>

#include "editor/core/pattern_model.h"
#include "editor/drivers/image.h"

namespace drivers {

// The images the targets play, by the type number the editor asks for.
enum image_type : int { IMAGE_MODULE = 0, IMAGE_AUDITION = 1, IMAGE_PATTERN = 2 };

// An image built, or why it was refused.
struct ModelImage {
    bool ok = false;
    std::string error;
    uint32_t size = 0;  // the records included
    uint16_t pdir = 0, ptch = 0, numptch = 0;
};

// The image of the type into seg, room left at ptch for `records` records: the whole module;
// one empty pattern as wide as the model (auditioning); or pattern `pattern` alone, the directory
// entries in front of it unused. Every type stores the model's pattern count. Measures first: an
// image refused (a list entry or a pattern the list cannot name, a pattern that cannot be packed,
// too big) leaves seg alone.
ModelImage make_model_image(Segment& seg, const ImageLayout& layout, int type, int pattern,
                            const core::PatternModel& pm, uint64_t records);

}  // namespace drivers
