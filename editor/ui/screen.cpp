// Screen primitives: cells, boxes, saved rectangles, attribute rows, scrolling and the printer
// with its inline markup ("~i" inverse, "~f" and a digit for the foreground colour).
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "editor/host/screen/key_decoder.h"
#include "editor/ui/ui.h"

namespace ui {

// Both loops include their end value, so the box covers sx + 1 by sy + 1 cells. The inside is
// blanked too, and edges and inside take attribute 7 whatever TEXT_ATT is.
void Ui::SCRBOX(int x, int y, int sx, int sy, const char* name)
{
    for (int j = 0; j <= sy; ++j) {
        for (int i = 0; i <= sx; ++i) {
            uint8_t ch = ' ';
            bool top = j == 0, bottom = j == sy, left = i == 0, right = i == sx;
            if (top && left)
                ch = BOX_TL;
            else if (top && right)
                ch = BOX_TR;
            else if (bottom && left)
                ch = BOX_BL;
            else if (bottom && right)
                ch = BOX_BR;
            else if (top || bottom)
                ch = BOX_H;
            else if (left || right)
                ch = BOX_V;
            SCRPUT(x + i, y + j, ch, 7);
        }
    }
    if (name) {
        int len = static_cast<int>(std::strlen(name));
        int start = x + sx / 2 - len / 2;
        for (int i = 0; i < len; ++i) SCRPUT(start + i, y, static_cast<uint8_t>(name[i]), 112);
    }
}

// Here sx and sy count cells, unlike in SCRBOX: saving what SCRBOX(5, 5, 29, 9) covers takes a
// size of 30 by 10. Cells are stored row by row, character then attribute, the order SCR_RESTORE
// reads them in. Negative sizes become 0 and give an empty chunk.
chunk_ptr Ui::SCR_STORE(int x, int y, int sx, int sy)
{
    auto c = std::make_unique<screen_chunk>();
    c->x = static_cast<int16_t>(x);
    c->y = static_cast<int16_t>(y);
    c->sx = static_cast<int16_t>(std::max(sx, 0));
    c->sy = static_cast<int16_t>(std::max(sy, 0));
    c->dat.resize(static_cast<size_t>(c->sx) * c->sy * 2);
    size_t k = 0;
    for (int j = 0; j < c->sy; ++j) {
        for (int i = 0; i < c->sx; ++i) {
            c->dat[k++] = mem.ch(x + i, y + j);
            c->dat[k++] = mem.att(x + i, y + j);
        }
    }
    return c;
}

// Takes the chunk over and frees it on return, so each can be restored once. Overlapping chunks
// must go back in the reverse order of saving.
void Ui::SCR_RESTORE(chunk_ptr c)
{
    if (!c) return;
    size_t k = 0;
    for (int j = 0; j < c->sy; ++j) {
        for (int i = 0; i < c->sx; ++i, k += 2) {
            // A chunk that lay partly outside text memory puts back only what was inside.
            if (host::TextMemory::inside(c->x + i, c->y + j))
                mem.put(c->x + i, c->y + j, c->dat[k], c->dat[k + 1]);
        }
    }
}

// Column x2 is not included, so buf needs room for x2 - x bytes; RESTORE_ATT must be given the
// same range.
void Ui::SAVE_ATT(uint8_t* buf, int y, int x, int x2) const
{
    for (int i = x; i < x2; ++i) *buf++ = mem.att(i, y);
}

void Ui::RESTORE_ATT(const uint8_t* buf, int y, int x, int x2)
{
    for (int i = x; i < x2; ++i) mem.set_att(i, y, *buf++);
}

void Ui::FILL_ATT(uint8_t att, int y, int x, int x2)
{
    for (int i = x; i < x2; ++i) mem.set_att(i, y, att);
}

// CX, CY and TEXT_ATT keep their new values afterwards, so a colour set by markup stays in force
// for later calls until it is changed back.
void Ui::SCRPRINT(const char* text)
{
    if (!text) return;
    const int start = CX;
    for (const char* p = text; *p; ++p) {
        uint8_t c = static_cast<uint8_t>(*p);
        if (c == '\t') {
            const int tabs = TABS < 1 ? 1 : TABS;
            // Tab stops count from the column the text started in. With start 3, CX 4 and a width
            // of 8, m is 1 and CX moves to 11.
            int m = (CX - start) % tabs;
            // After a newline CX can lie left of start, making the remainder negative: start 3 and
            // CX 0 give -3, corrected to 5, and the tab lands on column 3.
            if (m < 0) m += tabs;
            CX = static_cast<int16_t>(CX + tabs - m);
        } else if (c == '\n') {
            ++CY;
            CX = 0;
        } else if (c == '~') {
            char e = p[1];
            if (e == 0) return;  // a lone "~" at the end ends the text
            // Steps over the letter as well, so an unknown escape prints nothing and a tilde
            // cannot be printed by doubling it.
            ++p;
            if (e == 'i') {
                TEXT_ATT = INVERSE(TEXT_ATT);
            } else if (e == 'f') {
                char d = p[1];
                if (d == 0) return;  // "~f" at the very end: nothing more to read
                ++p;
                // Only the low nibble: a stray character never changes the background.
                TEXT_ATT = static_cast<uint8_t>((TEXT_ATT & 0xF0) | ((d - '0') & 0x0F));
            }
        } else {
            SCRPUT(CX, CY, c, TEXT_ATT);
            ++CX;
        }
    }
}

void Ui::VSCRPRINTF(const char* fmt, va_list ap)
{
    char buf[256];
    // Longer output is cut to 255 characters and a terminating zero. Markup is read after
    // formatting, so a "~" in an argument acts as markup too.
    int n = std::vsnprintf(buf, sizeof buf, fmt, ap);
    if (n < 0) return;
    SCRPRINT(buf);
}

void Ui::SCRPRINTF(const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    VSCRPRINTF(fmt, ap);
    va_end(ap);
}

void Ui::CLEAR_SCR() { mem.clear(' ', TEXT_ATT); }

void Ui::CLEAR_LINE(int start, int len)
{
    for (int i = 0; i < len; ++i) SCRPUT(start + i, CY, ' ', TEXT_ATT);
}

void Ui::TABSIZE(int n)
{
    // A tab width below 1 would make every tab divide by zero; 1 is the narrowest tab there is.
    TABS = static_cast<int16_t>(std::clamp(n, 1, 32767));
}

// The region is sx - 1 by sy - 1 cells, so a box's own sizes with its inner corner scroll the
// inside and spare the edges. Positive dy moves the contents up, positive dx moves them right;
// when both are given, the vertical move comes first. With do_att 0 the attributes stay in place.
void Ui::SCRSCROLL(int x, int y, int sx, int sy, int dy, int dx, int do_att)
{
    const int w = sx - 1, h = sy - 1;
    if (w <= 0 || h <= 0) return;
    auto move = [&](int tx, int ty, int fx, int fy) {
        mem.set_ch(tx, ty, mem.ch(fx, fy));
        if (do_att) mem.set_att(tx, ty, mem.att(fx, fy));
    };
    auto blank = [&](int tx, int ty) {
        mem.set_ch(tx, ty, ' ');
        if (do_att) mem.set_att(tx, ty, 0);
    };
    if (dy > 0) {
        // A distance beyond the height is cut to it, so nothing is copied and the whole region is
        // blanked.
        int d = std::min(dy, h);
        for (int r = 0; r < h - d; ++r)
            for (int i = 0; i < w; ++i) move(x + i, y + r, x + i, y + r + d);
        for (int r = h - d; r < h; ++r)
            for (int i = 0; i < w; ++i) blank(x + i, y + r);
    } else if (dy < 0) {
        int d = std::min(-dy, h);
        // Runs from the bottom up so that each row is read before it is overwritten; the upward
        // move needs the opposite order.
        for (int r = h - 1; r >= d; --r)
            for (int i = 0; i < w; ++i) move(x + i, y + r, x + i, y + r - d);
        for (int r = 0; r < d; ++r)
            for (int i = 0; i < w; ++i) blank(x + i, y + r);
    }
    if (dx > 0) {
        int d = std::min(dx, w);
        for (int r = 0; r < h; ++r) {
            // Right to left for the same reason: the source lies to the left of the target.
            for (int i = w - 1; i >= d; --i) move(x + i, y + r, x + i - d, y + r);
            for (int i = 0; i < d; ++i) blank(x + i, y + r);
        }
    } else if (dx < 0) {
        int d = std::min(-dx, w);
        for (int r = 0; r < h; ++r) {
            for (int i = 0; i < w - d; ++i) move(x + i, y + r, x + i + d, y + r);
            for (int i = w - d; i < w; ++i) blank(x + i, y + r);
        }
    }
}

void Ui::GO_GRAPHICS()
{
    // A second visit without GO_TEXT between keeps the text screen saved by the first.
    if (!GFXSTOR) GFXSTOR = SCR_STORE(0, 0, SCR_COLS, MEM_ROWS);
    video.set_graphics(true);
    video.flush();
}

void Ui::GO_TEXT()
{
    video.set_graphics(false);
    if (GFXSTOR) SCR_RESTORE(std::move(GFXSTOR));
    GFXSTOR = nullptr;
}

bool Ui::KEY_WAITING()
{
    video.flush();
    return keys.key_waiting();
}

uint8_t Ui::READ_KEY_SHIFTED()
{
    video.flush();
    const uint8_t b = keys.read_key();
    // A zero byte announces that a scan code follows. The byte after it is never taken as another
    // announcement, even when it is zero itself: 0, 82, 'a' leave the flag true, false, false.
    scan_next_ = !scan_next_ && b == 0;
    return b;
}

uint8_t Ui::READ_KEY()
{
    // Has to be read before READ_KEY_SHIFTED, which updates the flag for the byte after this one.
    const bool scan = scan_next_;
    const uint8_t b = READ_KEY_SHIFTED();
    return scan ? host::scan::SHIFT_PLAIN(b) : b;
}

}  // namespace ui
