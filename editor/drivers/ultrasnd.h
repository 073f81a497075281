// The UltraSound's setting in the environment, as the driver's set-up reads it. The parser lives
// with the emulated PC, which puts its card at the same base.
#pragma once

#include "editor/host/sound/blaster.h"
#include "editor/host/sound/ultrasnd.h"

namespace drivers {

using host::find_env;
using host::parse_ultrasnd;
using host::UltrasndSetting;

}  // namespace drivers
