#include "editor/host/ports/clock.h"

#include <atomic>
#include <chrono>
#include <thread>

#include "editor/host/ports/irq.h"

namespace host {

namespace {

class SteadyClock : public Clock {
public:
    uint64_t now_us() override
    {
        auto d = std::chrono::steady_clock::now().time_since_epoch();
        return static_cast<uint64_t>(
            std::chrono::duration_cast<std::chrono::microseconds>(d).count());
    }
    void sleep_us(uint64_t us) override
    {
        std::this_thread::sleep_for(std::chrono::microseconds(us));
    }
};

SteadyClock steady;
std::atomic<Clock*> current{&steady};

}  // namespace

Clock& clock() { return *current.load(std::memory_order_acquire); }

Clock* set_clock(Clock* c)
{
    Clock* prev = current.exchange(c ? c : &steady, std::memory_order_acq_rel);
    return prev == &steady ? nullptr : prev;
}

std::recursive_mutex& interrupt_lock()
{
    static std::recursive_mutex m;
    return m;
}

}  // namespace host
