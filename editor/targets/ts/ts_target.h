// The Talisand target: three square-wave tone channels (columns 0-2) with patches of a volume
// and a software ADSR envelope, and a noise channel (column 3) whose notes carry their mode and
// volume in the patch byte; module files in both packed formats; the patch editor; and play
// through the emulation of the sound on the UltraSound.
//
// A build without the emulation, or a machine without the card, edits, saves and loads, and
// plays nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "editor/core/dispatch.h"
#include "editor/core/target.h"
#include "editor/targets/gb/hh_player.h"
#include "editor/targets/gu/gu_target.h"
#include "editor/targets/ts/ts_emu_data.h"
#include "editor/targets/ts/ts_module.h"
#include "editor/targets/ts/ts_patch.h"
#include "editor/ui/panel.h"

namespace targets {

inline constexpr int TS_CHANNELS = 4;
inline constexpr char TS_MOD_PATH[] = "#ts_mod_path";
inline constexpr char TXT_TS_NO_EMU[] =
    "Unable to initialise Talisand emulation on Gravis Ultrasound";
inline constexpr char TXT_TS_SAVE_FAILED[] = "Error saving module";

class TsTarget final : public core::Target {
public:
    // pc: the PC whose UltraSound the emulation plays on (null: none); it must outlive the target.
    explicit TsTarget(host::Pc* pc = nullptr) : core::Target(core::mt_tals), player_(pc) {}

    // ---- the Target interface ----
    bool INIT() override { return TS_INITTS(); }
    void KILL() override { TS_KILLTS(); }
    void SEND_NOTE(int channel, int note, int patch) override
    {
        TS_SEND_NOTE(channel, note, patch);
    }
    void PLAY_MOD(int from) override { GU_PLAY_MOD(7, 0, from); }
    void STOP_MOD() override { TS_STOP_MOD(); }
    bool PLAYING() const override { return player_.playing_type() >= 0; }
    void ENABLE_CHANNEL(int ch) override { player_.mute(ch, false); }
    void DISABLE_CHANNEL(int ch) override { player_.mute(ch, true); }
    void TRACK_REPLAY() override { TS_TRACK_TS(); }
    bool OWN_REPLAY() const override { return true; }
    void PLAY_TEST() override { GU_PLAY_MOD(8, 0, 0); }
    void PLAY_PATTERN(int pnum) override { GU_PLAY_MOD(9, pnum, 0); }
    // Channels are muted on the UltraSound voices the emulation plays them on.
    std::optional<int> MUTE_CHANNELS() const override { return GU_CHANNELS; }
    bool PATCH_EXISTS(int num) const override { return num >= 0 && num < TS_NUM_PATCH(); }
    std::optional<int16_t> EDIT_PATCHES(int16_t p) override { return TS_EDIT_PATCHES(p); }
    bool LOAD_MODULE(const core::ModuleSource& src) override;
    bool SAVES(core::save_kind kind) const override
    {
        return kind == core::sv_module || kind == core::sv_gb_packed;
    }
    bool SAVE_MODULE(const std::string& fname, core::save_kind kind) override
    {
        return TS_SAVE_MODULE(fname, kind == core::sv_gb_packed ? HH_GBOY : HH_STANDARD);
    }
    bool KILL_PATCHES() override
    {
        TS_KILL_PATCHES();
        return true;
    }

    // ---- the target's routines ----
    bool TS_INITTS();
    void TS_KILLTS();
    // Without the emulation these do nothing.
    void TS_PLAY_MOD(int pattern, int start) { GU_PLAY_MOD(7, pattern, start); }
    // Builds the image of type 7 (the module), 8 (one empty pattern) or 9 (pattern `pattern`
    // alone); false (the user has been told) when it was refused.
    bool GU_MAKE_MOD(int type, int pattern);
    void GU_PLAY_MOD(int type, int pattern, int start);
    void TS_STOP_MOD();
    void TS_TRACK_TS();
    // chan 0-2 tone (patch from 1), 3 noise (patch: volume << 4 | mode).
    void TS_SEND_NOTE(int chan, int note, int patch);
    bool TS_SAVE_MODULE(const std::string& fname, int flag);
    bool TS_LOAD_MODULE(std::span<const uint8_t> file, const std::vector<uint8_t>* info, int flag);
    int16_t TS_EDIT_PATCHES(int n);

    // ---- the list ----
    int TS_NUM_PATCH() const { return static_cast<int>(TS_PATCHES.size()); }
    // Appends a new patch and returns its index; -1 when the list is full (the user was told).
    int TS_NEW_PATCH();
    ts_patch* TS_FIND_PATCH(int n);
    void TS_DELETE_PATCH(int n);
    void TS_KILL_PATCHES()
    {
        TS_PATCHES.clear();
        TS_PATCH_NUM = 0;
    }

    std::vector<ts_patch> TS_PATCHES;
    ts_edpatch TS_THIS;
    int16_t TS_PATCH_NUM = 0;
    int16_t TSEMU = 0;
    HhPlayer& player() { return player_; }

private:
    void TS_INIT_PATCH_PANEL();
    void show_patch(int i);

    ui::panel_ptr panel_;
    HhPlayer player_;
    int image_records_ = 0;
};

}  // namespace targets
