// The Corvalane module file and its info file. All numbers are big-endian.
//
//   0         "VELKCorv"
//   8         pattlist (20), pattdata, instblk: 32-bit file offsets
//   20        the pattern list, one 16-bit entry each, then 0xFFFF
//   pattdata  the patterns in chain order, each 64 rows x 6 channels x (inst, note, fx, fxdata)
//   instblk   26 register bytes per patch, in list order, to the end of the file
//
// The info file holds the module name and then every patch name, each with its NUL.
//
// Reading parses into a temporary and checks the sizes between the offsets against the bytes
// really there (never the offsets themselves: the headerless form of the file starts 8 bytes
// later), the list length, a whole number of patterns, and the names, before anything is taken
// over. A patch record cut short at the end is dropped, as the layout has no patch count.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "editor/core/pattern_model.h"
#include "editor/targets/cv/cv_patch.h"

namespace targets {

inline constexpr char CV_MAGIC[] = "VELKCorv";
inline constexpr size_t CV_HEADER_SIZE = 20;
inline constexpr size_t CV_PATTERN_BYTES = 1536;
inline constexpr int CV_PATTERN_CHANNELS = 6;

void REAL_LONG(uint32_t x, uint8_t* out);
uint32_t UNREAL_LONG(const uint8_t* in);

// Appends the pattern's 1536 bytes as stored and sent: 64 lines of six channels, each word as
// inst, note, fx, fxdata; a narrower pattern is filled out with blank words.
void CV_PUT_PATTERN(const core::pattern& p, std::vector<uint8_t>& out);

// The module file's bytes: header, list, patterns, patch block.
std::vector<uint8_t> CV_MODULE_FILE(const core::PatternModel& pm,
                                    const std::vector<cv_patch>& patches);
// The info file: the module name and the patch names, each with its NUL.
std::vector<uint8_t> CV_INFO_FILE(const std::string& modname, const std::vector<cv_patch>& patches);

// A module read and checked, not yet taken over.
struct CvLoaded {
    std::vector<std::unique_ptr<core::pattern>> patterns;
    std::vector<int16_t> list;
    std::vector<cv_patch> patches;
    std::string modname = CV_UNNAMED;
};

inline constexpr char TXT_CV_MODULE_SHORT[] = "The module file is damaged (it ends too early)";
inline constexpr char TXT_CV_MODULE_BAD[] = "The module file is damaged (its header is wrong)";
inline constexpr char TXT_CV_LIST_LONG[] = "The module's pattern list is too long";
inline constexpr char TXT_CV_LIST_ENTRY[] = "The module's pattern list is damaged";

// body: the module file from just behind the magic (or the whole file of the headerless form);
// info: the info file, or null. False with the message in error on a bad file.
bool CV_PARSE_MODULE(std::span<const uint8_t> body, const std::vector<uint8_t>* info, CvLoaded& out,
                     std::string& error);

}  // namespace targets
