// The Super NES module file and its info file. All numbers are little-endian 16-bit.
//
//   0       "VELKSNES"
//   8       plist (20), pdir, pdat, fparm, eparm, sdir: offsets in the file
//   20      the pattern list, a byte an entry, then 0xFF
//   pdir    the pattern directory: each pattern's offset from pdir (the first is 2N), then the
//           crunched patterns in chain order
//   pdat    6 bytes a patch (its console form, smpno its list index)
//   fparm   8 bytes a filter record; eparm: 6 bytes an echo record
//   sdir    the patch count K, then K entries (start, loop start) counted from sdir + 1, (0, 0)
//           for a patch without a sample; then, in a module saved with its samples, the BRR data
//           of every patch that has one, in list order, the last running to the end of the file
//
// The info file holds the module name and then every patch name, each with its NUL.
//
// Reading checks every offset, count, length and loop against the bytes there before anything
// is taken over; a file that ends where the samples would begin is note data (patches without
// samples).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "editor/core/pattern_model.h"
#include "editor/targets/sn/sn_patch.h"

namespace samples {
class SampleStore;
}

namespace targets {

inline constexpr char SN_MAGIC[] = "VELKSNES";
inline constexpr size_t SN_HEADER_SIZE = 20;
inline constexpr size_t SN_FILT_BYTES = 8, SN_ECHO_BYTES = 6, SN_SDIR_ENTRY = 4;
inline constexpr int SN_FILE_PATCHES = 255;   // the count is one byte
inline constexpr int SN_FILE_LIST_MAX = 254;  // entries are bytes, 0xFF ends the list
inline constexpr uint64_t SN_SIZE_WARNING = 0xC000;

inline constexpr char TXT_SN_CREATE_FAILED[] = "Errm?! - Unable to create module";
inline constexpr char TXT_SN_SAVING[] = "Saving SNES module :\n%s";
inline constexpr char TXT_SN_SIZE_WARNING[] = "Warning:\nModule size = %lld";
inline constexpr char TXT_SN_NO_LOAD_MEM[] = "Not enough memory to load sample!";
inline constexpr char TXT_SN_SAVE_PATCHES[] =
    "The module cannot be saved:\nthe file holds at most 255 patches";
inline constexpr char TXT_SN_SAVE_LIST[] =
    "The module cannot be saved: its list plays\npattern %d, and the file holds 0 to 254";
inline constexpr char TXT_SN_SAVE_LARGE[] =
    "The module cannot be saved:\nits offsets do not fit 16 bits";
inline constexpr char TXT_SN_SAVE_PATTERN[] = "The module cannot be saved:\npattern %d: %s";
inline constexpr char TXT_SN_MODULE_SHORT[] = "The module file is damaged (it ends too early)";
inline constexpr char TXT_SN_MODULE_BAD[] = "The module file is damaged (its tables are wrong)";
inline constexpr char TXT_SN_MODULE_PATTERN[] = "The module file is damaged (pattern %d is)";
inline constexpr char TXT_SN_MODULE_SAMPLE[] = "The module file is damaged (sample %d is)";

struct sn_sdir_pair {
    uint32_t start = 0, loop = 0;
};
// One entry a patch, in list order: a = 4K at the start; a patch with a sample gets (a, a + its
// rep) and moves a on by its len, one without gets (0, 0).
std::vector<sn_sdir_pair> MAKE_SAMP_DIR(const SnPatches& pl);

// The module file's bytes. with_patches: the BRR data go at the end. False with the reason in
// error when the module does not fit the layout. total: the size with the samples.
bool SN_MODULE_FILE(const core::PatternModel& pm, const SnPatches& pl, samples::SampleStore& st,
                    bool with_patches, std::vector<uint8_t>& out, uint64_t& total,
                    std::string& error);
std::vector<uint8_t> SN_INFO_FILE(const std::string& modname, const SnPatches& pl);

// A module read and checked, not yet taken over.
struct SnLoaded {
    std::vector<std::unique_ptr<core::pattern>> patterns;
    std::vector<int16_t> list;
    std::vector<sn_patch> patches;              // no samples yet; smpno 0xFF
    std::vector<std::span<const uint8_t>> brr;  // each patch's BRR data in the file, or empty
    std::vector<uint32_t> rep, rlen;
    std::vector<filt_parm> filters;
    std::vector<echo_parm> echoes;
    std::optional<std::string> modname;  // from the info file
};

// file: the whole module file, magic included; info: the info file or null (patches are then
// "No names!"). channels: the pattern width. False with the message in error on a bad file.
bool SN_PARSE_MODULE(std::span<const uint8_t> file, const std::vector<uint8_t>* info, int channels,
                     SnLoaded& out, std::string& error);

// The sample directory of K entries at base (counted from base) and the BRR data after it, each
// checked: whole blocks and the closing byte, the loop on a block inside the sample. A file that
// ends where the data would begin has none (all spans empty). False with the message in error.
bool SN_PARSE_SAMPLES(std::span<const uint8_t> file, uint64_t base, uint32_t K,
                      std::vector<std::span<const uint8_t>>& brr, std::vector<uint32_t>& rep,
                      std::vector<uint32_t>& rlen, std::string& error);

// Names of an info file one after another, each up to its NUL and at most max characters; past
// its end, none.
class SnNameReader {
public:
    explicit SnNameReader(std::span<const uint8_t> info) : info_(info) {}
    std::optional<std::string> next(size_t max);

private:
    std::span<const uint8_t> info_;
    size_t pos_ = 0;
};

// Little-endian helpers of the Super NES files.
inline uint32_t sn_get16(std::span<const uint8_t> b, size_t at)
{
    return static_cast<uint32_t>(b[at] | b[at + 1] << 8);
}
inline uint32_t sn_get32(std::span<const uint8_t> b, size_t at)
{
    return sn_get16(b, at) | sn_get16(b, at + 2) << 16;
}
inline void sn_put16(std::vector<uint8_t>& f, uint32_t v)
{
    f.push_back(static_cast<uint8_t>(v & 0xFF));
    f.push_back(static_cast<uint8_t>(v >> 8 & 0xFF));
}
inline void sn_put32(std::vector<uint8_t>& f, uint32_t v)
{
    sn_put16(f, v & 0xFFFF);
    sn_put16(f, v >> 16);
}

}  // namespace targets
