// Panels: forms of typed gadgets, each a labelled field bound to a variable, run by a small key
// loop (Ui::USE_PANEL) that reports back what the caller asked to hear about.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <variant>

namespace ui {

enum gadget_type : int16_t {
    gt_txt = 0,   // char buffer of maxlen + 1 bytes
    gt_int = 1,   // int16_t, shown unsigned
    gt_cint = 2,  // uint8_t
    gt_sel = 3,   // uint8_t index into a table of fixed-width names
    gt_ctxt = 4,  // a constant label, no variable
    gt_hex = 5,   // uint32_t, stepped by selnum
    gt_bit = 6,   // uint8_t, one bit (selnum) toggled
};

// The variable a gadget shows and edits, by type: char (gt_txt), int16_t (gt_int), uint8_t
// (gt_cint, gt_sel, gt_bit), uint32_t (gt_hex). Not owned.
using gadget_var = std::variant<std::monostate, char*, int16_t*, uint8_t*, uint32_t*>;

struct gadget {
    int16_t x = 0, y = 0;
    int16_t selnum = 0;  // gt_sel: entries; gt_hex: step; gt_bit: mask
    int16_t sellen = 0;  // gt_sel: width of one entry
    int16_t maxlen = 0;  // gt_txt
    int16_t min = 0, max = 0;
    std::string txt;  // the label
    gadget_type type = gt_ctxt;
    gadget_var pnt;             // the bound variable
    const char* sel = nullptr;  // gt_sel: the table, not owned
    std::unique_ptr<gadget> next;
};
using gadget_ptr = std::unique_ptr<gadget>;

// The bound variable when it is of type T, else null: a gadget never reads a variable as
// another type than it was bound with.
template <class T>
T* bound(const gadget& g)
{
    T* const* p = std::get_if<T*>(&g.pnt);
    return p ? *p : nullptr;
}

struct panel {
    panel() = default;
    panel(panel&&) = default;
    panel& operator=(panel&&) = default;
    // Unlinks the gadgets one by one: a long chain freed recursively could exhaust the stack.
    ~panel()
    {
        gadget_ptr chain = std::move(g);
        while (chain) chain = std::move(chain->next);
    }

    gadget_ptr g;
    gadget* lastg = nullptr;
    int16_t curr_gadget = 0;
};
using panel_ptr = std::unique_ptr<panel>;

// Notification types, also the bits of USE_PANEL's notify argument.
inline constexpr int16_t PN_MOVED = 1, PN_CHANGED = 2, PN_KEY = 4;

struct panel_notify {
    int16_t type = 0;
    int16_t val = 0;   // moved / changed: the gadget's index; key: the character, 0 if extended
    int16_t val2 = 0;  // key with val 0: the scan code
    void* pnt = nullptr;
};

panel_ptr NEW_PANEL();
gadget_ptr NEW_GADGET(gadget_type type, int x, int y, const char* txt);
gadget* ADD_GADGET(panel& p, gadget_ptr g);
gadget* ADD_TXT_GADGET(panel& p, int x, int y, const char* txt, char* pnt, int maxlen);
gadget* ADD_INT_GADGET(panel& p, int x, int y, const char* txt, int16_t* pnt, int mn, int mx);
gadget* ADD_CINT_GADGET(panel& p, int x, int y, const char* txt, uint8_t* pnt, int mn, int mx);
gadget* ADD_SEL_GADGET(panel& p, int x, int y, const char* txt, uint8_t* pnt, const char* sel,
                       int selnum, int sellen);
gadget* ADD_CTXT_GADGET(panel& p, int x, int y, const char* txt);
gadget* ADD_HEX_GADGET(panel& p, int x, int y, const char* txt, uint32_t* pnt, int steps);
gadget* ADD_BIT_GADGET(panel& p, int x, int y, const char* txt, uint8_t* pnt, int bit);
// Gadget number n from 0, or null.
gadget* FIND_GADGET(const panel& p, int n);
void ADD_TO_GADGET(gadget& g, int delta);
int VNEXT_GADGET(const panel& p, int n, int dir);
int HNEXT_GADGET(const panel& p, int n, int dir);
panel_notify NEW_NOTIFY(int type);
// Frees the gadgets and their labels; bound variables and tables stay.
void KILL_PANEL(panel_ptr p);

}  // namespace ui
