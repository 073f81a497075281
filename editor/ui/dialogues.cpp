// Message boxes, input boxes and the one-line editor.
#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

#include "editor/ui/ui.h"

namespace ui {

namespace {

// The widest box that fits: w + 3 columns.
constexpr int MAX_W = SCR_COLS - 3;
// The tallest: nl + 3 rows.
constexpr int MAX_NL = SCR_ROWS - 3;

bool allowed(uint8_t c, int chmask)
{
    if ((chmask & CH_DIGITS) && c >= '0' && c <= '9') return true;
    if ((chmask & CH_LETTERS) && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return true;
    if ((chmask & CH_PUNCT) && c != 0 && std::strchr(PUNCT, c)) return true;
    if ((chmask & CH_MINUS) && c == '-') return true;
    return false;
}

}  // namespace

chunk_ptr Ui::message_box(const char* text)
{
    if (!text) text = "";
    // Split into lines; every line after the first counts its leading newline in the width.
    std::vector<std::string> lines(1);
    for (const char* p = text; *p; ++p) {
        if (*p == '\n')
            lines.emplace_back();
        else
            lines.back() += *p;
    }
    int w = 0;
    for (size_t k = 0; k < lines.size(); ++k)
        w = std::max(w, static_cast<int>(lines[k].size()) + (k > 0 ? 1 : 0));
    // A text wider or taller than the screen is cut so that the box stays on it.
    w = std::min(w, MAX_W);
    int nl = std::min(static_cast<int>(lines.size()) - 1, MAX_NL);
    int x0 = std::clamp(40 - (w + 2) / 2, 0, SCR_COLS - (w + 3));
    int y0 = std::clamp(20 - (nl + 2) / 2, 0, SCR_ROWS - (nl + 3));

    chunk_ptr under = SCR_STORE(x0, y0, w + 3, nl + 3);
    SCRBOX(x0, y0, w + 2, nl + 2, "Message");
    for (int k = 0; k <= nl; ++k) {
        const std::string& line = lines[k];
        int len = std::min(static_cast<int>(line.size()), w);
        int col = w / 2 + x0 - len / 2 + 1;
        // Printed as it stands: message texts carry file names, and "~" in one is no markup.
        for (int i = 0; i < len; ++i)
            SCRPUT(col + i, y0 + 1 + k, static_cast<uint8_t>(line[i]), TEXT_ATT);
    }
    return under;
}

uint8_t Ui::DIALOGUE(const char* text)
{
    chunk_ptr under = message_box(text);
    uint8_t key = READ_KEY();
    if (key == 0) READ_KEY();  // the scan code of an extended key goes with it
    SCR_RESTORE(std::move(under));
    return key;
}

chunk_ptr Ui::MESSAGE(const char* text)
{
    chunk_ptr under = message_box(text);
    video.flush();  // seen now, before the work it announces
    return under;
}

void Ui::EDIT_STRING(int x, int y, char* text, int maxlen, int chmask)
{
    if (!text) return;
    if (maxlen < 0) maxlen = 0;
    int len = static_cast<int>(std::strlen(text));
    int c = len;
    for (;;) {
        for (int i = 0; i < len; ++i) SCRPUT(x + i, y, static_cast<uint8_t>(text[i]), TEXT_ATT);
        for (int i = 0; i < maxlen - len + 1; ++i) SCRPUT(x + len + i, y, ' ', TEXT_ATT);
        uint8_t under = c < len ? static_cast<uint8_t>(text[c]) : ' ';
        SCRPUT(x + c, y, under, INVERSE(TEXT_ATT));

        uint8_t key = READ_KEY();
        uint8_t scan = key == 0 ? READ_KEY() : 0;
        SCRPUT(x + c, y, under, TEXT_ATT);

        if (key == K_ENTER) return;
        if (key == 0) {
            if (scan == S_LEFT && c > 0)
                --c;
            else if (scan == S_RIGHT && c < len)
                ++c;
        } else if (key == K_BACKSPACE) {
            if (c > 0) {
                std::memmove(text + c - 1, text + c, static_cast<size_t>(len - c + 1));
                --c;
                --len;
            }
        } else if (len < maxlen && allowed(key, chmask)) {
            std::memmove(text + c + 1, text + c, static_cast<size_t>(len - c + 1));
            text[c] = static_cast<char>(key);
            ++c;
            ++len;
        }
    }
}

void Ui::EDIT_STRING(int x, int y, std::string& text, int maxlen, int chmask)
{
    std::vector<char> buf(std::max<size_t>(text.size(), std::max(maxlen, 0)) + 1, 0);
    std::memcpy(buf.data(), text.data(), text.size());
    EDIT_STRING(x, y, buf.data(), maxlen, chmask);
    text = buf.data();
}

int16_t Ui::INPUT_INT(const char* title)
{
    chunk_ptr under = SCR_STORE(20, 10, 41, 4);
    SCRBOX(20, 10, 40, 2, title);
    char buf[9] = "";
    EDIT_STRING(21, 11, buf, 8, CH_DIGITS | CH_MINUS);
    SCR_RESTORE(std::move(under));
    // Leading digits after an optional minus; past the 16-bit range it stops at the limit.
    const char* p = buf;
    bool neg = *p == '-';
    if (neg) ++p;
    long v = 0;
    for (; *p >= '0' && *p <= '9'; ++p) v = std::min(v * 10 + (*p - '0'), 100000L);
    if (neg) v = -v;
    return static_cast<int16_t>(
        std::clamp(v, static_cast<long>(INT16_MIN), static_cast<long>(INT16_MAX)));
}

void Ui::INPUT_TXT(const char* title, char* text)
{
    chunk_ptr under = SCR_STORE(19, 10, 43, 4);
    SCRBOX(19, 10, 42, 2, title);
    EDIT_STRING(21, 11, text, 40, CH_DIGITS | CH_LETTERS | CH_PUNCT);
    SCR_RESTORE(std::move(under));
}

void Ui::INPUT_TXT(const char* title, std::string& text)
{
    chunk_ptr under = SCR_STORE(19, 10, 43, 4);
    SCRBOX(19, 10, 42, 2, title);
    EDIT_STRING(21, 11, text, 40, CH_DIGITS | CH_LETTERS | CH_PUNCT);
    SCR_RESTORE(std::move(under));
}

}  // namespace ui
