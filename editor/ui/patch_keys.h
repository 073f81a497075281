// The moves and keys the patch editors share, in one place: the patch shown, stepped through the
// list, made and deleted; Escape and the patch menu's stepping, new, delete and quit; Insert,
// Delete, Ctrl+Left and Ctrl+Right; Space; the patch number typed into the panel; and the patch
// shown in the panel, or the lines that say there is none. Each editor gives the parts these are
// made of and takes the other keys itself.
#pragma once

#include <cstdint>
#include <functional>
#include <utility>

#include "editor/ui/panel.h"

namespace ui {

class Ui;
struct menu;

// The codes of the patch menu.
inline constexpr int PM_NEXT = 1, PM_PREV = 2, PM_NEW = 3, PM_DELETE = 4, PM_SAVE = 5,
                     PM_SAVE_BANK = 6, PM_QUIT = 7, PM_LOAD = 8, PM_LOAD_BANK = 9;

// One patch editor's list and keys. A part left empty is one the editor does not have: without
// `make` Insert and "New patch", without `erase` Delete and "Delete patch" go on to `scan` and
// `menu_code` like any other key or code.
struct patch_keys {
    // cur: the patch shown, -1 for none; count: the patches in the list; pack: the panel's copy
    // into the patch shown, when there is one; show: patch i into the panel's copy (and on the
    // screen).
    patch_keys(int& cur, std::function<int()> count, std::function<void()> pack,
               std::function<void(int)> show)
        : cur(cur), count(std::move(count)), pack(std::move(pack)), show(std::move(show))
    {}

    int& cur;
    std::function<int()> count;
    std::function<void()> pack;
    std::function<void(int)> show;

    // The patch menu Escape opens; null: Escape leaves the editor.
    menu* patch_menu = nullptr;
    // Whether "Next patch" and "Previous patch" step through the list as Ctrl+Right and
    // Ctrl+Left do.
    bool menu_steps = true;

    // The parts of making and deleting.
    std::function<int()> make;         // a new patch appended: its index, or -1
    std::function<void(int)> changed;  // patch i recorded as changed; may be left empty
    std::function<void(int)> erase;    // patch i deleted

    // Insert and Delete where the editor's own differ from NEW and DELETE.
    std::function<void()> add;
    std::function<void()> remove;

    std::function<void()> before_menu;   // just before the patch menu opens
    std::function<void(int)> menu_code;  // a code of the patch menu none of these takes
    std::function<void()> stop;          // Space
    std::function<void(int)> key;        // a character none of these takes (the note keys...)
    std::function<void(uint8_t)> scan;   // an extended key none of these takes

    // Packs the patch shown, then shows patch to.
    void GO(int to) const;
    // Packs the patch shown, appends a new one with made (make when none is given) and shows it,
    // recorded as changed. Nothing more when none could be made.
    void NEW() const { NEW(make); }
    void NEW(const std::function<int()>& made) const;
    // Deletes the patch shown: its successor is shown, or its predecessor when it was the last.
    void DELETE() const;
    // A patch number typed into g, the gadget bound to num: that patch is shown when it is another
    // of the list; else the number goes back to cur + 1, drawn again over what was typed.
    void TYPED(Ui& ui, const gadget& g, int16_t& num) const;
};

// Acts on the key of n, a PN_KEY notification. True when the editor is to close.
bool PATCH_KEY(Ui& ui, const patch_keys& k, const panel_notify& n);

// A line of text and where it starts on the screen.
struct placed_text {
    int16_t x, y;
    const char* text;
};

// Shows patch i in a patch editor whose box is drawn: fill(i) puts the patch into the copy panel p
// is bound to (making p first when it is not yet), num (the panel's patch number) becomes i + 1
// and p is drawn. With i < 0, an empty list, the two lines of none say so instead, num stays, and
// the answer is false.
bool SHOW_PATCH(Ui& ui, int i, const placed_text (&none)[2], int16_t& num, const panel_ptr& p,
                const std::function<void(int)>& fill);

}  // namespace ui
