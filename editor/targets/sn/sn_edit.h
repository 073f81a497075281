// The Super NES patch's edit form (one byte a setting, the loop in BRR bytes, the name), the
// texts of the envelope settings, and the patches made of nothing, of a sample file or of an
// imported Protracker sample.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "editor/targets/sn/sn_patch.h"

namespace targets {

inline constexpr size_t SN_NAME_FIELD = 80;  // the edit form's name buffer, NUL included
inline constexpr size_t SN_NAME_MAX = SN_NAME_FIELD - 1;
inline constexpr size_t SN_PANEL_NAME = 20;  // what the panel edits of it
inline constexpr size_t SN_PT_NAME = 21;     // what an imported sample's name keeps

// The settings of a new patch made of a sample.
inline constexpr uint8_t SN_DEF_VOL = 0xFF, SN_DEF_LEVEL = 127, SN_DEF_AD = 0xEF, SN_DEF_SR = 0xE0;
inline constexpr uint8_t SN_MAX_LEVEL = 127;

inline constexpr char SN_SMP_PATH[] = "#smp_path";
inline constexpr char SN_UNNAMED[] = "Unnamed";
inline constexpr char SN_UNUSED[] = "Unused";
inline constexpr char SN_NO_NAMES[] = "No names!";

inline constexpr char TXT_SN_UNKNOWN_TYPE[] = "Unknown sample type";
inline constexpr char TXT_SN_NO_SAMPLE_MEM[] = "Not enough memory to load sample";
inline constexpr char TXT_SN_LOADING[] = "Loading sample data";
inline constexpr char TXT_SN_CONVERTING[] = "Converting to BRR";
inline constexpr char TXT_SN_NO_PT_MEM[] = "Not enough memory to\nload patch %s (%d bytes)";
inline constexpr char TXT_SN_PT_LOADING[] = "Loading & converting sample %s";
inline constexpr char TXT_SN_EMPTY_SAMPLE[] = "The sample file holds no data";
inline constexpr char TXT_SN_READ_FAILED[] = "Unable to read the sample file";
inline constexpr char TXT_SN_NOT_BRR[] =
    "Not a BRR sample: its data must be whole\n9-byte blocks and a closing byte 0x01";
inline constexpr char TXT_SN_SIDE_FAILED[] = "The BRR data were not saved";

// The editor's working copy of a patch.
struct sn_epatch {
    uint8_t lvol = 0, rvol = 0, ar = 0, dr = 0, sl = 0, sr = 0, vol = 0;
    uint32_t slen = 0, srep = 0, srlen = 0;  // BRR bytes
    char name[SN_NAME_FIELD] = {};
};

// The envelope texts by index: attack (16 x 6), decay (8 x 6), sustain level (8 x 3) and release
// (32 x 6; entry 0 is infinity, code page 437's 0xEC), each table one string of its entries.
extern const char ARTIME[];
extern const char DRTIME[];
extern const char SLRATIO[];
extern const char SRTIME[];
inline constexpr int AR_ENTRIES = 16, DR_ENTRIES = 8, SL_ENTRIES = 8, SR_ENTRIES = 32;
inline constexpr int TIME_WIDTH = 6, RATIO_WIDTH = 3;

// A patch of no sample: a copy of name, smpno 0xFF, volumes 0, ad 0x80, sr 0.
sn_patch SN_EMPTY_PATCH(const std::string& name);
// The edit form of p: the settings split into their fields, the sample's length and loop, the
// name ("Unnamed" when there is none).
void SN_UNPACK_PATCH(const sn_patch& p, sn_epatch& ep);
// The settings of ep joined into p (the loop and the name are the target's to take over).
void SN_PACK_SETTINGS(const sn_epatch& ep, sn_patch& p);
// A name as a patch keeps it: up to its NUL and at most max characters.
std::string SN_NAME(const char* s, size_t n, size_t max = SN_NAME_MAX);
// BRR data as this system makes them: whole 9-byte blocks and the closing byte 0x01.
bool SN_WHOLE_BRR(const uint8_t* buf, uint32_t len);
// The loop of BRR data from rep: up to the end of the first block from rep on with the loop
// flag; 0 when there is none.
uint32_t SN_LOOP_LENGTH(const uint8_t* buf, uint32_t len, uint32_t rep);

}  // namespace targets
