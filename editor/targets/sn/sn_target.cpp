#include "editor/targets/sn/sn_target.h"

namespace targets {

bool SnTarget::INIT()
{
    StubTarget::INIT();
    // The console's directories and parameters go down with the first update.
    d().INTERNAL_UPDATE = 1;
    return true;
}

}  // namespace targets
