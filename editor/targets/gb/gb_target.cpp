/*
 * Starts the sound emulation, builds the images it plays, and keeps, loads and saves the patches
 * in GB. Play requests go through GU_PLAY_MOD, which stops the player, has GU_MAKE_MOD write the
 * image and upload the waveforms, then starts it. GB_INITGB has to succeed before that, since EMU
 * gates playing and note testing; the lists and module files work without it. image_records_ ties
 * building to testing: it tells GB_SEND_NOTE whether the image already holds a patch.
 */
#include "editor/targets/gb/gb_target.h"

#include <algorithm>
#include <new>

#include "editor/core/module_files.h"
#include "editor/drivers/gu_emu.h"
#include "editor/host/files/files.h"
#include "editor/targets/gb/hh_image.h"
#include "editor/ui/ui.h"

namespace targets {

// ---- life ----

bool GbTarget::GB_INITGB()
{
    d().pm.SET_CHANNELS(GB_CHANNELS);
    d().MOD_DIR = GB_MOD_PATH;
    d().samples.DISABLE_SAMPLES = 1;
    EMU = player_.start(drivers::GU_MODE_GBOY) ? 1 : 0;
    if (!EMU) {
        d().ui.DIALOGUE(TXT_GB_NO_EMU);
        return false;
    }
    d().TRACK_TARGET = 1;
    // The editor reads its level meters straight from the player's array, which GB_TRACK_GB
    // refills.
    d().EQUI = player_.meters.data();
    return true;
}

void GbTarget::GB_KILLGB()
{
    player_.kill();
    EMU = 0;
}

// ---- playing ----

bool GbTarget::GU_MAKE_MOD(int type, int pattern)
{
    const uint16_t card_used = player_.card_used();
    // Types 4, 5 and 6 less 4 give HH_IMAGE_MODULE, HH_IMAGE_EMPTY and HH_IMAGE_PATTERN. The patch
    // block gets the same card_used that the waveform upload uses, so that its sample positions
    // agree with where the waveforms land.
    const HhImage r = HH_MAKE_MOD(
        player_.image(), type - 4, pattern, drivers::GB_IMAGE_PLIST, d().pm,
        [&](const core::pattern& in, core::pattern& out) { MK_PAT_FROM_GBOY(in, out, GB); },
        [&](drivers::Segment& img, uint32_t pos, std::string& error) {
            return GB_SEND_PATCHES(img, pos, GB, card_used, error);
        });
    if (!r.ok) {
        d().ui.DIALOGUE(r.error);
        return false;
    }
    // Set only once the image is written, so a refused build leaves the count of the image still
    // in place.
    image_records_ = GB_RECORDS();
    return GB_SEND_GBOY_WAVES();
}

bool GbTarget::GB_SEND_GBOY_WAVES()
{
    drivers::GuDriver* gu = player_.driver();
    if (!gu) return false;
    if (!GB_UPLOAD_WAVES(*gu, GB, player_.card_used())) {
        d().ui.DIALOGUE("UltraSound card does not have enough\nmemory for the waveforms");
        return false;
    }
    return true;
}

void GbTarget::GU_PLAY_MOD(int type, int pattern, int start)
{
    if (!EMU) return;
    // The engine lets go of the image before it is written again.
    player_.stop();
    if (!GU_MAKE_MOD(type, pattern)) return;
    player_.play(type - 4, start);
}

void GbTarget::GB_STOP_MOD() { player_.stop(); }

void GbTarget::GB_TRACK_GB() { player_.track(d()); }

void GbTarget::GB_SEND_NOTE(int chan, int note, int patch)
{
    // A note needs an image already started, be it module, pattern or test; otherwise it is
    // dropped.
    if (!EMU || chan < 0 || chan >= GB_CHANNELS || player_.playing_type() < 0) return;
    core::pattern_word w;
    // Both values are clamped before the cast, so none wraps round: note 300 becomes 254, not 44.
    w.note = static_cast<uint8_t>(std::clamp(note, 0, 0xFE));
    w.inst = static_cast<uint8_t>(std::clamp(patch, 0, 255));
    w = GB_EMU_WORD(chan, w, GB);
    // A patch made since the test image was built: build it again with every patch.
    if (player_.playing_type() == HH_IMAGE_EMPTY && w.inst > image_records_) GU_PLAY_MOD(5, 0, 0);
    player_.send(chan, w);
}

// ---- the lists ----

int GbTarget::GB_COUNT(int kind) const
{
    return kind == GB_PULSE  ? GB_NUM_PATCH()
           : kind == GB_WAVE ? GB_NUM_PATCH_3()
                             : GB_NUM_PATCH_4();
}

int GbTarget::GB_NEW_PATCH(int kind)
{
    // The limit counts the three kinds together, because they share one run of records in the
    // image.
    if (GB_RECORDS() >= GB_MAX_RECORDS) {
        d().ui.DIALOGUE("No more patches: a Gameboy module\nholds at most 255 of all kinds");
        return -1;
    }
    try {
        if (kind == GB_PULSE)
            GB.p12.emplace_back();
        else if (kind == GB_WAVE)
            GB.p3.emplace_back();
        else
            GB.p4.emplace_back();
    } catch (const std::bad_alloc&) {
        d().ui.DIALOGUE("Not enough memory for new patch!!!...");
        return -1;
    }
    return GB_COUNT(kind) - 1;
}

void GbTarget::GB_DELETE_PATCH(int kind, int i)
{
    // Erasing at or past the end would be undefined. Patches behind i move down one, so indexes
    // held to them by a caller go stale.
    if (i < 0 || i >= GB_COUNT(kind)) return;
    if (kind == GB_PULSE)
        GB.p12.erase(GB.p12.begin() + i);
    else if (kind == GB_WAVE)
        GB.p3.erase(GB.p3.begin() + i);
    else
        GB.p4.erase(GB.p4.begin() + i);
}

int GbTarget::GB_ADD_WAVE(const gb_wave* from)
{
    if (GB_NUM_WAVE() >= GB_MAX_WAVES) {
        d().ui.DIALOGUE("No more waveforms: a Gameboy module\nholds at most 256");
        return -1;
    }
    // The conditional makes a temporary copy first, so `from` may point into GB.waves even if the
    // list is moved to grow.
    GB.waves.push_back(from ? *from : gb_wave{});
    return GB_NUM_WAVE() - 1;
}

// ---- module files ----

bool GbTarget::GB_SAVE_MODULE(const std::string& fname, int flag)
{
    ui::Ui& ui = d().ui;
    const std::string inf = core::CHANGE_EXT(fname, ".INF");
    // The info file would be written over the module just saved.
    if (inf == fname) {
        ui.DIALOGUE(std::string(TXT_GB_SAVE_FAILED) + "\nA module file cannot end in .INF");
        return false;
    }
    // The module is complete in memory before a file is touched, so a refusal here writes nothing.
    const GbModuleFile f = GB_MODULE_FILE(d().pm, GB, flag);
    if (!f.ok) {
        ui.DIALOGUE(std::string(TXT_GB_SAVE_FAILED) + "\n" + f.error);
        return false;
    }
    std::string error;
    if (!host::save_file(fname, f.bytes, error) ||
        !host::save_file(inf, GB_INFO_FILE(d().pm.MODNAME, GB), error)) {
        ui.DIALOGUE(std::string(TXT_GB_SAVE_FAILED) + "\n" + error);
        return false;
    }
    return true;
}

bool GbTarget::GB_LOAD_MODULE(std::span<const uint8_t> file, const std::vector<uint8_t>* info,
                              int flag)
{
    // Everything is parsed into this local, so a bad file or lack of memory while parsing leaves
    // the model, the patches and the playing as they were.
    GbLoaded m;
    std::string error;
    try {
        if (!GB_PARSE_MODULE(file, info, flag, m, error)) {
            d().ui.DIALOGUE(error);
            return false;
        }
    } catch (const std::bad_alloc&) {
        d().ui.DIALOGUE(TXT_GB_DIR_MEMORY);
        return false;
    }
    GB_STOP_MOD();
    HH_TAKE_PATTERNS(d().pm, m.patt);
    // The module's patches replace those in memory (they are not added to them).
    GB = std::move(m.patches);
    // Without a name read, the model keeps the one it had.
    if (m.modname) d().pm.MODNAME = *m.modname;
    // Patch numbers shown count from 1; 0 stands for an empty pulse list.
    GB_PATCH_NUM = GB_NUM_PATCH() > 0 ? 1 : 0;
    return true;
}

bool GbTarget::LOAD_MODULE(const core::ModuleSource& src)
{
    return GB_LOAD_MODULE(src.file, src.info, src.crmode ? HH_GBOY : HH_STANDARD);
}

}  // namespace targets
