// The Gameboy target: four columns for the console's two pulse channels, its wave channel and
// its noise channel; three kinds of patch holding the console's register bits and a list of
// 32-step waveforms for the wave channel; module files in both packed formats; the patch and
// waveform editors; and play through the emulation of the sound on the UltraSound.
//
// The module's patches live in GB (the three lists and the waveforms). A build without the
// emulation, or a machine without the card, edits, saves and loads, and plays nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "editor/core/dispatch.h"
#include "editor/core/target.h"
#include "editor/targets/gb/gb_emu_data.h"
#include "editor/targets/gb/gb_module.h"
#include "editor/targets/gb/gb_patch.h"
#include "editor/targets/gb/hh_image.h"
#include "editor/targets/gb/hh_player.h"
#include "editor/targets/gu/gu_target.h"
#include "editor/ui/panel.h"

namespace targets {

inline constexpr int GB_CHANNELS = 4;
inline constexpr char GB_MOD_PATH[] = "#gb_mod_path";
inline constexpr char TXT_GB_NO_EMU[] =
    "Unable to initialise Gameboy emulation on Gravis Ultrasound";
inline constexpr char TXT_GB_SAVE_FAILED[] = "Error saving module";
inline constexpr char TXT_GB_DIR_MEMORY[] = "Error: Out of memory loading pattern directory?...";

// The patch kinds, in the order Tab goes through them; kind + 1 is the column they play on.
enum gb_kind : int { GB_PULSE = 0, GB_WAVE = 1, GB_NOISE = 2 };

class GbTarget final : public core::Target {
public:
    // pc: the PC whose UltraSound the emulation plays on (null: none); it must outlive the target.
    explicit GbTarget(host::Pc* pc = nullptr) : core::Target(core::mt_gboy), player_(pc) {}

    // ---- the Target interface ----
    bool INIT() override { return GB_INITGB(); }
    void KILL() override { GB_KILLGB(); }
    void SEND_NOTE(int channel, int note, int patch) override
    {
        GB_SEND_NOTE(channel, note, patch);
    }
    void PLAY_MOD(int from) override { GU_PLAY_MOD(4, 0, from); }
    void STOP_MOD() override { GB_STOP_MOD(); }
    bool PLAYING() const override { return player_.playing_type() >= 0; }
    void ENABLE_CHANNEL(int ch) override { player_.mute(ch, false); }
    void DISABLE_CHANNEL(int ch) override { player_.mute(ch, true); }
    void TRACK_REPLAY() override { GB_TRACK_GB(); }
    bool OWN_REPLAY() const override { return true; }
    void PLAY_TEST() override { GU_PLAY_MOD(5, 0, 0); }
    void PLAY_PATTERN(int pnum) override { GU_PLAY_MOD(6, pnum, 0); }
    // Channels are muted on the UltraSound voices the emulation plays them on.
    std::optional<int> MUTE_CHANNELS() const override { return GU_CHANNELS; }
    bool PATCH_EXISTS(int num) const override { return num >= 0 && num < GB_RECORDS(); }
    std::optional<int16_t> EDIT_PATCHES(int16_t p) override { return GB_EDIT_PATCHES(p); }
    bool LOAD_MODULE(const core::ModuleSource& src) override;
    bool SAVES(core::save_kind kind) const override
    {
        return kind == core::sv_module || kind == core::sv_gb_packed;
    }
    bool SAVE_MODULE(const std::string& fname, core::save_kind kind) override
    {
        return GB_SAVE_MODULE(fname, kind == core::sv_gb_packed ? HH_GBOY : HH_STANDARD);
    }
    bool KILL_PATCHES() override
    {
        GB_KILL_PATCHES();
        return true;
    }

    // ---- the target's routines ----
    bool GB_INITGB();
    void GB_KILLGB();
    // Without the emulation these do nothing.
    void GB_PLAY_MOD(int pattern, int start) { GU_PLAY_MOD(4, pattern, start); }
    // Builds the image of type 4 (the module), 5 (one empty pattern, for note testing) or 6
    // (pattern `pattern` alone) and uploads the waveforms; false (the user has been told) when
    // it was refused.
    bool GU_MAKE_MOD(int type, int pattern);
    // Builds and starts the image of the type.
    void GU_PLAY_MOD(int type, int pattern, int start);
    // Uploads the waveforms as samples at GU_CARD_USED + 2k.
    bool GB_SEND_GBOY_WAVES();
    void GB_STOP_MOD();
    void GB_TRACK_GB();
    // chan 0-1 pulse, 2 wave, 3 noise; patch from 1 within its kind (0: none).
    void GB_SEND_NOTE(int chan, int note, int patch);
    // flag: HH_STANDARD or HH_GBOY. Both files are written whole or not at all.
    bool GB_SAVE_MODULE(const std::string& fname, int flag);
    // file: the whole module file, magic included. Nothing changes unless all of it is good.
    bool GB_LOAD_MODULE(std::span<const uint8_t> file, const std::vector<uint8_t>* info, int flag);
    // The patch editor from patch index n of the pulse kind; the patch number shown on leaving.
    int16_t GB_EDIT_PATCHES(int n);
    // The waveform editor from waveform n.
    void GB_EDIT_WAVES(int n);
    void GB_KILL_PATCHES() { GB = GbPatches{}; }

    // ---- the lists ----
    int GB_NUM_PATCH() const { return static_cast<int>(GB.p12.size()); }
    int GB_NUM_PATCH_3() const { return static_cast<int>(GB.p3.size()); }
    int GB_NUM_PATCH_4() const { return static_cast<int>(GB.p4.size()); }
    int GB_NUM_WAVE() const { return static_cast<int>(GB.waves.size()); }
    int GB_RECORDS() const { return GB_NUM_PATCH() + GB_NUM_PATCH_3() + GB_NUM_PATCH_4(); }
    int GB_COUNT(int kind) const;
    // Appends a new patch of the kind and returns its index; -1 when the emulation's 255 records
    // are all taken (the user has been told).
    int GB_NEW_PATCH(int kind);
    // Removes patch i of the kind.
    void GB_DELETE_PATCH(int kind, int i);
    // Appends a new waveform, a copy of `from` when given; its index.
    int GB_ADD_WAVE(const gb_wave* from = nullptr);

    GbPatches GB;
    gb_edpatch GB_THIS;
    gb_edpatch_3 GB_THIS3;
    gb_edpatch_4 GB_THIS4;
    int16_t GB_PATCH_NUM = 0;
    int16_t EMU = 0;

    // What the editor shows of the kind being edited, for tests.
    int kind() const { return kind_; }
    HhPlayer& player() { return player_; }

private:
    void GB_INIT_PATCH_PANEL();
    void pack(int kind, int i);
    void unpack(int kind, int i);
    void show_patch(int kind, int i);

    HhPlayer player_;
    int image_records_ = 0;
    int kind_ = GB_PULSE;
    ui::panel_ptr panels_[3];
};

}  // namespace targets
