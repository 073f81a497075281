// Super NES patch banks: the bank file (*.bnk) with the samples and its companion ".PIN" with the
// settings and names.
//
//   bank   the count K; K entries (start, loop start: 16-bit little-endian, counted from the
//          first entry; 0, 0 for a patch without a sample); the BRR data of every patch that has
//          one, in list order, the last running to the end of the file
//   .PIN   for each patch in list order: when it has a sample, a 20-byte record (bytes 4-9 its
//          console form, the others zero) and its loop start and length as 32-bit values; then,
//          for every patch, its name with its NUL
//
// A ".PIN" that does not fit its bank (too short, a loop outside its sample) counts as missing.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "editor/targets/sn/sn_patch.h"

namespace samples {
class SampleStore;
}

namespace targets {

inline constexpr size_t SN_PIN_RECORD = 20;
inline constexpr size_t SN_PIN_NAME_MAX = 19;

inline constexpr char TXT_SN_BANK_CREATE[] = "Unable to create patch bank";
inline constexpr char TXT_SN_BANK_SAVING[] = "Saving SNES patch bank :\n%s";
inline constexpr char TXT_SN_BANK_OPEN[] = "Unable to open patch bank";
inline constexpr char TXT_SN_BANK_LOADING[] = "Loading SNES patch bank : \n%s";
inline constexpr char TXT_SN_NO_PIN[] = "Patch names will not be loaded";
inline constexpr char TXT_SN_BANK_BAD[] = "The patch bank is damaged";
inline constexpr char TXT_SN_BANK_PATCHES[] =
    "The patch bank cannot be saved:\nit holds at most 255 patches";
inline constexpr char TXT_SN_BANK_LARGE[] =
    "The patch bank cannot be saved:\nits offsets do not fit 16 bits";

// The bank file and its ".PIN"; false with the reason in error.
bool SN_BANK_FILES(const SnPatches& pl, samples::SampleStore& st, std::vector<uint8_t>& bank,
                   std::vector<uint8_t>& pin, std::string& error);

// A bank read and checked, not yet taken over.
struct SnBank {
    std::vector<sn_patch> patches;  // settings and names; no samples yet
    std::vector<std::span<const uint8_t>> brr;
    std::vector<uint32_t> rep, rlen;
    bool names = false;  // the ".PIN" was there and fitted
};

// pin: the ".PIN" file or null. False when the bank itself is bad.
bool SN_PARSE_BANK(std::span<const uint8_t> bank, const std::vector<uint8_t>* pin, SnBank& out);

}  // namespace targets
