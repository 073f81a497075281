// Menus: named items in columns, chosen with the cursor keys.
#include <algorithm>

#include "editor/ui/ui.h"

namespace ui {

namespace {
// Items per column. A menu box of one row or less still holds one item per column.
int rows_of(const menu& m) { return std::max(m.sy - 1, 1); }
}  // namespace

// Builds menus as linked lists of named items, lays them out in columns and lets the cursor keys
// pick one. Items join the end of the list and are found again by counting from its head, so an
// item's number is its place in the order of adding. Ui::DISPLAY_MENU has to run before
// Ui::SELECT_MENU, because it stores in the menu the position and column width that print_item
// reads. SELECT_MENU then redraws just the item under the cursor and gives back the chosen item's
// code.
menu_ptr NEW_MENU(const char* name, int sx, int sy)
{
    auto m = std::make_unique<menu>();
    m->name = name ? name : "";
    m->sx = static_cast<int16_t>(sx);
    m->sy = static_cast<int16_t>(sy);
    return m;
}

void ADD_MENU_ITEM(menu& m, const char* name, int code)
{
    auto it = std::make_unique<menu_item>();
    it->name = name ? name : "";
    it->code = static_cast<int16_t>(code);
    // Taken before the move empties it; last merely points at the tail, which the item before it
    // (or m.mi) owns.
    menu_item* raw = it.get();
    if (m.last)
        m.last->next = std::move(it);
    else
        m.mi = std::move(it);
    m.last = raw;
    ++m.noitems;
}

int CALC_COLS(const menu& m)
{
    size_t longest = 0;
    for (const menu_item* it = m.mi.get(); it; it = it->next.get())
        longest = std::max(longest, it->name.size());
    return static_cast<int>(longest) + 2;
}

menu_item* FIND_ITEM(const menu& m, int no)
{
    if (no < 0) return nullptr;
    menu_item* it = m.mi.get();
    for (int i = 0; it && i < no; ++i) it = it->next.get();
    return it;
}

void Ui::print_item(const menu& m, int no)
{
    const menu_item* it = FIND_ITEM(m, no);
    if (!it) return;
    const int rows = rows_of(m);
    // Columns fill from top to bottom: with sy = 5 there are 4 rows, so item 6 lands in column 1,
    // row 2, at x + 1 + colsize, y + 3.
    CX = static_cast<int16_t>(m.x + 1 + (no / rows) * m.colsize);
    CY = static_cast<int16_t>(m.y + 1 + no % rows);
    SCRPRINT(it->name);
}

void Ui::DISPLAY_MENU(menu& m, int x, int y)
{
    m.colsize = static_cast<int16_t>(CALC_COLS(m));
    m.x = static_cast<int16_t>(x);
    m.y = static_cast<int16_t>(y);
    SCRBOX(x, y, m.sx, m.sy, m.name.c_str());
    for (int n = 0; n < m.noitems; ++n) print_item(m, n);
}

void Ui::HIGHLIGHT_ITEM(const menu& m, int no)
{
    if (!FIND_ITEM(m, no)) return;
    SCRPRINT("~i");
    print_item(m, no);
    SCRPRINT("~i");
}

// Gives 0 for Escape, so an item whose code is 0 looks the same to the caller.
int16_t Ui::SELECT_MENU(menu& m)
{
    const int rows = rows_of(m);
    int n = 0;
    for (;;) {
        HIGHLIGHT_ITEM(m, n);
        uint8_t key = READ_KEY();
        uint8_t scan = key == 0 ? READ_KEY() : 0;  // an extended key is taken whole
        // Back to normal colours: flip, print the highlighted form again, flip back.
        SCRPRINT("~i");
        HIGHLIGHT_ITEM(m, n);
        SCRPRINT("~i");
        if (key == K_ESC) return 0;
        if (m.noitems == 0) {
            if (key == K_ENTER) return 0;  // nothing to choose
            continue;
        }
        // Not null: the moves below keep n between 0 and noitems - 1.
        if (key == K_ENTER) return FIND_ITEM(m, n)->code;
        if (key != 0) continue;
        switch (scan) {
            case S_UP: n = n == 0 ? m.noitems - 1 : n - 1; break;
            case S_DOWN: n = (n + 1) % m.noitems; break;
            case S_LEFT:
                if (n >= rows) n -= rows;
                break;
            case S_RIGHT:
                // With 10 items in rows of 4, Right goes from 5 to 9 but stays on 6, as there is
                // no item 10.
                if (n + rows < m.noitems) n += rows;
                break;
            default: break;
        }
    }
}

}  // namespace ui
