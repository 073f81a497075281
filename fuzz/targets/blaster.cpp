// BLASTER: the setting found in an environment block and parsed, as the Sound Blaster driver
// sets up from it.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "editor/drivers/blaster.h"
#include "editor/drivers/sb_driver.h"
#include "editor/host/ports/portbus.h"
#include "editor/host/sound/pc.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view block(reinterpret_cast<const char*>(data), size);
    if (auto v = drivers::find_env(block, "BLASTER=")) drivers::parse_blaster(*v);
    drivers::parse_blaster(block);
    // The driver's own set-up on a bus of its own.
    host::PortBus bus;
    host::VectorTable ivt{bus};
    drivers::SbDriver sb{bus, ivt};
    if (sb.SB_SETUP(block)) sb.SB_SHUTDOWN();
    return 0;
}
