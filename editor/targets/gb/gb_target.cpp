#include "editor/targets/gb/gb_target.h"

namespace targets {

bool GbTarget::INIT()
{
    StubTarget::INIT();
    d().samples.DISABLE_SAMPLES = 1;
    return true;
}

}  // namespace targets
