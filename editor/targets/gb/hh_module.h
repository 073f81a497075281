// What the module files of the two hand-helds (the Gameboy and the Talisand) share: after a
// header of their own, the pattern list as bytes up to its 0xFF, the number of patterns, the
// pattern directory (offsets from its first byte; one entry more than there are patterns, the
// last marking the end) and the patterns, in the standard packed format or the Gameboy one. The
// header's offsets are one less than the blocks they name.
//
// Writers measure first and refuse what the 16-bit offsets or the one-byte list cannot hold;
// readers check every offset against the others and the file, and unpack each pattern from its
// own bytes only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "editor/core/pattern_model.h"

namespace targets {

// The crunched format of a save or load: 0 standard, 1 the Gameboy format.
inline constexpr int HH_STANDARD = 0, HH_GBOY = 1;
// Entry 0xFF ends the one-byte list, so 254 is the highest pattern the list can name.
inline constexpr int HH_LIST_MAX_ENTRY = 254;
// Names are held and stored with at most this many characters.
inline constexpr size_t HH_NAME_MAX = 79;

// The packed patterns of a module, measured.
struct HhPatternBlock {
    bool ok = false;
    std::string error;
    std::vector<uint8_t> list_and_dir;  // list bytes and 0xFF, N, the directory
    std::vector<uint8_t> data;          // the packed patterns in chain order
    size_t size() const { return list_and_dir.size() + data.size(); }
};

// The list, directory and patterns of the model packed in the format given.
HhPatternBlock HH_PACK_PATTERNS(const core::PatternModel& pm, int flag);

struct HhPatterns {
    std::vector<std::unique_ptr<core::pattern>> patterns;
    std::vector<int16_t> list;
};

// Reads the list at list_at, the count just before dir_at, the directory at dir_at and the
// patterns, which must end exactly at data_end. False with the reason in why.
bool HH_PARSE_PATTERNS(std::span<const uint8_t> file, size_t list_at, size_t dir_at,
                       size_t data_end, int flag, int channels, HhPatterns& out, std::string& why);

// Puts the patterns read into the model, replacing the chain and the list; the editor always
// keeps a pattern 0 to show.
void HH_TAKE_PATTERNS(core::PatternModel& pm, HhPatterns& m);

// A name of the info file from at on (at most HH_NAME_MAX characters kept); at moves past its NUL.
std::string HH_NAME_FROM(std::span<const uint8_t> info, size_t& at);
// Appends a name and its NUL.
void HH_ADD_NAME(std::vector<uint8_t>& out, const std::string& name);

uint32_t HH_GET16(std::span<const uint8_t> f, size_t at);
void HH_PUT16(std::vector<uint8_t>& out, size_t at, uint32_t v);

}  // namespace targets
