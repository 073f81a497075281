// The Talisand module file ("VELKTals") and its info file. Little-endian; each header offset is
// one less than the block it names:
//
//   0   "VELKTals"
//   8   plist (16), pdir, ptch, numptch
//   16  pattern list bytes and 0xFF, N, the directory at pdir + 1, the packed patterns
//   ptch + 1  6 bytes per patch: vol, flags, att, dec, sus, rel
//
// The info file: the module name, then every patch name, each with its NUL.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "editor/core/pattern_model.h"
#include "editor/targets/gb/hh_module.h"
#include "editor/targets/ts/ts_patch.h"

namespace targets {

inline constexpr char TS_MAGIC[] = "VELKTals";
inline constexpr uint16_t TS_PLIST = 16;
// The emulation numbers the tone patches and, after them, eight noise records in one byte.
inline constexpr int TS_NOISE_RECORDS = 8;
inline constexpr int TS_MAX_PATCHES = 255 - TS_NOISE_RECORDS;
inline constexpr size_t TS_FILE_MAX = 65536 + 6 * TS_MAX_PATCHES;

struct TsModuleFile {
    bool ok = false;
    std::string error;
    std::vector<uint8_t> bytes;
    uint16_t pdir = 0, ptch = 0, numptch = 0;
};

TsModuleFile TS_MODULE_FILE(const core::PatternModel& pm, const std::vector<ts_patch>& patches,
                            int flag);
std::vector<uint8_t> TS_INFO_FILE(const std::string& modname, const std::vector<ts_patch>& patches);

struct TsLoaded {
    HhPatterns patt;
    std::vector<ts_patch> patches;
    std::optional<std::string> modname;
};

// Reads a whole module file (magic included) with its info file (null: none). False with the
// message in error; out is then unchanged.
bool TS_PARSE_MODULE(std::span<const uint8_t> file, const std::vector<uint8_t>* info, int flag,
                     TsLoaded& out, std::string& error);

}  // namespace targets
