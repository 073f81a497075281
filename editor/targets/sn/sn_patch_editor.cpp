// The patch editor of the Super NES: the panel over the edit form, samples loaded into patches,
// the sample's BRR data and the patch banks saved and loaded, and test notes on the console.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "editor/core/keys.h"
#include "editor/host/files/files.h"
#include "editor/samples/brr.h"
#include "editor/samples/sample_store.h"
#include "editor/targets/sn/sn_target.h"
#include "editor/ui/patch_keys.h"
#include "editor/ui/ui.h"

namespace targets {

namespace {

constexpr uint8_t K_CTRL_E = 0x05;

constexpr int G_NUM = 0, G_SLEN = 9, G_SREP = 10, G_SRLEN = 11;

constexpr int AREA_X = 5, AREA_Y = 5, AREA_SX = 71, AREA_SY = 30;
constexpr int BOX_X = 20, BOX_Y = 5, BOX_SX = 40, BOX_SY = 18;
constexpr int MENU_X = 5, MENU_Y = 29;
constexpr int PANEL_X = 23;
// Where the editor reports keys it does not know.
constexpr int KEY_X = PANEL_X, KEY_Y = 24;

constexpr char TXT_TITLE[] = "Edit Super NES Patches";
constexpr char TXT_NONE1[] = "There are no Super NES\n";
constexpr char TXT_NONE2[] = "    patches loaded    \n";
constexpr char TXT_NO_SUCH_PATCH[] = "That patch does not exist!";
constexpr char TXT_SAMPLE_SAVE_FAILED[] = "The sample was not saved";

// Here: the current folder (the requesters of these files remember nothing).
constexpr char HERE[] = ".";

}  // namespace

void SnTarget::SN_INIT_PATCH_PANEL()
{
    SN_PANEL = ui::NEW_PANEL();
    ui::panel& p = *SN_PANEL;
    sn_epatch& ep = SN_THIS;
    ui::ADD_INT_GADGET(p, PANEL_X, 7, "Num  : ", &SN_PATCH_NUM, 0, 1000);
    ui::ADD_TXT_GADGET(p, PANEL_X, 9, "Name : ", ep.name, static_cast<int>(SN_PANEL_NAME));
    ui::ADD_CINT_GADGET(p, PANEL_X, 11, "Left volume ratio  : ", &ep.lvol, 0, 255);
    ui::ADD_CINT_GADGET(p, PANEL_X, 12, "Right volume ratio : ", &ep.rvol, 0, 255);
    ui::ADD_CINT_GADGET(p, PANEL_X, 13, "Volume level       : ", &ep.vol, 0, SN_MAX_LEVEL);
    ui::ADD_SEL_GADGET(p, PANEL_X, 14, "Attack Time   : ", &ep.ar, ARTIME, AR_ENTRIES, TIME_WIDTH);
    ui::ADD_SEL_GADGET(p, PANEL_X, 15, "Decay Time    : ", &ep.dr, DRTIME, DR_ENTRIES, TIME_WIDTH);
    ui::ADD_SEL_GADGET(p, PANEL_X, 16, "Sustain Level :  ", &ep.sl, SLRATIO, SL_ENTRIES,
                       RATIO_WIDTH);
    ui::ADD_SEL_GADGET(p, PANEL_X, 17, "Release Time  : ", &ep.sr, SRTIME, SR_ENTRIES, TIME_WIDTH);
    ui::ADD_HEX_GADGET(p, PANEL_X, 19, "Sample length : ", &ep.slen, 0);
    ui::ADD_HEX_GADGET(p, PANEL_X, 20, "Sample repeat : ", &ep.srep, samples::BRR_BLOCK);
    ui::ADD_HEX_GADGET(p, PANEL_X, 21, "Sample replen : ", &ep.srlen, samples::BRR_BLOCK);
}

namespace {

// The loop of the edit form kept on whole blocks inside the sample: the repeat at most on the
// last block, and the replen cut in steps of a block until the loop ends on a block header (the
// closing byte is no part of it). A value stepped below zero is zero.
void keep_loop(sn_epatch& ep)
{
    constexpr uint32_t B = samples::BRR_BLOCK;
    const uint32_t wrapped = 0x80000000u;
    if (ep.srep >= wrapped) ep.srep = 0;
    if (ep.srlen >= wrapped) ep.srlen = 0;
    const uint32_t last = ep.slen > B ? (ep.slen - 1 - B) / B * B : 0;
    ep.srep = std::min(ep.srep / B * B, last);
    ep.srlen = ep.srlen / B * B;
    const uint32_t room = ep.slen > 0 ? ep.slen - 1 : 0;
    while (ep.srlen > 0 && ep.srep + ep.srlen > room) ep.srlen -= B;
}

}  // namespace

int16_t SnTarget::SN_EDIT_PATCHES(int16_t /*p*/)
{
    ui::Ui& ui = d().ui;
    samples::SampleStore& st = d().samples;
    ui::chunk_ptr saved = ui.SCR_STORE(AREA_X, AREA_Y, AREA_SX, AREA_SY);
    ui::menu& menu = d().THE_PATCH_MENU();
    const int n = patches.SN_NUM_PATCH();
    int cur = n == 0 ? -1 : std::clamp(SN_CURRENT, 0, n - 1);
    SN_THIS = sn_epatch{};
    if (cur >= 0) SN_UNPACK_PATCH(patches.SN_PATCHES[static_cast<size_t>(cur)], SN_THIS);
    SN_INIT_PATCH_PANEL();
    SN_PANEL->curr_gadget = 0;
    bool testing = false;

    ui.SCRBOX(BOX_X, BOX_Y, BOX_SX, BOX_SY, TXT_TITLE);
    ui.DISPLAY_MENU(menu, MENU_X, MENU_Y);
    int drawn = -2;

    auto patch = [&](int i) -> sn_patch& { return patches.SN_PATCHES[static_cast<size_t>(i)]; };
    auto pack = [&] {
        if (cur >= 0 && cur < patches.SN_NUM_PATCH()) SN_PACK_PATCH(SN_THIS, patch(cur));
    };
    // What is shown is drawn at the top of the loop.
    ui::patch_keys keys(
        cur, [&] { return patches.SN_NUM_PATCH(); }, pack,
        [&](int i) { SN_UNPACK_PATCH(patch(i), SN_THIS); });
    keys.patch_menu = &menu;
    // A patch of a sample loaded, the last of the list.
    keys.make = [&] { return SN_NEW_PATCH(nullptr) ? patches.SN_NUM_PATCH() - 1 : -1; };
    auto load_here = [&] {
        if (cur < 0) {
            keys.NEW();
            return;
        }
        pack();
        // The patch has its new sample: the form is made of it again, not packed over it.
        if (SN_NEW_PATCH(&patch(cur))) {
            SN_UNPACK_PATCH(patch(cur), SN_THIS);
        }
    };
    auto save_sample = [&] {
        if (cur < 0 || !patch(cur).samp) return;
        const char* name = ui.FILE_REQUEST(HERE, "*.*", "Save sample to");
        if (!name) return;
        samples::sample* s = patch(cur).samp;
        std::string error;
        if (!st.AVAIL_SAMPLE(s) ||
            !host::save_file(name, std::span<const uint8_t>(s->buf, s->len), error))
            ui.DIALOGUE(std::string(TXT_SAMPLE_SAVE_FAILED) + "\n" + error);
    };
    auto say_key = [&](const char* fmt, int k) {
        ui.CY = KEY_Y;
        ui.CLEAR_LINE(KEY_X, 20);
        ui.CX = KEY_X;
        ui.CY = KEY_Y;
        ui.SCRPRINTF(fmt, k);
    };
    auto test_note = [&](int note) {
        if (cur < 0) return;
        if (!testing) {
            testing = true;
            d().CHANGE_PATT(0);
            d().SEND_BLANK_PATTERN(0);
            d().SEND_SINGLE_PLIST(0);
            // The module's own list goes again before anything else plays.
            d().PLST_CHANGED = 1;
            d().PLAY_MOD(0);
        }
        // Every edit was packed and marked changed as it was made.
        d().UPDATE_TARGET(core::UPD_NOTE);
        d().SEND_NOTE(0, note + 12, cur + 1);
    };
    auto sample_editor = [&] {
        if (cur < 0 || !patch(cur).samp) return;
        sn_patch& p = patch(cur);
        if (st.SAMPLE_EDITOR(p.samp) != samples::smped_smp_changed) return;
        // Coded again from its PCM.
        if (p.samp->raw && st.AVAIL_SAMPLE(p.samp) && SN_MAKE_BRR(p.samp)) {
            p.resend = 1;
            d().INTERNAL_UPDATE = 1;
            d().CHANGE_PTCH(cur);
            SN_UNPACK_PATCH(p, SN_THIS);
        }
    };

    // The menu is drawn over the box: all of it is drawn again after.
    keys.before_menu = [&] { drawn = -2; };
    keys.menu_code = [&](int code) {
        switch (code) {
            case ui::PM_SAVE: save_sample(); break;
            case ui::PM_SAVE_BANK: {
                pack();
                const char* name = ui.FILE_REQUEST(HERE, "*.bnk", "Save patch bank to");
                if (name) SN_SAVE_PATCHBANK(name);
                break;
            }
            case ui::PM_LOAD: load_here(); break;
            case ui::PM_LOAD_BANK: {
                pack();
                const char* name = ui.FILE_REQUEST(HERE, "*.bnk", "Load patch bank");
                if (name && SN_LOAD_PATCHBANK(name) && patches.SN_NUM_PATCH() > 0) {
                    cur = 0;
                    SN_UNPACK_PATCH(patch(0), SN_THIS);
                }
                break;
            }
            default: break;  // deleting is not for this target
        }
    };
    keys.stop = [&] { d().STOP_MOD(); };
    keys.key = [&](int k) {
        if (k == K_CTRL_E) {
            sample_editor();
        } else if (k == 'l') {
            load_here();
            drawn = -2;
        } else if (k == 's') {
            save_sample();
        } else if (const int note = core::NOTE_KEY(k)) {
            test_note(note);
        } else {
            say_key("Key : %x\n", k);
        }
    };
    keys.scan = [&](uint8_t s) { say_key("SpKey : %x\n", s); };

    for (bool quit = false; !quit;) {
        if (cur != drawn) {
            for (int y = BOX_Y + 1; y < BOX_Y + BOX_SY - 1; ++y) {
                ui.CY = static_cast<int16_t>(y);
                ui.CLEAR_LINE(BOX_X + 1, BOX_SX - 2);
            }
            if (cur < 0) {
                ui.CX = 30;
                ui.CY = 12;
                ui.SCRPRINT(TXT_NONE1);
                ui.CX = 30;
                ui.CY = 13;
                ui.SCRPRINT(TXT_NONE2);
            }
            drawn = cur;
        }
        SN_PATCH_NUM = static_cast<int16_t>(cur + 1);
        ui::panel& pn = cur >= 0 ? *SN_PANEL : ui.EMPTY_PANEL;
        if (cur >= 0) ui.REDRAW_PANEL(pn);
        const ui::panel_notify nt = ui.USE_PANEL(pn, ui::PN_CHANGED | ui::PN_KEY);
        if (nt.type == ui::PN_CHANGED && cur >= 0) {
            if (nt.val == G_NUM) {
                const int to = SN_PATCH_NUM - 1;
                if (patches.SN_FIND_PATCH(to)) {
                    if (to != cur) keys.GO(to);
                } else {
                    ui.DIALOGUE(TXT_NO_SUCH_PATCH);
                }
                continue;
            }
            // The length is the sample's.
            const sn_patch& p = patch(cur);
            SN_THIS.slen = p.samp ? p.samp->len : 0;
            if (nt.val == G_SREP || nt.val == G_SRLEN || nt.val == G_SLEN) keep_loop(SN_THIS);
            pack();
            d().CHANGE_PTCH(cur);
            SN_UNPACK_PATCH(patch(cur), SN_THIS);
        } else if (nt.type == ui::PN_KEY) {
            quit = ui::PATCH_KEY(ui, keys, nt);
        }
    }
    pack();
    SN_CURRENT = std::max(cur, 0);
    ui.SCR_RESTORE(std::move(saved));
    ui::KILL_PANEL(std::move(SN_PANEL));
    if (testing) d().STOP_MOD();
    return static_cast<int16_t>(cur + 1);
}

}  // namespace targets
