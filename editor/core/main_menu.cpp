#include <algorithm>

#include "editor/core/editor_loop.h"

// The pattern editor's main menu: the items by their codes, and the file commands behind them.
namespace core {

bool EditorLoop::DO_MENU_ITEM(int code)
{
    auto inject = [&](uint8_t k, uint8_t scan) {
        menu_key_ = true;
        menu_k_ = k;
        menu_sk_ = scan;
    };
    pattern* p = curr_patt();
    switch (code) {
        case mm_quit:
            if (d.HAS_CHANGED && ui.DIALOGUE(TXT_LOSE_CHANGES) != 'y') break;
            return false;
        case mm_pattlist:
            ops.EDIT_PATTLIST();
            redraw_all();
            break;
        case mm_patch_editor:
            testing = false;
            patch = std::clamp<int>(d.EDIT_PATCHES(static_cast<int16_t>(patch)), 0, PATCH_MAX);
            // A patch editor that auditioned stops the target when it is left: the module no longer
            // plays, and neither the view nor Space may go on as if it did. A module that played on
            // untouched is still followed.
            if (playing && !d.TARGET().PLAYING()) playing = false;
            redraw_all();
            break;
        case mm_save_module: save_module(sv_module); break;
        case mm_load_module: load_module(0); break;
        case mm_next_pattern: inject(0, sc_ctrl_right); break;
        case mm_prev_pattern: inject(0, sc_ctrl_left); break;
        case mm_new_pattern: {
            const int before = pm.NOPATT;
            if (pm.APPEND_NEW_PATTERN()) {
                d.CHANGE_PATT(before);
                show_pattern(before, true);
            }
            break;
        }
        case mm_select_patch: patch = std::clamp<int>(d.SELECT_PATCH(), 0, PATCH_MAX); break;
        case mm_select_effect: select_effect(); break;
        case mm_about: s.ABOUT(); break;
        case mm_transpose:
            ops.RANGE = block.in(curr_patno);
            ops.TRANSPOSE(cursor_channel(), curr_patno);
            ops.RANGE.reset();
            redraw_all();
            break;
        case mm_load_pattern:
            if (ops.ASK_WHERE() == 1 && p && files.LOAD_PATTERN(*p)) d.CHANGE_PATT(curr_patno);
            redraw_all();
            break;
        case mm_save_pattern:
            if (p) files.SAVE_PATTERN(*p);
            break;
        case mm_rename_module:
            ui.INPUT_TXT("Module name", pm.MODNAME);
            redraw_all();
            break;
        case mm_play_module: inject(K_PLAY_MODULE, 0); break;
        case mm_stop: stop(); break;
        case mm_test_patch:
            d.TEST_PATCH(patch);
            // It stops the target when it ends.
            playing = testing = false;
            break;
        case mm_play_pattern: inject(K_PLAY_PATTERN, 0); break;
        case mm_create_chord:
            ops.RANGE = block.in(curr_patno);
            ops.CREATE_CHORD(cursor_channel(), curr_patno);
            ops.RANGE.reset();
            redraw_all();
            break;
        case mm_module_info: d.MODULE_INFO(); break;
        case mm_scale_vols: d.SCALE_PATCH_VOLS(); break;
        case mm_save_gb_module: save_module(sv_gb_packed); break;
        case mm_load_gb_module: load_module(1); break;
        case mm_temp: {
            ui.GO_GRAPHICS();
            if (ui.READ_KEY() == 0) ui.READ_KEY();
            ui.GO_TEXT();
            break;
        }
        case mm_plap_module:
            undo.TOUCH_ALL();
            d.PLAP_MODULE();
            redraw_all();
            break;
        case mm_save_notedata: {
            const char* fname = ui.FILE_REQUEST(d.MOD_DIR.c_str(), "*.MND", "Save notedata as");
            if (fname) files.SAVE_NOTEDATA(fname);
            break;
        }
        default: break;
    }
    return true;
}

void EditorLoop::select_effect()
{
    pattern* p = curr_patt();
    ui::chunk_ptr under = ui.SCR_STORE(EFFECT_X, EFFECT_Y, EFFECT_SX, EFFECT_SY);
    ui.DISPLAY_MENU(*s.EFFECT_MENU, EFFECT_X, EFFECT_Y);
    const int16_t code = ui.SELECT_MENU(*s.EFFECT_MENU);
    ui.SCR_RESTORE(std::move(under));
    const int ch = cursor_channel();
    // Escape leaves the word as it was.
    if (code <= 0 || code > 0xFF || ch >= p->channels) return;
    p->at(cursor_line(), ch).fx = static_cast<uint8_t>(code);
    d.CHANGE_PATT(curr_patno);
    redraw_line();
}

void EditorLoop::load_module(int16_t crmode)
{
    const pattern* root = pm.PATT_ROOT.get();
    const int patterns = pm.NOPATT;
    const bool loaded = files.LOAD_MODULE(crmode);
    // Another module: the history was of the one before (and the block).
    if (files.REPLACED || pm.PATT_ROOT.get() != root || pm.NOPATT != patterns) {
        undo.CLEAR();
        macro_step_ = false;
        block.unmark();
    }
    if (loaded) {
        // A new module: the target still plays, or sounds test notes with, what it was given
        // before. A view following it would step through the new module's patterns by the old
        // one's numbers, and test notes would keep the old patches. It is stopped; the next
        // note starts it again with what is in memory now.
        if (files.REPLACED && (playing || testing)) stop();
        show_pattern(0, true);
        xoff = 0;
    }
    // Whatever the load did, the pattern shown is looked up again.
    if (!curr_patt()) show_pattern(0, true);
    redraw_screen();
}

void EditorLoop::save_module(save_kind kind)
{
    // A kind the target does not offer (the Gameboy format elsewhere than on the hand-helds)
    // does nothing: no requester.
    if (!d.TARGET().SAVES(kind)) return;
    const char* fname = ui.FILE_REQUEST(d.MOD_DIR.c_str(), "*.MOD", "Save module as");
    if (!fname) return;
    if (kind == sv_gb_packed) {
        files.SAVE_GB_MODULE(fname);
    } else {
        files.SAVE_MODULE(fname);
    }
}

}  // namespace core
