// Key helpers of the pattern editor: the computer keyboard laid out as a piano, two octaves wide.
#pragma once

#include <cstdint>
#include <cstring>

namespace core {

inline constexpr char TOPROW[] = "q2w3er5t6y7ui9o0p";
inline constexpr char BOTROW[] = "zsxdcvgbhnjm,l.;/";

// 1-based position of c in text, or 0. The terminating NUL is never found.
inline int FIND_IN(const char* text, int c)
{
    if (c <= 0 || c > 255) return 0;
    const char* p = std::strchr(text, c);
    return p ? static_cast<int>(p - text) + 1 : 0;
}

// The note a key plays in octave 0: 'z' is 1 (C), 'q' and ',' 13, 'p' 29; 0 for other keys.
inline int NOTE_KEY(int k)
{
    if (int n = FIND_IN(TOPROW, k)) return n + 12;
    return FIND_IN(BOTROW, k);
}

inline int UCASE(int c) { return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c; }

}  // namespace core
