/*
 * Turns the keys and menu choices that patch editors share into calls on the functions held by
 * patch_keys. PATCH_KEY sorts a notification into Escape, extended key, Space or plain character;
 * steps, insertions and deletions then run through GO, NEW and DELETE unless the editor has set
 * its own add or remove. All of them work on the editor's own index through the reference cur.
 * Since pack writes to the patch cur names, it has to run before cur moves.
 */
#include "editor/ui/patch_keys.h"

#include <algorithm>

#include "editor/host/screen/key_decoder.h"
#include "editor/ui/ui.h"

namespace ui {

void patch_keys::GO(int to) const
{
    pack();
    cur = to;
    show(cur);
}

void patch_keys::NEW(const std::function<int()>& made) const
{
    pack();
    const int i = made();
    if (i < 0) return;
    if (changed) changed(i);
    // GO packs again, still into the old patch, because cur has not moved yet; made must therefore
    // leave the old patch's index valid.
    GO(i);
}

void patch_keys::DELETE() const
{
    if (cur < 0) return;
    erase(cur);
    // With three patches and cur 2, count() is now 2 and cur becomes 1. Deleting the only patch
    // gives min(0, -1) = -1, so show must accept -1. Nothing is packed, as the patch is gone.
    cur = std::min(cur, count() - 1);
    show(cur);
}

void patch_keys::TYPED(Ui& ui, const gadget& g, int16_t& num) const
{
    const int to = num - 1;
    if (to >= 0 && to < count() && to != cur) {
        GO(to);
        return;
    }
    num = static_cast<int16_t>(cur + 1);
    // The number typed may be wider than the one put back.
    ui.CX = static_cast<int16_t>(g.x + g.txt.size());
    ui.CY = g.y;
    ui.SCRPRINT("     ");
    ui.DRAW_GADGET(g, 0);
}

namespace {

void step_back(const patch_keys& k)
{
    if (k.cur > 0) k.GO(k.cur - 1);
}

void step_on(const patch_keys& k)
{
    // The test for cur >= 0 keeps -1, no patch shown, from stepping to patch 0.
    if (k.cur >= 0 && k.cur + 1 < k.count()) k.GO(k.cur + 1);
}

// Insert and "New patch", Delete and "Delete patch": the editor's own, else the one made of its
// parts; empty when it has neither.
std::function<void()> adding(const patch_keys& k)
{
    if (k.add || !k.make) return k.add;
    // The function holds k by reference, so it must be called while k still exists.
    return [&k] { k.NEW(); };
}

std::function<void()> removing(const patch_keys& k)
{
    if (k.remove || !k.erase) return k.remove;
    return [&k] { k.DELETE(); };
}

// True when the code closes the editor.
bool menu_choice(const patch_keys& k, int code)
{
    switch (code) {
        case PM_QUIT: return true;
        case PM_NEXT:
            // Leaving the switch, rather than returning, is what passes the code on to menu_code.
            if (!k.menu_steps) break;
            step_on(k);
            return false;
        case PM_PREV:
            if (!k.menu_steps) break;
            step_back(k);
            return false;
        case PM_NEW:
            if (const auto add = adding(k)) {
                add();
                return false;
            }
            break;
        case PM_DELETE:
            if (const auto remove = removing(k)) {
                remove();
                return false;
            }
            break;
        default: break;
    }
    if (k.menu_code) k.menu_code(code);
    return false;
}

}  // namespace

bool PATCH_KEY(Ui& ui, const patch_keys& k, const panel_notify& n)
{
    if (n.val == K_ESC) {
        if (!k.patch_menu) return true;
        if (k.before_menu) k.before_menu();
        return menu_choice(k, ui.SELECT_MENU(*k.patch_menu));
    }
    if (n.val == 0) {
        const auto s = static_cast<uint8_t>(n.val2);
        const auto add = s == host::scan::INS ? adding(k) : nullptr;
        const auto remove = s == host::scan::DEL ? removing(k) : nullptr;
        if (add)
            add();
        else if (remove)
            remove();
        else if (s == host::scan::CTRL_LEFT)
            step_back(k);
        else if (s == host::scan::CTRL_RIGHT)
            step_on(k);
        else if (k.scan)
            k.scan(s);
    } else if (n.val == ' ' && k.stop) {
        k.stop();
    } else if (k.key) {
        k.key(n.val);
    }
    return false;
}

bool SHOW_PATCH(Ui& ui, int i, const placed_text (&none)[2], int16_t& num, const panel_ptr& p,
                const std::function<void(int)>& fill)
{
    if (i < 0) {
        for (const placed_text& t : none) {
            ui.CX = t.x;
            ui.CY = t.y;
            ui.SCRPRINT(t.text);
        }
        return false;
    }
    fill(i);
    num = static_cast<int16_t>(i + 1);
    // p is read only after fill, which may have just created the panel.
    ui.REDRAW_PANEL(*p);
    return true;
}

}  // namespace ui
