// Builds Sound Blaster module images ("VELKSBla"): header, pattern list, pattern directory,
// crunched patterns and 16-byte patch records, as the target lays them out, from plain tables
// instead of the editor's pattern model. For the tests and benchmarks of the driver; the target
// builds the images it plays itself.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "editor/drivers/image.h"

namespace drivers {

struct SbWord {
    uint8_t inst = 0, note = 0, fx = 0, fxdata = 0;
    bool blank() const { return inst == 0 && note == 0 && fx == 0 && fxdata == 0; }
};

constexpr int sb_lines = 64;
constexpr int sb_columns = 9;

struct SbPattern {
    std::array<SbWord, sb_lines * sb_columns> w{};
    SbWord& at(int line, int column) { return w[static_cast<size_t>(line * sb_columns + column)]; }
    const SbWord& at(int line, int column) const
    {
        return w[static_cast<size_t>(line * sb_columns + column)];
    }
};

using SbPatch = std::array<uint8_t, 16>;

struct SbModule {
    std::vector<SbPattern> patterns;
    std::vector<uint8_t> list;  // pattern numbers in the order of play
    std::vector<SbPatch> patches;
};

// The standard crunched form of n words (runs of blank words as 0xFF, count). Writes to out when
// it is not null; returns the size either way.
size_t crunch_sb_words(const SbWord* words, size_t n, uint8_t* out);

// An image in the layout given of the list, the patterns of words words each and room for
// records records at ptch into seg. Nothing when it would not fit (seg is then unchanged).
std::optional<ImagePlan> build_words_image(Segment& seg, const ImageLayout& layout,
                                           std::span<const uint8_t> list,
                                           const std::vector<const SbWord*>& patterns, size_t words,
                                           uint64_t records);

// The whole module (list, every pattern, every patch) into seg. Returns the image size, or
// nothing when it would not fit into 64 KB (seg is then unchanged).
std::optional<size_t> build_sb_image(const SbModule& module, Segment& seg);

// The image for auditioning: one empty pattern and the patches.
std::optional<size_t> build_sb_audition_image(const std::vector<SbPatch>& patches, Segment& seg);

}  // namespace drivers
