#include "editor/drivers/testing/sb_image.h"

#include <cstring>

namespace drivers {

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
            if (++pending == 255) run();
            continue;
        }
        if (pending) run();
        if (out) {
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

void put16(std::vector<uint8_t>& v, size_t at, size_t value)
{
    v[at] = static_cast<uint8_t>(value);
    v[at + 1] = static_cast<uint8_t>(value >> 8);
}

std::optional<size_t> commit(const std::vector<uint8_t>& img, Segment& seg)
{
    if (img.size() > seg.size()) return std::nullopt;
    std::memcpy(seg.data(), img.data(), img.size());
    return img.size();
}

std::vector<uint8_t> header_and_list(const std::vector<uint8_t>& list)
{
    std::vector<uint8_t> img(16);
    std::memcpy(img.data(), "VELKSBla", 8);
    put16(img, 8, 16);
    img.reserve(16 + list.size() + 1);
    for (uint8_t b : list) img.push_back(b);
    img.push_back(0xFF);
    return img;
}

void patches_out(std::vector<uint8_t>& img, const std::vector<SbPatch>& patches)
{
    put16(img, 12, img.size());
    put16(img, 14, patches.size());
    for (const SbPatch& p : patches) img.insert(img.end(), p.begin(), p.end());
}

}  // namespace

bool append_patterns(std::vector<uint8_t>& img, const std::vector<const SbWord*>& patterns,
                     size_t words)
{
    const size_t pdir = img.size() + 2;
    put16(img, 10, pdir);
    img.resize(img.size() + 2 + 2 * patterns.size());
    put16(img, pdir - 2, patterns.size());
    for (size_t i = 0; i < patterns.size(); ++i) {
        const size_t rel = img.size() - pdir;
        if (rel > 0xFFFF) return false;
        put16(img, pdir + 2 * i, rel);
        const size_t n = crunch_sb_words(patterns[i], words, nullptr);
        const size_t at = img.size();
        img.resize(at + n);
        crunch_sb_words(patterns[i], words, img.data() + at);
        if (img.size() > 65536) return false;
    }
    return true;
}

std::optional<size_t> build_sb_image(const SbModule& module, Segment& seg)
{
    if (module.patterns.size() > 0xFFFF || module.patches.size() > 0xFFFF ||
        module.list.size() > 0xFFFF)
        return std::nullopt;
    std::vector<uint8_t> img = header_and_list(module.list);
    std::vector<const SbWord*> patterns;
    for (const SbPattern& p : module.patterns) patterns.push_back(p.w.data());
    if (!append_patterns(img, patterns, sb_lines * sb_columns)) return std::nullopt;
    patches_out(img, module.patches);
    return commit(img, seg);
}

std::optional<size_t> build_sb_audition_image(const std::vector<SbPatch>& patches, Segment& seg)
{
    std::vector<uint8_t> img = header_and_list({0});
    const size_t pdir = img.size() + 2;
    put16(img, 10, pdir);
    img.resize(img.size() + 4);
    put16(img, pdir - 2, 1);
    put16(img, pdir, 2);
    unsigned left = sb_lines * sb_columns;
    while (left >= 256) {
        img.push_back(0xFF);
        img.push_back(0xFF);
        left -= 255;
    }
    img.push_back(0xFF);
    img.push_back(static_cast<uint8_t>(left));
    if (patches.size() > 0xFFFF) return std::nullopt;
    patches_out(img, patches);
    return commit(img, seg);
}

}  // namespace drivers
