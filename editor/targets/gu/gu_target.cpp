#include "editor/targets/gu/gu_target.h"

namespace targets {

bool GuTarget::INIT()
{
    StubTarget::INIT();
    d().TRACK_TARGET = 1;
    d().EQUI = GU_EQUI.data();
    return true;
}

}  // namespace targets
