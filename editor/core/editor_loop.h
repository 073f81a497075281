// The pattern editor: the editor's main screen and key loop, from the end of start-up until the
// user quits.
//
// The upper part of the screen shows 24 lines of the current pattern; a cursor moves over the
// fields of the pattern words. Notes are typed on the keyboard laid out as a piano (keys.h) and
// values as hex digits; with a skip set, the cursor moves down after each note so that a rhythm
// is typed quickly. The loop sounds notes on the target, plays the module or one pattern,
// follows the play position while a PC sound-card target plays, records and replays key macros,
// and carries out the main menu. Everything that depends on the target goes through the
// dispatch; the drawing is the display's (display.h).
//
// Beyond that, Ctrl+Z and Ctrl+Y undo and redo what the keys and the menu items changed in the
// patterns and the pattern list (one key, one menu item or one played macro a step), and a block of
// words is marked with Shift and the cursor keys (or Alt+B / Alt+E) and copied, cut, pasted and
// transposed with Alt keys.
//
// The loop is here and in editor_loop.cpp; the main-menu items are in main_menu.cpp, the key
// macro in key_macro.h, the following of the play position in play_follower.h, the undo history
// in undo.h and the block in block.h.
//
// A test makes one over a `Session` whose menus are built (Session::INIT) and whose model has its
// first pattern, types keys into the scripted keyboard and ends the script with Alt+X.
#pragma once

#include <array>
#include <cstdint>

#include "editor/core/block.h"
#include "editor/core/display.h"
#include "editor/core/key_macro.h"
#include "editor/core/module_files.h"
#include "editor/core/pattern_ops.h"
#include "editor/core/play_follower.h"
#include "editor/core/startup.h"
#include "editor/core/undo.h"

namespace core {

// Keys of the loop.
inline constexpr uint8_t K_CTRL_R = 18, K_SPACE = 32, K_PLAY_MODULE = '\\', K_PLAY_PATTERN = '|';
// Undo and redo.
inline constexpr uint8_t K_CTRL_Z = 26, K_CTRL_Y = 25;
// Scan codes of the extended keys.
enum editor_scan : uint8_t {
    sc_shift_tab = 0x0F,
    sc_alt_x = 0x2D,
    sc_f1 = 0x3B,
    sc_f2 = 0x3C,
    sc_f3 = 0x3D,
    sc_f4 = 0x3E,
    sc_f5 = 0x3F,
    sc_f8 = 0x42,
    sc_f9 = 0x43,
    sc_f10 = 0x44,
    sc_up = 0x48,
    sc_left = 0x4B,
    sc_right = 0x4D,
    sc_down = 0x50,
    sc_delete = 0x53,
    sc_shift_f3 = 0x56,
    sc_shift_f4 = 0x57,
    sc_shift_f5 = 0x58,
    sc_ctrl_f1 = 0x5E,
    sc_alt_f1 = 0x68,
    sc_alt_f3 = 0x6A,
    sc_alt_f4 = 0x6B,
    sc_alt_f5 = 0x6C,
    sc_ctrl_left = 0x73,
    sc_ctrl_right = 0x74,
    sc_ctrl_up = 0x8D,
    sc_ctrl_down = 0x91,
    // The block: Alt with a letter, and Shift with the cursor keys (codes of our own).
    sc_alt_q = 0x10,
    sc_alt_e = 0x12,
    sc_alt_u = 0x16,
    sc_alt_p = 0x19,
    sc_alt_a = 0x1E,
    sc_alt_d = 0x20,
    sc_alt_l = 0x26,
    sc_alt_c = 0x2E,
    sc_alt_b = 0x30,
    sc_alt_m = 0x32,
    sc_shift_up = 0xB0,
    sc_shift_down = 0xB1,
    sc_shift_left = 0xB2,
    sc_shift_right = 0xB3,
};

inline constexpr int OCTAVE_MAX = 9, SKIP_MAX = 16, PATCH_MAX = 255;
// The mute keys reach channels from 0 or from this bank.
inline constexpr int CH_BANK_HIGH = 10;
// Where the effect menu opens, and the rectangle it covers.
inline constexpr int EFFECT_X = 30, EFFECT_Y = 10, EFFECT_SX = 21, EFFECT_SY = 10;

inline constexpr char TXT_MACRO_START[] = "Recording macro - Press any key to begin";
inline constexpr char TXT_MACRO_DONE[] = "Finished recording macro - Press any key";
inline constexpr char TXT_MACRO_FULL[] = "Out of macro memory - recording stopped";
inline constexpr char TXT_FIRST_PATTERN[] = "This is the first pattern!";
inline constexpr char TXT_LAST_PATTERN[] = "This is the last pattern\nCreate a new one (y/n)?";
inline constexpr char TXT_LOSE_CHANGES[] = "Are you sure you want to lose changes? (y/n)";
inline constexpr char TXT_NOTHING_TO_UNDO[] = "Nothing to undo";
inline constexpr char TXT_NOTHING_TO_REDO[] = "Nothing to redo";
inline constexpr char TXT_BLOCK_EMPTY[] = "The block clipboard is empty";

class EditorLoop {
public:
    explicit EditorLoop(Session& s);
    EditorLoop(const EditorLoop&) = delete;
    EditorLoop& operator=(const EditorLoop&) = delete;
    ~EditorLoop();

    Session& s;
    ui::Ui& ui;
    PatternModel& pm;
    Dispatch& d;
    Display display;
    PatternOps ops;
    ModuleFiles files;

    // Runs the editor until the user quits.
    void EDIT_MODULE();

    // ---- the editor state ----
    int curr_patno = 0;
    int topline = 0;  // the pattern line on screen row 1
    int cursy = 0;    // the cursor's screen row, 0-23
    int cursx = 0;    // the cursor field, 0 to 7 * PW_ON_SCR - 1
    int xoff = 0;     // the first channel shown
    int octave = 0;
    int skip = 1;
    int patch = 0;  // written with each note and used to sound notes; 0: none
    int EDIT = 0;   // 1: keys change the pattern as well as sounding notes
    bool playing = false;
    bool testing = false;
    int ch_bank = 0;
    KeyMacro macro;
    int do_skip = 0;
    // What Ctrl+Z takes back and Ctrl+Y does again.
    UndoHistory undo;
    // The marked block, and the words Alt+C and Alt+D copied.
    block_mark block;
    block_buf block_clip;

    // The current pattern; never null while the loop runs.
    pattern* curr_patt() const { return pm.FIND_PATTERN(curr_patno); }
    // The cursor's pattern line and channel.
    int cursor_line() const { return topline + cursy; }
    int cursor_channel() const { return xoff + cursx / FIELDS; }
    // The view as the undo history keeps it.
    undo_view view() const { return {curr_patno, topline, cursx, cursy, xoff}; }

    // One poll of the play position, as the loop makes while it waits for a key.
    void FOLLOW_PLAY();

    // One key, given as its character, or as 0 and its scan code; what the loop does with it.
    // False when the key ends the editor.
    bool DO_KEY(uint8_t k, uint8_t scan);
    // The main-menu item with that code; false when it ends the editor.
    bool DO_MENU_ITEM(int code);

private:
    struct key_t {
        uint8_t k = 0;
        uint8_t scan = 0;
        bool from_skip = false;
        bool from_menu = false;
    };

    void start();
    void turn_prepare();
    key_t next_key();
    void record(const key_t& key);
    bool carry_out(const key_t& key);
    void after_key();
    // What Ctrl+W's render in the background has to say, onto the free line.
    void render_news();

    // ---- actions ----
    void enter_note(uint8_t key);
    void enter_hex(uint8_t key);
    void delete_word();
    // Shows a key the editor does not know ("Key : %x", "SpKey : %x").
    void say_key(const char* fmt, int code);
    void start_testing();
    void play_module();
    void play_pattern();
    void stop();
    void toggle_mute(int ch);
    void previous_pattern();
    void next_pattern();
    void show_pattern(int num, bool home);
    void macro_key();
    void select_effect();
    void load_module(int16_t crmode);
    void save_module(save_kind kind);
    void undo_redo(bool redo);
    void go_to(const undo_view& v);

    // ---- the block ----
    void block_key(uint8_t scan);
    // A Shift+cursor key: the cursor moves a line or a channel and the block follows it.
    void extend_block(int dline, int dch);
    void channel_step(int dch);

    // ---- the view ----
    void cursor_up();
    void cursor_down();
    void cursor_left();
    void cursor_right();
    void tab(int dir);
    void scroll_channels(int dx);
    // Keeps the cursor on a line of the pattern and a channel of the view.
    void clamp_cursor();
    void redraw_line() { changed_ = true; }
    void redraw_all() { new_patt_ = true; }
    void redraw_screen();
    void begin_follow();

    bool changed_ = false;
    bool new_patt_ = false;
    // The key a main-menu item injects (k 0: an extended key with its scan code).
    bool menu_key_ = false;
    uint8_t menu_k_ = 0, menu_sk_ = 0;
    bool quit_ = false;
    // A macro is playing back as one step of the undo history.
    bool macro_step_ = false;
    // The cursor's row as it was before the field was highlighted.
    ui::chunk_ptr cursor_row_;
    PlayFollower follower_;
};

}  // namespace core
