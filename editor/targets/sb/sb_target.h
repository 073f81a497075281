// The Sound Blaster target: nine FM channels on the card's OPL2, played by the editor's own
// replay driver from the 50 Hz timer. Two-operator patches with their panel and files, the module
// image the driver plays (which is also the module file), note testing, and the play position
// and level meters the editor follows.
//
// The 64 KB image buffer exists for the target's whole life, whatever the card's state, so
// saving, loading and the module information work without a card; playing then says the card is
// unavailable. The driver's timer is put back by KILL (SB_KILLSB), and by the destructor when
// KILL never ran.
//
// The editor loop reaches note testing and single-pattern play through SB_PLAY_MOD(1, 0, 0) and
// SB_PLAY_MOD(2, pattern, 0); the rest goes through the Target interface.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "editor/core/dispatch.h"
#include "editor/core/target.h"
#include "editor/drivers/image.h"
#include "editor/targets/sb/sb_module.h"
#include "editor/targets/sb/sb_patch.h"
#include "editor/ui/panel.h"
#include "editor/ui/ui.h"

namespace drivers {
class SbDriver;
}  // namespace drivers
namespace host {
class Pc;
}  // namespace host

namespace targets {

inline constexpr int SB_CHANNELS = 9;
inline constexpr char SB_MOD_PATH[] = "#sb_mod_path";
inline constexpr char SB_PTCH_PATH[] = "#sb_ptch_path";

inline constexpr char TXT_SB_INIT_FAILED[] = "Unable to initialise Soundblaster";
inline constexpr char TXT_SB_UNAVAILABLE[] = "The Soundblaster is not available";
inline constexpr char TXT_NO_PATCH_MEMORY[] = "Not enough memory for new patch!!!...";
inline constexpr char TXT_SAVE_MODULE_FAILED[] = "Error saving module";
inline constexpr char TXT_PATCH_LOAD_FAILED[] = "Disk error loading patch";
inline constexpr char TXT_PATCH_SAVE_FAILED[] = "Disk error saving patch";

class SbTarget final : public core::Target {
public:
    // The card, the timer and the audio output are pc's, which must outlive the target; the
    // driver reads its setting from pc's environment.
    explicit SbTarget(host::Pc& pc);
    ~SbTarget() override;

    // ---- the Target interface ----
    bool INIT() override { return SB_INITSB(); }
    void KILL() override { SB_KILLSB(); }
    void SEND_NOTE(int channel, int note, int patch) override
    {
        SB_SEND_NOTE(channel, note, patch);
    }
    void PLAY_MOD(int from) override { SB_PLAY_MOD(SB_IMAGE_MODULE, 0, from); }
    void STOP_MOD() override { SB_STOP_MOD(); }
    bool PLAYING() const override { return image_type_ >= 0; }
    void ENABLE_CHANNEL(int ch) override { SB_ENABLE_CHANNEL(ch); }
    void DISABLE_CHANNEL(int ch) override { SB_DISABLE_CHANNEL(ch); }
    void TRACK_REPLAY() override { SB_TRACK_SB(); }
    bool OWN_REPLAY() const override { return true; }
    void PLAY_TEST() override { SB_PLAY_MOD(SB_IMAGE_AUDITION, 0, 0); }
    void PLAY_PATTERN(int pnum) override { SB_PLAY_MOD(SB_IMAGE_PATTERN, pnum, 0); }
    bool PATCH_EXISTS(int num) const override { return num >= 0 && num < SB_NUM_PATCH(); }
    std::optional<int16_t> EDIT_PATCHES(int16_t p) override { return SB_EDIT_PATCHES(p); }
    bool MODULE_INFO() override
    {
        SB_MODULE_INFO();
        return true;
    }
    bool LOAD_MODULE(const core::ModuleSource& src) override;
    bool SAVE_MODULE(const std::string& fname, core::save_kind /*kind*/) override
    {
        return SB_SAVE_MODULE(fname);
    }
    bool KILL_PATCHES() override
    {
        SB_KILL_PATCHES();
        return true;
    }

    // ---- the target's routines ----
    bool SB_INITSB();
    void SB_KILLSB();
    // Builds the image of the type (see sb_module.h) and starts it from list entry start. False
    // when the card is not available or the image was refused (the user has been told).
    bool SB_PLAY_MOD(int type, int pattern, int start);
    void SB_STOP_MOD();
    // patch from 1 (0: the note without a patch change).
    void SB_SEND_NOTE(int column, int note, int patch);
    void SB_ENABLE_CHANNEL(int c);
    void SB_DISABLE_CHANNEL(int c);
    void SB_TRACK_SB();
    // Builds the image into SB_MOD; false (the user has been told why) when it was refused.
    bool SB_MAKE_MOD(int type, int pattern);
    bool SB_SAVE_MODULE(const std::string& fname);
    // file: the whole module file, magic included; info: the info file or null.
    bool SB_LOAD_MODULE(std::span<const uint8_t> file, const std::vector<uint8_t>* info);
    void SB_MODULE_INFO();
    int16_t SB_EDIT_PATCHES(int n);

    // ---- the patch list ----
    int SB_NUM_PATCH() const { return static_cast<int>(SB_PATCHES.size()); }
    // Appends a new patch ("Unnamed", every register byte 0) and returns its index; -1 (after the
    // message) when memory ran out.
    int SB_NEW_PATCH();
    sb_patch* SB_FIND_PATCH(int n);
    void SB_KILL_PATCHES() { SB_PATCHES.clear(); }
    // Copies patch number n (from 0) into the image being played; a patch the image does not
    // hold yet makes the audition image again with every patch.
    void SB_GIVE_PATCH(int n, const sb_patch& patch);
    // Patch files through the file requester; true when the patch was changed / written.
    bool SB_LOAD_PATCH(sb_patch& patch);
    bool SB_SAVE_PATCH(const sb_patch& patch);

    std::vector<sb_patch> SB_PATCHES;

    // ---- the image and the driver ----
    drivers::Segment& SB_MOD() { return *mod_; }
    const drivers::Segment& SB_MOD() const { return *mod_; }
    uint32_t SB_MODSIZE = 0;
    // The type of the image last started (-1: none).
    int playing_type() const { return image_type_; }
    // Null until SB_INITSB succeeded.
    drivers::SbDriver* driver() { return ready_ ? driver_.get() : nullptr; }

    // The level meters by chip channel (column c at 8 - c), refreshed by SB_TRACK_SB (EQUI
    // points here).
    std::array<uint8_t, 32> SB_EQUI{};

    // The panel state, for tests.
    sb_edpatch SB_THIS;
    int16_t SB_PATCH_NUM = 0;

private:
    void SB_INIT_PATCH_PANEL();
    void show_patch(int index);
    void stop_audition();

    host::Pc& pc_;
    std::unique_ptr<drivers::Segment> mod_;
    std::unique_ptr<drivers::SbDriver> driver_;
    bool ready_ = false;
    int image_type_ = -1;
    uint16_t image_patches_ = 0;
    bool auditioning_ = false;
    ui::panel_ptr panel_;
};

}  // namespace targets
