#include "editor/targets/gb/gb_target.h"

#include <new>

#include "editor/core/module_files.h"
#include "editor/host/files/files.h"
#include "editor/ui/ui.h"

namespace targets {

// ---- life ----

bool GbTarget::GB_INITGB()
{
    d().pm.SET_CHANNELS(GB_CHANNELS);
    d().MOD_DIR = GB_MOD_PATH;
    d().samples.DISABLE_SAMPLES = 1;
    // This build carries no emulation of the console's sound: the module is edited, saved and
    // loaded, and nothing plays.
    EMU = 0;
    d().ui.DIALOGUE(TXT_GB_NO_EMU);
    return false;
}

void GbTarget::GB_KILLGB() { EMU = 0; }

// ---- playing ----

void GbTarget::GB_PLAY_MOD(int /*pattern*/, int /*start*/) {}

void GbTarget::GB_STOP_MOD() {}

void GbTarget::GB_TRACK_GB() {}

void GbTarget::GB_SEND_NOTE(int chan, int note, int patch)
{
    // Nothing sounds without the emulation.
    if (!EMU || chan < 0 || chan >= GB_CHANNELS || note < 0 || patch < 0) return;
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
    if (m.modname) d().pm.MODNAME = *m.modname;
    GB_PATCH_NUM = GB_NUM_PATCH() > 0 ? 1 : 0;
    return true;
}

bool GbTarget::LOAD_MODULE(const core::ModuleSource& src)
{
    return GB_LOAD_MODULE(src.file, src.info, src.crmode ? HH_GBOY : HH_STANDARD);
}

}  // namespace targets
