// The life of the editor from program start to exit: the screen, the menus, the About box, the
// remembered paths, the choice of target, its initialisation, the first pattern, the pattern
// editor, and the shut-down in its fixed order.
//
// `Session` holds the menus of the run and ties together the objects it is given; the program
// makes one (editor/app), and a test makes its own over a test UI and scripted keys.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "editor/core/config.h"
#include "editor/core/dispatch.h"
#include "editor/core/pattern_model.h"
#include "editor/core/render_hook.h"
#include "editor/ui/ui.h"

namespace core {

// Where the permanent boxes stand.
inline constexpr int MAIN_MENU_X = 0, MAIN_MENU_Y = 26, MAIN_MENU_SX = 79, MAIN_MENU_SY = 10;
inline constexpr int STATUS_X = 0, STATUS_Y = 37, STATUS_SX = 79, STATUS_SY = 5;
inline constexpr int MT_MENU_X = 28, MT_MENU_Y = 17;

// Main menu codes.
enum main_code : int16_t {
    mm_quit = 1,
    mm_pattlist = 2,
    mm_patch_editor = 3,
    mm_save_module = 4,
    mm_load_module = 5,
    mm_next_pattern = 6,
    mm_prev_pattern = 7,
    mm_new_pattern = 8,
    mm_select_patch = 9,
    mm_select_effect = 10,
    mm_about = 11,
    mm_transpose = 12,
    mm_load_pattern = 13,
    mm_save_pattern = 14,
    mm_rename_module = 15,
    mm_play_module = 16,
    mm_stop = 17,
    mm_test_patch = 18,
    mm_play_pattern = 19,
    mm_create_chord = 20,
    mm_module_info = 21,
    mm_scale_vols = 22,
    mm_save_gb_module = 23,
    mm_load_gb_module = 24,
    mm_temp = 25,
    mm_plap_module = 27,
    mm_save_notedata = 28,
};

class Session {
public:
    Session(ui::Ui& ui, PatternModel& pm, Dispatch& d);
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    ui::Ui& ui;
    PatternModel& pm;
    Dispatch& d;

    ui::menu_ptr MAIN_MENU, PATCH_MENU, EFFECT_MENU, BLOCK_MENU, WHERE_MENU, MT_MENU;

    // The configuration file, "trako.cfg" in the current directory.
    std::string config_file = CONFIG_FILE;

    // The pattern editor, run until the user quits: the editor loop (editor_loop.h) unless a
    // test puts something of its own here.
    std::function<void()> EDIT_MODULE;
    // Ctrl+W's render in the background, when the program offers it.
    RenderHook RENDER;

    // The whole run: start-up, the pattern editor, shut-down.
    void MAIN();
    // The shut-down steps in their order. Each runs once, so a shut-down cut short (the terminal
    // went away during a message) can be finished by calling this again.
    void SHUT_DOWN();

    void INIT();
    void INIT_SCR();
    // The target menu; Escape chooses the Corvalane.
    mod_type SELECT_MODTYPE();
    void ABOUT();
    // Pattern 0 and the two clipboards; false when memory ran out.
    bool INIT_EDITOR();
    // Drops the module: every pattern, and the target's patches. False when the target keeps
    // its patches (the caller warns where that matters).
    bool KILL_MODULE();
    void LOAD_CONFIG();
    void SAVE_CONFIG();

    // The text of the About box.
    std::string ABOUT_TEXT() const;

private:
    void run_editor();
    int shut_stage_ = 0;
};

}  // namespace core
