// Time as the programs saw it: a monotonic clock, read in microseconds or in the 18.2 Hz ticks of
// the PC's timer where a routine counts ticks. Each emulated PC has a clock of its own: the real
// one for the program, one stepped by hand for a test.
#pragma once

#include <cstdint>

namespace host {

class Clock {
public:
    virtual ~Clock() = default;
    virtual uint64_t now_us() = 0;
    // Sleeps about us microseconds; a test clock just advances.
    virtual void sleep_us(uint64_t us) = 0;
};

// The monotonic clock of the system.
class SteadyClock : public Clock {
public:
    uint64_t now_us() override;
    void sleep_us(uint64_t us) override;
};

// The C library's clock() of the original: 18.2 ticks a second since an arbitrary origin.
inline double ticks18(Clock& c) { return static_cast<double>(c.now_us()) * 18.2 / 1e6; }

// A clock for tests: time moves only when told, or when someone sleeps.
class ManualClock : public Clock {
public:
    uint64_t now_us() override { return t_; }
    void sleep_us(uint64_t us) override { t_ += us; }
    void advance_us(uint64_t us) { t_ += us; }
    uint64_t t_ = 0;
};

}  // namespace host
