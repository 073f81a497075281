// Disabled interrupts. The replay engine's tick runs on the audio thread; the foreground's
// critical sections and the tick exclude each other through one process-wide lock, which is what
// CLI/STI meant on the real machine. Sections may nest.
#pragma once

#include <mutex>

namespace host {

std::recursive_mutex& interrupt_lock();

class InterruptsOff {
public:
    InterruptsOff() { interrupt_lock().lock(); }
    ~InterruptsOff() { interrupt_lock().unlock(); }
    InterruptsOff(const InterruptsOff&) = delete;
    InterruptsOff& operator=(const InterruptsOff&) = delete;
};

}  // namespace host
