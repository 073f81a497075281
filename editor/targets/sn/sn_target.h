// The Super NES, reached over its development link.
//
// The editor keeps a model of the console's 64 KB sound memory and sends the module into it as a
// stream of commands (numbers little-endian), batched in a cache that goes to the link's byte
// sink as frames of a 16-bit length and at most 65535 bytes:
//   0x02 0x00 0x00                     start playing
//   0x03                               stop
//   0x0C addr len <len bytes>          write a block
//   0x0D 0x1000                        the module header's address (before play, after updates)
//   0x0E a len b dir                   move len bytes; dir 1 (destination not below the source):
//                                      a, b the last bytes, copied from the top down; dir 0: a, b
//                                      the first bytes, copied from the bottom up
//   0x0F channel note patch 0x00 0x00  a note
//   0x10 mask                          the enabled channels, bit n for channel n
//
// The module area, from 0x1000: the header (eight spaces and the offsets of the tables), the
// pattern list (0x1014, 255 entries and 0xFF), the pattern directory (0x1114, 128 offsets from
// itself), the patch table (0x1214, 32 x 6 bytes), the filter and echo parameters (0x12D4,
// 0x1314; never written), the sample directory (0x1344: the count 32, then each slot's start and
// loop start as offsets from 0x1345), and from 0x13C5 the crunched patterns, a reserve that grows
// in steps of 4096 bytes, and the samples' BRR data in slot order, below 0xF000.
//
// A placed pattern ends where the next placed pattern by address begins, or at PDAT_TOP; a
// pattern sent again at another size moves only the patterns above it. The directories reach the
// console only with an internal update (INTERNAL_UPDATE, mask bit 8 of UPDATE_TARGET), which
// every send here asks for.
//
// What the editor core relies on: the Target interface below; the exit shuts the target down in
// a step of its own (SN_KILLSNES); the module files, banks and the patch editor are in
// sn_module.cpp, sn_bank.cpp and sn_patch_editor.cpp.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "editor/core/dispatch.h"
#include "editor/core/target.h"
#include "editor/host/snes/frames.h"
#include "editor/host/snes/stream.h"
#include "editor/targets/sn/sn_edit.h"
#include "editor/targets/sn/sn_patch.h"
#include "editor/ui/panel.h"

namespace host {
class SnesLink;
}

namespace targets {

inline constexpr int SN_CHANNELS = host::SNES_CHANNELS;
inline constexpr char SN_MOD_PATH[] = "#sn_mod_path";
// What a module save or load says while module files of this target are not made.

inline constexpr char TXT_SN_NO_SAMPLE_MEMORY[] = "SNES has no more memory\nfor sample data";
inline constexpr char TXT_SN_NO_PATTERN_MEMORY[] = "SNES has no more memory\nfor pattern data";
inline constexpr char TXT_SN_PATTERN_RANGE[] =
    "Pattern %d cannot be sent:\nthe Super NES holds patterns 0 to 127";
inline constexpr char TXT_SN_PATTERN_BAD[] = "Pattern %d cannot be sent:\n%s";
inline constexpr char TXT_SN_PATCH_RANGE[] =
    "Patch %d cannot be sent:\nthe Super NES holds patches 1 to 32";
inline constexpr char TXT_SN_LIST_RANGE[] =
    "The pattern list cannot be sent:\nthe Super NES takes at most 255 entries";
inline constexpr char TXT_SN_LIST_PATTERN[] =
    "The pattern list cannot be sent: it plays\npattern %d, and the Super NES holds 0 to 127";

// The module header: eight spaces, then the offsets of the tables from its own address.
struct sn_mod_header {
    std::array<uint8_t, 8> id;
    uint16_t plist, pdir, pdat, fparm, eparm, sdir;
    // Its 20 bytes, offsets low byte first.
    std::array<uint8_t, 20> bytes() const;
};
inline constexpr sn_mod_header SN_ED_MOD = {
    {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '}, 20, 276, 532, 724, 788, 836};

// The console's memory map.
inline constexpr uint32_t SN_MODULE = host::SNES_AREA_BOTTOM;           // 0x1000
inline constexpr uint32_t SN_PLIST = SN_MODULE + SN_ED_MOD.plist;       // 0x1014
inline constexpr uint32_t SN_PDIR_AT = SN_MODULE + SN_ED_MOD.pdir;      // 0x1114
inline constexpr uint32_t SN_PATCH_TABLE = SN_MODULE + SN_ED_MOD.pdat;  // 0x1214
inline constexpr uint32_t SN_SDIR_AT = SN_MODULE + SN_ED_MOD.sdir;      // 0x1344
inline constexpr uint32_t SN_SDIR_BASE = SN_SDIR_AT + 1;  // what its offsets count from
inline constexpr uint32_t SN_SDIR_BYTES = 0x81;
inline constexpr uint32_t SN_DATA = SN_SDIR_AT + SN_SDIR_BYTES;  // 0x13C5
inline constexpr uint32_t SN_TOP = host::SNES_AREA_TOP;          // 0xF000: samples end below it
inline constexpr uint32_t SN_RESERVE_STEP = 4096;
inline constexpr int SN_PATTERNS = host::SNES_PATTERNS;
inline constexpr int SN_SLOTS = host::SNES_SLOTS;
inline constexpr int SN_CONSOLE_PATCHES = host::SNES_PATCHES;
inline constexpr int SN_LIST_MAX = 255;
// Room for one crunched pattern of eight channels.
inline constexpr size_t SN_PATTERN_BUF = 2048;

class SnTarget final : public core::Target {
public:
    explicit SnTarget(host::SnesLink& link);
    // The link outlives the target (it is the PC's): its notice is taken back.
    ~SnTarget() override;

    // ---- the Target interface ----
    bool INIT() override;
    // SN_KILLSNES, at exit: whatever is cached goes out.
    void KILL() override;
    // The console's memory is modelled here: data may always be sent (a link that fails says
    // so itself and discards from then on).
    int16_t STATUS() const override { return 1; }
    bool KILL_AT_EXIT() const override { return true; }
    // "Save module" saves with the samples, "Save notedata" the note data without them.
    bool SAVES(core::save_kind kind) const override
    {
        return kind == core::sv_module || kind == core::sv_notedata;
    }
    void SEND_PATTERN(const core::pattern& p, int num) override { SN_SEND_PATTERN(num, p); }
    void SEND_BLANK_PATTERN(int num) override { SN_SEND_BLANK_PATTERN(num); }
    void SEND_SINGLE_PLIST(int pnum) override { SN_SEND_SINGLE_PLIST(pnum); }
    void SEND_PLIST() override { SN_SEND_PLIST(); }
    void SEND_PATCH(int num) override { SN_SENDPATCH(num); }
    void SEND_PATCHES() override { SN_SENDPATCHES(); }
    void INTERNAL_UPDATE() override { SN_INTERNAL_UPDATE(); }
    void SEND_NOTE(int channel, int note, int patch) override
    {
        SN_SEND_NOTE(channel, note, patch);
    }
    void PLAY_MOD(int /*from*/) override { SN_PLAY_MOD(); }
    void STOP_MOD() override { SN_STOP_MOD(); }
    bool PLAYING() const override { return SN_PLAYING != 0; }
    void ENABLE_CHANNEL(int ch) override { SN_ENABLE_CHANNEL(ch); }
    void DISABLE_CHANNEL(int ch) override { SN_DISABLE_CHANNEL(ch); }
    bool PATCH_EXISTS(int num) const override { return patches.SN_FIND_PATCH(num) != nullptr; }
    // Patches, module files and banks (sn_edit.cpp, sn_module.cpp, sn_bank.cpp) and the patch
    // editor (sn_patch_editor.cpp).
    bool LOAD_MODULE(const core::ModuleSource& src) override;
    bool SAVE_MODULE(const std::string& fname, core::save_kind kind) override
    {
        return SN_SAVE_MODULE(fname, kind == core::sv_module ? 1 : 0);
    }
    bool KILL_PATCHES() override
    {
        SN_KILL_PATCHES();
        return true;
    }
    std::optional<bool> ADD_PT_PATCH(const core::PtSample& s) override
    {
        return SN_ADD_PT_PATCH(s.header, s.data, s.vscale) != 0;
    }
    bool MODULE_INFO() override
    {
        SN_MODULE_INFO();
        return true;
    }
    std::optional<int16_t> EDIT_PATCHES(int16_t p) override { return SN_EDIT_PATCHES(p); }

    // ---- the console's memory ----
    struct sdir_entry {
        uint32_t start = 0;  // absolute address of the first BRR byte; 0: the slot is free
        uint32_t loop = 0;   // absolute address of the loop start
    };
    std::array<sdir_entry, SN_SLOTS> SN_SDIR{};
    // Absolute address of each pattern's crunched data; 0: not placed.
    std::array<uint32_t, SN_PATTERNS> SN_PDIR{};
    // Bounds, in 32 bits so that nothing wraps: PDAT_BOT <= PDAT_TOP, PDAT_TOP + P_RESERVE ==
    // SAMP_BOT, SAMP_BOT <= SAMP_TOP < SN_MEMTOP.
    uint32_t PDAT_BOT = SN_DATA, PDAT_TOP = SN_DATA;
    uint32_t P_RESERVE = 0;
    uint32_t SAMP_BOT = SN_DATA, SAMP_TOP = SN_DATA;
    uint32_t SN_MEMTOP = SN_TOP;
    uint8_t CHAN_MASK = 0xFF;
    int16_t SN_PLAYING = 0;

    SnPatches patches;

    // Where pattern num's data end: where the next placed pattern by address begins, or PDAT_TOP.
    uint32_t PATTERN_END(int num) const;
    // Where the used slot k's data end: the next used slot's start, or SAMP_TOP.
    uint32_t SLOT_END(int k) const;

    // ---- the stream ----
    void SN_SENDBYTE(uint8_t c) { cache_.byte(c); }
    void SN_SENDWORD(uint32_t x) { cache_.word(static_cast<uint16_t>(x & 0xFFFF)); }
    // Sends the cache as one frame.
    void SN_FLUSH() { cache_.flush(); }
    // Bytes in the cache.
    size_t SN_CPNT() const { return cache_.cached(); }
    // A block to addr (no flush of its own).
    void SN_SENDBLK(std::span<const uint8_t> blk, uint32_t addr);
    // Moves len bytes from src to dst inside console memory (no flush of its own).
    void SN_MOVEBLK(uint32_t src, uint32_t dst, uint32_t len);

    // ---- editor-level operations ----
    void SN_INITSNES();
    void SN_KILLSNES();
    void SN_PLAY_MOD();
    void SN_STOP_MOD();
    void SN_ENABLE_CHANNEL(int chan);
    void SN_DISABLE_CHANNEL(int chan);
    void SN_SEND_NOTE(int channel, int note, int patch);
    void SN_SEND_PATTERN(int num, const core::pattern& p);
    void SN_SEND_BLANK_PATTERN(int num);
    void SN_SEND_PLIST();
    void SN_SEND_SINGLE_PLIST(int pnum);
    void SN_SENDPATCH(int n);
    void SN_SENDPATCHES();
    // Sends a BRR sample into the first free slot: the slot, or -1 (no room, said; or no free
    // slot, not said).
    int SN_SEND_SAMPLE(samples::sample* s);
    // Frees slot k and closes the gap; a free slot or a number outside 0-31 is left alone.
    void SN_DELETE_SAMPLE(int k);
    void SN_SEND_SDIR();
    void SN_SEND_PDIR();
    // Moves the samples by offs bytes (up when positive).
    void SN_MOVE_SAMPLES(int32_t offs);
    // Gives the pattern reserve to the samples.
    void SN_KILL_PRESERVE();
    // Resends the samples marked for it, then the directories and the header address; a playing
    // console is stopped for it and started again.
    void SN_INTERNAL_UPDATE();

    // ---- patches (sn_edit.cpp) ----
    // Loads a sample file through the requester into oldp, or into a new patch appended (and
    // made the current one of the editor) when oldp is null. True when a sample was loaded.
    bool SN_NEW_PATCH(sn_patch* oldp);
    // A patch of a Protracker sample: its 30-byte header and the data the file holds of it. 0
    // when memory ran out (said), else 1.
    int16_t SN_ADD_PT_PATCH(std::span<const uint8_t> ptinf, std::span<const uint8_t> data,
                            float vscale);
    // The edit form into patch p: settings, loop (moved in the BRR data, resent), name.
    void SN_PACK_PATCH(const sn_epatch& ep, sn_patch& p);
    // Every patch with its sample and slot goes; the filter and echo lists are the defaults.
    void SN_KILL_PATCHES();
    // Converts s from its raw companion; false (s unchanged) when memory ran out.
    bool SN_MAKE_BRR(samples::sample* s);

    // ---- module files and banks (sn_module.cpp, sn_bank.cpp) ----
    bool SN_SAVE_MODULE(const std::string& fname, int with_patches);
    bool SN_LOAD_MODULE(std::span<const uint8_t> file, const std::vector<uint8_t>* info);
    bool SN_SAVE_PATCHBANK(const std::string& fname);
    bool SN_LOAD_PATCHBANK(const std::string& fname);
    void SN_MODULE_INFO();

    // ---- the patch editor (sn_patch_editor.cpp) ----
    int16_t SN_EDIT_PATCHES(int16_t p);
    void SN_INIT_PATCH_PANEL();
    ui::panel_ptr SN_PANEL;
    sn_epatch SN_THIS;
    int16_t SN_PATCH_NUM = 0;  // the Num gadget: the patch number from 1
    int SN_CURRENT = 0;        // the patch the editor showed last, from 0

private:
    // At least `want` bytes of reserve, moving the samples up in steps of 4096 as far as
    // SN_MEMTOP allows; false when they cannot move that far (said once in a run of sends, which
    // an internal update ends).
    bool make_reserve(uint32_t want);
    // Puts s into free slot k in front of the used slots after it; the slot or -1 (no room).
    int place_sample(int k, samples::sample* s);
    void send_patch(int n);
    void say(const std::string& text) const;

    host::SnesLink& link_;
    host::SnesFrameWriter cache_;
    std::array<uint8_t, SN_PATTERN_BUF> crunch_buf_{};
    bool pattern_told_ = false, memory_told_ = false, patch_told_ = false;
};

}  // namespace targets
