/*
 * Carries a run of the editor from the first screen to the saved configuration. MAIN builds the
 * menus, asks for the module type, starts the target and the samples, and hands control to the
 * editor loop. SHUT_DOWN then takes things down in numbered stages, also when the samples or the
 * patterns could not be set up. The steps work on the same UI, pattern model and dispatch objects,
 * which the Session only refers to.
 */
#include "editor/core/startup.h"

#include <string>

#include "editor/core/editor_loop.h"
#include "editor/ui/filereq.h"

namespace core {

namespace {

struct item {
    const char* name;
    int16_t code;
};

// In display order: each column of nine reads down.
constexpr item MAIN_ITEMS[] = {
    {"Next pattern", mm_next_pattern},
    {"Previous pattern", mm_prev_pattern},
    {"New pattern", mm_new_pattern},
    {"Load pattern", mm_load_pattern},
    {"Save pattern", mm_save_pattern},
    {"Select patch", mm_select_patch},
    {"Select effect", mm_select_effect},
    {"Transpose", mm_transpose},
    {"Pattern list editor", mm_pattlist},
    {"Patch editor", mm_patch_editor},
    {"Load module", mm_load_module},
    {"Save module", mm_save_module},
    {"Save notedata", mm_save_notedata},
    {"Rename module", mm_rename_module},
    {"Module info", mm_module_info},
    {"Play module", mm_play_module},
    {"Play pattern", mm_play_pattern},
    {"Test patch", mm_test_patch},
    {"Create chord", mm_create_chord},
    {"Scale patch vols", mm_scale_vols},
    {"Stop", mm_stop},
    {"About", mm_about},
    {"Quit", mm_quit},
    {"Save Gameboy module", mm_save_gb_module},
    {"Load Gameboy module", mm_load_gb_module},
    {"Plap module", mm_plap_module},
    {"Temp", mm_temp},
};

// The code is the effect number written into the pattern word.
constexpr item EFFECT_ITEMS[] = {
    {"Pitch bend up", 1}, {"Pitch bend down", 2}, {"Pitch bend to note", 3}, {"Vibrato", 4},
    {"Volume slide", 10}, {"Volume set", 12},     {"Pattern break", 13},     {"Tempo set", 15},
};

constexpr item BLOCK_ITEMS[] = {
    {"This track", 1},     {"This pattern", 2}, {"All patterns", 3},
    {"Selected range", 4}, {"Patch", 5},
};

// N is deduced from the table, so a row added there reaches the menu without a count to update.
template <size_t N>
ui::menu_ptr build(const char* title, int sx, int sy, const item (&items)[N])
{
    ui::menu_ptr m = ui::NEW_MENU(title, sx, sy);
    for (const item& it : items) ui::ADD_MENU_ITEM(*m, it.name, it.code);
    return m;
}

}  // namespace

// Only references are kept: the three objects must outlive the Session.
Session::Session(ui::Ui& ui, PatternModel& pm, Dispatch& d) : ui(ui), pm(pm), d(d) {}

void Session::INIT()
{
    for (int ch = 0; ch < 6; ++ch) pm.DISABLED[static_cast<size_t>(ch)] = 0;
    ui.CLEAR_SCR();
    pm.MODNAME = "Unnamed";
    d.MOD_DIR = ".";
    pm.RESET_PATTLIST();
    MAIN_MENU = build("Main menu", MAIN_MENU_SX, MAIN_MENU_SY, MAIN_ITEMS);
    PATCH_MENU = NEW_PATCH_MENU();
    EFFECT_MENU = build("Effects", 20, 9, EFFECT_ITEMS);
    BLOCK_MENU = build("Block", 20, 6, BLOCK_ITEMS);
    WHERE_MENU = NEW_WHERE_MENU();
    // The Session keeps the menus and d gets plain pointers, so whoever rebuilds either menu must
    // set its pointer again.
    d.PATCH_MENU = PATCH_MENU.get();
    d.WHERE_MENU = WHERE_MENU.get();
    pm.MOD_TYPE = mt_corvalane;
    // The empty panel of the patch editors is the UI's own (ui.EMPTY_PANEL).
}

void Session::INIT_SCR()
{
    ui.DISPLAY_MENU(*MAIN_MENU, MAIN_MENU_X, MAIN_MENU_Y);
    ui.SCRBOX(STATUS_X, STATUS_Y, STATUS_SX, STATUS_SY, "Status");
}

mod_type Session::SELECT_MODTYPE()
{
    // Built at the first call and reused after that; each item's code is its index in MOD_TYPES.
    if (!MT_MENU) {
        MT_MENU = ui::NEW_MENU("Module Type", 25, 7);
        for (int t = 0; t < MOD_TYPE_COUNT; ++t) ui::ADD_MENU_ITEM(*MT_MENU, MOD_TYPES[t], t);
    }
    // Saved before the menu is drawn over it, one column and one row beyond sx and sy.
    ui::chunk_ptr under = ui.SCR_STORE(MT_MENU_X, MT_MENU_Y, MT_MENU->sx + 1, MT_MENU->sy + 1);
    ui.DISPLAY_MENU(*MT_MENU, MT_MENU_X, MT_MENU_Y);
    const int16_t code = ui.SELECT_MENU(*MT_MENU);
    ui.SCR_RESTORE(std::move(under));
    // A code outside the table must not become a mod_type, so it falls back to the default.
    return code >= 0 && code < MOD_TYPE_COUNT ? static_cast<mod_type>(code) : mt_corvalane;
}

std::string Session::ABOUT_TEXT() const
{
    std::string t = "Oxbrim Multiformat Music Editor\nVersion 1.5 7/93\n";
    if (!d.samples.DISABLE_SAMPLES)
        t += "(Sample pool : " + std::to_string(d.samples.SAMPLE_POOL) + ")\n";
    t += std::string(31, '\xC4') + "\n";
    t += "Formats supported :-\n";
    for (int i = 0; i < MOD_TYPE_COUNT; ++i) {
        t += MOD_TYPES[i];
        if (i + 1 < MOD_TYPE_COUNT) t += '\n';
    }
    return t;
}

// Leaves TEXT_ATT at 7, whatever it was before the call.
void Session::ABOUT()
{
    ui.TEXT_ATT = 4;
    ui.DIALOGUE(ABOUT_TEXT());
    ui.TEXT_ATT = 7;
}

bool Session::INIT_EDITOR() { return pm.CREATE_PATTERNS(); }

// The patterns go first and are gone even when the result is false, which speaks for the target's
// patches alone.
bool Session::KILL_MODULE()
{
    pm.KILL_PATTERNS();
    // At exit a target that keeps its patches needs no warning: the run is over.
    return d.TARGET().KILL_PATCHES();
}

// The core:: is needed: inside the class the bare name finds this member, not the free function.
void Session::LOAD_CONFIG() { core::LOAD_CONFIG(ui.paths, config_file); }

void Session::SAVE_CONFIG() { core::SAVE_CONFIG(ui.paths, ui, config_file); }

void Session::run_editor()
{
    if (EDIT_MODULE) {
        EDIT_MODULE();
        return;
    }
    EditorLoop loop(*this);
    loop.EDIT_MODULE();
}

// INIT must come before INIT_SCR, which draws the main menu made there, and before SELECT_MODTYPE,
// whose answer replaces the default type INIT sets.
void Session::MAIN()
{
    ui.GO_TEXT();
    INIT();
    ABOUT();
    LOAD_CONFIG();
    pm.MOD_TYPE = SELECT_MODTYPE();
    INIT_SCR();
    d.INIT_TARGET();
    shut_stage_ = 0;
    // If the samples fail, no patterns are created; if either fails, the editor is skipped but the
    // shut-down still runs.
    if (d.samples.INIT_SAMPLES() && INIT_EDITOR()) run_editor();
    SHUT_DOWN();
}

void Session::SHUT_DOWN()
{
    // Each step is marked done before it runs, so that one cut short is not run twice.
    auto step = [&](int n, auto&& f) {
        // Cut short in step 2, the stage stands at 2, so the next call passes over 1 and 2 and
        // resumes at 3.
        if (shut_stage_ >= n) return;
        shut_stage_ = n;
        f();
    };
    // KILL_MODULE asks the target to drop its patches, so it precedes KILL_TARGET.
    step(1, [&] { KILL_MODULE(); });
    step(2, [&] {
        ui.CLEAR_SCR();
        d.KILL_TARGET();
    });
    step(3, [&] { d.SN_KILLSNES(); });
    step(4, [&] { d.samples.KILL_SAMPLES(); });
    step(5, [&] { SAVE_CONFIG(); });
}

}  // namespace core
