// The patch editor of the Sound Blaster target: the two-operator panel, patch files, and
// auditioning the patch being edited on the card while it changes.
#include <algorithm>

#include "editor/core/keys.h"
#include "editor/drivers/sb_driver.h"
#include "editor/targets/sb/sb_target.h"
#include "editor/ui/patch_keys.h"

namespace targets {

namespace {

// The choice texts have no separators: a choice is found by its fixed width, so the count and
// width given to ADD_SEL_GADGET must fit the text. Here that is 2 choices of 3 characters, "Off"
// and "On ".
constexpr char OFF_ON[] = "OffOn ";
// One choice for each value of the four-bit field, so the repeats have to stay: 10 and 11 both
// show 10, 14 and 15 both show 15.
constexpr char MULT_TXT[] = "0.5 1  2  3  4  5  6  7  8  9  10 10 12 12 15 15 ";
constexpr char KSL_TXT[] = " 0 dB/Octave 1.5 dB/Octave 3 db/Octave  6 db/Octave ";
constexpr char WAVE_TXT[] = "/\\/ /\\/\\ /\\ /|/|";
// 0xE3 is pi in the PC character set; eight choices of 4 characters, from 0 to 4 pi.
constexpr char FB_TXT[] = "0   \xE3/16\xE3/8 \xE3/4 \xE3/2 \xE3   2\xE3  4\xE3  ";

// Where menu codes.
constexpr int WM_OVER = 1, WM_NEW = 2;

constexpr int BOX_X = 12, BOX_Y = 1, BOX_SX = 56, BOX_SY = 27;
constexpr int COL_MOD = 14, COL_CAR = 41;
constexpr int MENU_X = 5, MENU_Y = 29;
constexpr int WHERE_X = 30, WHERE_Y = 10;

}  // namespace

// The gadgets keep pointers to the fields of SB_THIS, so one panel serves every patch: showing
// another one just overwrites those fields. SB_THIS must not move while the panel exists.
void SbTarget::SB_INIT_PATCH_PANEL()
{
    if (panel_) return;
    panel_ = ui::NEW_PANEL();
    ui::panel& p = *panel_;
    sb_edpatch& e = SB_THIS;
    ui::ADD_INT_GADGET(p, COL_MOD, 3, "Num  : ", &SB_PATCH_NUM, 0, 1000);
    ui::ADD_TXT_GADGET(p, COL_MOD, 5, "Name : ", e.name, 20);
    ui::ADD_CTXT_GADGET(p, COL_MOD, 7, "~iModulator~i");
    ui::ADD_CTXT_GADGET(p, COL_CAR, 7, "~iCarrier~i");
    // Row by row, modulator before carrier, so that Up and Down keep to a column.
    constexpr int COLS[2] = {COL_MOD, COL_CAR};
    for (int op = 0; op < 2; ++op)
        ui::ADD_SEL_GADGET(p, COLS[op], 9, "AM      : ", &e.am[op], OFF_ON, 2, 3);
    for (int op = 0; op < 2; ++op)
        ui::ADD_SEL_GADGET(p, COLS[op], 10, "Vibrato : ", &e.vib[op], OFF_ON, 2, 3);
    for (int op = 0; op < 2; ++op)
        ui::ADD_SEL_GADGET(p, COLS[op], 11, "EG      : ", &e.eg[op], OFF_ON, 2, 3);
    for (int op = 0; op < 2; ++op)
        ui::ADD_SEL_GADGET(p, COLS[op], 12, "KSR     : ", &e.ksr[op], OFF_ON, 2, 3);
    for (int op = 0; op < 2; ++op)
        ui::ADD_SEL_GADGET(p, COLS[op], 14, "Freq. Mult. : ", &e.mul[op], MULT_TXT, 16, 3);
    for (int op = 0; op < 2; ++op)
        ui::ADD_SEL_GADGET(p, COLS[op], 15, "Key scaling : ", &e.ksl[op], KSL_TXT, 4, 13);
    for (int op = 0; op < 2; ++op)
        ui::ADD_CINT_GADGET(p, COLS[op], 16, "Total level : ", &e.tl[op], 0, 63);
    for (int op = 0; op < 2; ++op)
        ui::ADD_CINT_GADGET(p, COLS[op], 18, "Attack  : ", &e.att[op], 0, 15);
    for (int op = 0; op < 2; ++op)
        ui::ADD_CINT_GADGET(p, COLS[op], 19, "Decay   : ", &e.dec[op], 0, 15);
    for (int op = 0; op < 2; ++op)
        ui::ADD_CINT_GADGET(p, COLS[op], 20, "Sustain : ", &e.sus[op], 0, 15);
    for (int op = 0; op < 2; ++op)
        ui::ADD_CINT_GADGET(p, COLS[op], 21, "Release : ", &e.rel[op], 0, 15);
    for (int op = 0; op < 2; ++op)
        ui::ADD_SEL_GADGET(p, COLS[op], 23, "Wave : ", &e.wave[op], WAVE_TXT, 4, 4);
    ui::ADD_SEL_GADGET(p, COL_MOD, 25, "Feedback  : ", &e.fb, FB_TXT, 8, 4);
    ui::ADD_SEL_GADGET(p, COL_MOD, 26, "Connector : ", &e.conn, OFF_ON, 2, 3);
}

// Unpacking overwrites SB_THIS, so edits not yet packed are lost; callers that want to keep them
// pack first. An index of -1 stands for no patches.
void SbTarget::show_patch(int index)
{
    ui::Ui& ui = d().ui;
    ui.SCRBOX(BOX_X, BOX_Y, BOX_SX, BOX_SY, "Edit Soundblaster Patches");
    static constexpr ui::placed_text NONE[2] = {{27, 12, "There are no Soundblaster"},
                                                {32, 14, "patches loaded"}};
    ui::SHOW_PATCH(ui, index, NONE, SB_PATCH_NUM, panel_, [&](int at) {
        SB_INIT_PATCH_PANEL();
        SB_UNPACK_PATCH(SB_PATCHES[static_cast<size_t>(at)], SB_THIS);
    });
}

void SbTarget::stop_audition()
{
    // A module that was already playing is not an audition and plays on.
    if (!auditioning_) return;
    SB_STOP_MOD();
}

// Takes a patch index from 0 and returns the last one shown counted from 1, so 0 means there are
// no patches. SB_THIS is the working copy throughout: pack() writes it to the patch at cur, and
// show_patch() refills it.
int16_t SbTarget::SB_EDIT_PATCHES(int n)
{
    ui::Ui& ui = d().ui;
    ui::chunk_ptr saved = ui.SCR_STORE(5, 1, 71, 34);
    ui::menu& menu = d().THE_PATCH_MENU();
    // A number out of range goes to the nearest patch.
    int cur = SB_PATCHES.empty() ? -1 : std::clamp(n, 0, SB_NUM_PATCH() - 1);
    show_patch(cur);
    ui.DISPLAY_MENU(menu, MENU_X, MENU_Y);

    // Does nothing without a patch, so it can be called at any point.
    auto pack = [&] {
        if (cur >= 0) SB_PACK_PATCH(SB_THIS, SB_PATCHES[static_cast<size_t>(cur)]);
    };
    ui::patch_keys keys(
        cur, [&] { return SB_NUM_PATCH(); }, pack, [&](int i) { show_patch(i); });
    keys.patch_menu = &menu;
    keys.make = [&] { return SB_NEW_PATCH(); };
    keys.changed = [&](int i) { d().CHANGE_PTCH(i); };

    auto load = [&] {
        ui::menu& where_m = d().THE_WHERE_MENU();
        ui::chunk_ptr under = ui.SCR_STORE(WHERE_X, WHERE_Y, where_m.sx + 1, where_m.sy + 1);
        ui.DISPLAY_MENU(where_m, WHERE_X, WHERE_Y);
        const int where = ui.SELECT_MENU(where_m);
        ui.SCR_RESTORE(std::move(under));
        if (where == WM_OVER && cur >= 0) {
            // No pack() before this: the file replaces what the panel holds.
            if (SB_LOAD_PATCH(SB_PATCHES[static_cast<size_t>(cur)])) {
                d().CHANGE_PTCH(cur);
                // Refills SB_THIS from the loaded patch; otherwise the next pack() would write the
                // old fields back over it.
                show_patch(cur);
                if (image_type_ >= 0) SB_GIVE_PATCH(cur, SB_PATCHES[static_cast<size_t>(cur)]);
            }
        } else if (where == WM_NEW) {
            // Saves the edits of the current patch before the panel turns to the new one.
            pack();
            // Loaded aside first: a load that fails leaves no empty patch behind.
            sb_patch fresh;
            if (!SB_LOAD_PATCH(fresh)) return;
            keys.NEW([&] {
                const int i = SB_NEW_PATCH();
                // A negative index means no patch could be added, and the loaded one is then
                // dropped.
                if (i >= 0) SB_PATCHES[static_cast<size_t>(i)] = std::move(fresh);
                return i;
            });
        }
    };
    auto audition = [&](int note) {
        if (cur < 0 || !ready_) return;
        // The note has to sound with the fields as they are on the panel now.
        pack();
        const sb_patch& p = SB_PATCHES[static_cast<size_t>(cur)];
        if (!auditioning_) {
            // The first note starts the audition image, which already contains all patches; later
            // notes only send the current one again.
            if (!SB_PLAY_MOD(SB_IMAGE_AUDITION, 0, 0)) return;
            auditioning_ = true;
        } else {
            SB_GIVE_PATCH(cur, p);
        }
        // The note word has the note in its low byte and the patch, counted from 1, in its high
        // byte: note 1 with the first patch gives 49 | 1 << 8 = 0x0131.
        driver_->SB_PLAY_NOTE(0, static_cast<uint16_t>((note + 48) | ((cur + 1) & 0xFF) << 8), 0);
    };
    keys.menu_code = [&](int code) {
        if (code == ui::PM_LOAD) {
            load();
        } else if (code == ui::PM_SAVE && cur >= 0) {
            // The file is written from the record, so the panel's fields go there first.
            pack();
            SB_SAVE_PATCH(SB_PATCHES[static_cast<size_t>(cur)]);
        }
        // delete, banks: not for this target
    };
    keys.stop = [&] { stop_audition(); };
    keys.key = [&](int k) {
        // Keys that are not notes give 0 and are ignored here.
        if (const int note = core::NOTE_KEY(k)) audition(note);
    };
    keys.scan = [&](uint8_t s) {
        // Shown on the box's last line, wherever the panel left the print position.
        ui.CX = COL_MOD;
        ui.CY = BOX_Y + BOX_SY - 1;
        ui.SCRPRINTF("SpKey : %-2x", s);
    };

    for (bool quit = false; !quit;) {
        // Chosen anew on every pass, because cur can change between -1 and a real patch while the
        // keys are handled.
        ui::panel& p = cur >= 0 ? *panel_ : ui.EMPTY_PANEL;
        const ui::panel_notify nt = ui.USE_PANEL(p, ui::PN_CHANGED | ui::PN_KEY);
        if (nt.type == ui::PN_CHANGED) {
            const ui::gadget* g = ui::FIND_GADGET(p, nt.val);
            // This gadget is bound to the patch number and not to a field of SB_THIS, so its
            // change moves to another patch instead of editing this one.
            if (g && ui::bound<int16_t>(*g) == &SB_PATCH_NUM) {
                // A patch number typed in: go there when it exists.
                keys.TYPED(ui, *g, SB_PATCH_NUM);
            } else if (cur >= 0) {
                pack();
                d().CHANGE_PTCH(cur);
                // What is heard follows the panel: the audition, or the module playing on.
                if (image_type_ >= 0) SB_GIVE_PATCH(cur, SB_PATCHES[static_cast<size_t>(cur)]);
            }
        } else if (nt.type == ui::PN_KEY) {
            quit = ui::PATCH_KEY(ui, keys, nt);
        }
    }
    // Also covers leaving by a key that reported no changed field.
    pack();
    stop_audition();
    ui.SCR_RESTORE(std::move(saved));
    return static_cast<int16_t>(cur + 1);
}

}  // namespace targets
