// Makes the six targets and hands them to the dispatch. The program calls this once at start-up;
// the core itself knows only the Target interface.
#pragma once

#include "editor/core/dispatch.h"

namespace pds {
class PdsLink;
}
namespace host {
class Pc;
}

namespace targets {

// The devices the targets drive; both must outlive the dispatch's targets.
struct Devices {
    pds::PdsLink& link;  // the Corvalane's console link
    host::Pc& pc;        // the emulated PC with its sound cards (a headless one in tests)
};

void ADD_ALL_TARGETS(core::Dispatch& d, const Devices& dev);

}  // namespace targets
