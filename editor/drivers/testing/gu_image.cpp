#include "editor/drivers/testing/gu_image.h"

#include <cstring>

namespace drivers {

namespace {

void put16(std::vector<uint8_t>& v, size_t at, size_t value)
{
    v[at] = static_cast<uint8_t>(value);
    v[at + 1] = static_cast<uint8_t>(value >> 8);
}

}  // namespace

std::array<uint8_t, 32> gu_patch_record(const GuPatch& p)
{
    std::array<uint8_t, 32> r{};
    auto w16 = [&](size_t at, uint32_t v) {
        r[at] = static_cast<uint8_t>(v);
        r[at + 1] = static_cast<uint8_t>(v >> 8);
    };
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
    if (module.patterns.size() > 0xFFFF || module.patches.size() > 255 ||
        module.list.size() > 0xFFFF)
        return std::nullopt;
    std::vector<uint8_t> img(15);
    std::memcpy(img.data(), "VELKGrav", 8);
    put16(img, 8, 15);
    for (uint8_t b : module.list) img.push_back(b);
    img.push_back(0xFF);
    std::vector<const SbWord*> patterns;
    for (const GuPattern& p : module.patterns) patterns.push_back(p.w.data());
    if (!append_patterns(img, patterns, gu_lines * gu_columns)) return std::nullopt;
    put16(img, 12, img.size());
    img[14] = static_cast<uint8_t>(module.patches.size());
    for (const GuPatch& p : module.patches) {
        const auto r = gu_patch_record(p);
        img.insert(img.end(), r.begin(), r.end());
    }
    if (img.size() > seg.size()) return std::nullopt;
    std::memcpy(seg.data(), img.data(), img.size());
    return img.size();
}

}  // namespace drivers
