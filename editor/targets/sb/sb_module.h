// The Sound Blaster module image: what the FM engine plays and, unchanged, the module file.
//
//   0   "VELKSBla"
//   8   plist (16), pdir, ptch, numptch: 16-bit little-endian
//   16  pattern list: one byte per entry, then 0xFF
//       number of patterns (16 bits), then at pdir the directory: per pattern the offset of its
//       crunched data from pdir
//       the crunched patterns, pattern 0 first
//   ptch  16 register bytes per patch, in list order
//
// Building measures first: an image that would not fit into the 64 KB buffer, or a list entry
// the one-byte list cannot hold, is refused with a message and leaves the buffer alone. Reading
// parses into a temporary and checks every offset, count and name against the file first.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "editor/core/module_files.h"
#include "editor/core/pattern_model.h"
#include "editor/drivers/image.h"
#include "editor/drivers/model/model_image.h"
#include "editor/targets/sb/sb_patch.h"

namespace targets {

inline constexpr char SB_MAGIC[] = "VELKSBla";
inline constexpr size_t SB_MODBUF_SIZE = 65536;
inline constexpr uint16_t SB_PLIST = 16;
inline constexpr int SB_LIST_MAX_ENTRY = drivers::list_max_entry;

enum sb_image_type : int {
    SB_IMAGE_MODULE = drivers::IMAGE_MODULE,
    SB_IMAGE_AUDITION = drivers::IMAGE_AUDITION,
    SB_IMAGE_PATTERN = drivers::IMAGE_PATTERN
};

// ok, or the error that says why it was refused; size is SB_MODSIZE.
using SbImage = drivers::ModelImage;

// The image of the given type into seg: 0 the whole module, 1 one empty pattern (auditioning),
// 2 pattern number `pattern` alone. The patches are written in every type.
SbImage SB_MAKE_MOD(drivers::Segment& seg, int type, int pattern, const core::PatternModel& pm,
                    const std::vector<sb_patch>& patches);

// A module file read and checked, not yet taken over.
struct SbLoaded {
    std::vector<std::unique_ptr<core::pattern>> patterns;
    std::vector<int16_t> list;
    std::vector<sb_patch> patches;
    std::optional<std::string> modname;  // from the info file
};

inline constexpr char TXT_MODULE_TOO_BIG[] = "Error: Module exceeds Soundblaster module buffer\n";

// Reads a whole module file (magic included) and its info file (null when there is none) into
// out, with patterns of `channels` channels. False with the message in error on a bad file.
bool SB_PARSE_MODULE(std::span<const uint8_t> file, const std::vector<uint8_t>* info, int channels,
                     SbLoaded& out, std::string& error);

// The info file: the module name and every patch name, each with its NUL.
std::vector<uint8_t> SB_INFO_FILE(const std::string& modname, const std::vector<sb_patch>& patches);

// The info file's name beside a module is made by the editor's CHANGE_EXT.
using core::CHANGE_EXT;

}  // namespace targets
