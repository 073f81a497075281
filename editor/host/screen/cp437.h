// Code page 437, the character set of the PC's text screen, and Unicode.
#pragma once

#include <cstdint>

namespace host {

// The Unicode character that shows a CP437 byte. 0 shows as a space, as the screen showed it.
char32_t cp437_to_unicode(uint8_t c);
// The CP437 byte for a Unicode character typed at the keyboard, or -1 when it has none.
int unicode_to_cp437(char32_t u);

}  // namespace host
