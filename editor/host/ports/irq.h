// Disabled interrupts. The replay engine's tick runs on the audio thread; the foreground's
// critical sections and the tick exclude each other through the machine's interrupt lock, which
// is what CLI/STI meant on the real machine. Each emulated PC has its own, so two machines in one
// process run side by side. Sections may nest.
#pragma once

#include <mutex>

namespace host {

class InterruptLock {
public:
    void lock() { m_.lock(); }
    void unlock() { m_.unlock(); }

private:
    std::recursive_mutex m_;
};

class InterruptsOff {
public:
    explicit InterruptsOff(InterruptLock& lock) : lock_(lock) { lock_.lock(); }
    ~InterruptsOff() { lock_.unlock(); }
    InterruptsOff(const InterruptsOff&) = delete;
    InterruptsOff& operator=(const InterruptsOff&) = delete;

private:
    InterruptLock& lock_;
};

}  // namespace host
