// Talisand patches: a volume (the envelope's peak) and a software ADSR envelope that the
// console's player and the editor's emulation apply to a tone channel. The record is also the
// patch editor's working copy.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace targets {

inline constexpr size_t TS_NAME_MAX = 79;
inline constexpr char TS_UNNAMED[] = "Unnamed";
inline constexpr uint8_t TS_ADSR_ON = 0x08, TS_SUSTAIN_HOLD = 0x10;

struct ts_patch {
    std::string name = TS_UNNAMED;
    uint8_t vol = 0, flags = 0, att = 0, dec = 0, sus = 0, rel = 0;
    bool operator==(const ts_patch&) const = default;
};

// The form the panel is bound to: the six values and a name buffer.
struct ts_edpatch {
    char name[TS_NAME_MAX + 1] = {};
    uint8_t vol = 0, flags = 0, att = 0, dec = 0, sus = 0, rel = 0;
};

void TS_UNPACK_PATCH(const ts_patch& p, ts_edpatch& e);
void TS_PACK_PATCH(const ts_edpatch& e, ts_patch& p);

}  // namespace targets
