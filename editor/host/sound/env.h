// The program's environment as DOS handed it over: NUL-terminated "NAME=value" strings, ended by
// an empty string. The emulated cards live at the usual settings, so BLASTER and ULTRASND are
// supplied with those values when the user has not set them.
#pragma once

#include <string>

namespace host {

inline constexpr const char* default_blaster = "A220 I5 D1 T3";
inline constexpr const char* default_ultrasnd = "240,1,1,5,7";

// The process's environment, with the cards' settings added where unset.
std::string dos_environment_block();
// The environment of a PC that has no process behind it (a test, a render): the cards' usual
// settings and nothing else.
std::string headless_environment_block();

}  // namespace host
