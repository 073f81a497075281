// The patch editor of the UltraSound target: the sample patch panel, loop clamping, new and
// deleted patches, the sample editor, and auditioning the patch being edited on the card.
#include <algorithm>

#include "editor/core/keys.h"
#include "editor/drivers/gu_driver.h"
#include "editor/samples/sample_store.h"
#include "editor/targets/gu/gu_target.h"
#include "editor/ui/patch_keys.h"
#include "editor/ui/ui.h"

namespace targets {

namespace {

constexpr uint8_t K_CTRL_E = 5;

constexpr int BOX_X = 20, BOX_Y = 5, BOX_SX = 40, BOX_SY = 15;
constexpr int PANEL_X = 23;
// Where "Key : %d" and "SpKey : %d" are shown: the box's last line inside.
constexpr int KEY_Y = BOX_Y + BOX_SY - 1;

}  // namespace

// Built once: the gadgets keep the addresses of GU_PATCH_NUM and of fields in GU_THIS, so another
// patch is shown by refilling GU_THIS, and the main loop tells gadgets apart by those addresses.
void GuTarget::GU_INIT_PATCH_PANEL()
{
    if (panel_) return;
    panel_ = ui::NEW_PANEL();
    ui::panel& p = *panel_;
    gu_edpatch& e = GU_THIS;
    ui::ADD_INT_GADGET(p, PANEL_X, 7, "Num  : ", &GU_PATCH_NUM, 0, 1000);
    ui::ADD_TXT_GADGET(p, PANEL_X, 9, "Name : ", e.name, 20);
    ui::ADD_HEX_GADGET(p, PANEL_X, 11, "Sample length : ", &e.slen, 0);
    ui::ADD_HEX_GADGET(p, PANEL_X, 12, "Loop start    : ", &e.srep, 1);
    ui::ADD_HEX_GADGET(p, PANEL_X, 13, "Loop length   : ", &e.srlen, 1);
    ui::ADD_INT_GADGET(p, PANEL_X, 15, "Volume         : ", &e.vol, 0, 255);
    ui::ADD_BIT_GADGET(p, PANEL_X, 16, "16-bit         : ", &e.flags, GU_BIT_16);
    ui::ADD_BIT_GADGET(p, PANEL_X, 17, "Looping        : ", &e.flags, GU_BIT_LOOP);
    ui::ADD_BIT_GADGET(p, PANEL_X, 18, "Bi-directional : ", &e.flags, GU_BIT_BIDI);
}

// Unpacking overwrites GU_THIS, so edits still in it must be packed before this is called. An
// index of -1 stands for no patches.
void GuTarget::show_patch(int index)
{
    ui::Ui& ui = d().ui;
    ui.SCRBOX(BOX_X, BOX_Y, BOX_SX, BOX_SY, "Edit Gravis Ultrasound Patches");
    static constexpr ui::placed_text NONE[2] = {{31, 9, "There are no gravis\n"},
                                                {28, 11, "ultrasound patches loaded"}};
    ui::SHOW_PATCH(ui, index, NONE, GU_PATCH_NUM, panel_, [&](int at) {
        GU_INIT_PATCH_PANEL();
        GU_UNPACK_PATCH(GU_PATCHES[static_cast<size_t>(at)], GU_THIS);
    });
}

void GuTarget::stop_audition()
{
    if (!auditioning_) return;
    GU_STOP_MOD();
}

void GuTarget::audition(int cur, int note)
{
    const gu_patch& p = GU_PATCHES[static_cast<size_t>(cur)];
    // The first note, or one after another image took over, starts the audition image; later notes
    // only send the current patch, so edits are heard without a restart.
    if (!auditioning_ || image_type_ != GU_IMAGE_AUDITION) {
        if (!GU_PLAY_MOD(GU_IMAGE_AUDITION, 0, 0)) return;
        auditioning_ = true;
    } else {
        GU_GIVE_PATCH(cur, p);
    }
    // Low byte the note, high byte the patch counted from 1: note 1 on patch index 0 gives 13 | 1
    // << 8 = 0x010D.
    driver_->GU_PLAY_NOTE(0, static_cast<uint16_t>(((note + 12) & 0xFF) | ((cur + 1) & 0xFF) << 8),
                          0);
}

int16_t GuTarget::GU_EDIT_PATCHES(int n)
{
    ui::Ui& ui = d().ui;
    ui::chunk_ptr saved = ui.SCR_STORE(BOX_X, BOX_Y, BOX_SX + 1, BOX_SY + 1);
    // An empty list is tested first, since std::clamp must not get an upper bound below the lower
    // one. cur counts from 0 and the return value from 1, so -1 comes back as 0.
    int cur = GU_PATCHES.empty() ? -1 : std::clamp(n, 0, GU_NUM_PATCH() - 1);
    show_patch(cur);

    auto pack = [&] {
        if (cur >= 0) GU_PACK_PATCH(GU_THIS, GU_PATCHES[static_cast<size_t>(cur)]);
    };
    auto give = [&] {
        if (cur >= 0 && image_type_ >= 0) GU_GIVE_PATCH(cur, GU_PATCHES[static_cast<size_t>(cur)]);
    };
    auto say = [&](const char* fmt, int v) {
        ui.CX = PANEL_X;
        ui.CY = KEY_Y;
        ui.SCRPRINTF(fmt, v);
    };
    auto sample_editor = [&] {
        gu_patch& pt = GU_PATCHES[static_cast<size_t>(cur)];
        if (pt.samp && d().samples.SAMPLE_EDITOR(pt.samp) == samples::smped_smp_changed) {
            // New data go to the card where the sample was, and behind it everything moves.
            pack();
            compact_from(static_cast<size_t>(cur));
            // Takes the new length, and the loop as pack cut it, back into the form: a loop of 500
            // + 300 in a sample now 600 bytes long has become 500 + 100.
            GU_UNPACK_PATCH(pt, GU_THIS);
            GU_PACK_PATCH(GU_THIS, pt);
            d().CHANGE_PTCH(cur);
            show_patch(cur);
            if (image_type_ == GU_IMAGE_AUDITION) {
                // The image is restarted because samples have moved on the card; the flag is put
                // back so that stop_audition still knows whether a note began it.
                const bool was = auditioning_;
                if (GU_PLAY_MOD(GU_IMAGE_AUDITION, 0, 0)) auditioning_ = was;
            }
        }
    };

    ui::patch_keys keys(
        cur, [&] { return GU_NUM_PATCH(); }, pack,
        [&](int i) { show_patch(i); });  // no patch menu: Escape leaves
    keys.add = [&] {
        // Packed even if no patch gets made, as show_patch refills the form in either case.
        pack();
        const int i = GU_NEW_PATCH();
        if (i >= 0) {
            d().CHANGE_PTCH(i);
            cur = i;
        }
        show_patch(cur);
    };
    keys.remove = [&] {
        if (cur >= 0) {
            // No pack here: edits in the form go with the patch.
            cur = GU_DELETE_PATCH(cur);
            show_patch(cur);
        }
    };
    keys.stop = [&] { stop_audition(); };
    keys.key = [&](int k) {
        if (k == K_CTRL_E) {
            if (cur >= 0) sample_editor();
        } else if (const int note = core::NOTE_KEY(k)) {
            if (cur >= 0) {
                pack();
                audition(cur, note);
            }
        } else {
            // With numbers up to three digits both messages are 11 characters wide, so each fully
            // covers the one before it.
            say("Key : %-3d  ", k);
        }
    };
    keys.scan = [&](uint8_t s) { say("SpKey : %-3d", s); };

    for (bool quit = false; !quit;) {
        // cur can reach or leave -1 between rounds, so the panel is chosen anew each time.
        ui::panel& p = cur >= 0 ? *panel_ : ui.EMPTY_PANEL;
        const ui::panel_notify nt = ui.USE_PANEL(p, ui::PN_CHANGED | ui::PN_KEY);
        if (nt.type == ui::PN_CHANGED) {
            const ui::gadget* g = ui::FIND_GADGET(p, nt.val);
            if (!g || cur < 0) continue;
            if (ui::bound<int16_t>(*g) == &GU_PATCH_NUM) {
                keys.TYPED(ui, *g, GU_PATCH_NUM);
                continue;
            }
            const uint32_t* v = ui::bound<uint32_t>(*g);
            if (v == &GU_THIS.slen) {
                // The length is the sample's: shown, not edited.
                GU_THIS.slen = GU_SAMPLE_BYTES(GU_PATCHES[static_cast<size_t>(cur)].samp);
            } else if (v == &GU_THIS.srep || v == &GU_THIS.srlen) {
                GU_CLAMP_LOOP(GU_THIS, v == &GU_THIS.srep);
            }
            // pack clears the looping bit in the patch alone when the loop length is 0; GU_THIS
            // keeps it, so a length typed next turns the loop on. give must come after, as it
            // sends the stored patch.
            pack();
            d().CHANGE_PTCH(cur);
            ui.REDRAW_PANEL(*panel_);
            give();
        } else if (nt.type == ui::PN_KEY) {
            quit = ui::PATCH_KEY(ui, keys, nt);
        }
    }
    pack();
    stop_audition();
    ui.SCR_RESTORE(std::move(saved));
    return static_cast<int16_t>(cur + 1);
}

}  // namespace targets
