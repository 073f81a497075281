/*
 * Builds Sound Blaster module images and supplies the word-pattern builder that other layouts
 * share. Each build goes through commit, which measures the content and writes only if it fits;
 * patches_out then copies the patch records into the room reserved at ptch. Patterns are packed by
 * crunch_sb_words, whose null-output mode gives the size without writing.
 */
#include "editor/drivers/testing/sb_image.h"

#include <cstring>

namespace drivers {

// Blank words are only counted until a non-blank word, a full run or the end forces the run out.
// The size advances the same way with or without out, so a measuring call gives exactly the room a
// writing call needs.
size_t crunch_sb_words(const SbWord* words, size_t n, uint8_t* out)
{
    size_t size = 0;
    unsigned pending = 0;
    auto run = [&] {
        if (out) {
            out[size] = 0xFF;
            out[size + 1] = static_cast<uint8_t>(pending);
        }
        size += 2;
        pending = 0;
    };
    for (size_t i = 0; i < n; ++i) {
        const SbWord& w = words[i];
        if (w.blank()) {
            // The count is one byte, so a run is closed at 255: 576 blank words become runs of
            // 255, 255 and 66, six bytes.
            if (++pending == 255) run();
            continue;
        }
        if (pending) run();
        if (out) {
            // The note goes first, unlike in SbWord, where inst leads.
            out[size] = w.note;
            out[size + 1] = w.inst;
            out[size + 2] = w.fx;
            out[size + 3] = w.fxdata;
        }
        size += 4;
    }
    if (pending) run();
    return size;
}

namespace {

constexpr ImageLayout SB_LAYOUT{"VELKSBla", "Soundblaster", 16, true, 16};

std::optional<ImagePlan> commit(Segment& seg, const ImageLayout& layout,
                                const ImageContent& content)
{
    const ImagePlan plan = measure_image(layout, content);
    // Nothing has touched seg yet, which is what keeps it unchanged on refusal.
    if (!plan.fits()) return std::nullopt;
    write_image(seg, layout, content, plan);
    return plan;
}

// Needs a plan made with records equal to patches.size(), since the copy itself checks no bounds.
// An empty plan passes straight through as a failure.
std::optional<size_t> patches_out(Segment& seg, const std::optional<ImagePlan>& plan,
                                  const std::vector<SbPatch>& patches)
{
    if (!plan) return std::nullopt;
    size_t pos = plan->ptch;
    for (const SbPatch& p : patches) {
        std::memcpy(seg.data() + pos, p.data(), p.size());
        pos += p.size();
    }
    return pos;
}

}  // namespace

std::optional<ImagePlan> build_words_image(Segment& seg, const ImageLayout& layout,
                                           std::span<const uint8_t> list,
                                           const std::vector<const SbWord*>& patterns, size_t words,
                                           uint64_t records)
{
    // The counts are narrowed here, so callers limit the number of patterns to 0xFFFF beforehand.
    ImageContent content;
    content.list = list;
    content.npatt = static_cast<uint16_t>(patterns.size());
    content.entries = static_cast<uint32_t>(patterns.size());
    // An empty span asks for the size only. The captures by reference hold because content is used
    // only within this call.
    content.pack = [&](uint32_t n, std::span<uint8_t> out) {
        const size_t size = crunch_sb_words(patterns[n], words, out.empty() ? nullptr : out.data());
        return Packed{static_cast<uint32_t>(size)};
    };
    content.records = records;
    return commit(seg, layout, content);
}

std::optional<size_t> build_sb_image(const SbModule& module, Segment& seg)
{
    if (module.patterns.size() > 0xFFFF || module.patches.size() > 0xFFFF ||
        module.list.size() > 0xFFFF)
        return std::nullopt;
    std::vector<const SbWord*> patterns;
    for (const SbPattern& p : module.patterns) patterns.push_back(p.w.data());
    return patches_out(seg,
                       build_words_image(seg, SB_LAYOUT, module.list, patterns,
                                         sb_lines * sb_columns, module.patches.size()),
                       module.patches);
}

std::optional<size_t> build_sb_audition_image(const std::vector<SbPatch>& patches, Segment& seg)
{
    if (patches.size() > 0xFFFF) return std::nullopt;
    const uint8_t list[] = {0};
    ImageContent content;
    content.list = list;
    content.npatt = 1;
    content.entries = 1;
    content.pack = [](uint32_t, std::span<uint8_t> out) {
        return Packed{blank_runs(out, sb_lines * sb_columns)};
    };
    content.records = patches.size();
    return patches_out(seg, commit(seg, SB_LAYOUT, content), patches);
}

}  // namespace drivers
