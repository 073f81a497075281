// The patch editor of the Corvalane target: the 51-gadget panel over the edit form, the diagram
// of the algorithm under the cursor with the instruments it suits, patch files, and auditioning
// the working copy on the console.
#include <algorithm>
#include <cstring>
#include <string>

#include "editor/core/keys.h"
#include "editor/targets/cv/cv_target.h"
#include "editor/ui/patch_keys.h"

namespace targets {

namespace {

// Choices are packed end to end and read by value times width: 2 of 3 cells here, so 1 shows "
// On".
constexpr char OFF_ON[] = "Off On";
// Four choices of 2 cells for values 0 to 3: "--", "-R", "L-", "LR". Value 2 is left and 1 is
// right, the order of bits 7 and 6 in lramsfms.
constexpr char LR_TXT[] = "---RL-LR";

// Where menu codes.
constexpr int WM_OVER = 1, WM_NEW = 2;
// The octave keys of the patch editor.
constexpr uint8_t SC_F1 = 0x3B, SC_F2 = 0x3C;

// These are positions in the order CV_INIT_PATCH_PANEL adds its gadgets: number and name, 4
// captions, 36 row fields, 4 AM switches and feedback come to 47 before Algorithm. Adding or
// moving a gadget ahead of it means changing G_ALG too.
constexpr int G_NUM = 0, G_ALG = 47;

// SCR_STORE counts cells while SCRBOX takes the distance to the far edge, so a box of 69 needs 70
// stored columns. The 32 rows also take in the menu below the box.
constexpr int AREA_X = 5, AREA_Y = 5, AREA_SX = 70, AREA_SY = 32;
constexpr int BOX_SX = 69, BOX_SY = 25;
constexpr int MENU_X = 5, MENU_Y = 31;

// Inside the frame are rows 11 to 23, exactly the 13 lines of the diagram of algorithm 0.
constexpr int ALG_X = 30, ALG_Y = 10, ALG_SX = 17, ALG_SY = 14;
constexpr int TXT_X = 50, TXT_Y = 15, TXT_SX = 21, TXT_SY = 4;
constexpr uint8_t ALG_ATT = 3, TXT_ATT = 7;

// The patch chooser's menu box.
constexpr int SEL_X = 5, SEL_Y = 3, SEL_SX = 69, SEL_SY = 30;

// At most three lines of 20 characters fit inside the text box; CV_DISPLAY_ALG cuts whatever goes
// beyond that.
constexpr const char* ALG_TXT[8] = {
    "Distortion guitar   \nHigh hat chopper (?)\nBass",
    "Harp, PSG sound",
    "Bass, Brass, Piano  \nElectric Guitar     \nWoods",
    "Strings, Folk guitar\nChimes",
    "Flute, Bells, Chorus\nBass drum, Tom-tom  \nSnare drum",
    "Brass, Organ",
    "Xylophone, Tom-tom  \nOrgan, Vibraphone   \nSnare, Bass drum",
    "Pipe organ",
};

// The diagrams: the first row, then the row texts.
struct diagram {
    // A row of the screen, not of the box: moving ALG_Y means changing these as well.
    int row;
    std::vector<const char*> lines;
};
// Indexed by algorithm. Trailing blanks may be left out, since the box is drawn afresh before the
// lines.
const diagram DIAGRAMS[8] = {
    {11,
     {"      ┌─┐      ", "      │1│      ", "      └┬┘      ", "      ┌┴┐      ", "      │2│      ",
      "      └┬┘      ", "      ┌┴┐      ", "      │3│      ", "      └┬┘      ", "      ┌┴┐      ",
      "      │4│      ", "      └┬┘      ", "       ▼"}},
    {12,
     {"    ┌─┐ ┌─┐    ", "    │1│ │2│    ", "    └┬┘ └┬┘    ", "     └─┬─┘     ", "      ┌┴┐      ",
      "      │3│      ", "      └┬┘      ", "      ┌┴┐      ", "      │4│      ", "      └┬┘      ",
      "       ▼       "}},
    {12,
     {"    ┌─┐        ", "    │2│        ", "    └┬┘        ", "    ┌┴┐ ┌─┐    ", "    │3│ │1│    ",
      "    └┬┘ └┬┘    ", "     └─┬─┘     ", "      ┌┴┐      ", "      │4│      ", "      └┬┘      ",
      "       ▼       "}},
    {12,
     {"        ┌─┐    ", "        │1│    ", "        └┬┘    ", "    ┌─┐ ┌┴┐    ", "    │3│ │2│    ",
      "    └┬┘ └┬┘    ", "     └─┬─┘     ", "      ┌┴┐      ", "      │4│      ", "      └┬┘      ",
      "       ▼       "}},
    {13,
     {"    ┌─┐ ┌─┐    ", "    │1│ │3│    ", "    └┬┘ └┬┘    ", "    ┌┴┐ ┌┴┐    ", "    │2│ │4│    ",
      "    └┬┘ └┬┘    ", "     └─┬─┘     ", "       ▼       "}},
    {13,
     {"      ┌─┐      ", "   ┌──┤1├──┐   ", "   │  └┬┘  │   ", "  ┌┴┐ ┌┴┐ ┌┴┐  ", "  │2│ │3│ │4│  ",
      "  └┬┘ └┬┘ └┬┘  ", "   └───┼───┘   ", "       ▼       "}},
    {13,
     {"  ┌─┐          ", "  │1│          ", "  └┬┘          ", "  ┌┴┐ ┌─┐ ┌─┐  ", "  │2│ │3│ │4│  ",
      "  └┬┘ └┬┘ └┬┘  ", "   └───┼───┘   ", "       ▼       "}},
    {15,
     {"┌─┐ ┌─┐ ┌─┐ ┌─┐", "│1│ │2│ │3│ │4│", "└┬┘ └┬┘ └┬┘ └┬┘", " └───┴─┬─┴───┘ ",
      "       ▼       "}},
};

// The code page 437 cell of each character the diagrams use.
uint8_t cell_of(char32_t c)
{
    switch (c) {
        case U'┌': return 0xDA;
        case U'─': return 0xC4;
        case U'┐': return 0xBF;
        case U'│': return 0xB3;
        case U'└': return 0xC0;
        case U'┘': return 0xD9;
        case U'┬': return 0xC2;
        case U'┴': return 0xC1;
        case U'┤': return 0xB4;
        case U'├': return 0xC3;
        case U'┼': return 0xC5;
        case U'▼': return 0x1F;
        // ASCII, such as the operator digits and blanks, keeps its code; a character without a
        // case above shows as a question mark.
        default: return c < 0x80 ? static_cast<uint8_t>(c) : '?';
    }
}

// A UTF-8 diagram line as screen cells.
std::vector<uint8_t> cells(const char* s)
{
    std::vector<uint8_t> out;
    // Read as unsigned bytes, so that lead bytes compare as 0xC0 and up instead of as negative
    // values. The text must be well-formed UTF-8 with sequences of at most three bytes, as in the
    // table above.
    for (const auto* p = reinterpret_cast<const unsigned char*>(s); *p;) {
        char32_t c = *p++;
        if (c >= 0xE0) {
            // For example E2 94 8C gives 0x2000 + 0x500 + 0x0C = 0x250C, the top left corner,
            // which becomes cell 0xDA.
            c = (c & 0x0F) << 12 | (p[0] & 0x3Fu) << 6 | (p[1] & 0x3Fu);
            p += 2;
        } else if (c >= 0xC0) {
            c = (c & 0x1F) << 6 | (p[0] & 0x3Fu);
            p += 1;
        }
        out.push_back(cell_of(c));
    }
    return out;
}

}  // namespace

// The gadgets hold pointers into ep, so ep must outlive the panel. The editor passes CV_THIS and
// refills it when the patch changes, so one panel serves the whole list.
void CvTarget::CV_INIT_PATCH_PANEL(cv_edpatch& ep)
{
    CV_PANEL = ui::NEW_PANEL();
    ui::panel& p = *CV_PANEL;
    // Typing here changes only CV_PATCH_NUM. The range is wider than the list, and the editor's
    // loop checks the number before it switches.
    ui::ADD_INT_GADGET(p, 8, 7, "Num  : ", &CV_PATCH_NUM, 0, 1000);
    ui::ADD_TXT_GADGET(p, 8, 9, "Name : ", ep.name, 20);
    for (int i = 0; i < CV_OPS; ++i) {
        const std::string cap = "~iOperator " + std::to_string(i + 1) + "~i";
        ui::ADD_CTXT_GADGET(p, 8 + 16 * i, 11, cap.c_str());
    }
    struct row {
        int y;
        const char* cap;
        uint8_t* field;
        int max;
    };
    // The maxima also protect the packed bytes, because packing only shifts and ORs: detune 7 with
    // multiplier 15 gives 0x7F, while a detune of 8 would reach bit 7, outside its field.
    const row rows[] = {
        // The detune field has three bits.
        {13, "Detune    :", ep.dt, 7},       {14, "Freq. Mul :", ep.mul, 15},
        {15, "Tot. lev. :", ep.totlev, 127}, {16, "Rate scale:", ep.rs, 3},
        {17, "Attck Rate:", ep.ar, 31},      {18, "Decay 1 Rt:", ep.d1r, 31},
        {19, "Decay 2 Rt:", ep.d2r, 31},     {20, "Decay 1 Ln:", ep.d1l, 31},
        {21, "Release Rt:", ep.rr, 3},
    };
    // Added row by row across the operators, so a field's index is 6 + 4 * row + operator: the
    // release rate of operator 4 is 6 + 32 + 3 = 41.
    for (const row& r : rows)
        for (int i = 0; i < CV_OPS; ++i)
            ui::ADD_CINT_GADGET(p, 8 + 16 * i, r.y, r.cap, &r.field[i], 0, r.max);
    for (int i = 0; i < CV_OPS; ++i)
        ui::ADD_SEL_GADGET(p, 8 + 16 * i, 22, "AM        :", &ep.am[i], OFF_ON, 2, 3);
    ui::ADD_CINT_GADGET(p, 8, 24, "Feedback       :", &ep.fb, 0, 7);
    ui::ADD_CINT_GADGET(p, 8, 25, "Algorithm      :", &ep.alg, 0, 7);
    ui::ADD_SEL_GADGET(p, 8, 26, "Left/Right     : ", &ep.lr, LR_TXT, 4, 2);
    ui::ADD_CINT_GADGET(p, 8, 27, "AM Sensitivity :", &ep.ams, 0, 3);
    ui::ADD_CINT_GADGET(p, 8, 28, "FM Sensitivity :", &ep.fms, 0, 7);
}

void CvTarget::CV_DISPLAY_ALG(int alg)
{
    ui::Ui& ui = d().ui;
    // Keeps the index inside both eight-entry tables.
    alg &= 7;
    // The background is stored only when the boxes first appear. Storing it again while they are
    // up would save the boxes themselves, and CV_ALG_OFF would then put those back.
    if (!ALG_ON) {
        alg_stor_ = ui.SCR_STORE(ALG_X, ALG_Y, ALG_SX + 1, ALG_SY + 1);
        atxt_stor_ = ui.SCR_STORE(TXT_X, TXT_Y, TXT_SX + 1, TXT_SY + 1);
        ALG_ON = 1;
    }
    // The boxes are drawn whole each time: the panel may have been drawn over them.
    ui.SCRBOX(ALG_X, ALG_Y, ALG_SX, ALG_SY, "Algorithm");
    ui.SCRBOX(TXT_X, TXT_Y, TXT_SX, TXT_SY, "Suited to");
    const diagram& dg = DIAGRAMS[alg];
    int y = dg.row;
    for (const char* line : dg.lines) {
        int x = ALG_X + 1;
        for (uint8_t c : cells(line)) ui.SCRPUT(x++, y, c, ALG_ATT);
        ++y;
    }
    y = TXT_Y + 1;
    // Rows 16 to 18 lie inside the frame. Each pass takes the text up to a newline or the end.
    for (const char* s = ALG_TXT[alg]; *s && y < TXT_Y + TXT_SY; ++y) {
        const char* nl = std::strchr(s, '\n');
        const size_t n = nl ? static_cast<size_t>(nl - s) : std::strlen(s);
        for (size_t i = 0; i < n && static_cast<int>(i) < TXT_SX - 1; ++i)
            ui.SCRPUT(TXT_X + 1 + static_cast<int>(i), y, static_cast<uint8_t>(s[i]), TXT_ATT);
        // Steps over the newline if there was one; otherwise s rests on the NUL and the loop ends.
        s += n + (nl ? 1 : 0);
    }
}

// Puts back the cells as they were when the boxes first appeared, so it has to run before the
// screen beneath is cleared or restored. Calling it with no boxes up does nothing.
void CvTarget::CV_ALG_OFF()
{
    if (!ALG_ON) return;
    d().ui.SCR_RESTORE(std::move(atxt_stor_));
    d().ui.SCR_RESTORE(std::move(alg_stor_));
    ALG_ON = 0;
}

// Returns the chosen patch's number counted from 1, or -1 after a message when the list is empty.
int16_t CvTarget::CV_SELECT_PATCH()
{
    ui::Ui& ui = d().ui;
    ui::chunk_ptr saved = ui.SCR_STORE(SEL_X, SEL_Y, SEL_SX + 1, SEL_SY + 1);
    int16_t r = -1;
    if (CV_PATCHES.empty()) {
        ui.DIALOGUE(TXT_CV_NONE_DEFINED);
    } else {
        ui::menu_ptr m = ui::NEW_MENU("Select a patch", SEL_SX, SEL_SY);
        // The menu sets its items in columns as wide as the longest and two apart: the items
        // are cut so that every column stays inside the box (names of long lists go first).
        const int rows = SEL_SY - 1;
        // Rounded up, and at least 1 because the list is not empty. With 100 patches, 29 rows give
        // 4 columns and 71 / 4 - 2 = 15 characters an item; with 256 there are 9 columns and 5
        // characters, just enough for "256: ".
        const int cols = (CV_NUM_PATCH() + rows - 1) / rows;
        const size_t fit = static_cast<size_t>(std::max((SEL_SX + 1) / cols - 2, 3));
        for (int i = 0; i < CV_NUM_PATCH(); ++i) {
            char buf[128];
            std::snprintf(buf, sizeof buf, "%2u: %s", static_cast<unsigned>(i + 1),
                          CV_PATCHES[static_cast<size_t>(i)].name.c_str());
            // Cut before the replacements below, which swap one character for another and so keep
            // the length.
            std::string item = std::string(buf).substr(0, fit);
            // Menu items are printed as markup: a name from a file or the keyboard must not
            // turn on inverse video or a colour, nor move the print position out of the box.
            for (char& c : item)
                if (c == '~')
                    c = '-';
                else if (static_cast<unsigned char>(c) < 0x20)
                    c = ' ';
            ui::ADD_MENU_ITEM(*m, item.c_str(), i + 1);
        }
        ui.DISPLAY_MENU(*m, SEL_X, SEL_Y);
        r = ui.SELECT_MENU(*m);
    }
    ui.SCR_RESTORE(std::move(saved));
    return r;
}

// Edits live in CV_THIS and reach CV_PATCHES only when packed: on a switch, before loading over
// the patch, and on leaving. Returns the number of the last patch shown, counted from 1, or 0 if
// there is none.
int16_t CvTarget::CV_EDIT_PATCHES(int /*n*/)
{
    ui::Ui& ui = d().ui;
    ui::chunk_ptr saved = ui.SCR_STORE(AREA_X, AREA_Y, AREA_SX, AREA_SY);
    ui::menu& menu = d().THE_PATCH_MENU();
    // The index of the patch in the form, -1 for none. It changes through keys, which is built on
    // it below.
    int cur = CV_PATCHES.empty() ? -1 : 0;
    CV_THIS = cv_edpatch{};
    if (cur >= 0) CV_UNPACK_PATCH(CV_PATCHES[0], CV_THIS);
    CV_INIT_PATCH_PANEL(CV_THIS);
    CV_PANEL->curr_gadget = 0;
    ALG_ON = 0;
    octave = 4;
    bool auditioning = false;
    // A packed copy for auditioning and saving, so that neither has to write the edits into the
    // list.
    cv_patch scratch;

    ui.SCRBOX(AREA_X, AREA_Y, BOX_SX, BOX_SY, "Edit corvalane patches");
    ui.DISPLAY_MENU(menu, MENU_X, MENU_Y);
    if (cur < 0) {
        ui.CX = 20;
        ui.CY = 18;
        ui.SCRPRINT(TXT_CV_NO_PATCHES);
    }

    auto pack = [&] {
        if (cur >= 0) CV_PACK_PATCH(CV_THIS, CV_PATCHES[static_cast<size_t>(cur)]);
    };
    // The patch the screen was last cleared for; the loop wipes the box whenever it differs from
    // cur.
    int drawn = cur;
    // What is shown is drawn at the top of the loop.
    ui::patch_keys keys(
        cur, [&] { return CV_NUM_PATCH(); }, pack,
        [&](int i) { CV_UNPACK_PATCH(CV_PATCHES[static_cast<size_t>(i)], CV_THIS); });
    keys.patch_menu = &menu;
    keys.menu_steps = false;
    keys.make = [&] { return ADD_PATCH(NEW_PATCH()); };
    keys.changed = [&](int i) { d().CHANGE_PTCH(i); };
    auto load = [&] {
        ui::menu& where = d().THE_WHERE_MENU();
        ui::chunk_ptr box = ui.SCR_STORE(30, 20, where.sx + 1, where.sy + 1);
        ui.DISPLAY_MENU(where, 30, 20);
        const int w = ui.SELECT_MENU(where);
        ui.SCR_RESTORE(std::move(box));
        if (w == WM_OVER && cur >= 0) {
            pack();
            if (CV_LOAD_PATCH(CV_PATCHES[static_cast<size_t>(cur)])) {
                // Without this refill the next pack would write the old form back over the loaded
                // patch.
                CV_UNPACK_PATCH(CV_PATCHES[static_cast<size_t>(cur)], CV_THIS);
                d().CHANGE_PTCH(cur);
                // Matches no value of cur, not even -1, so the box is cleared although the patch
                // number stays the same.
                drawn = -2;
            }
        } else if (w == WM_NEW) {
            // Loaded aside first: a load that fails or is cancelled leaves no empty patch behind.
            cv_patch fresh = NEW_PATCH();
            if (CV_LOAD_PATCH(fresh)) keys.NEW([&] { return ADD_PATCH(std::move(fresh)); });
        }
    };
    auto audition = [&](int note) {
        if (cur < 0) return;
        // Only the first note sends the module, the blank pattern and its one-entry play list and
        // starts playback. Later notes send just the registers and the note.
        if (!auditioning) {
            auditioning = true;
            d().UPDATE_TARGET(core::UPD_ALL);
            d().SEND_BLANK_PATTERN(CV_AUDITION_PATTERN);
            // The console's pattern 30 is blank now: the module's own is sent again before play.
            d().CHANGE_PATT(CV_AUDITION_PATTERN);
            d().SEND_SINGLE_PLIST(CV_AUDITION_PATTERN);
            CV_PLAY_MOD();
        }
        // Packed afresh for each note, so edits not yet in the list are heard.
        CV_PACK_PATCH(CV_THIS, scratch);
        CV_SEND_REGS(cur, scratch);
        // Note keys count from 1: "z" is 1, so octave 4 sends 49 and octave 3 sends 37.
        d().SEND_NOTE(0, note + 12 * octave, cur + 1);
    };

    keys.before_menu = [&] { CV_ALG_OFF(); };
    keys.menu_code = [&](int code) {
        if (code == ui::PM_SAVE && cur >= 0) {
            CV_PACK_PATCH(CV_THIS, scratch);
            CV_SAVE_PATCH(scratch);
        } else if (code == ui::PM_LOAD) {
            load();
        }
        // the others are not for this target
    };
    keys.key = [&](int k) {
        // Zero means the key is not a note.
        if (const int note = core::NOTE_KEY(k)) audition(note);
    };
    keys.scan = [&](uint8_t s) {
        if (s == SC_F1) --octave;
        if (s == SC_F2) ++octave;
    };

    for (bool quit = false; !quit;) {
        if (cur != drawn) {
            // Another patch: the boxes go first, so that what they restore is not stale.
            CV_ALG_OFF();
            // Clears the inside of the box only, leaving the frame and the menu below it.
            for (int y = AREA_Y + 1; y < AREA_Y + BOX_SY; ++y) {
                ui.CY = static_cast<int16_t>(y);
                ui.CLEAR_LINE(AREA_X + 1, BOX_SX - 1);
            }
            drawn = cur;
        }
        // Set on every pass, so the Num gadget follows switches made by keys or the menu.
        CV_PATCH_NUM = static_cast<int16_t>(cur + 1);
        // With no patch there is nothing to edit, but the empty panel still passes keys on, so
        // Insert and the menu work.
        ui::panel& p = cur >= 0 ? *CV_PANEL : ui.EMPTY_PANEL;
        if (cur >= 0) {
            ui.REDRAW_PANEL(p);
            // The redraw above has just painted over the boxes.
            if (p.curr_gadget == G_ALG) CV_DISPLAY_ALG(CV_THIS.alg);
        }
        const ui::panel_notify nt = ui.USE_PANEL(p, ui::PN_MOVED | ui::PN_CHANGED | ui::PN_KEY);
        if (nt.type == ui::PN_MOVED) {
            if (nt.val == G_ALG)
                CV_DISPLAY_ALG(CV_THIS.alg);
            else
                CV_ALG_OFF();
        } else if (nt.type == ui::PN_CHANGED) {
            if (nt.val == G_NUM) {
                const int to = CV_PATCH_NUM - 1;
                if (FIND_PATCH(to)) {
                    // GO packs the form into the current patch before it unpacks the other, so
                    // edits survive the switch.
                    if (to != cur) keys.GO(to);
                } else {
                    ui.DIALOGUE(TXT_CV_NO_SUCH_PATCH);
                    CV_PATCH_NUM = static_cast<int16_t>(cur + 1);
                }
            } else if (nt.val == G_ALG) {
                CV_DISPLAY_ALG(CV_THIS.alg);
            }
            // The patch is marked as changed while the edit is still only in CV_THIS; the list
            // entry catches up at the next pack.
            if (cur >= 0) d().CHANGE_PTCH(cur);
        } else if (nt.type == ui::PN_KEY) {
            quit = ui::PATCH_KEY(ui, keys, nt);
        }
    }
    // The last edits are packed while cur still names their patch. The boxes then go before the
    // whole area is restored, as they were drawn on top of it.
    pack();
    CV_ALG_OFF();
    ui.SCR_RESTORE(std::move(saved));
    ui::KILL_PANEL(std::move(CV_PANEL));
    // Playback is stopped only if a note here started it.
    if (auditioning) CV_STOP_MOD();
    return static_cast<int16_t>(cur + 1);
}

}  // namespace targets
