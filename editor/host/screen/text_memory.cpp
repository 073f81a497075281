/*
 * Reads the cell grid back as strings through ch() and att(), so cells outside the 4000 come out
 * as spaces or zero bytes; dump() and contains() work on the rows text() gives.
 */
#include "editor/host/screen/text_memory.h"

namespace host {

std::string TextMemory::text(int y, int x, int len) const
{
    std::string s;
    for (int i = 0; i < len; ++i) s += static_cast<char>(ch(x + i, y));
    return s;
}

std::string TextMemory::atts(int y, int x, int len) const
{
    std::string s;
    for (int i = 0; i < len; ++i) s += static_cast<char>(att(x + i, y));
    return s;
}

std::string TextMemory::dump(int first, int last) const
{
    std::string out;
    for (int y = first; y <= last; ++y) {
        std::string row = text(y);
        // For a row of spaces find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole
        // row goes.
        row.erase(row.find_last_not_of(' ') + 1);
        out += row;
        out += '\n';
    }
    return out;
}

bool TextMemory::contains(const std::string& s) const
{
    for (int y = 0; y < VISIBLE; ++y)
        if (text(y).find(s) != std::string::npos) return true;
    return false;
}

}  // namespace host
