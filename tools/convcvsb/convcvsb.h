// convcvsb: converts a Corvalane module (six channels, big-endian, plain pattern words) into a
// Sound Blaster module (nine channels, little-endian, crunched patterns, no patches). Only the
// pattern list and the patterns are carried over.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tools/common/safe_file.h"

namespace convcvsb {

constexpr int kCvChannels = 6;
constexpr int kSbChannels = 9;
constexpr size_t kCvPatternSize = 64 * kCvChannels * 4;  // 1536
constexpr size_t kSbPatternSize = 64 * kSbChannels * 4;  // 2304
// 16-bit offsets address at most this much of a Sound Blaster module.
constexpr size_t kSbModuleMax = 65535;

struct CvModule {
    uint32_t pattlist = 0, pattdata = 0, instblk = 0;
    std::vector<uint16_t> list;     // every entry, the 0xFFFF terminator included
    std::vector<uint8_t> patterns;  // the patterns' words as stored, 1536 bytes each
    size_t pattern_count() const { return patterns.size() / kCvPatternSize; }
};

// Reads a Corvalane module from in and checks it; report gets the offsets and the pattern count.
// On a bad or short file returns false with the reason in error.
bool read_cv_module(safefile::InputFile& in, CvModule& mod, std::string& error, FILE* report);

// Widens one six-channel pattern (1536 bytes) to nine channels (2304 bytes), the three new
// channels blank.
void widen_pattern(const uint8_t* cv, uint8_t* sb);

// Lays out the Sound Blaster module of mod. False, with the reason in error, when it would not
// fit the 16-bit offsets of the format.
bool build_sb_module(const CvModule& mod, std::vector<uint8_t>& out, std::string& error);

// The whole program: arguments as main gets them, messages to out, errors to err. Returns the
// exit code: 0 success, 1 any failure.
int run(int argc, char** argv, FILE* out, FILE* err);

}  // namespace convcvsb
