// BLASTER: the setting found in an environment block and parsed, as the Sound Blaster driver
// sets up from it.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "editor/drivers/blaster.h"
#include "editor/drivers/sb_driver.h"
#include "editor/host/ports/board.h"
#include "editor/host/ports/clock.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view block(reinterpret_cast<const char*>(data), size);
    if (auto v = drivers::find_env(block, "BLASTER=")) drivers::parse_blaster(*v);
    drivers::parse_blaster(block);
    // The driver's own set-up on a board of its own.
    host::ManualClock clock;
    host::Board board{clock};
    drivers::SbDriver sb{board};
    if (sb.SB_SETUP(block)) sb.SB_SHUTDOWN();
    return 0;
}
