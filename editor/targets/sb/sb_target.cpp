#include "editor/targets/sb/sb_target.h"

namespace targets {

bool SbTarget::INIT()
{
    d().pm.SET_CHANNELS(SB_CHANNELS);
    d().MOD_DIR = SB_MOD_PATH;
    d().TRACK_TARGET = 1;
    d().EQUI = SB_EQUI.data();
    d().samples.DISABLE_SAMPLES = 1;
    return true;
}

}  // namespace targets
