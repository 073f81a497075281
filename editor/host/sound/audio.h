// Audio output: the machine renders on SDL's audio thread, so the timer interrupt (and with it the
// replay engine) runs from the audio clock. Without a device the machine still runs, paced by the
// real-time clock on a thread of its own, and the sound goes nowhere; that is said once. Both
// render live: chips gone quiet are skipped. A headless PC's output starts nothing at all: its
// machine runs only when someone renders it.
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

enum class AudioMode {
    none,    // nothing runs the machine (tests step it by hand)
    device,  // the audio device, or paced without sound when there is none
    paced,   // paced by the real-time clock, without sound, never opening a device
};

class AudioOut {
public:
    explicit AudioOut(SoundMachine& machine, AudioMode mode = AudioMode::device)
        : machine_(machine), want_(mode)
    {}
    ~AudioOut() { stop(); }
    AudioOut(const AudioOut&) = delete;
    AudioOut& operator=(const AudioOut&) = delete;

    // Starts the sound. True when a device plays it; false when it runs silently (or, with
    // AudioMode::none, not at all).
    bool start();
    void stop();
    bool running() const { return mode_ != Mode::off; }
    bool silent() const { return mode_ == Mode::silent; }

private:
    enum class Mode { off, device, silent };
    static void callback(void* self, uint8_t* stream, int len);
    void silent_loop();

    void start_pacer();

    SoundMachine& machine_;
    AudioMode want_;
    Mode mode_ = Mode::off;
    uint32_t device_ = 0;
    std::thread pacer_;
    std::atomic<bool> quit_{false};
};

}  // namespace host
