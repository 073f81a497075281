// Disabled interrupts. The replay engine's tick runs on the audio thread; the foreground's
// critical sections and the tick exclude each other through the machine's interrupt lock, which
// is what CLI/STI meant on the real machine. Each emulated PC has its own, so two machines in one
// process run side by side. Sections may nest.
#pragma once

#include <atomic>
#include <mutex>

namespace host {

class InterruptLock {
public:
    void lock()
    {
        m_.lock();
        depth_.fetch_add(1, std::memory_order_relaxed);
    }
    void unlock()
    {
        depth_.fetch_sub(1, std::memory_order_relaxed);
        m_.unlock();
    }
    // Whether some thread has interrupts off; on a thread that is the only one using the lock (a
    // test), whether that thread has.
    bool held() const { return depth_.load(std::memory_order_relaxed) > 0; }

private:
    std::recursive_mutex m_;
    std::atomic<int> depth_{0};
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
