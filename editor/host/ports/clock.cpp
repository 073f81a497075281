/*
 * Serves time and sleeps from the standard library's monotonic clock.
 */
#include "editor/host/ports/clock.h"

#include <chrono>
#include <thread>

namespace host {

uint64_t SteadyClock::now_us()
{
    auto d = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(d).count());
}

void SteadyClock::sleep_us(uint64_t us)
{
    // Blocks for at least us; scheduling can stretch it.
    std::this_thread::sleep_for(std::chrono::microseconds(us));
}

}  // namespace host
