// UltraSound patches: the record a patch keeps (its 32-byte image form, its name and its sample in
// the sample store), and the edit form the patch panel is bound to, with pack and unpack.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace samples {
struct sample;
}

namespace targets {

// Voice-control bits of a patch.
inline constexpr uint8_t GU_BIT_16 = 4, GU_BIT_LOOP = 8, GU_BIT_BIDI = 16;
inline constexpr int GU_RECORD_BYTES = 32;
// Names are held and stored with at most this many characters.
inline constexpr size_t GU_NAME_MAX = 79;

struct gu_patch {
    std::string name;
    // The image record.
    uint16_t loffs = 0, hoffs = 0;  // in a module file: where the sample data are
    uint16_t llen = 0, hlen = 0;    // sample length in bytes
    uint16_t gstrt = 0;             // card unit where the sample begins
    uint32_t glen = 0;              // end of the played part, bytes x 512
    uint32_t grep = 0;              // loop start, bytes x 512
    uint8_t vol = 0;
    uint8_t flags = 0;
    std::array<uint8_t, 12> kludge{};
    uint16_t rloffs = 0, rhoffs = 0;
    // The sample holding the data (owned by the sample store); null for a patch without one.
    samples::sample* samp = nullptr;
    // True while the sample's data are in card memory at gstrt.
    bool on_card = false;

    uint32_t length() const { return llen | static_cast<uint32_t>(hlen) << 16; }
    void set_length(uint32_t n)
    {
        llen = static_cast<uint16_t>(n);
        hlen = static_cast<uint16_t>(n >> 16);
    }
    // The module file position f of its sample: f = hoffs x 16 + loffs.
    void set_file_position(uint32_t f)
    {
        loffs = static_cast<uint16_t>(f & 0xFFFF);
        hoffs = static_cast<uint16_t>((f >> 16) * 4096);
    }
    uint32_t file_position() const { return hoffs * 16u + loffs; }
};

// The 32 bytes of the image record. silent: the patch plays nothing (its sample is not on the
// card): end 0 and no loop.
std::array<uint8_t, GU_RECORD_BYTES> GU_PATCH_RECORD(const gu_patch& p, bool silent = false);
// The record's 32 bytes into p (name, sample and card state stay).
void GU_SET_RECORD(gu_patch& p, std::span<const uint8_t> rec);

// One field per value, as the patch panel edits them.
struct gu_edpatch {
    char name[GU_NAME_MAX + 1] = {};
    uint32_t slen = 0;   // sample length, bytes
    uint32_t srep = 0;   // loop start, bytes
    uint32_t srlen = 0;  // loop length, bytes
    int16_t vol = 0;
    uint8_t flags = 0;
};

// Sample length in bytes of a sample record.
uint32_t GU_SAMPLE_BYTES(const samples::sample* s);

// The edit form from the patch and its sample (lengths zero without a sample).
void GU_UNPACK_PATCH(const gu_patch& p, gu_edpatch& e);
// Writes the name, vol and flags back, and the loop into the sample; then the end rule: the loop
// end when the looping bit is set and the loop length is not zero, else the sample's end with
// the looping bit cleared.
void GU_PACK_PATCH(const gu_edpatch& e, gu_patch& p);

// The loop kept inside the sample after the loop start (start_changed) or the loop length was
// changed: the other value gives way. A value that alone passes the length is cut to it.
void GU_CLAMP_LOOP(gu_edpatch& e, bool start_changed);

}  // namespace targets
