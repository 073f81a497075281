// Time as the programs saw it: a monotonic clock, read in microseconds or in the 18.2 Hz ticks of
// the PC's timer where a routine counts ticks. Tests replace the clock with one they step by hand.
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

// The clock in force: the real monotonic clock unless a test set another.
Clock& clock();
// Sets the clock in force (nullptr restores the real one). Returns the previous one.
Clock* set_clock(Clock* c);

// The C library's clock() of the original: 18.2 ticks a second since an arbitrary origin.
inline double ticks18() { return static_cast<double>(clock().now_us()) * 18.2 / 1e6; }

// A clock for tests: time moves only when told, or when someone sleeps.
class ManualClock : public Clock {
public:
    uint64_t now_us() override { return t_; }
    void sleep_us(uint64_t us) override { t_ += us; }
    void advance_us(uint64_t us) { t_ += us; }
    uint64_t t_ = 0;
};

// Sets a clock for the life of the guard.
class ClockOverride {
public:
    explicit ClockOverride(Clock& c) : prev_(set_clock(&c)) {}
    ~ClockOverride() { set_clock(prev_); }
    ClockOverride(const ClockOverride&) = delete;
    ClockOverride& operator=(const ClockOverride&) = delete;

private:
    Clock* prev_;
};

}  // namespace host
