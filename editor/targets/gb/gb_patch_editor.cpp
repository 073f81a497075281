// The Gameboy's patch editor (one panel per kind of patch, Tab between them) and its waveform
// editor.
#include <algorithm>
#include <cstdio>

#include "editor/core/keys.h"
#include "editor/targets/gb/gb_target.h"
#include "editor/ui/patch_keys.h"
#include "editor/ui/ui.h"

namespace targets {

namespace {

// Each choice text is a row of equal cells, indexed by the field's value; the count and cell width
// are passed with it to ADD_SEL_GADGET. Here 8 cells of 6 characters make value 2 read "15.6ms". A
// changed cell must keep its padding, or all cells after it shift.
constexpr char SWEEP_TIME_TXT[] = "   Off 7.8ms15.6ms23.4ms31.3ms39.1ms46.9ms54.7ms";
constexpr char SWEEP_DIR_TXT[] = "  UpDown";
constexpr char DUTY_TXT[] = "12.5%  25%  50%  75%";
constexpr char ENV_DIR_TXT[] = "Attenuate  Amplify";
// Cells of two characters: 0 is "--", 1 "-R", 2 "L-" and 3 "LR", matching the forms' bit 1 for
// left and bit 0 for right.
constexpr char STEREO_TXT[] = "---RL-LR";
constexpr char LEVEL_TXT[] = "MuteFull 1/2 1/4";
// The kind's label on the box's lower edge; \xCD is the double line of the box.
constexpr const char* KIND_LABEL[3] = {
    "(Channel\xCD"
    "1/2)",
    "\xCD(Channel\xCD"
    "3)\xCD",
    "\xCD(Channel\xCD"
    "4)\xCD"};

// Ctrl with a letter gives the letter's place in the alphabet, and W is the 23rd.
constexpr uint8_t K_CTRL_W = 23;
// Extended keys of the waveform editor.
constexpr uint8_t SC_INSERT = 0x52, SC_CTRL_LEFT = 0x73, SC_CTRL_RIGHT = 0x74;

constexpr int BOX_X = 21, BOX_Y = 5, BOX_SX = 31, BOX_SY = 19;
constexpr int COL = 23, LABEL_X = 30, LABEL_Y = 24;
constexpr int MENU_X = 5, MENU_Y = 25;

constexpr int WBOX_X = 22, WBOX_Y = 5, WBOX_SX = 36, WBOX_SY = 19;
// Level v is drawn on row WBASE_Y - v, so the 16 levels take rows 21 up to 6, and the 32 steps
// take columns 25 to 56.
constexpr int WAXIS_X = 23, WPOINTS_X = 25, WBASE_Y = 21;

}  // namespace

// Builds the three panels once and binds their gadgets to the addresses of the forms GB_THIS,
// GB_THIS3 and GB_THIS4. Showing another patch therefore only needs new values in the same form.
// The number gadget of every panel is bound to the one GB_PATCH_NUM.
void GbTarget::GB_INIT_PATCH_PANEL()
{
    // The panels are made together, so the first one tells for all three, and later calls return
    // here.
    if (panels_[0]) return;
    for (auto& p : panels_) p = ui::NEW_PANEL();
    ui::panel& a = *panels_[GB_PULSE];
    ui::ADD_INT_GADGET(a, COL, 7, "Num  : ", &GB_PATCH_NUM, 0, 1000);
    ui::ADD_TXT_GADGET(a, COL, 9, "Name : ", GB_THIS.name, 20);
    ui::ADD_SEL_GADGET(a, COL, 11, "Sweep step time : ", &GB_THIS.sweep_time, SWEEP_TIME_TXT, 8, 6);
    ui::ADD_SEL_GADGET(a, COL, 12, "Sweep direction : ", &GB_THIS.sweep_sign, SWEEP_DIR_TXT, 2, 4);
    ui::ADD_CINT_GADGET(a, COL, 13, "Sweep shift     : ", &GB_THIS.sweep_shift, 0, 7);
    ui::ADD_SEL_GADGET(a, COL, 15, "Wave duty    : ", &GB_THIS.wave_duty, DUTY_TXT, 4, 5);
    // The limit is the one GB_PACK_PATCH caps to, so what is typed here is what gets stored.
    ui::ADD_CINT_GADGET(a, COL, 16, "Sound length : ", &GB_THIS.sndlen, 0, GB_SNDLEN12_MAX);
    ui::ADD_CINT_GADGET(a, COL, 18, "Envelope initial : ", &GB_THIS.env_init, 0, 15);
    ui::ADD_SEL_GADGET(a, COL, 19, "Envelope effect  : ", &GB_THIS.env_dir, ENV_DIR_TXT, 2, 9);
    ui::ADD_CINT_GADGET(a, COL, 20, "Envelope speed   : ", &GB_THIS.env_speed, 0, 7);
    ui::ADD_SEL_GADGET(a, COL, 22, "Stereo position : ", &GB_THIS.stereo, STEREO_TXT, 4, 2);

    ui::panel& b = *panels_[GB_WAVE];
    ui::ADD_INT_GADGET(b, COL, 7, "Num  : ", &GB_PATCH_NUM, 0, 1000);
    ui::ADD_TXT_GADGET(b, COL, 9, "Name : ", GB_THIS3.name, 20);
    ui::ADD_CINT_GADGET(b, COL, 11, "Sound length : ", &GB_THIS3.sndlen, 0, 255);
    ui::ADD_SEL_GADGET(b, COL, 13, "Output level : ", &GB_THIS3.level, LEVEL_TXT, 4, 4);
    ui::ADD_CINT_GADGET(b, COL, 15, "Waveform : ", &GB_THIS3.wave, 0, 255);
    ui::ADD_SEL_GADGET(b, COL, 17, "Stereo position : ", &GB_THIS3.stereo, STEREO_TXT, 4, 2);

    ui::panel& c = *panels_[GB_NOISE];
    ui::ADD_INT_GADGET(c, COL, 7, "Num  : ", &GB_PATCH_NUM, 0, 1000);
    ui::ADD_TXT_GADGET(c, COL, 9, "Name : ", GB_THIS4.name, 20);
    ui::ADD_CINT_GADGET(c, COL, 11, "Sound length : ", &GB_THIS4.sndlen, 0, 255);
    ui::ADD_CINT_GADGET(c, COL, 13, "Envelope initial : ", &GB_THIS4.env_init, 0, 15);
    ui::ADD_SEL_GADGET(c, COL, 14, "Envelope effect  : ", &GB_THIS4.env_dir, ENV_DIR_TXT, 2, 9);
    ui::ADD_CINT_GADGET(c, COL, 15, "Envelope speed   : ", &GB_THIS4.env_speed, 0, 7);
}

void GbTarget::pack(int kind, int i)
{
    // An index outside the list is ignored, which lets callers pack without asking whether a patch
    // is shown: cur is -1 when there is none.
    if (i < 0 || i >= GB_COUNT(kind)) return;
    const size_t at = static_cast<size_t>(i);
    if (kind == GB_PULSE)
        GB_PACK_PATCH(GB_THIS, GB.p12[at]);
    else if (kind == GB_WAVE)
        GB_PACK_PATCH_3(GB_THIS3, GB.p3[at]);
    else
        GB_PACK_PATCH_4(GB_THIS4, GB.p4[at]);
}

// Loads the form of this kind from record i. Unlike pack it does not check the index, so i must
// lie within the list.
void GbTarget::unpack(int kind, int i)
{
    const size_t at = static_cast<size_t>(i);
    if (kind == GB_PULSE)
        GB_UNPACK_PATCH(GB.p12[at], GB_THIS);
    else if (kind == GB_WAVE)
        GB_UNPACK_PATCH_3(GB.p3[at], GB_THIS3);
    else
        GB_UNPACK_PATCH_4(GB.p4[at], GB_THIS4);
}

// Draws the box with the kind's label, then leaves it to SHOW_PATCH to choose between the panel
// and the two lines of NONE; the callback fills the form that the panel is bound to.
void GbTarget::show_patch(int kind, int i)
{
    ui::Ui& ui = d().ui;
    ui.SCRBOX(BOX_X, BOX_Y, BOX_SX, BOX_SY, "Edit Gameboy Patches");
    ui.CX = LABEL_X;
    ui.CY = LABEL_Y;
    ui.SCRPRINT(KIND_LABEL[kind]);
    static constexpr ui::placed_text NONE[2] = {{23, 12, "There are no Gameboy patches"},
                                                {27, 14, "of this type loaded"}};
    const bool shown = ui::SHOW_PATCH(ui, i, NONE, GB_PATCH_NUM, panels_[kind], [&](int at) {
        GB_INIT_PATCH_PANEL();
        unpack(kind, at);
    });
    // With no patch on show the number falls back to 0, which is also what GB_EDIT_PATCHES then
    // returns.
    if (!shown) GB_PATCH_NUM = 0;
}

// Runs the patch editor, starting in the pulse list at patch n or the nearest one there is. Edits
// are made in the forms and reach the records through pack, so pack runs before each step that
// reads the record or leaves the patch: a test note, Tab, the waveform editor and the end.
int16_t GbTarget::GB_EDIT_PATCHES(int n)
{
    ui::Ui& ui = d().ui;
    ui::chunk_ptr saved = ui.SCR_STORE(4, 5, 72, 26);
    ui::menu& menu = d().THE_PATCH_MENU();
    kind_ = GB_PULSE;
    // The empty list is tested first because clamp needs an upper bound no lower than 0, and here
    // it would be -1.
    int cur = GB_NUM_PATCH() == 0 ? -1 : std::clamp(n, 0, GB_NUM_PATCH() - 1);
    GB_INIT_PATCH_PANEL();
    show_patch(kind_, cur);
    ui.DISPLAY_MENU(menu, MENU_X, MENU_Y);
    bool noted = false;

    // The callbacks read kind_ and cur when they are called, not when they are made, so one set of
    // keys serves all three kinds after Tab.
    ui::patch_keys keys(
        cur, [&] { return GB_COUNT(kind_); }, [&] { pack(kind_, cur); },
        [&](int i) { show_patch(kind_, i); });
    keys.patch_menu = &menu;
    keys.make = [&] { return GB_NEW_PATCH(kind_); };
    keys.changed = [&](int i) { d().CHANGE_PTCH(i); };
    keys.erase = [&](int i) {
        GB_DELETE_PATCH(kind_, i);
        d().PTCH_CHANGED = 1;
    };
    // No menu codes of its own: patch files and banks are not for this target.
    keys.stop = [&] { GB_STOP_MOD(); };
    auto note = [&](int key_note) {
        if (cur < 0 || !EMU) return;
        // The image is built from the records, not from the forms, so the form has to be stored
        // first.
        pack(kind_, cur);
        noted = true;
        // The test image is built again with the patch as it stands now.
        GU_PLAY_MOD(5, 0, 0);
        // The typed note goes up by 12 half steps, an octave. The patch index counts from 0 and
        // the number sent from 1, so index 0 is sent as 1.
        GB_SEND_NOTE(kind_ + 1, key_note + 12, cur + 1);
    };
    keys.key = [&](int k) {
        if (k == ui::K_TAB) {
            // The first patch of the next kind.
            pack(kind_, cur);
            // This must follow the pack above, which picks both form and list by kind_. An empty
            // list is not skipped: cur becomes -1 and the next Tab goes on from there.
            kind_ = (kind_ + 1) % 3;
            cur = GB_COUNT(kind_) > 0 ? 0 : -1;
            show_patch(kind_, cur);
        } else if (k == K_CTRL_W) {
            if (kind_ == GB_WAVE && cur >= 0) {
                // The next line reads the waveform's index from the record, so an index just typed
                // in the form has to be stored by then.
                pack(kind_, cur);
                GB_EDIT_WAVES(GB.p3[static_cast<size_t>(cur)].wave);
            }
        } else if (const int key_note = core::NOTE_KEY(k)) {
            note(key_note);
        }
    };

    for (bool quit = false; !quit;) {
        // Chosen anew in each round, since a key may have changed kind_ or cur. The empty panel
        // still delivers keys, so Tab works with no patch to show.
        ui::panel& p = cur >= 0 ? *panels_[kind_] : ui.EMPTY_PANEL;
        const ui::panel_notify nt = ui.USE_PANEL(p, ui::PN_CHANGED | ui::PN_KEY);
        if (nt.type == ui::PN_CHANGED) {
            const ui::gadget* g = ui::FIND_GADGET(p, nt.val);
            // The number gadget is known by the address it is bound to. A change there asks for
            // another patch and is not an edit of this one, so it goes to TYPED and not to pack.
            if (g && ui::bound<int16_t>(*g) == &GB_PATCH_NUM) {
                keys.TYPED(ui, *g, GB_PATCH_NUM);
            } else if (cur >= 0) {
                pack(kind_, cur);
                d().CHANGE_PTCH(cur);
            }
        } else if (nt.type == ui::PN_KEY) {
            quit = ui::PATCH_KEY(ui, keys, nt);
        }
    }
    // Stores whatever the form still holds; with no patch on show it does nothing.
    pack(kind_, cur);
    // Playback is stopped here only if a test note started it.
    if (noted) GB_STOP_MOD();
    ui.SCR_RESTORE(std::move(saved));
    return GB_PATCH_NUM;
}

// Edits the waveforms directly in GB.waves, with no form between, so each step up or down takes
// effect at once and Esc only leaves. cur is the waveform, or -1 when there is none, and x the
// step under the cursor, which stays put when another waveform is chosen.
void GbTarget::GB_EDIT_WAVES(int n)
{
    ui::Ui& ui = d().ui;
    ui::chunk_ptr saved = ui.SCR_STORE(WBOX_X, WBOX_Y, WBOX_SX + 1, WBOX_SY + 1);
    int cur = GB_NUM_WAVE() == 0 ? -1 : std::clamp(n, 0, GB_NUM_WAVE() - 1);
    int x = 0;
    // The whole box is drawn again before each key, so points that moved need no erasing.
    auto draw = [&] {
        ui.SCRBOX(WBOX_X, WBOX_Y, WBOX_SX, WBOX_SY, "Edit Gameboy Waveforms");
        for (int v = 0; v < 16; ++v)
            ui.SCRPUT(WAXIS_X, WBASE_Y - v, v == 0 ? '0' : v == 7 ? '7' : v == 15 ? 'f' : '-', 7);
        ui.CX = 35;
        ui.CY = 23;
        if (cur < 0) {
            ui.CX = 26;
            ui.CY = 12;
            ui.SCRPRINT("No waveforms: Insert makes one");
            return;
        }
        ui.SCRPRINTF("~iWaveform : %2d~i", cur);
        const gb_wave& w = GB.waves[static_cast<size_t>(cur)];
        for (int i = 0; i < GB_WAVE_STEPS; ++i) {
            // Level 7 lands on row 21 - 7 = 14.
            const int y = WBASE_Y - w.level(i);
            if (i == x) {
                ui.CX = static_cast<int16_t>(WPOINTS_X + i);
                ui.CY = static_cast<int16_t>(y);
                ui.SCRPRINT("~i*~i");
            } else {
                ui.SCRPUT(WPOINTS_X + i, y, '*', 7);
            }
        }
    };
    for (;;) {
        draw();
        const uint8_t key = ui.READ_KEY();
        // An extended key arrives as a 0 followed by its scan code; a second read after a plain
        // key would wait for another key press.
        const uint8_t scan = key == 0 ? ui.READ_KEY() : 0;
        if (key == ui::K_ESC) break;
        if (key != 0) continue;
        // Fetched again for every key, because cur may have changed and a vector that grows may
        // move its elements.
        gb_wave* w = cur >= 0 ? &GB.waves[static_cast<size_t>(cur)] : nullptr;
        switch (scan) {
            case ui::S_LEFT: x = std::max(0, x - 1); break;
            case ui::S_RIGHT: x = std::min(GB_WAVE_STEPS - 1, x + 1); break;
            case ui::S_UP:
            case ui::S_DOWN:
                if (w) {
                    // Held in an int so that one below level 0 is -1 and fails the range test.
                    // Without that test set_level would keep only four bits, and 16 would wrap to
                    // 0.
                    const int v = w->level(x) + (scan == ui::S_UP ? 1 : -1);
                    if (v >= 0 && v <= 15) {
                        w->set_level(x, static_cast<uint8_t>(v));
                        d().PTCH_CHANGED = 1;
                    }
                }
                break;
            case SC_INSERT: {
                // A copy by value, since w points into the very list that is about to grow. The
                // new waveform starts as the one on show, or at level 7 throughout when there is
                // none.
                const gb_wave copy = w ? *w : gb_wave{};
                const int i = GB_ADD_WAVE(&copy);
                // A negative index means that no waveform was added, so the one on show stays.
                if (i >= 0) {
                    cur = i;
                    d().PTCH_CHANGED = 1;
                }
                break;
            }
            case SC_CTRL_LEFT:
                // Neither direction wraps round: at the first or last waveform the key does
                // nothing.
                if (cur > 0) --cur;
                break;
            case SC_CTRL_RIGHT:
                if (cur >= 0 && cur + 1 < GB_NUM_WAVE()) ++cur;
                break;
            default: break;
        }
    }
    ui.SCR_RESTORE(std::move(saved));
}

}  // namespace targets
