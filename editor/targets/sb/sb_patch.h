// Sound Blaster patches: the packed record (the 16 register bytes a module image holds), the edit
// form the patch panel is bound to, and the two patch file layouts the target reads (its own
// "VELKPTCH" files and the SBI instrument files of other programs).
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace targets {

// Register bytes of a patch record, in image order. Where two bytes: [0] modulator, [1] carrier.
inline constexpr int SB_AVEK_MUL = 0;  // 0x20: AM, vibrato, EG, KSR, multiple
inline constexpr int SB_KSL_TL = 2;    // 0x40: key-scale level, total level
inline constexpr int SB_ATT_DEC = 4;   // 0x60: attack, decay
inline constexpr int SB_SUS_REL = 6;   // 0x80: sustain, release
inline constexpr int SB_FB_CONN = 8;   // 0xC0: feedback, connection
inline constexpr int SB_WAVE = 9;      // 0xE0: waveform
inline constexpr int SB_KLUDGE = 11;   // five spare bytes, zero
inline constexpr int SB_PATCH_BYTES = 16;
// The register bytes a patch file carries: everything but the spare bytes.
inline constexpr int SB_PATCH_FILE_REGS = 11;
// Names are held and stored with at most this many characters.
inline constexpr size_t SB_NAME_MAX = 79;
inline constexpr char SB_UNNAMED[] = "Unnamed";

struct sb_patch {
    std::string name = SB_UNNAMED;
    std::array<uint8_t, SB_PATCH_BYTES> regs{};
    bool operator==(const sb_patch&) const = default;
};

// One byte per field, as the patch panel edits them.
struct sb_edpatch {
    char name[SB_NAME_MAX + 1] = {};
    uint8_t am[2] = {}, vib[2] = {}, eg[2] = {}, ksr[2] = {}, mul[2] = {};
    uint8_t ksl[2] = {}, tl[2] = {}, att[2] = {}, dec[2] = {}, sus[2] = {}, rel[2] = {};
    uint8_t wave[2] = {};
    uint8_t fb = 0, conn = 0;
};

void SB_UNPACK_PATCH(const sb_patch& p, sb_edpatch& e);
// Puts the fields back into the register bytes (each field kept to its width) and takes the name.
void SB_PACK_PATCH(const sb_edpatch& e, sb_patch& p);

inline constexpr char SB_PATCH_MAGIC[] = "VELKPTCH";
inline constexpr uint8_t SB_PATCH_TYPE = 3;
inline constexpr char SBI_MAGIC[] = "SBI\x1A";
// An SBI file must reach at least the last byte the target reads from it.
inline constexpr size_t SBI_MIN_SIZE = 47;

// The patch file of p: magic, type byte, name and NUL, the 11 register bytes.
std::vector<uint8_t> SB_PATCH_FILE(const sb_patch& p);

// Messages of the patch loader.
inline constexpr char TXT_NOT_SB_PATCH[] = "That is not a Soundblaster patch";
inline constexpr char TXT_UNKNOWN_PATCH[] = "Unknown patch type";
inline constexpr char TXT_PATCH_SHORT[] = "The patch file is damaged (it ends too early)";

// Reads a patch file (ours or SBI) into out. file_name gives an SBI patch its name. On a bad
// file returns false with the message in error, and out is unchanged.
bool SB_PARSE_PATCH(std::span<const uint8_t> file, const std::string& file_name, sb_patch& out,
                    std::string& error);

// The part of a path after the last '/', '\\' or ':'.
std::string AFTER_PATH(const std::string& path);

}  // namespace targets
