// The sample store as the editor core knows it: start-up initialises it (INIT_SAMPLES) and
// shut-down ends it (KILL_SAMPLES), the About box shows its pool size unless the target switched
// samples off (DISABLE_SAMPLES), and the targets reach it as `d().samples`. The store itself
// lives in editor/samples.
#pragma once

#include "editor/samples/sample_store.h"

namespace core {

inline constexpr uint32_t SAMPLE_POOL_SIZE = samples::SAMPLE_POOL_SIZE;

using SamplePool = samples::SampleStore;

}  // namespace core
