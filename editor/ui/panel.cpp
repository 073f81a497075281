// Panels of gadgets and their key loop.
#include "editor/ui/panel.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "editor/ui/ui.h"

namespace ui {

// Builds forms as linked lists of gadgets, draws them, and runs the key loop that moves between
// them and changes the variables they are bound to. Ui::USE_PANEL is the centre: each turn it
// highlights the current gadget, reads a key, draws the gadget plain again and hands the key to
// ADD_TO_GADGET, EDIT_GADGET or the VNEXT_GADGET and HNEXT_GADGET searches. Gadgets are known by
// their index in the list, so the order of adding decides both how the cursor travels and which
// numbers callers get back. Values are written straight into the caller's variables, which must
// outlive the use of the panel.
panel_ptr NEW_PANEL() { return std::make_unique<panel>(); }

gadget_ptr NEW_GADGET(gadget_type type, int x, int y, const char* txt)
{
    auto g = std::make_unique<gadget>();
    g->type = type;
    g->x = static_cast<int16_t>(x);
    g->y = static_cast<int16_t>(y);
    g->txt = txt ? txt : "";
    return g;
}

gadget* ADD_GADGET(panel& p, gadget_ptr g)
{
    // The panel owns the gadget from here on; the pointer handed back is good only while the panel
    // lives.
    gadget* raw = g.get();
    if (p.lastg)
        p.lastg->next = std::move(g);
    else
        p.g = std::move(g);
    p.lastg = raw;
    return raw;
}

// The text is edited in place in the caller's buffer, and maxlen is also the width of the field on
// the screen.
gadget* ADD_TXT_GADGET(panel& p, int x, int y, const char* txt, char* pnt, int maxlen)
{
    gadget_ptr g = NEW_GADGET(gt_txt, x, y, txt);
    g->pnt = pnt;
    g->maxlen = static_cast<int16_t>(maxlen);
    return ADD_GADGET(p, std::move(g));
}

gadget* ADD_INT_GADGET(panel& p, int x, int y, const char* txt, int16_t* pnt, int mn, int mx)
{
    gadget_ptr g = NEW_GADGET(gt_int, x, y, txt);
    g->pnt = pnt;
    g->min = static_cast<int16_t>(mn);
    g->max = static_cast<int16_t>(mx);
    return ADD_GADGET(p, std::move(g));
}

gadget* ADD_CINT_GADGET(panel& p, int x, int y, const char* txt, uint8_t* pnt, int mn, int mx)
{
    gadget_ptr g = NEW_GADGET(gt_cint, x, y, txt);
    g->pnt = pnt;
    g->min = static_cast<int16_t>(mn);
    g->max = static_cast<int16_t>(mx);
    return ADD_GADGET(p, std::move(g));
}

// The table is one run of characters without separators: in "SineSqr Saw " with sellen 4, entry 1
// is "Sqr ". It must stay alive as long as the gadget is drawn.
gadget* ADD_SEL_GADGET(panel& p, int x, int y, const char* txt, uint8_t* pnt, const char* sel,
                       int selnum, int sellen)
{
    gadget_ptr g = NEW_GADGET(gt_sel, x, y, txt);
    g->pnt = pnt;
    g->sel = sel;
    g->selnum = static_cast<int16_t>(selnum);
    g->sellen = static_cast<int16_t>(sellen);
    return ADD_GADGET(p, std::move(g));
}

gadget* ADD_CTXT_GADGET(panel& p, int x, int y, const char* txt)
{
    return ADD_GADGET(p, NEW_GADGET(gt_ctxt, x, y, txt));
}

// A step of 0 makes the value read-only, since EDIT_GADGET does not edit this type either.
gadget* ADD_HEX_GADGET(panel& p, int x, int y, const char* txt, uint32_t* pnt, int steps)
{
    gadget_ptr g = NEW_GADGET(gt_hex, x, y, txt);
    g->pnt = pnt;
    g->selnum = static_cast<int16_t>(steps);
    return ADD_GADGET(p, std::move(g));
}

// The bit is given as a mask, such as 0x40, not as a bit number.
gadget* ADD_BIT_GADGET(panel& p, int x, int y, const char* txt, uint8_t* pnt, int bit)
{
    gadget_ptr g = NEW_GADGET(gt_bit, x, y, txt);
    g->pnt = pnt;
    g->selnum = static_cast<int16_t>(bit);
    return ADD_GADGET(p, std::move(g));
}

gadget* FIND_GADGET(const panel& p, int n)
{
    if (n < 0) return nullptr;
    gadget* g = p.g.get();
    for (int i = 0; g && i < n; ++i) g = g->next.get();
    return g;
}

namespace {
// A number kept within a gadget's limits (a gadget whose limits cross keeps its minimum).
long within_limits(const gadget& g, long v)
{
    return std::clamp<long>(v, g.min, std::max(g.min, g.max));
}
}  // namespace

void ADD_TO_GADGET(gadget& g, int delta)
{
    switch (g.type) {
        case gt_int: {
            // The sum is made in long and limited before it is narrowed: 250 + 100 with a maximum
            // of 300 gives 300.
            auto* v = bound<int16_t>(g);
            if (!v) break;
            *v = static_cast<int16_t>(within_limits(g, static_cast<long>(*v) + delta));
            break;
        }
        case gt_cint: {
            // The second clamp is needed because the limits are int16_t and may lie outside what a
            // byte holds.
            auto* v = bound<uint8_t>(g);
            if (!v) break;
            *v = static_cast<uint8_t>(
                std::clamp<long>(within_limits(g, static_cast<long>(*v) + delta), 0, 255));
            break;
        }
        case gt_sel: {
            if (g.selnum <= 0) break;  // an empty table has nothing to step to
            auto* v = bound<uint8_t>(g);
            if (!v) break;
            // The remainder keeps the sign of the dividend, hence the correction below: in a table
            // of 3, stepping back from 0 gives -1, which becomes 2.
            long r = (static_cast<long>(*v) + delta) % g.selnum;
            if (r < 0) r += g.selnum;
            *v = static_cast<uint8_t>(r);
            break;
        }
        case gt_hex: {
            // Unsigned arithmetic makes negative deltas work and wraps at 32 bits: step 1 and
            // delta -256 take 0x1000 to 0xF00, and step 2 takes 0xFFFFFFFF up to 1.
            auto* v = bound<uint32_t>(g);
            if (!v) break;
            *v = *v + static_cast<uint32_t>(static_cast<uint16_t>(g.selnum)) *
                          static_cast<uint32_t>(delta);
            break;
        }
        case gt_bit: {
            // The size and sign of delta play no part: a step of 100 toggles the bit once, just as
            // a step of -1 does.
            auto* v = bound<uint8_t>(g);
            if (!v) break;
            *v = static_cast<uint8_t>(*v ^ (g.selnum & 0xFF));
            break;
        }
        case gt_txt:
        case gt_ctxt: break;
    }
}

namespace {
// The list links forward only; the array lets the searches below walk backwards by index too.
std::vector<const gadget*> list_of(const panel& p)
{
    std::vector<const gadget*> v;
    for (const gadget* g = p.g.get(); g; g = g->next.get()) v.push_back(g);
    return v;
}
}  // namespace

// Goes to the nearest gadget by x in the next row that has one besides labels. It relies on the
// gadgets of a row standing together in the list. For example, from x = 30 with 10, 30 and 50 in
// the next row, the distances are 20, 0 and 20, so the middle one is taken.
int VNEXT_GADGET(const panel& p, int n, int dir)
{
    const auto v = list_of(p);
    const int count = static_cast<int>(v.size());
    if (n < 0 || n >= count || dir == 0) return n;
    const int ox = v[n]->x, oy = v[n]->y;
    int i = n + dir;
    while (i >= 0 && i < count && (v[i]->y == oy || v[i]->type == gt_ctxt)) i += dir;
    // No such row in this direction: the cursor stays where it is.
    if (i < 0 || i >= count) return n;
    const int row = v[i]->y;
    int best = i;
    for (i += dir; i >= 0 && i < count && v[i]->y == row; i += dir) {
        if (v[i]->type == gt_ctxt) continue;
        // Strictly less, so on a tie the gadget met first in the direction of travel wins.
        if (std::abs(v[i]->x - ox) < std::abs(v[best]->x - ox)) best = i;
    }
    return best;
}

int HNEXT_GADGET(const panel& p, int n, int dir)
{
    const auto v = list_of(p);
    const int count = static_cast<int>(v.size());
    if (n < 0 || n >= count || dir == 0) return n;
    const int oy = v[n]->y;
    // Goes by list order rather than by x, and does not stop at gadgets of other rows lying
    // between.
    for (int i = n + dir; i >= 0 && i < count; i += dir)
        if (v[i]->y == oy && v[i]->type != gt_ctxt) return i;
    return n;
}

// USE_PANEL reads a type of 0, the default, as nothing to report.
panel_notify NEW_NOTIFY(int type)
{
    panel_notify n;
    n.type = static_cast<int16_t>(type);
    return n;
}

void KILL_PANEL(panel_ptr p) { p.reset(); }

// Puts the cells directly instead of through SCRPRINT, so a '~' in the text stays a character. CX
// is left just after the last one, where the caller goes on drawing.
void Ui::print_plain(const char* s, size_t n)
{
    for (size_t i = 0; i < n && s[i]; ++i) {
        SCRPUT(CX, CY, static_cast<uint8_t>(s[i]), TEXT_ATT);
        ++CX;
    }
}

void Ui::DRAW_GADGET(const gadget& g, int high)
{
    CX = g.x;
    CY = g.y;
    if (!g.txt.empty()) {
        // Labels are drawn in colour 6; colour 7 has to be back before the value, which is drawn
        // with TEXT_ATT.
        SCRPRINT("~f6");
        SCRPRINT(g.txt);
        SCRPRINT("~f7");
    }
    // This toggles inverse colours, so it needs its partner after the value. The label before it
    // and the padding after it stay plain.
    if (high) SCRPRINT("~i");
    char buf[32];
    buf[0] = 0;
    size_t pad = 0;  // blanks after the value, up to the field's width
    switch (g.type) {
        case gt_txt:
            // Names come from files too: shown as they stand, never as markup, and never past the
            // field: a longer name (one read from a file) shows its start.
            if (const char* t = bound<char>(g)) {
                // With maxlen 20, a text of 5 shows 5 characters and 15 blanks, and one of 40
                // shows its first 20 and no blanks. A negative maxlen counts as an empty field.
                const size_t width = static_cast<size_t>(std::max<int16_t>(g.maxlen, 0));
                const size_t shown = std::min(std::strlen(t), width);
                print_plain(t, shown);
                pad = width - shown;
            }
            break;
        case gt_int:
            // Goes through uint16_t, so -1 is shown as 65535.
            if (const int16_t* v = bound<int16_t>(g))
                std::snprintf(buf, sizeof buf, "%u",
                              static_cast<unsigned>(static_cast<uint16_t>(*v)));
            break;
        case gt_cint:
            if (const uint8_t* v = bound<uint8_t>(g))
                std::snprintf(buf, sizeof buf, "%3u", static_cast<unsigned>(*v));
            break;
        case gt_sel:
            if (const uint8_t* pv = bound<uint8_t>(g); pv && g.sel && g.sellen > 0) {
                unsigned v = *pv;
                if (v < static_cast<unsigned>(std::max<int16_t>(g.selnum, 0))) {
                    // Entries have no terminator, so exactly sellen characters are copied,
                    // starting at sellen * v.
                    const char* e = g.sel + static_cast<size_t>(g.sellen) * v;
                    for (int i = 0; i < g.sellen; ++i) {
                        SCRPUT(CX, CY, static_cast<uint8_t>(e[i]), TEXT_ATT);
                        ++CX;
                    }
                } else {
                    // An index past the table (a damaged patch): no table entry is read.
                    for (int i = 0; i < g.sellen; ++i) {
                        SCRPUT(CX, CY, i == 0 ? '?' : ' ', TEXT_ATT);
                        ++CX;
                    }
                }
            }
            break;
        case gt_hex:
            // The blank after the digits wipes the cell left over when the number gets one digit
            // shorter, as from 100 to ff.
            if (const uint32_t* v = bound<uint32_t>(g))
                std::snprintf(buf, sizeof buf, "%lx ", static_cast<unsigned long>(*v));
            break;
        case gt_bit:
            // Both words take three cells, so one covers the other whole.
            if (const uint8_t* v = bound<uint8_t>(g))
                std::snprintf(buf, sizeof buf, "%s", (*v & g.selnum) ? "On " : "Off");
            break;
        case gt_ctxt: break;
    }
    // For texts, tables and labels buf is still empty, so this prints nothing.
    print_plain(buf, std::strlen(buf));
    if (high) SCRPRINT("~i");
    // The rest of the field is cleared, so that a shorter value replaces a longer one whole.
    for (size_t i = 0; i < pad; ++i) {
        SCRPUT(CX, CY, ' ', TEXT_ATT);
        ++CX;
    }
}

void Ui::REDRAW_PANEL(const panel& p)
{
    for (const gadget* g = p.g.get(); g; g = g->next.get()) DRAW_GADGET(*g, 0);
}

void Ui::HIGHLIGHT_GADGET(const panel& p, int n)
{
    if (const gadget* g = FIND_GADGET(p, n)) DRAW_GADGET(*g, 1);
}

void Ui::UNHIGHLIGHT_GADGET(const panel& p, int n)
{
    if (const gadget* g = FIND_GADGET(p, n)) DRAW_GADGET(*g, 0);
}

namespace {

// The characters a text gadget takes: digits, letters and the punctuation of text entry.
bool text_char(uint8_t c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
           (c != 0 && std::strchr(PUNCT, c));
}

// Edits a text longer than its field (a name read from a file) within the field: the field's
// maxlen + 1 cells, as EDIT_STRING uses them, show a window onto the text that follows the
// cursor, which starts at the end. The text keeps all it had; it may shrink, and grow again up
// to its first length, for which its buffer is known to have room.
void edit_long_text(Ui& ui, int x, int y, char* text, int maxlen)
{
    // One cell more than the field, for the cursor standing after the last character.
    const int width = std::max(maxlen, 0) + 1;
    int len = static_cast<int>(std::strlen(text));
    const int cap = std::max(len, maxlen);
    int c = len;
    int off = 0;
    for (;;) {
        // The window keeps the cursor in view and stays full while the text allows.
        off = std::min(off, c);
        // With maxlen 20 and 30 characters, width is 21: the cursor at 30 moves the window to 10,
        // showing characters 10 to 29 and a blank. It stays there until the cursor goes below 10,
        // and then follows it.
        off = std::max(off, c - (width - 1));
        off = std::max(0, std::min(off, len - (width - 1)));
        for (int i = 0; i < width; ++i) {
            const int at = off + i;
            const uint8_t ch = at < len ? static_cast<uint8_t>(text[at]) : ' ';
            ui.SCRPUT(x + i, y, ch, at == c ? INVERSE(ui.TEXT_ATT) : ui.TEXT_ATT);
        }
        const uint8_t key = ui.READ_KEY();
        const uint8_t scan = key == 0 ? ui.READ_KEY() : 0;
        if (key == K_ENTER) break;
        if (key == 0) {
            if (scan == S_LEFT && c > 0)
                --c;
            else if (scan == S_RIGHT && c < len)
                ++c;
        } else if (key == K_BACKSPACE) {
            if (c > 0) {
                // The + 1 moves the terminator along: in "abcd" with the cursor at 2, "cd" and its
                // zero slide over the 'b'.
                std::memmove(text + c - 1, text + c, static_cast<size_t>(len - c + 1));
                --c;
                --len;
            }
        } else if (len < cap && text_char(key)) {
            // Opens a gap at the cursor, terminator included; the check against cap has made sure
            // that the longer text still fits.
            std::memmove(text + c + 1, text + c, static_cast<size_t>(len - c + 1));
            text[c] = static_cast<char>(key);
            ++c;
            ++len;
        }
    }
    // Left showing the start of the text, as the gadget shows it.
    for (int i = 0; i < width; ++i)
        ui.SCRPUT(x + i, y, i < len && i < width - 1 ? static_cast<uint8_t>(text[i]) : ' ',
                  ui.TEXT_ATT);
}

}  // namespace

// Types without a case here ignore Enter, though USE_PANEL reports a change all the same.
void Ui::EDIT_GADGET(gadget& g)
{
    // The value starts right after the label, which is taken to fill one cell per character.
    const int x = g.x + static_cast<int>(g.txt.size());
    const int y = g.y;
    auto edit_number = [&](long value, int maxlen) {
        // Holds the five digits of 65535, the largest value passed in, and the terminator.
        char buf[8];
        std::snprintf(buf, sizeof buf, "%ld", value);
        EDIT_STRING(x, y, buf, maxlen, CH_DIGITS);
        long typed = 0;
        // An emptied field counts as 0 and then goes to the limits: with 5 to 10 it becomes 5.
        for (const char* p = buf; *p >= '0' && *p <= '9'; ++p) typed = typed * 10 + (*p - '0');
        // The number typed goes to the nearest limit: it never wraps round to the other end.
        return within_limits(g, typed);
    };
    switch (g.type) {
        case gt_int: {
            // Editing starts from the unsigned form that DRAW_GADGET shows. The limits apply to
            // the typed number before it is narrowed, so 40000 with a maximum of 32767 gives
            // 32767.
            auto* v = bound<int16_t>(g);
            if (!v) break;
            *v = static_cast<int16_t>(edit_number(static_cast<uint16_t>(*v), 5));
            break;
        }
        case gt_cint: {
            auto* v = bound<uint8_t>(g);
            if (!v) break;
            *v = static_cast<uint8_t>(std::clamp<long>(edit_number(*v, 3), 0, 255));
            break;
        }
        case gt_txt:
            if (char* t = bound<char>(g)) {
                // EDIT_STRING gets only texts that fit the field; a longer one goes to the
                // scrolling editor, which keeps its tail.
                if (static_cast<long>(std::strlen(t)) <= g.maxlen)
                    EDIT_STRING(x, y, t, g.maxlen, CH_DIGITS | CH_LETTERS | CH_PUNCT);
                else
                    edit_long_text(*this, x, y, t, g.maxlen);
            }
            break;
        default: break;
    }
}

// Blocks until something the caller asked for happens. Other keys still take effect silently, so
// several moves or changes may lie behind one notification.
panel_notify Ui::USE_PANEL(panel& p, int notify)
{
    // Asking to hear of nothing would never return: unhandled keys come back at least.
    if ((notify & (PN_MOVED | PN_CHANGED | PN_KEY)) == 0) notify = PN_KEY;
    // An index that matches no gadget makes g null below, and the panel then behaves as an empty
    // one.
    int cur = p.curr_gadget;
    for (;;) {
        gadget* g = FIND_GADGET(p, cur);
        if (g) DRAW_GADGET(*g, 1);
        const uint8_t key = READ_KEY();
        const uint8_t scan = key == 0 ? READ_KEY() : 0;
        // Drawn plain before the key is acted on, so that a move leaves no highlight behind. A
        // changed value shows at the next draw: the top of the next turn, or after a return when
        // the caller redraws or calls again.
        if (g) DRAW_GADGET(*g, 0);

        bool change = false, unhandled = false;
        int next = cur;
        // Hexadecimal values move in round hex amounts, multiplied by the gadget's own step: a
        // step of 9 with hex_delta 16 adds 144. It uses g unchecked, so it may be called only in
        // the branch where g is not null.
        auto step = [&](int hex_delta, int delta) {
            ADD_TO_GADGET(*g, g->type == gt_hex ? hex_delta : delta);
            change = true;
        };
        if (key == K_ENTER || key == '+' || key == '-') {
            if (g) {
                if (key == K_ENTER)
                    EDIT_GADGET(*g);
                else
                    ADD_TO_GADGET(*g, key == '+' ? 1 : -1);
                // Set even when the value stayed the same, such as '+' at the maximum.
                change = true;
            }
        } else if (key != 0) {
            unhandled = true;
        } else if (!g) {
            // an empty panel passes every extended key on, but for the step keys
            unhandled = scan != 0x4A && scan != 0x4E && scan != 0x8E && scan != 0x90;
        } else {
            switch (scan) {
                case S_UP: next = VNEXT_GADGET(p, cur, -1); break;
                case S_DOWN: next = VNEXT_GADGET(p, cur, +1); break;
                case S_LEFT: next = HNEXT_GADGET(p, cur, -1); break;
                case S_RIGHT: next = HNEXT_GADGET(p, cur, +1); break;
                case 0x4A: step(-256, -100); break;
                case 0x4E: step(256, 100); break;
                case 0x8E: step(-16, -10); break;
                case 0x90: step(16, 10); break;
                default: unhandled = true; break;
            }
        }

        panel_notify n;
        // One key causes at most one of the three events. A move reports the index arrived at, a
        // change the index of the gadget changed.
        if ((notify & PN_MOVED) && next != cur) {
            n = NEW_NOTIFY(PN_MOVED);
            n.val = static_cast<int16_t>(next);
        } else if ((notify & PN_CHANGED) && change) {
            n = NEW_NOTIFY(PN_CHANGED);
            n.val = static_cast<int16_t>(cur);
        } else if ((notify & PN_KEY) && unhandled) {
            n = NEW_NOTIFY(PN_KEY);
            n.val = key;
            n.val2 = scan;
        }
        cur = next;
        // The position is stored in the panel only on return, silent moves included, so the next
        // call goes on from there.
        if (n.type != 0) {
            p.curr_gadget = static_cast<int16_t>(cur);
            return n;
        }
    }
}

}  // namespace ui
