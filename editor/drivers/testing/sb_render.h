// A headless render of a module image for the driver's tests: the image played from a start
// entry on a PC of its own, written to a WAV file, with the register capture beside it.
#pragma once

#include <cstdint>
#include <string>

#include "editor/drivers/image.h"
#include "editor/host/sound/opl2.h"

namespace drivers {

struct SbRender {
    host::SoundSettings sound;
    double seconds = 10;
    uint16_t start = 0;    // pattern-list entry to start from
    std::string dro_path;  // also write the register capture here, when set
};

bool render_sb_image(const Segment& image, const std::string& wav_path, const SbRender& how,
                     std::string& error);

}  // namespace drivers
