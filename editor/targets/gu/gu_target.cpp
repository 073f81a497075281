#include "editor/targets/gu/gu_target.h"

namespace targets {

bool GuTarget::INIT()
{
    d().pm.SET_CHANNELS(GU_CHANNELS);
    d().MOD_DIR = GU_MOD_PATH;
    d().TRACK_TARGET = 1;
    d().EQUI = GU_EQUI.data();
    return true;
}

}  // namespace targets
