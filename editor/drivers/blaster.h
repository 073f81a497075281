// The Sound Blaster's setting in the environment, as the FM driver's set-up reads it. The parser
// lives with the emulated PC, which puts its card at the same base.
#pragma once

#include "editor/host/sound/blaster.h"

namespace drivers {

using host::BlasterSetting;
using host::find_env;
using host::parse_blaster;

}  // namespace drivers
