// The UltraSound target: fourteen sampled channels on the card's GF1, played by the editor's own
// replay driver from the card's timer. Patches are samples from the sample store uploaded into
// card memory (units 0 and 1 stay free; memory is filled upward in list order and compacted when
// a patch goes), the module image the sample engine plays, module files holding the image and
// the sample data, Protracker samples as patches, the patch editor with its audition, note
// testing, and the play position and level meters the editor follows.
//
// The 64 KB image buffer exists for the target's whole life: when the card could not be set up,
// patches and modules still load and save with their samples and nothing is uploaded; playing
// then says the card is unavailable. The driver is shut down by KILL (GU_KILLGRAV), and by the
// destructor when KILL never ran.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "editor/core/dispatch.h"
#include "editor/core/target.h"
#include "editor/drivers/image.h"
#include "editor/targets/gu/gu_module.h"
#include "editor/targets/gu/gu_patch.h"
#include "editor/ui/panel.h"

namespace drivers {
class GuDriver;
}
namespace host {
class Pc;
}

namespace targets {

inline constexpr int GU_CHANNELS = 14;
inline constexpr char GU_MOD_PATH[] = "#gu_mod_path";
inline constexpr char GU_SMP_PATH[] = "#smp_path";
// Imported Protracker notes sound at their pitch on this replay half an octave lower.
inline constexpr int GU_PT_TRANSPOSE = -6;
// Card units 0 and 1 are never given to a sample.
inline constexpr uint16_t GU_FIRST_UNIT = 2;

inline constexpr char TXT_GU_INIT_FAILED[] = "Unable to initialise UltraSound";
inline constexpr char TXT_GU_UNAVAILABLE[] = "The UltraSound is not available";
inline constexpr char TXT_GU_NO_CARD_ROOM[] =
    "UltraSound card does not have enough\nmemory for this sample";
inline constexpr char TXT_GU_PT_NO_ROOM[] = "UltraSound card ran out of memory";
inline constexpr char TXT_GU_LOAD_NO_MEMORY[] = "Not enough memory to load sample!";
inline constexpr char TXT_GU_PT_NO_MEMORY[] = "Not enough memory to load sample";
inline constexpr char TXT_GU_NO_PATCH_MEMORY[] =
    "Not enough memory for new patch!!! (near core full)";
inline constexpr char TXT_GU_UNKNOWN_TYPE[] = "Unknown sample type";
inline constexpr char TXT_GU_LOADING[] = "Loading sample data";
inline constexpr char TXT_GU_SAVE_FAILED[] = "Error saving module";

class GuTarget final : public core::Target {
public:
    // The card, its timer and the audio output are pc's, which must outlive the target.
    explicit GuTarget(host::Pc& pc);
    ~GuTarget() override;

    // ---- the Target interface ----
    bool INIT() override { return GU_INITGRAV(); }
    void KILL() override { GU_KILLGRAV(); }
    void SEND_NOTE(int channel, int note, int patch) override
    {
        GU_SEND_NOTE(channel, note, patch);
    }
    void PLAY_MOD(int from) override { GU_PLAY_MOD(GU_IMAGE_MODULE, 0, from); }
    void STOP_MOD() override { GU_STOP_MOD(); }
    bool PLAYING() const override { return image_type_ >= 0; }
    void ENABLE_CHANNEL(int ch) override { GU_ENABLE_CHANNEL(ch); }
    void DISABLE_CHANNEL(int ch) override { GU_DISABLE_CHANNEL(ch); }
    void TRACK_REPLAY() override { GU_TRACK_GRAV(); }
    bool OWN_REPLAY() const override { return true; }
    void PLAY_TEST() override { GU_PLAY_MOD(GU_IMAGE_AUDITION, 0, 0); }
    void PLAY_PATTERN(int pnum) override { GU_PLAY_MOD(GU_IMAGE_PATTERN, pnum, 0); }
    bool PATCH_EXISTS(int num) const override { return num >= 0 && num < GU_NUM_PATCH(); }
    std::optional<int16_t> EDIT_PATCHES(int16_t p) override { return GU_EDIT_PATCHES(p); }
    bool MODULE_INFO() override
    {
        GU_MODULE_INFO();
        return true;
    }
    bool LOAD_MODULE(const core::ModuleSource& src) override
    {
        return GU_LOAD_MODULE(src.file, src.info);
    }
    bool SAVE_MODULE(const std::string& fname, core::save_kind /*kind*/) override
    {
        return GU_SAVE_MODULE(fname);
    }
    bool KILL_PATCHES() override
    {
        GU_KILL_PATCHES();
        return true;
    }
    std::optional<bool> ADD_PT_PATCH(const core::PtSample& s) override
    {
        return GU_ADD_PT_PATCH(s.header, s.data, s.vscale);
    }
    int PT_TRANSPOSE() const override { return GU_PT_TRANSPOSE; }

    // ---- the target's routines ----
    bool GU_INITGRAV();
    void GU_KILLGRAV();
    // Builds the image of the type and starts it from list entry start. False when the card is
    // not available or the image was refused (the user has been told).
    bool GU_PLAY_MOD(int type, int pattern, int start);
    void GU_STOP_MOD();
    // patch from 1 (0: the note without a patch change).
    void GU_SEND_NOTE(int column, int note, int patch);
    void GU_ENABLE_CHANNEL(int c);
    void GU_DISABLE_CHANNEL(int c);
    void GU_TRACK_GRAV();
    // Builds the image to play into GU_MOD; false (the user has been told why) when refused.
    bool GU_MAKE_MOD(int type, int pattern);
    bool GU_SAVE_MODULE(const std::string& fname);
    // file: the whole module file, magic included; info: the info file or null.
    bool GU_LOAD_MODULE(std::span<const uint8_t> file, const std::vector<uint8_t>* info);
    void GU_MODULE_INFO();
    int16_t GU_EDIT_PATCHES(int n);

    // ---- the patch list ----
    int GU_NUM_PATCH() const { return static_cast<int>(GU_PATCHES.size()); }
    // A patch from a sample file through the requester; its index, or -1 (told why, or escaped).
    int GU_NEW_PATCH();
    // A blank patch appended: no name, no sample, length 0. Its index, or -1 (told why).
    int GU_EMPTY_PATCH();
    gu_patch* GU_FIND_PATCH(int n);
    // Deletes patch n, compacting card memory behind it; the index of the patch to show next
    // (-1 when none is left).
    int GU_DELETE_PATCH(int n);
    // Copies patch n (from 0) into the image being played; a patch the image does not hold yet
    // makes the audition image again with every patch.
    void GU_GIVE_PATCH(int n, const gu_patch& patch);
    // A patch from a Protracker sample (header: its 30 bytes; data as far as the file holds it).
    bool GU_ADD_PT_PATCH(std::span<const uint8_t> header, std::span<const uint8_t> data,
                         float vscale);
    // Every patch and its sample freed; card memory is empty again.
    void GU_KILL_PATCHES();

    std::vector<gu_patch> GU_PATCHES;

    // ---- the card ----
    uint32_t GU_CARD_USED = GU_FIRST_UNIT;  // next free card unit
    uint32_t GU_MEMSIZE = 0;                // card memory in bytes
    uint16_t GU_MEMTOP() const;
    drivers::Segment& GU_MOD() { return *mod_; }
    uint32_t GU_MODSIZE = 0;
    int playing_type() const { return image_type_; }
    // Null until GU_INITGRAV succeeded.
    drivers::GuDriver* driver() { return ready_ ? driver_.get() : nullptr; }
    // The level meters by voice (column c at 13 - c), refreshed by GU_TRACK_GRAV.
    std::array<uint8_t, 32> GU_EQUI{};

    // The panel state, for tests.
    gu_edpatch GU_THIS;
    int16_t GU_PATCH_NUM = 0;

private:
    // Uploads p's sample at GU_CARD_USED (where it lands, past a bank end included) and advances
    // the card use; false when it does not fit (or there is no card).
    bool upload(gu_patch& p);
    // Uploads again every sample from patch index `from` on, starting where the patches before
    // it end.
    void compact_from(size_t from);
    bool room_for_patch();
    void GU_INIT_PATCH_PANEL();
    void show_patch(int index);
    void stop_audition();
    void audition(int cur, int note);

    host::Pc& pc_;
    std::unique_ptr<drivers::Segment> mod_;
    std::unique_ptr<drivers::GuDriver> driver_;
    bool ready_ = false;
    int image_type_ = -1;
    uint16_t image_patches_ = 0;
    bool auditioning_ = false;
    ui::panel_ptr panel_;
};

}  // namespace targets
