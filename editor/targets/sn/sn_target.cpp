#include "editor/targets/sn/sn_target.h"

namespace targets {

bool SnTarget::INIT()
{
    d().pm.SET_CHANNELS(SN_CHANNELS);
    d().MOD_DIR = SN_MOD_PATH;
    // The console's directories and parameters go down with the first update.
    d().INTERNAL_UPDATE = 1;
    return true;
}

}  // namespace targets
