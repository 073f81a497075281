// A module image as the replay engines see it: one 64 KB segment addressed by 16-bit offsets.
// Offsets wrap inside the segment as they did in real mode, so no read can leave it, whatever
// the image holds.
//
// Every card lays its images out the same way:
//
//   0      the card's magic, 8 bytes
//   8      plist, pdir, ptch: 16-bit little-endian; 14 numptch: one or two bytes, or unused
//   plist  the pattern list: one byte per entry, then 0xFF; the number of patterns (16 bits)
//   pdir   the directory: per entry the offset of its packed pattern from pdir; then the packed
//          patterns, in directory order
//   ptch   the patch records, in list order
//
// write_image builds an image up to ptch for every card; the records are each card's own. The
// targets build theirs from the editor's pattern model with model/model_image.h.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>

namespace drivers {

using Segment = std::array<uint8_t, 65536>;

inline uint8_t rd8(const Segment& s, uint16_t off) { return s[off]; }

inline uint16_t rd16(const Segment& s, uint16_t off)
{
    return static_cast<uint16_t>(s[off] | (s[static_cast<uint16_t>(off + 1)] << 8));
}

// Header fields of every module image.
inline constexpr uint16_t hdr_plist = 8;
inline constexpr uint16_t hdr_pdir = 10;
inline constexpr uint16_t hdr_ptch = 12;
inline constexpr uint16_t hdr_numptch = 14;

// What sets one card's images apart.
struct ImageLayout {
    const char* magic = nullptr;  // eight bytes
    const char* card = nullptr;   // its name in messages
    uint16_t plist = 0;           // where the list begins, right after the header
    bool wide_numptch = false;    // numptch takes 16 bits (else one byte)
    uint32_t record_bytes = 0;    // one patch record
    bool numptch = true;          // the header holds numptch (else offset 14 is left alone)
};

// 0xFF ends the one-byte list, so 254 is the highest pattern the list can name.
inline constexpr int list_max_entry = 254;

// A pattern packed: its size, or why it cannot be packed.
struct Packed {
    uint32_t size = 0;
    const char* error = nullptr;
};

// Packs a pattern into out; with an empty out it only measures, and it writes as many bytes as
// it measured.
using PackPattern = std::function<Packed(uint32_t n, std::span<uint8_t> out)>;

// What an image holds in front of its patch records.
struct ImageContent {
    std::span<const uint8_t> list;  // the pattern list, without its 0xFF
    uint16_t npatt = 0;             // the number of patterns in front of the directory
    uint32_t entries = 0;           // directory entries
    uint32_t first = 0;             // the entries in front of first are unused and hold 0
    PackPattern pack;               // called with the entry for entries first to entries - 1
    uint64_t records = 0;           // patch records
};

// An image measured, before anything is written.
struct ImagePlan {
    const char* error = nullptr;  // why a pattern cannot be packed
    uint32_t pdir = 0;
    uint64_t ptch = 0;
    uint64_t size = 0;  // the records included
    // Packed, ptch in its 16-bit field and the whole image in the segment.
    bool fits() const { return !error && ptch <= 0xFFFF && size <= sizeof(Segment); }
};

ImagePlan measure_image(const ImageLayout& layout, const ImageContent& content);

// Writes the header, the list, the directory and the patterns of an image that fits, as it was
// measured: every byte up to ptch. The caller writes the records at plan.ptch.
void write_image(Segment& seg, const ImageLayout& layout, const ImageContent& content,
                 const ImagePlan& plan);

// The runs of blank words (0xFF, then a count of at most 255) that cover words words, as an image
// holds an empty pattern: written to out, or only measured when out is empty. Returns the size.
uint32_t blank_runs(std::span<uint8_t> out, uint32_t words);

}  // namespace drivers
