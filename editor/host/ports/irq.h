// Disabled interrupts. The replay engine's tick runs on the audio thread; the foreground's
// critical sections and the tick exclude each other through the machine's interrupt lock, which
// is what CLI/STI meant on the real machine. Each emulated PC has its own, so two machines in one
// process run side by side. Sections may nest.
#pragma once

#include <atomic>
#include <mutex>
#include <thread>

namespace host {

class InterruptLock {
public:
    void lock()
    {
        const std::thread::id me = std::this_thread::get_id();
        // Only this thread can have put its own id there: a nested section costs no atomic
        // read-modify-write (the card's handler makes hundreds of them a tick).
        if (owner_.load(std::memory_order_relaxed) == me) {
            depth_.store(depth_.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
            return;
        }
        m_.lock();
        owner_.store(me, std::memory_order_relaxed);
        depth_.store(1, std::memory_order_relaxed);
    }
    void unlock()
    {
        const int d = depth_.load(std::memory_order_relaxed) - 1;
        depth_.store(d, std::memory_order_relaxed);
        if (d > 0) return;
        owner_.store(std::thread::id(), std::memory_order_relaxed);
        m_.unlock();
    }
    // Whether some thread has interrupts off; on a thread that is the only one using the lock (a
    // test), whether that thread has.
    bool held() const { return depth_.load(std::memory_order_relaxed) > 0; }

private:
    std::mutex m_;
    std::atomic<std::thread::id> owner_{};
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
