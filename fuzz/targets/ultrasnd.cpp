// ULTRASND: the setting found in an environment block and parsed, as the UltraSound driver's
// set-up reads it, and a headless PC made on the block, which reads BLASTER and ULTRASND to put
// its cards where the drivers will look.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "editor/host/sound/blaster.h"
#include "editor/host/sound/pc.h"
#include "editor/host/sound/ultrasnd.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view block(reinterpret_cast<const char*>(data), size);
    if (auto v = host::find_env(block, "ULTRASND=")) host::parse_ultrasnd(*v);
    host::parse_ultrasnd(block);
    host::PcOptions o;
    o.environment.assign(block);
    o.environment += std::string(2, '\0');  // an environment block ends with an empty string
    o.opl2 = false;
    host::Pc pc(std::move(o));
    return 0;
}
