/*
 * Turns plain UltraSound tables into a module image. The shared build_words_image lays out the
 * list and crunched patterns and reserves the patch area; the records from gu_patch_record are
 * then copied in at the offset it returns.
 */
#include "editor/drivers/testing/gu_image.h"

#include <cstring>

namespace drivers {

namespace {

constexpr ImageLayout GU_LAYOUT{"VELKGrav", "UltraSound", 15, false, 32};

}  // namespace

std::array<uint8_t, 32> gu_patch_record(const GuPatch& p)
{
    std::array<uint8_t, 32> r{};
    auto w16 = [&](size_t at, uint32_t v) {
        r[at] = static_cast<uint8_t>(v);
        r[at + 1] = static_cast<uint8_t>(v >> 8);
    };
    // Low byte first, and a 32-bit value as low word then high: glen 0x7D000 (1000 bytes << 9)
    // becomes 00 D0 07 00 at 10-13.
    w16(8, p.gstrt);
    w16(10, p.glen);
    w16(12, p.glen >> 16);
    w16(14, p.grep);
    w16(16, p.grep >> 16);
    r[18] = p.vol;
    r[19] = p.flags;
    return r;
}

std::optional<size_t> build_gu_image(const GuModule& module, Segment& seg)
{
    // Must come first: build_words_image narrows the pattern count to 16 bits.
    if (module.patterns.size() > 0xFFFF || module.patches.size() > 255 ||
        module.list.size() > 0xFFFF)
        return std::nullopt;
    std::vector<const SbWord*> patterns;
    for (const GuPattern& p : module.patterns) patterns.push_back(p.w.data());
    const std::optional<ImagePlan> plan = build_words_image(
        seg, GU_LAYOUT, module.list, patterns, gu_lines * gu_columns, module.patches.size());
    if (!plan) return std::nullopt;
    size_t pos = plan->ptch;
    for (const GuPatch& p : module.patches) {
        const auto r = gu_patch_record(p);
        std::memcpy(seg.data() + pos, r.data(), r.size());
        pos += r.size();
    }
    return pos;
}

}  // namespace drivers
