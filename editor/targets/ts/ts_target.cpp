/*
 * Keeps a list of patches, turns it and the patterns into a sound image for the player, and loads,
 * saves and edits it. Play goes from GU_PLAY_MOD through GU_MAKE_MOD, which converts patterns and
 * patches into the image that the player then runs. TS_INITTS has to succeed first, because TSEMU
 * gates playing and typed notes. The editor works on TS_THIS, an unpacked copy of one patch, and
 * packs it back into TS_PATCHES after a change. Indexes into the list count from 0, while patch
 * numbers in patterns and on the panel count from 1.
 */
#include "editor/targets/ts/ts_target.h"

#include <algorithm>
#include <new>

#include "editor/core/keys.h"
#include "editor/core/module_files.h"
#include "editor/drivers/gu_emu.h"
#include "editor/host/files/files.h"
#include "editor/targets/gb/hh_image.h"
#include "editor/ui/patch_keys.h"
#include "editor/ui/ui.h"

namespace targets {

namespace {

constexpr int BOX_X = 21, BOX_Y = 5, BOX_SX = 31, BOX_SY = 16;
constexpr int COL = 23, MENU_X = 5, MENU_Y = 22;

}  // namespace

// ---- life ----

bool TsTarget::TS_INITTS()
{
    d().pm.SET_CHANNELS(TS_CHANNELS);
    d().MOD_DIR = TS_MOD_PATH;
    d().samples.DISABLE_SAMPLES = 1;
    TSEMU = player_.start(drivers::GU_MODE_TALIS) ? 1 : 0;
    if (!TSEMU) {
        d().ui.DIALOGUE(TXT_TS_NO_EMU);
        return false;
    }
    // Reached only with the player running. EQUI points into player_'s own meters, so it must not
    // be used after this target is gone.
    d().TRACK_TARGET = 1;
    d().EQUI = player_.meters.data();
    return true;
}

void TsTarget::TS_KILLTS()
{
    player_.kill();
    TSEMU = 0;
}

// ---- playing ----

bool TsTarget::GU_MAKE_MOD(int type, int pattern)
{
    // Noise records are numbered after the tone patches: with 2 patches, mode 6 is record 8. The
    // pattern conversion and image_records_ therefore have to use the same count.
    const int n = TS_NUM_PATCH();
    const HhImage r = HH_MAKE_MOD(
        player_.image(), type - 7, pattern, drivers::TS_IMAGE_PLIST, d().pm,
        [&](const core::pattern& in, core::pattern& out) { MK_PAT_FROM_TALIS(in, out, n); },
        [&](drivers::Segment& img, uint32_t pos, std::string& error) {
            return TS_SEND_PATCHES(img, pos, TS_PATCHES, error);
        });
    if (!r.ok) {
        d().ui.DIALOGUE(r.error);
        return false;
    }
    image_records_ = n + TS_NOISE_RECORDS;
    return true;
}

void TsTarget::GU_PLAY_MOD(int type, int pattern, int start)
{
    if (!TSEMU) return;
    // Stopped before the build, which works on the player's own image. A refused build leaves the
    // player stopped.
    player_.stop();
    if (!GU_MAKE_MOD(type, pattern)) return;
    player_.play(type - 7, start);
}

void TsTarget::TS_STOP_MOD() { player_.stop(); }

void TsTarget::TS_TRACK_TS() { player_.track(d()); }

void TsTarget::TS_SEND_NOTE(int chan, int note, int patch)
{
    if (!TSEMU || chan < 0 || chan >= TS_CHANNELS || player_.playing_type() < 0) return;
    core::pattern_word w;
    // Notes end at 0xFE, so 0xFF never goes out as one. On column 3 with 2 tone patches, patch
    // byte 0xA6 becomes record 2 + 6 = 8 with volume 0xA0.
    w.note = static_cast<uint8_t>(std::clamp(note, 0, 0xFE));
    w.inst = static_cast<uint8_t>(std::clamp(patch, 0, 255));
    // Noise notes are converted as the patterns are: the mode's record, pitch and volume.
    w = TS_EMU_WORD(chan, w, TS_NUM_PATCH());
    if (player_.playing_type() == HH_IMAGE_EMPTY && w.inst > image_records_) GU_PLAY_MOD(8, 0, 0);
    player_.send(chan, w);
}

// ---- the list ----

int TsTarget::TS_NEW_PATCH()
{
    // Tone patches and noise records share a one-byte record number in which 0 means no record:
    // 247 + 8 = 255.
    if (TS_NUM_PATCH() >= TS_MAX_PATCHES) {
        d().ui.DIALOGUE("No more patches: a Talisand module\nholds at most 247");
        return -1;
    }
    try {
        TS_PATCHES.emplace_back();
    } catch (const std::bad_alloc&) {
        d().ui.DIALOGUE("Not enough memory for new patch!!!...");
        return -1;
    }
    return TS_NUM_PATCH() - 1;
}

ts_patch* TsTarget::TS_FIND_PATCH(int n)
{
    // The pointer goes into the vector, so adding, deleting or loading patches can invalidate it.
    return n >= 0 && n < TS_NUM_PATCH() ? &TS_PATCHES[static_cast<size_t>(n)] : nullptr;
}

void TsTarget::TS_DELETE_PATCH(int n)
{
    if (n >= 0 && n < TS_NUM_PATCH()) TS_PATCHES.erase(TS_PATCHES.begin() + n);
}

// ---- module files ----

bool TsTarget::TS_SAVE_MODULE(const std::string& fname, int flag)
{
    ui::Ui& ui = d().ui;
    const std::string inf = core::CHANGE_EXT(fname, ".INF");
    // With equal names the info file would overwrite the module just written.
    if (inf == fname) {
        ui.DIALOGUE(std::string(TXT_TS_SAVE_FAILED) + "\nA module file cannot end in .INF");
        return false;
    }
    const TsModuleFile f = TS_MODULE_FILE(d().pm, TS_PATCHES, flag);
    if (!f.ok) {
        ui.DIALOGUE(std::string(TXT_TS_SAVE_FAILED) + "\n" + f.error);
        return false;
    }
    std::string error;
    // The info file is written second. If only that write fails, the new module file stays on disk
    // although the call returns false.
    if (!host::save_file(fname, f.bytes, error) ||
        !host::save_file(inf, TS_INFO_FILE(d().pm.MODNAME, TS_PATCHES), error)) {
        ui.DIALOGUE(std::string(TXT_TS_SAVE_FAILED) + "\n" + error);
        return false;
    }
    return true;
}

bool TsTarget::TS_LOAD_MODULE(std::span<const uint8_t> file, const std::vector<uint8_t>* info,
                              int flag)
{
    // Parsing fills m alone, so a bad file or a lack of memory leaves the current module as it
    // was.
    TsLoaded m;
    std::string error;
    try {
        if (!TS_PARSE_MODULE(file, info, flag, m, error)) {
            d().ui.DIALOGUE(error);
            return false;
        }
    } catch (const std::bad_alloc&) {
        d().ui.DIALOGUE("Error: Out of memory loading the Talisand module");
        return false;
    }
    TS_STOP_MOD();
    HH_TAKE_PATTERNS(d().pm, m.patt);
    TS_PATCHES = std::move(m.patches);
    if (m.modname) d().pm.MODNAME = *m.modname;
    TS_PATCH_NUM = TS_NUM_PATCH() > 0 ? 1 : 0;
    return true;
}

bool TsTarget::LOAD_MODULE(const core::ModuleSource& src)
{
    return TS_LOAD_MODULE(src.file, src.info, src.crmode ? HH_GBOY : HH_STANDARD);
}

// ---- the patch editor ----

void TsTarget::TS_INIT_PATCH_PANEL()
{
    // Built once: the gadgets hold the addresses of TS_THIS's fields and of TS_PATCH_NUM, so
    // showing another patch only means refilling those.
    if (panel_) return;
    panel_ = ui::NEW_PANEL();
    ui::panel& p = *panel_;
    ts_edpatch& e = TS_THIS;
    ui::ADD_INT_GADGET(p, COL, 7, "Num  : ", &TS_PATCH_NUM, 0, 1000);
    ui::ADD_TXT_GADGET(p, COL, 9, "Name : ", e.name, 20);
    ui::ADD_CINT_GADGET(p, COL, 11, "Volume : ", &e.vol, 0, 255);
    ui::ADD_BIT_GADGET(p, COL, 13, "ADSR enable  : ", &e.flags, TS_ADSR_ON);
    ui::ADD_BIT_GADGET(p, COL, 14, "Sustain hold : ", &e.flags, TS_SUSTAIN_HOLD);
    ui::ADD_CINT_GADGET(p, COL, 16, "Attack speed  : ", &e.att, 0, 255);
    ui::ADD_CINT_GADGET(p, COL, 17, "Decay speed   : ", &e.dec, 0, 255);
    ui::ADD_CINT_GADGET(p, COL, 18, "Sustain level : ", &e.sus, 0, 255);
    ui::ADD_CINT_GADGET(p, COL, 19, "Release speed : ", &e.rel, 0, 255);
}

void TsTarget::show_patch(int i)
{
    ui::Ui& ui = d().ui;
    ui.SCRBOX(BOX_X, BOX_Y, BOX_SX, BOX_SY, "Edit Talisand Patches");
    static constexpr ui::placed_text NONE[2] = {{23, 12, "There are no Talisand patches"},
                                                {35, 14, "loaded"}};
    const bool shown = ui::SHOW_PATCH(ui, i, NONE, TS_PATCH_NUM, panel_, [&](int at) {
        TS_INIT_PATCH_PANEL();
        TS_UNPACK_PATCH(TS_PATCHES[static_cast<size_t>(at)], TS_THIS);
    });
    if (!shown) TS_PATCH_NUM = 0;
}

int16_t TsTarget::TS_EDIT_PATCHES(int n)
{
    ui::Ui& ui = d().ui;
    ui::chunk_ptr saved = ui.SCR_STORE(4, 5, 72, 23);
    ui::menu& menu = d().THE_PATCH_MENU();
    // n is an index: with 3 patches, 9 opens index 2. An empty list gives -1, which turns pack
    // into a no-op.
    int cur = TS_PATCHES.empty() ? -1 : std::clamp(n, 0, TS_NUM_PATCH() - 1);
    TS_INIT_PATCH_PANEL();
    show_patch(cur);
    ui.DISPLAY_MENU(menu, MENU_X, MENU_Y);

    auto pack = [&] {
        if (cur >= 0) TS_PACK_PATCH(TS_THIS, TS_PATCHES[static_cast<size_t>(cur)]);
    };
    ui::patch_keys keys(
        cur, [&] { return TS_NUM_PATCH(); }, pack, [&](int i) { show_patch(i); });
    keys.patch_menu = &menu;
    keys.make = [&] { return TS_NEW_PATCH(); };
    keys.changed = [&](int i) { d().CHANGE_PTCH(i); };
    keys.erase = [&](int i) {
        TS_DELETE_PATCH(i);
        // Set directly, because after the erase index i names the following patch or none at all.
        d().PTCH_CHANGED = 1;
    };
    // Patch files and banks are not for this target, and it plays no notes.

    for (bool quit = false; !quit;) {
        // With no patch to edit, the empty panel still delivers keys, so a first patch can be
        // made.
        ui::panel& p = cur >= 0 ? *panel_ : ui.EMPTY_PANEL;
        const ui::panel_notify nt = ui.USE_PANEL(p, ui::PN_CHANGED | ui::PN_KEY);
        if (nt.type == ui::PN_CHANGED) {
            const ui::gadget* g = ui::FIND_GADGET(p, nt.val);
            // The number field is recognised by the variable it is bound to and chooses another
            // patch; a change in another field is packed into the current one at once.
            if (g && ui::bound<int16_t>(*g) == &TS_PATCH_NUM) {
                keys.TYPED(ui, *g, TS_PATCH_NUM);
            } else if (cur >= 0) {
                pack();
                d().CHANGE_PTCH(cur);
            }
        } else if (nt.type == ui::PN_KEY) {
            quit = ui::PATCH_KEY(ui, keys, nt);
        }
    }
    pack();
    ui.SCR_RESTORE(std::move(saved));
    return TS_PATCH_NUM;
}

}  // namespace targets
