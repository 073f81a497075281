#include "editor/core/pattern.h"

namespace core {

const char* NOTE(int n)
{
    static char buf[4];
    n &= 0xFF;
    if (n == 0) {
        buf[0] = buf[1] = buf[2] = '-';
    } else {
        int i = (n - 1) % 12;
        buf[0] = NOTES[i * 2];
        buf[1] = NOTES[i * 2 + 1];
        // Octaves past 9 run on into the characters after '9', as the display always showed them.
        buf[2] = static_cast<char>('0' + (n - 1) / 12);
    }
    buf[3] = 0;
    return buf;
}

const char* HEXBYTE(int b)
{
    static char buf[3];
    buf[0] = HEX[(b >> 4) & 15];
    buf[1] = HEX[b & 15];
    buf[2] = 0;
    return buf;
}

const char* HEXWORD(int w)
{
    static char buf[5];
    for (int i = 0; i < 4; ++i) buf[i] = HEX[(w >> (12 - 4 * i)) & 15];
    buf[4] = 0;
    return buf;
}

const char* DECBYTE(int b)
{
    static char buf[3];
    b &= 0xFF;
    buf[0] = static_cast<char>('0' + b / 10);
    buf[1] = static_cast<char>('0' + b % 10);
    buf[2] = 0;
    return buf;
}

}  // namespace core
