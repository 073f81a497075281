// The Corvalane FM console, reached over the PDS link: six channels, four-operator patches, and
// a copy of the module in the console's memory that the editor keeps up to date with commands.
//
// Every command starts with one command byte (big-endian numbers throughout):
//   0xDE 0x42 pattlist.l pattdata.l instblk.l   start, with the console's module area
//   0x44 num 0x01 <1536 bytes>                  pattern num (blank: 1536 zero bytes)
//   0x43 n <n 16-bit entries>                   pattern list, n counting the 0xFFFF at its end
//   0x45 num 0x01 <26 bytes>                    patch num's register image
//   0x51 channel patch note 0x00 0x00           a note (the patch before the note)
//   0x50 play, 0x60 stop, 0x61 ch mute, 0x62 ch unmute
// The console holds patterns 0-63 and a list of at most 254 entries before its end mark; what
// would not fit is refused with a message, never sent to overwrite something else.
//
// What the editor core relies on: the Target interface below. The Protracker import makes one
// patch per sample with CV_EMPTY_PATCH.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "editor/core/dispatch.h"
#include "editor/core/target.h"
#include "editor/link/pds_link.h"
#include "editor/targets/cv/cv_module.h"
#include "editor/targets/cv/cv_patch.h"
#include "editor/ui/panel.h"
#include "editor/ui/ui.h"

namespace targets {

inline constexpr int CV_CHANNELS = 6;
inline constexpr char CV_MOD_PATH[] = "#cv_mod_path";
inline constexpr char CV_PTCH_PATH[] = "#cv_ptch_path";

// Command bytes.
inline constexpr uint8_t CVC_INIT = 0xDE, CVC_INIT2 = 0x42, CVC_PLIST = 0x43, CVC_PATTERN = 0x44,
                         CVC_PATCH = 0x45, CVC_PLAY = 0x50, CVC_NOTE = 0x51, CVC_STOP = 0x60,
                         CVC_MUTE = 0x61, CVC_UNMUTE = 0x62;
// The console's module area, as a module file's header would give it: a list of 512 entries
// and 64 patterns.
inline constexpr uint32_t CV_AREA_PATTLIST = 20, CV_AREA_PATTDATA = 1044, CV_AREA_INSTBLK = 99348;
inline constexpr int CV_CONSOLE_PATTERNS = 64;
// The count byte of a list holds the entries and the end mark.
inline constexpr int CV_CONSOLE_LIST_MAX = 254;
// Patch numbers travel in one byte.
inline constexpr int CV_CONSOLE_PATCHES = 256;
// The pattern and list the patch editor auditions on.
inline constexpr int CV_AUDITION_PATTERN = 30;

inline constexpr char TXT_CV_NO_PATCH_MEMORY[] = "Not enough memory for new patch!!!...";
inline constexpr char TXT_CV_PATCH_LOAD_FAILED[] = "Disk error loading patch";
inline constexpr char TXT_CV_PATCH_SAVE_FAILED[] = "Disk error saving patch";
inline constexpr char TXT_CV_SAVE_FAILED[] = "Error saving module";
inline constexpr char TXT_CV_PATTERN_RANGE[] =
    "Pattern %d cannot be sent:\nthe console holds patterns 0 to 63";
inline constexpr char TXT_CV_PATCH_RANGE[] =
    "Patch %d cannot be sent:\nthe console holds patches 1 to 256";
inline constexpr char TXT_CV_LIST_RANGE[] =
    "The pattern list cannot be sent:\nthe console takes at most 254 entries";
inline constexpr char TXT_CV_LIST_PATTERN[] =
    "The pattern list cannot be sent: it plays\npattern %d, and the console holds 0 to 63";
inline constexpr char TXT_CV_NO_SUCH_PATCH[] = "That patch does not exist!";
inline constexpr char TXT_CV_NO_PATCHES[] = "There are no Corvalane patches in memory";
inline constexpr char TXT_CV_NONE_DEFINED[] = "There are no corvalane\npatches defined!";

class CvTarget final : public core::Target {
public:
    explicit CvTarget(pds::PdsLink& link) : core::Target(core::mt_corvalane), link(link) {}

    // ---- the Target interface ----
    bool INIT() override;
    // Non-zero while the link is up.
    int16_t STATUS() const override { return link.PDS_STATUS(); }
    void SEND_PATTERN(const core::pattern& p, int num) override { CV_SEND_PATTERN(p, num); }
    void SEND_BLANK_PATTERN(int num) override { CV_SEND_BLANK_PATTERN(num); }
    void SEND_SINGLE_PLIST(int pnum) override { CV_SEND_SINGLE_PLIST(pnum); }
    void SEND_PLIST() override { CV_SEND_PLIST(); }
    void SEND_PATCH(int num) override { CV_SENDPATCH(num); }
    void SEND_PATCHES() override { CV_SENDPATCHES(); }
    void SEND_NOTE(int channel, int note, int patch) override
    {
        CV_SEND_NOTE(channel, note, patch);
    }
    void PLAY_MOD(int /*from*/) override { CV_PLAY_MOD(); }
    void STOP_MOD() override { CV_STOP_MOD(); }
    // Whether the console was last told to play (the patch editor's audition stops it).
    bool PLAYING() const override { return playing_; }
    void ENABLE_CHANNEL(int ch) override { CV_ENABLE_CHANNEL(ch); }
    void DISABLE_CHANNEL(int ch) override { CV_DISABLE_CHANNEL(ch); }
    bool PATCH_EXISTS(int num) const override { return FIND_PATCH(num) != nullptr; }
    std::optional<int16_t> EDIT_PATCHES(int16_t p) override { return CV_EDIT_PATCHES(p); }
    std::optional<int16_t> SELECT_PATCH() override { return CV_SELECT_PATCH(); }
    bool SCALE_VOLS(int percent) override
    {
        CV_SCALE_VOLS(percent);
        return true;
    }
    bool LOAD_MODULE(const core::ModuleSource& src) override;
    // A Corvalane module body without magic and names loads as well.
    bool LOADS_HEADERLESS() const override { return true; }
    bool SAVE_MODULE(const std::string& fname, core::save_kind /*kind*/) override
    {
        return CV_SAVE_MODULE(fname);
    }
    bool KILL_PATCHES() override
    {
        CV_KILL_PATCHES();
        return true;
    }
    // A sample of an imported Protracker module becomes an empty patch of its name.
    std::optional<bool> ADD_PT_PATCH(const core::PtSample& s) override
    {
        const char* name = reinterpret_cast<const char*>(s.header.data());
        CV_EMPTY_PATCH(std::string(name, std::min<size_t>(s.header.size(), 22)));
        return true;  // the import goes on whatever became of the patch
    }

    // ---- the patch list ----
    // A patch not yet in the list: every register byte 0, named "Unnamed".
    static cv_patch NEW_PATCH() { return cv_patch{}; }
    // Appends p; its patch number (the patches there were before), or -1 (after the message)
    // when memory ran out.
    int ADD_PATCH(cv_patch p);
    cv_patch* FIND_PATCH(int num);
    const cv_patch* FIND_PATCH(int num) const;
    int CV_NUM_PATCH() const { return static_cast<int>(CV_PATCHES.size()); }
    // Appends a blank patch of that name (cut to 79 characters); its number or -1.
    int CV_EMPTY_PATCH(const std::string& name);
    void CV_KILL_PATCHES() { CV_PATCHES.clear(); }
    // Scales the carriers' level of every patch and marks each changed.
    void CV_SCALE_VOLS(int perc);

    std::vector<cv_patch> CV_PATCHES;

    // ---- the console ----
    void CV_INITCV();
    void CV_PLAY_MOD();
    void CV_STOP_MOD();
    void CV_ENABLE_CHANNEL(int ch);
    void CV_DISABLE_CHANNEL(int ch);
    void CV_SEND_NOTE(int channel, int note, int patch);
    void CV_SEND_PATTERN(const core::pattern& p, int num);
    void CV_SEND_BLANK_PATTERN(int num);
    void CV_SEND_SINGLE_PLIST(int pnum);
    void CV_SEND_PLIST();
    void CV_SENDPATCH(int num);
    void CV_SENDPATCHES();
    // The patch command with a register image of its own (the patch editor's working copy).
    void CV_SEND_REGS(int num, const cv_patch& p);

    // ---- files ----
    // The module and its ".INF", each written aside and renamed over the old; false (the user
    // has been told) when a write failed.
    bool CV_SAVE_MODULE(const std::string& fname);
    // body: the file from just behind the magic, or the whole headerless file; info or null.
    // A bad file is refused with a message and changes nothing.
    bool CV_LOAD_MODULE(std::span<const uint8_t> body, const std::vector<uint8_t>* info);
    // Patch files through the file requester; true when the patch was written / changed.
    bool CV_SAVE_PATCH(const cv_patch& p);
    bool CV_LOAD_PATCH(cv_patch& p);

    // ---- the patch editor ----
    int16_t CV_EDIT_PATCHES(int n);
    int16_t CV_SELECT_PATCH();
    void CV_INIT_PATCH_PANEL(cv_edpatch& ep);
    void CV_DISPLAY_ALG(int alg);
    void CV_ALG_OFF();

    ui::panel_ptr CV_PANEL;
    int16_t CV_PATCH_NUM = 0;
    cv_edpatch CV_THIS;  // the working copy
    int16_t ALG_ON = 0;
    int octave = 4;

    pds::PdsLink& link;

private:
    bool playing_ = false;
    void out(uint8_t b) { link.PDS_OUTBYTE(b); }
    void out16(int v)
    {
        out(static_cast<uint8_t>((v >> 8) & 0xFF));
        out(static_cast<uint8_t>(v & 0xFF));
    }
    // Whether pattern num fits the console; the first refusal of a run of them is said.
    bool pattern_fits(int num);
    // The pattern command with its 1536 bytes.
    void send_pattern_data(int num, std::span<const uint8_t> data);

    ui::chunk_ptr alg_stor_, atxt_stor_;
    bool pattern_told_ = false, patch_told_ = false;
};

}  // namespace targets
