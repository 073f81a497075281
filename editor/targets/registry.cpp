/*
 * Pairs each target with the device it drives: CvTarget gets the console link, SnTarget just the
 * PC's snes_link(), the other four the PC itself. The dispatch receives the targets as unique
 * pointers, while the devices are merely borrowed.
 */
#include "editor/targets/registry.h"

#include <memory>

#include "editor/host/sound/pc.h"
#include "editor/targets/cv/cv_target.h"
#include "editor/targets/gb/gb_target.h"
#include "editor/targets/gu/gu_target.h"
#include "editor/targets/sb/sb_target.h"
#include "editor/targets/sn/sn_target.h"
#include "editor/targets/ts/ts_target.h"

namespace targets {

void ADD_ALL_TARGETS(core::Dispatch& d, const Devices& dev)
{
    d.ADD_TARGET(std::make_unique<CvTarget>(dev.link));
    d.ADD_TARGET(std::make_unique<SnTarget>(dev.pc.snes_link()));
    d.ADD_TARGET(std::make_unique<GuTarget>(dev.pc));
    d.ADD_TARGET(std::make_unique<SbTarget>(dev.pc));
    d.ADD_TARGET(std::make_unique<GbTarget>(&dev.pc));
    d.ADD_TARGET(std::make_unique<TsTarget>(&dev.pc));
}

}  // namespace targets
