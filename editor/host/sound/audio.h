// Audio output: the machine renders on SDL's audio thread, so the timer interrupt (and with it the
// replay engine) runs from the audio clock. Without a device the machine still runs, paced by the
// real-time clock on a thread of its own, and the sound goes nowhere; that is said once.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <thread>

#include "editor/host/sound/machine.h"

namespace host {

// Where the one-time notices of the sound layer go (stderr unless set). Returns the previous sink.
using NoticeSink = std::function<void(const std::string&)>;
NoticeSink set_sound_notice_sink(NoticeSink sink);
// Passes one notice to the sink; the caller sees to it that it is said only once.
void sound_notice(const std::string& text);

class AudioOut {
public:
    explicit AudioOut(SoundMachine& machine) : machine_(machine) {}
    ~AudioOut() { stop(); }
    AudioOut(const AudioOut&) = delete;
    AudioOut& operator=(const AudioOut&) = delete;

    // Starts the sound. True when a device plays it; false when it runs silently.
    bool start();
    void stop();
    bool running() const { return mode_ != Mode::off; }
    bool silent() const { return mode_ == Mode::silent; }

private:
    enum class Mode { off, device, silent };
    static void callback(void* self, uint8_t* stream, int len);
    void silent_loop();

    SoundMachine& machine_;
    Mode mode_ = Mode::off;
    uint32_t device_ = 0;
    std::thread pacer_;
    std::atomic<bool> quit_{false};
};

}  // namespace host
