#include "editor/core/pattern.h"

namespace core {

num_text NOTE(int n)
{
    num_text t;
    n &= 0xFF;
    if (n == 0) {
        t.s[0] = t.s[1] = t.s[2] = '-';
    } else {
        int i = (n - 1) % 12;
        t.s[0] = NOTES[i * 2];
        t.s[1] = NOTES[i * 2 + 1];
        // Octaves past 9 run on into the characters after '9', as the display always showed them.
        t.s[2] = static_cast<char>('0' + (n - 1) / 12);
    }
    return t;
}

num_text HEXBYTE(int b)
{
    num_text t;
    t.s[0] = HEX[(b >> 4) & 15];
    t.s[1] = HEX[b & 15];
    return t;
}

num_text HEXWORD(int w)
{
    num_text t;
    for (int i = 0; i < 4; ++i) t.s[static_cast<size_t>(i)] = HEX[(w >> (12 - 4 * i)) & 15];
    return t;
}

num_text DECBYTE(int b)
{
    num_text t;
    b &= 0xFF;
    t.s[0] = static_cast<char>('0' + b / 10);
    t.s[1] = static_cast<char>('0' + b % 10);
    return t;
}

}  // namespace core
