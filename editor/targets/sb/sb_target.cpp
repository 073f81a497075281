#include "editor/targets/sb/sb_target.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "editor/core/keys.h"
#include "editor/core/module_files.h"
#include "editor/drivers/sb_driver.h"
#include "editor/host/ports/irq.h"
#include "editor/host/sound/pc.h"
#include "editor/host/sound/wav.h"

namespace targets {

namespace {

// Patch files are a few dozen bytes; a file larger than this is no patch.
constexpr size_t PATCH_READ_MAX = 1u << 20;

}  // namespace

SbTarget::SbTarget(host::Pc& pc)
    : core::Target(core::mt_sblast), pc_(pc), mod_(std::make_unique<drivers::Segment>())
{
    std::memcpy(mod_->data(), SB_MAGIC, 8);
}

// SB_KILLSB returns at once when the target is not ready, so destruction after a KILL does nothing
// twice.
SbTarget::~SbTarget() { SB_KILLSB(); }

// ---- life ----

bool SbTarget::SB_INITSB()
{
    d().pm.SET_CHANNELS(SB_CHANNELS);
    d().MOD_DIR = SB_MOD_PATH;
    d().TRACK_TARGET = 1;
    d().EQUI = SB_EQUI.data();
    d().samples.DISABLE_SAMPLES = 1;
    if (ready_) return true;

    // No card where the setting puts it (its ports taken by another card): nothing to play on.
    driver_ = std::make_unique<drivers::SbDriver>(pc_.board());
    if (!pc_.opl() || !driver_->SB_SETUP(pc_.environment())) {
        driver_.reset();
        d().ui.DIALOGUE(TXT_SB_INIT_FAILED);
        return false;
    }
    driver_->SB_SET_TIMER();
    pc_.audio().start();
    ready_ = true;
    return true;
}

void SbTarget::SB_KILLSB()
{
    if (!ready_) return;
    ready_ = false;
    auditioning_ = false;
    image_type_ = -1;
    driver_->SB_STOP_TIMER();
    driver_->SB_SHUTDOWN();
    pc_.audio().stop();
    driver_.reset();
}

// ---- playing ----

bool SbTarget::SB_MAKE_MOD(int type, int pattern)
{
    // The qualifier is needed because this method hides the free function of the same name. When
    // the image is refused, the size and patch count keep their former values.
    const SbImage r = targets::SB_MAKE_MOD(*mod_, type, pattern, d().pm, SB_PATCHES);
    if (!r.ok) {
        d().ui.DIALOGUE(r.error);
        return false;
    }
    SB_MODSIZE = r.size;
    image_patches_ = r.numptch;
    return true;
}

bool SbTarget::SB_PLAY_MOD(int type, int pattern, int start)
{
    if (!ready_) {
        d().ui.DIALOGUE(TXT_SB_UNAVAILABLE);
        return false;
    }
    // The engine lets go of the image before it is written again.
    driver_->SB_STOP();
    // Cleared before the build, so that a refused image leaves the target reporting that nothing
    // plays.
    image_type_ = -1;
    auditioning_ = false;
    if (!SB_MAKE_MOD(type, pattern)) return false;
    image_type_ = type;
    // Without the clamp the cast would wrap: a start of 70000 would become 4464 instead of 65535.
    driver_->SB_INIT(*mod_, static_cast<uint16_t>(std::clamp(start, 0, 0xFFFF)));
    return true;
}

void SbTarget::SB_STOP_MOD()
{
    auditioning_ = false;
    image_type_ = -1;
    if (ready_) driver_->SB_STOP();
}

void SbTarget::SB_SEND_NOTE(int column, int note, int patch)
{
    // Without an image being played the note is dropped, so it can't wait in the driver and sound
    // at the next start.
    if (!ready_ || image_type_ < 0 || column < 0 || column >= SB_CHANNELS) return;
    // A patch made after the audition image was built: build it again with every patch.
    if (image_type_ == SB_IMAGE_AUDITION && patch > image_patches_ && patch <= SB_NUM_PATCH())
        if (!SB_PLAY_MOD(SB_IMAGE_AUDITION, 0, 0)) return;
    // The note goes in the low byte and the patch in the high one: note 49 with patch 1 is 0x0131.
    // Patch numbers count from 1 here.
    driver_->SB_PLAY_NOTE(static_cast<uint16_t>(column),
                          static_cast<uint16_t>((note & 0xFF) | (patch & 0xFF) << 8), 0);
}

void SbTarget::SB_ENABLE_CHANNEL(int c)
{
    // The driver numbers channels from the right: with nine on, column 0 is bit 8 and column 8 is
    // bit 0. A set bit means disabled, and the atomic operation leaves the other channels' bits
    // alone.
    const int bit = d().pm.PW_ON_LINE - c - 1;
    if (!ready_ || c < 0 || bit < 0 || bit >= 16) return;
    driver_->SB_CHANDIS().fetch_and(static_cast<uint16_t>(~(1u << bit)));
}

void SbTarget::SB_DISABLE_CHANNEL(int c)
{
    const int bit = d().pm.PW_ON_LINE - c - 1;
    // The test for c < 0 is needed beside the bit range, because column -1 would give bit 9, which
    // the mask has.
    if (!ready_ || c < 0 || bit < 0 || bit >= 16) return;
    driver_->SB_CHANDIS().fetch_or(static_cast<uint16_t>(1u << bit));
}

void SbTarget::SB_TRACK_SB()
{
    if (!ready_) return;
    d().TRK_PATPOS = static_cast<int16_t>(driver_->SB_PATPOS());
    const uint16_t plist = drivers::rd16(*mod_, drivers::hdr_plist);
    d().TRK_PATNO = drivers::rd8(*mod_, static_cast<uint16_t>(plist + driver_->SB_PLIDX()));
    // By chip channel, as the display reads them: column 0 (channel 8) is shown first.
    const auto* meters = driver_->SB_EQUI();
    for (int ch = 0; ch < SB_CHANNELS; ++ch)
        SB_EQUI[static_cast<size_t>(ch)] = meters[ch].load(std::memory_order_relaxed);
}

// ---- patches ----

int SbTarget::SB_NEW_PATCH()
{
    try {
        // Growing the vector may move the patches, so a pointer from SB_FIND_PATCH must not be
        // kept across this call.
        SB_PATCHES.emplace_back();
    } catch (const std::bad_alloc&) {
        d().ui.DIALOGUE(TXT_NO_PATCH_MEMORY);
        return -1;
    }
    return SB_NUM_PATCH() - 1;
}

sb_patch* SbTarget::SB_FIND_PATCH(int n)
{
    return n >= 0 && n < SB_NUM_PATCH() ? &SB_PATCHES[static_cast<size_t>(n)] : nullptr;
}

void SbTarget::SB_GIVE_PATCH(int n, const sb_patch& patch)
{
    if (!ready_ || image_type_ < 0 || n < 0) return;
    if (n >= image_patches_) {
        // Only the audition image may be built again under the player's hands.
        if (image_type_ == SB_IMAGE_AUDITION && n < SB_NUM_PATCH()) {
            const bool was = auditioning_;
            if (SB_PLAY_MOD(SB_IMAGE_AUDITION, 0, 0)) auditioning_ = was;
        }
        return;
    }
    host::InterruptsOff off(pc_.irq());
    const uint16_t ptch = drivers::rd16(*mod_, drivers::hdr_ptch);
    std::memcpy(mod_->data() + ptch + 16 * n, patch.regs.data(), 16);
}

bool SbTarget::SB_LOAD_PATCH(sb_patch& patch)
{
    ui::Ui& ui = d().ui;
    const char* name = ui.FILE_REQUEST(SB_PTCH_PATH, "*.*", "Load Soundblaster patch");
    if (!name) return false;
    const std::string path = name;
    // Read as a regular file only, opened without blocking: a FIFO, a device or a directory
    // typed here is refused at once instead of holding the editor up.
    std::vector<uint8_t> data;
    if (!core::READ_WHOLE_FILE(path, data, PATCH_READ_MAX)) {
        ui.DIALOGUE(TXT_PATCH_LOAD_FAILED);
        return false;
    }
    std::string error;
    if (!SB_PARSE_PATCH(data, path, patch, error)) {
        ui.DIALOGUE(error);
        return false;
    }
    return true;
}

bool SbTarget::SB_SAVE_PATCH(const sb_patch& patch)
{
    ui::Ui& ui = d().ui;
    const char* name = ui.FILE_REQUEST(SB_PTCH_PATH, "*.PAT", "Save Soundblaster patch");
    if (!name) return false;
    std::string error;
    if (!host::save_file(name, SB_PATCH_FILE(patch), error)) {
        ui.DIALOGUE(std::string(TXT_PATCH_SAVE_FAILED) + "\n" + error);
        return false;
    }
    return true;
}

// ---- module files ----

bool SbTarget::SB_SAVE_MODULE(const std::string& fname)
{
    // The info file would be written over the module just saved.
    if (CHANGE_EXT(fname, ".INF") == fname) {
        d().ui.DIALOGUE(std::string(TXT_SAVE_MODULE_FAILED) + "\nA module file cannot end in .INF");
        return false;
    }
    // Built aside, so that an image playing meanwhile is left alone.
    auto image = std::make_unique<drivers::Segment>();
    const SbImage r = targets::SB_MAKE_MOD(*image, SB_IMAGE_MODULE, 0, d().pm, SB_PATCHES);
    if (!r.ok) {
        d().ui.DIALOGUE(std::string(TXT_SAVE_MODULE_FAILED) + "\n" + r.error);
        return false;
    }
    std::string error;
    const std::vector<uint8_t> bytes(image->begin(), image->begin() + r.size);
    if (!host::save_file(fname, bytes, error) ||
        !host::save_file(CHANGE_EXT(fname, ".INF"), SB_INFO_FILE(d().pm.MODNAME, SB_PATCHES),
                         error)) {
        d().ui.DIALOGUE(std::string(TXT_SAVE_MODULE_FAILED) + "\n" + error);
        return false;
    }
    return true;
}

bool SbTarget::SB_LOAD_MODULE(std::span<const uint8_t> file, const std::vector<uint8_t>* info)
{
    SbLoaded m;
    std::string error;
    // Everything is parsed into m first, so a refused file leaves patterns, list and patches
    // untouched.
    if (!SB_PARSE_MODULE(file, info, SB_CHANNELS, m, error)) {
        d().ui.DIALOGUE(error);
        return false;
    }
    core::PatternModel& pm = d().pm;
    pm.KILL_PATTERNS();
    for (auto& p : m.patterns) pm.ADD_PATTERN(std::move(p));
    // The editor always has a pattern 0 to show, also after a module that holds none.
    if (pm.NOPATT == 0) pm.APPEND_NEW_PATTERN();
    if (m.list.empty() || !pm.SET_PATTLIST(m.list)) pm.RESET_PATTLIST();
    SB_PATCHES = std::move(m.patches);
    // Without an info file there is no name to take, and the model keeps the one it had.
    if (m.modname) pm.MODNAME = *m.modname;
    return true;
}

bool SbTarget::LOAD_MODULE(const core::ModuleSource& src)
{
    return SB_LOAD_MODULE(src.file, src.info);
}

void SbTarget::SB_MODULE_INFO()
{
    ui::Ui& ui = d().ui;
    auto image = std::make_unique<drivers::Segment>();
    const SbImage r = targets::SB_MAKE_MOD(*image, SB_IMAGE_MODULE, 0, d().pm, SB_PATCHES);
    if (!r.ok) {
        ui.DIALOGUE(r.error);
        return;
    }
    // The box covers one column and one row more than its size.
    ui::chunk_ptr box = ui.SCR_STORE(25, 11, 31, 9);
    ui.SCRBOX(25, 11, 30, 8, "Module Info");
    // The pattern directory and the pattern data lie between these two offsets, so their
    // difference counts both.
    const long pattern_data = static_cast<long>(r.ptch) - r.pdir;
    auto line = [&](int y, const std::string& s) {
        ui.CX = 27;
        ui.CY = static_cast<int16_t>(y);
        ui.SCRPRINT(s);
    };
    char buf[64];
    std::snprintf(buf, sizeof buf, "Patterns : %d", d().pm.NOPATT);
    line(12, buf);
    std::snprintf(buf, sizeof buf, "Patches  : %d", SB_NUM_PATCH());
    line(13, buf);
    std::snprintf(buf, sizeof buf, "Size of pattern data : %ld", pattern_data);
    line(14, buf);
    std::snprintf(buf, sizeof buf, "Size of patch data   : %ld", 16L * SB_NUM_PATCH());
    line(15, buf);
    std::snprintf(buf, sizeof buf, "Total module size : %ld", static_cast<long>(r.size));
    line(17, buf);
    std::snprintf(buf, sizeof buf, "(Max in editor    : %ld)", static_cast<long>(SB_MODBUF_SIZE));
    line(18, buf);
    if (ui.READ_KEY() == 0) ui.READ_KEY();  // an extended key is taken whole
    ui.SCR_RESTORE(std::move(box));
}

}  // namespace targets
