#include "editor/targets/ts/ts_target.h"

namespace targets {

bool TsTarget::INIT()
{
    d().pm.SET_CHANNELS(TS_CHANNELS);
    d().MOD_DIR = TS_MOD_PATH;
    d().samples.DISABLE_SAMPLES = 1;
    return true;
}

}  // namespace targets
