#include "editor/targets/ts/ts_target.h"

namespace targets {

bool TsTarget::INIT()
{
    StubTarget::INIT();
    d().samples.DISABLE_SAMPLES = 1;
    return true;
}

}  // namespace targets
