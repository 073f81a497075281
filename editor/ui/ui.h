// The text-mode user interface: the screen primitives with the markup printer, saved screen
// rectangles, menus, message boxes, input boxes and the line editor.
//
// All of it lives in one object, `Ui`, bound to a text memory, a video (the terminal, or nothing in
// tests) and a keyboard. The running program has one; a test makes its own over a fresh text
// memory and a scripted keyboard (see HACKING.md).
#pragma once

#include <cstdarg>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "editor/host/screen/keyboard.h"
#include "editor/host/screen/text_memory.h"
#include "editor/ui/filereq.h"
#include "editor/ui/panel.h"

namespace ui {

// Visible screen, and the text memory behind it.
inline constexpr int SCR_COLS = 80;
inline constexpr int SCR_ROWS = 43;
inline constexpr int MEM_ROWS = 50;

// Box characters of code page 437.
inline constexpr uint8_t BOX_H = 205, BOX_V = 186, BOX_TL = 201, BOX_TR = 187, BOX_BL = 200,
                         BOX_BR = 188;

// The punctuation accepted by text entry, beginning with the space.
inline constexpr char PUNCT[] = " .,_?/!()[]{}+-&^#=|<>*";

// Character masks of EDIT_STRING.
inline constexpr int CH_DIGITS = 1, CH_LETTERS = 2, CH_PUNCT = 8, CH_MINUS = 16;

// Common keys: characters, and the scan codes that follow a 0.
inline constexpr uint8_t K_BACKSPACE = 8, K_TAB = 9, K_ENTER = 13, K_ESC = 27;
inline constexpr uint8_t S_UP = 0x48, S_DOWN = 0x50, S_LEFT = 0x4B, S_RIGHT = 0x4D;

// A saved screen rectangle: sx * sy pairs of character and attribute, row by row.
struct screen_chunk {
    int16_t x = 0, y = 0, sx = 0, sy = 0;
    std::vector<uint8_t> dat;
};
// SCR_STORE hands the chunk out and SCR_RESTORE takes it back, so it is restored exactly once.
using chunk_ptr = std::unique_ptr<screen_chunk>;

struct menu_item {
    std::string name;
    int16_t code = 0;
    std::unique_ptr<menu_item> next;
};

struct menu {
    std::string name;
    int16_t noitems = 0;
    int16_t colsize = 0;
    std::unique_ptr<menu_item> mi;
    menu_item* last = nullptr;  // where ADD_MENU_ITEM appends
    int16_t x = 0, y = 0;
    int16_t sx = 0, sy = 0;
};
using menu_ptr = std::unique_ptr<menu>;

menu_ptr NEW_MENU(const char* name, int sx, int sy);
void ADD_MENU_ITEM(menu& m, const char* name, int code);
int CALC_COLS(const menu& m);
// The item with that number from 0, or null.
menu_item* FIND_ITEM(const menu& m, int no);

// Swaps the nibbles of an attribute.
constexpr uint8_t INVERSE(uint8_t a) { return static_cast<uint8_t>((a << 4 | a >> 4) & 0xFF); }
// Byte offset of a cell in text memory.
constexpr int SCR_OFFS(int x, int y) { return y * 160 + x * 2; }

class Ui {
public:
    Ui(host::TextMemory& mem, host::Video& video, host::Keyboard& keys)
        : mem(mem), video(video), keys(keys)
    {}
    ~Ui() { FREE_DIR(); }
    Ui(const Ui&) = delete;
    Ui& operator=(const Ui&) = delete;

    host::TextMemory& mem;
    host::Video& video;
    host::Keyboard& keys;

    // Print position, print attribute and tab width, as SCRPRINT uses them.
    int16_t CX = 0, CY = 0;
    uint8_t TEXT_ATT = 7;
    int16_t TABS = 8;
    // The whole text screen while the graphics display is shown, or null.
    chunk_ptr GFXSTOR;

    // ---- screen primitives ----
    void SCRPUT(int x, int y, uint8_t ch, uint8_t att) { mem.put(x, y, ch, att); }
    void SCRBOX(int x, int y, int sx, int sy, const char* name);
    chunk_ptr SCR_STORE(int x, int y, int sx, int sy);
    void SCR_RESTORE(chunk_ptr chunk);
    void SAVE_ATT(uint8_t* buf, int y, int x, int x2) const;
    void RESTORE_ATT(const uint8_t* buf, int y, int x, int x2);
    void FILL_ATT(uint8_t att, int y, int x, int x2);
    void SCRPRINT(const char* text);
    void SCRPRINT(const std::string& text) { SCRPRINT(text.c_str()); }
    // Formats into 256 bytes (longer results are cut off) and prints with SCRPRINT.
    void SCRPRINTF(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    void VSCRPRINTF(const char* fmt, va_list ap) __attribute__((format(printf, 2, 0)));
    void CLEAR_SCR();
    void CLEAR_LINE(int start, int len);
    void SCRSCROLL(int x, int y, int sx, int sy, int dy, int dx, int do_att);
    void TABSIZE(int n);
    void GO_TEXT();
    void GO_GRAPHICS();

    // ---- keyboard: every read shows the screen first ----
    bool KEY_WAITING();
    // The next byte of a key. Shift with a cursor key reads as the plain cursor key, so that
    // menus, dialogues, the line editor, panels and the file requester move as they always did.
    uint8_t READ_KEY();
    // The same with the Shift+cursor codes as the keyboard gives them: for the pattern editor,
    // which marks blocks with them.
    uint8_t READ_KEY_SHIFTED();

    // ---- menus, dialogues, input ----
    void DISPLAY_MENU(menu& m, int x, int y);
    void HIGHLIGHT_ITEM(const menu& m, int no);
    int16_t SELECT_MENU(menu& m);
    // Message box: waits for a key and returns its character code (0 for an extended key).
    uint8_t DIALOGUE(const char* text);
    uint8_t DIALOGUE(const std::string& text) { return DIALOGUE(text.c_str()); }
    // The same box, left up: the caller removes it with SCR_RESTORE when its work is done.
    chunk_ptr MESSAGE(const char* text);
    chunk_ptr MESSAGE(const std::string& text) { return MESSAGE(text.c_str()); }
    int16_t INPUT_INT(const char* title);
    // Edits text (a buffer of at least 41 bytes) in place, up to 40 characters.
    void INPUT_TXT(const char* title, char* text);
    void INPUT_TXT(const char* title, std::string& text);
    // One-line editor over a NUL-terminated buffer with room for maxlen + 1 bytes.
    void EDIT_STRING(int x, int y, char* text, int maxlen, int chmask);
    void EDIT_STRING(int x, int y, std::string& text, int maxlen, int chmask);

    // ---- panels ----
    // A panel without gadgets: patch editors run it while there are no patches, to get keys.
    panel EMPTY_PANEL;
    void DRAW_GADGET(const gadget& g, int high);
    void REDRAW_PANEL(const panel& p);
    void HIGHLIGHT_GADGET(const panel& p, int n);
    void UNHIGHLIGHT_GADGET(const panel& p, int n);
    void EDIT_GADGET(gadget& g);
    // Runs the key loop until something in notify (PN_MOVED | PN_CHANGED | PN_KEY) happens.
    panel_notify USE_PANEL(panel& p, int notify);

    // ---- file requester ----
    // The remembered directory of each path key ("#ptn_path" and the like).
    RememberedPaths paths;
    std::unique_ptr<fr_node> FR_ROOT;  // the list being shown
    fr_node* FR_LAST = nullptr;
    std::string FR_RET;        // the chosen file's full name
    std::string FR_LAST_PATH;  // the directory of the last file chosen
    void READ_DIR(const char* path, const char* patt);
    void FREE_DIR();
    void ADD_FR_NODE(const char* name, uint32_t size, int dir);
    static fr_node* FIND_FR_NODE(fr_node* node, int n);
    void OUT_FR_NODE(fr_node* node, int num, int y);
    void HIGHLIGHT_FR_NODE(fr_node* node, int y);
    void UNHIGHLIGHT_FR_NODE(fr_node* node, int y);
    // path: a key beginning with "#" or a directory; patt: "*.MOD", "*.*"...; name: the title.
    // Returns the full name of the file chosen (valid until the next call), or null on Escape.
    const char* FILE_REQUEST(const char* path, const char* patt, const char* name);

private:
    // The last byte read was the 0 of an extended key: the next one is its scan code.
    bool scan_next_ = false;
    void fr_line(const fr_node* node, int row, bool high);
    void print_plain(const char* s, size_t n);
    void print_item(const menu& m, int no);
    chunk_ptr message_box(const char* text);
};

}  // namespace ui
