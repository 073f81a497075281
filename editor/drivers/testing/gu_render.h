// A headless render of an UltraSound module image for the driver's tests and benchmarks: the
// samples uploaded into card memory, then the image played from a start entry on a PC of its own
// and written to a WAV file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "editor/drivers/image.h"
#include "editor/host/gf1/gf1.h"

namespace drivers {

struct GuUpload {
    std::vector<uint8_t> data;  // signed sample data
    uint16_t unit = 2;          // where the image's patch records expect it
};

struct GuRender {
    double seconds = 10;
    uint16_t start = 0;  // pattern-list entry to start from
    host::Gf1Config memory;
};

bool render_gu_image(const Segment& image, const std::vector<GuUpload>& samples,
                     const std::string& wav_path, const GuRender& how, std::string& error);

}  // namespace drivers
