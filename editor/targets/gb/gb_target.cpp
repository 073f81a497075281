#include "editor/targets/gb/gb_target.h"

namespace targets {

bool GbTarget::INIT()
{
    d().pm.SET_CHANNELS(GB_CHANNELS);
    d().MOD_DIR = GB_MOD_PATH;
    d().samples.DISABLE_SAMPLES = 1;
    return true;
}

}  // namespace targets
