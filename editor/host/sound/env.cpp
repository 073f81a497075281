/*
 * Builds DOS environment blocks, one from the process's own variables and one from the default
 * card settings alone.
 */
#include "editor/host/sound/env.h"

#include <cstdlib>

extern char** environ;

namespace host {

std::string dos_environment_block()
{
    std::string block;
    for (char** e = environ; e && *e; ++e) {
        block += *e;
        block += '\0';
    }
    // A variable that is set but empty still counts as set, so the default is not added.
    if (!std::getenv("BLASTER")) {
        block += std::string("BLASTER=") + default_blaster;
        block += '\0';
    }
    if (!std::getenv("ULTRASND")) {
        block += std::string("ULTRASND=") + default_ultrasnd;
        block += '\0';
    }
    block += '\0';
    return block;
}

std::string headless_environment_block()
{
    std::string block;
    block += std::string("BLASTER=") + default_blaster;
    block += '\0';
    block += std::string("ULTRASND=") + default_ultrasnd;
    block += '\0';
    block += '\0';
    return block;
}

}  // namespace host
