// Builds UltraSound module images ("VELKGrav"): header, pattern list, pattern directory, crunched
// patterns of 14 columns and 32-byte patch records, as the target lays them out, from plain
// tables instead of the editor's pattern model. For the tests and benchmarks of the driver; the
// target builds the images it plays itself.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "editor/drivers/image.h"
#include "editor/drivers/testing/sb_image.h"

namespace drivers {

constexpr int gu_lines = 64;
constexpr int gu_columns = 14;

struct GuPattern {
    std::array<SbWord, gu_lines * gu_columns> w{};
    SbWord& at(int line, int column) { return w[static_cast<size_t>(line * gu_columns + column)]; }
    const SbWord& at(int line, int column) const
    {
        return w[static_cast<size_t>(line * gu_columns + column)];
    }
};

// The part of a patch the driver reads: where its sample is in card memory and how it plays.
struct GuPatch {
    uint16_t gstrt = 0;  // card unit of the sample
    uint32_t glen = 0;   // end, bytes x 512 from the start
    uint32_t grep = 0;   // loop start, bytes x 512 from the start
    uint8_t vol = 255;
    uint8_t flags = 0;  // 4 16-bit, 8 looping, 16 bidirectional

    // A sample of bytes bytes at unit, looping from loop_start when loop is set.
    static GuPatch sample(uint16_t unit, uint32_t bytes, bool loop = false, uint32_t loop_start = 0,
                          uint8_t vol = 255)
    {
        return GuPatch{unit, bytes << 9, loop_start << 9, vol, static_cast<uint8_t>(loop ? 8 : 0)};
    }
};

struct GuModule {
    std::vector<GuPattern> patterns;
    std::vector<uint8_t> list;  // pattern numbers in the order of play
    std::vector<GuPatch> patches;
};

// The 32-byte record of a patch in the image.
std::array<uint8_t, 32> gu_patch_record(const GuPatch& p);

// The whole module into seg. Returns the image size, or nothing when it would not fit into 64 KB
// or holds more than 255 patches (seg is then unchanged).
std::optional<size_t> build_gu_image(const GuModule& module, Segment& seg);

}  // namespace drivers
