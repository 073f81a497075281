// Corvalane FM patches: the packed record (the 26 register bytes that are stored in module and
// patch files and sent to the console), the edit form the patch panel is bound to, the carriers
// that volume scaling touches, and the ".PAT" patch file.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace targets {

inline constexpr int CV_OPS = 4;
inline constexpr int CV_PATCH_BYTES = 26;
// Names are held and stored with at most this many characters (an 80-byte field with its NUL).
inline constexpr size_t CV_NAME_MAX = 79;
inline constexpr char CV_UNNAMED[] = "Unnamed";

// The packed form. Index 0 of each array is "Operator 1".
struct cv_patch {
    std::string name = CV_UNNAMED;
    std::array<uint8_t, CV_OPS> dtmul{};   // bits 6-4 detune, 3-0 frequency multiplier
    std::array<uint8_t, CV_OPS> totlev{};  // total level 0-127 (attenuation)
    std::array<uint8_t, CV_OPS> rsar{};    // bits 7-6 rate scale, 4-0 attack rate
    std::array<uint8_t, CV_OPS> amd1r{};   // bit 7 AM on, 4-0 decay 1 rate
    std::array<uint8_t, CV_OPS> d2r{};     // decay 2 rate, whole byte
    std::array<uint8_t, CV_OPS> d1lrr{};   // bits 7-2 decay 1 level, 1-0 release rate
    uint8_t fbalg = 0;                     // bits 5-3 feedback, 2-0 algorithm
    uint8_t lramsfms = 0;                  // bit 7 left, 6 right, 5-4 AM sens., 2-0 FM sens.
    bool operator==(const cv_patch&) const = default;

    // The register image in stored and sent order.
    std::array<uint8_t, CV_PATCH_BYTES> regs() const;
    void set_regs(std::span<const uint8_t, CV_PATCH_BYTES> r);
};

// The edit form: one byte per value, as the panel edits them.
struct cv_edpatch {
    char name[CV_NAME_MAX + 1] = {};
    uint8_t dt[CV_OPS] = {}, mul[CV_OPS] = {}, totlev[CV_OPS] = {}, rs[CV_OPS] = {},
            ar[CV_OPS] = {}, am[CV_OPS] = {}, d1r[CV_OPS] = {}, d2r[CV_OPS] = {}, d1l[CV_OPS] = {},
            rr[CV_OPS] = {};
    uint8_t alg = 0, fb = 0, lr = 0, ams = 0, fms = 0;
};

void CV_UNPACK_PATCH(const cv_patch& p, cv_edpatch& ep);
// Builds every register byte from the edit fields (the low 8 bits of each shift and OR; the panel's
// ranges keep the values inside their fields) and takes the name, cut to CV_NAME_MAX.
void CV_PACK_PATCH(const cv_edpatch& ep, cv_patch& p);

// The carriers of each algorithm, -1 past the last.
inline constexpr int8_t VOL_OPS[8][CV_OPS] = {
    {3, -1, -1, -1}, {3, -1, -1, -1}, {3, -1, -1, -1}, {3, -1, -1, -1},
    {1, 3, -1, -1},  {1, 2, 3, -1},   {1, 2, 3, -1},   {0, 1, 2, 3},
};
// Scales the carriers' output level of p by perc percent; the level is kept to 0-127.
void CV_SCALE_PATCH(cv_patch& p, int perc);

// The patch file: "VELKPTCH", type 0, the register image, the name and its NUL.
inline constexpr char CV_PATCH_MAGIC[] = "VELKPTCH";
inline constexpr uint8_t CV_PATCH_TYPE = 0;
inline constexpr size_t CV_PATCH_HEADER = 9;
std::vector<uint8_t> CV_PATCH_FILE(const cv_patch& p);

inline constexpr char TXT_NOT_VELK_PATCH[] = "That is not an VELK patch";
inline constexpr char TXT_NOT_CV_PATCH[] = "That is not a Corvalane patch";
inline constexpr char TXT_CV_PATCH_SHORT[] = "The patch file is damaged (it ends too early)";

// Reads a patch file into out (registers and name). On a bad file returns false with the message
// in error, and out is unchanged.
bool CV_PARSE_PATCH(std::span<const uint8_t> file, cv_patch& out, std::string& error);

// A name field: up to the first NUL, at most CV_NAME_MAX characters.
std::string CV_NAME_OF(std::span<const uint8_t> field);

}  // namespace targets
