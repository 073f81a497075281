/*
 * Lays out the front part of a module image in two passes. measure_image packs the used entries
 * without output to learn their sizes, and write_image packs them again into the segment at the
 * places the plan gives. The plan's fits() has to hold before the second pass, which does not test
 * the size itself.
 */
#include "editor/drivers/image.h"

#include <cstring>

namespace drivers {

namespace {

void put16(Segment& s, uint64_t at, uint64_t v)
{
    s[at & 0xFFFF] = static_cast<uint8_t>(v);
    s[(at + 1) & 0xFFFF] = static_cast<uint8_t>(v >> 8);
}

}  // namespace

ImagePlan measure_image(const ImageLayout& layout, const ImageContent& content)
{
    ImagePlan plan;
    plan.pdir = static_cast<uint32_t>(layout.plist + content.list.size() + 1 + 2);
    // Summed in 64 bits, so an oversized image shows its true size to fits() instead of wrapping
    // to a small one.
    uint64_t data = 2ull * content.entries;
    for (uint32_t i = content.first; i < content.entries; ++i) {
        const Packed p = content.pack(i, {});
        if (p.error) {
            plan.error = p.error;
            return plan;
        }
        data += p.size;
    }
    plan.ptch = plan.pdir + data;
    plan.size = plan.ptch + uint64_t{layout.record_bytes} * content.records;
    return plan;
}

void write_image(Segment& seg, const ImageLayout& layout, const ImageContent& content,
                 const ImagePlan& plan)
{
    std::memcpy(seg.data(), layout.magic, 8);
    put16(seg, hdr_plist, layout.plist);
    put16(seg, hdr_pdir, plan.pdir);
    put16(seg, hdr_ptch, plan.ptch);
    if (layout.numptch && layout.wide_numptch)
        put16(seg, hdr_numptch, content.records);
    else if (layout.numptch)
        seg[hdr_numptch] = static_cast<uint8_t>(content.records);
    uint32_t pos = layout.plist;
    for (uint8_t e : content.list) seg[pos++] = e;
    seg[pos++] = 0xFF;
    put16(seg, pos, content.npatt);
    const uint32_t pdir = plan.pdir;
    pos = pdir + 2 * content.entries;
    for (uint32_t i = 0; i < content.first; ++i) put16(seg, pdir + 2 * i, 0);
    for (uint32_t i = content.first; i < content.entries; ++i) {
        // Offsets count from pdir: with three entries, all used, the first pattern is at 6.
        put16(seg, pdir + 2 * i, pos - pdir);
        pos += content.pack(i, std::span<uint8_t>(seg.data() + pos, seg.size() - pos)).size;
    }
}

uint32_t blank_runs(std::span<uint8_t> out, uint32_t words)
{
    // Rounds up: 600 words give runs of 255, 255 and 90, so 6 bytes; 255 words fit one run and 0
    // words need none.
    const uint32_t size = 2 * (words / 255 + (words % 255 != 0 ? 1 : 0));
    if (out.empty()) return size;
    uint32_t pos = 0;
    while (words >= 256) {
        out[pos++] = 0xFF;
        out[pos++] = 0xFF;
        words -= 255;
    }
    if (words > 0) {
        out[pos++] = 0xFF;
        out[pos++] = static_cast<uint8_t>(words);
    }
    return size;
}

}  // namespace drivers
