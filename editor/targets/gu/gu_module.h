// The UltraSound module image and module file.
//
//   0   "VELKGrav"
//   8   plist (15), pdir, ptch: 16-bit little-endian; 14 numptch: one byte
//   15  pattern list: one byte per entry, then 0xFF
//       number of patterns (16 bits), then at pdir the directory: per pattern the offset of its
//       crunched data (14 columns) from pdir
//       the crunched patterns, pattern 0 first
//   ptch  32-byte patch records, in list order
//
// The module file is the image followed by the sample data of every patch that has a sample,
// in patch order; a record's loffs/hoffs give where its data begin (f = hoffs x 16 + loffs).
//
// Building measures first: an image past 64 KB, more than 255 patches or a list entry the
// one-byte list cannot hold is refused with a message and leaves the buffer alone. Reading
// parses into a temporary and checks every offset, count and length against the file first.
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
#include "editor/targets/gu/gu_patch.h"

namespace samples {
class SampleStore;
}

namespace targets {

inline constexpr char GU_MAGIC[] = "VELKGrav";
inline constexpr size_t GU_MODBUF_SIZE = 65536;
inline constexpr uint16_t GU_PLIST = 15;
inline constexpr int GU_LIST_MAX_ENTRY = drivers::list_max_entry;
// numptch is one byte.
inline constexpr int GU_MAX_PATCHES = 255;

enum gu_image_type : int {
    GU_IMAGE_MODULE = drivers::IMAGE_MODULE,
    GU_IMAGE_AUDITION = drivers::IMAGE_AUDITION,
    GU_IMAGE_PATTERN = drivers::IMAGE_PATTERN
};

// ok, or the error that says why it was refused; size is GU_MODSIZE.
using GuImage = drivers::ModelImage;

inline constexpr char TXT_GU_TOO_MANY_PATCHES[] = "An UltraSound module holds at most 255 patches";
inline constexpr char TXT_GU_MODULE_TOO_BIG[] = "Error: Module exceeds UltraSound module buffer";

// The image of the given type into seg: 0 the whole module, 1 one empty pattern (auditioning),
// 2 pattern number `pattern` alone. Every patch's loffs/hoffs are set to where its sample lies in
// the module file. for_play: a patch whose sample is not on the card gets a silent record.
GuImage GU_MAKE_MOD(drivers::Segment& seg, int type, int pattern, const core::PatternModel& pm,
                    std::vector<gu_patch>& patches, bool for_play);

struct GuModuleFile {
    bool ok = false;
    std::string error;
    std::vector<uint8_t> bytes;
};

// The module file of the model and the patches: the image of the whole module, then the sample of
// every patch that has one, read back through the store. Building it sets every patch's
// loffs/hoffs, as GU_MAKE_MOD does.
GuModuleFile GU_MODULE_BYTES(const core::PatternModel& pm, std::vector<gu_patch>& patches,
                             samples::SampleStore& store);

// A module file read and checked, not yet taken over.
struct GuLoaded {
    std::vector<std::unique_ptr<core::pattern>> patterns;
    std::vector<int16_t> list;
    std::vector<gu_patch> patches;               // records and names, no samples yet
    std::vector<std::span<const uint8_t>> data;  // each patch's sample data (empty: none)
    std::optional<std::string> modname;          // from the info file
    uint32_t image_size = 0;
};

// Reads a whole module file (magic included) and its info file (null when there is none).
bool GU_PARSE_MODULE(std::span<const uint8_t> file, const std::vector<uint8_t>* info, int channels,
                     GuLoaded& out, std::string& error);

// The loop a loaded patch gets in its sample: from grep; to the end of the played part for a
// looping patch, else to the sample's end.
void GU_LOADED_LOOP(const gu_patch& p, uint32_t& rep, uint32_t& rlen);

std::vector<uint8_t> GU_INFO_FILE(const std::string& modname, const std::vector<gu_patch>& patches);

using core::CHANGE_EXT;

}  // namespace targets
