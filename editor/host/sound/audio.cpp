/*
 * Runs the sound machine from one of two clocks: an SDL device that pulls samples through
 * callback(), or a pacer thread that renders into a scratch buffer and drops the result. start()
 * picks one and records it in mode_, and stop() reads mode_ to undo just what was begun. Notices
 * go through one sink for the whole process, guarded by a mutex.
 */
#include "editor/host/sound/audio.h"

#include <SDL.h>

#include <chrono>
#include <cstdio>
#include <mutex>
#include <vector>

namespace host {

namespace {

std::mutex sink_mutex;
NoticeSink notice_sink;
std::once_flag silent_notice;

}  // namespace

void sound_notice(const std::string& text)
{
    // The lock stays held during the call, so a sink must not itself call sound_notice() or
    // set_sound_notice_sink().
    std::lock_guard<std::mutex> g(sink_mutex);
    if (notice_sink)
        notice_sink(text);
    else
        std::fprintf(stderr, "trako: %s\n", text.c_str());
}

NoticeSink set_sound_notice_sink(NoticeSink sink)
{
    std::lock_guard<std::mutex> g(sink_mutex);
    NoticeSink prev = std::move(notice_sink);
    notice_sink = std::move(sink);
    return prev;
}

void AudioOut::callback(void* self, uint8_t* stream, int len)
{
    auto* out = static_cast<AudioOut*>(self);
    // SDL gives the length in bytes and a mono 16-bit frame takes two, so 2048 bytes ask for 1024
    // frames.
    out->machine_.render_live(reinterpret_cast<int16_t*>(stream), static_cast<size_t>(len) / 2);
}

bool AudioOut::start()
{
    if (mode_ != Mode::off) return mode_ == Mode::device;
    if (want_ == AudioMode::none) return false;
    if (want_ == AudioMode::paced) {
        start_pacer();
        return false;
    }
    std::string why;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) == 0) {
        SDL_AudioSpec want{}, have{};
        want.freq = machine_.rate();
        want.format = AUDIO_S16SYS;
        want.channels = 1;
        want.samples = 1024;
        want.callback = &AudioOut::callback;
        want.userdata = this;
        device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
        if (device_ != 0) {
            mode_ = Mode::device;
            SDL_PauseAudioDevice(device_, 0);
            return true;
        }
        // Fetched before the subsystem is shut down, since a later SDL call may replace the error
        // text.
        why = SDL_GetError();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    } else {
        why = SDL_GetError();
    }
    std::call_once(silent_notice,
                   [&] { sound_notice("no sound device (" + why + "): playing silently"); });
    start_pacer();
    return false;
}

void AudioOut::start_pacer()
{
    mode_ = Mode::silent;
    quit_.store(false);
    pacer_ = std::thread([this] { silent_loop(); });
}

// A second call does nothing because mode_ is then off, so the destructor may follow an explicit
// stop().
void AudioOut::stop()
{
    if (mode_ == Mode::device) {
        SDL_CloseAudioDevice(device_);
        device_ = 0;
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    } else if (mode_ == Mode::silent) {
        quit_.store(true);
        if (pacer_.joinable()) pacer_.join();
    }
    mode_ = Mode::off;
}

void AudioOut::silent_loop()
{
    using clock = std::chrono::steady_clock;
    std::vector<int16_t> buf(1024);
    auto last = clock::now();
    // Frames owed, in millionths: time is counted at the rate in force while it passed.
    uint64_t owed = 0;
    while (!quit_.load()) {
        const auto now = clock::now();
        const auto us = std::chrono::duration_cast<std::chrono::microseconds>(now - last).count();
        last = now;
        owed += static_cast<uint64_t>(us) * static_cast<uint64_t>(machine_.rate());
        while (owed >= 1000000 && !quit_.load()) {
            // For 5000 us at 44100 Hz, 220500000 millionths are owed: 220 frames are rendered and
            // 500000 stay owed, so rounding never adds up to drift.
            size_t k = static_cast<size_t>(std::min<uint64_t>(owed / 1000000, buf.size()));
            machine_.render_live(buf.data(), k);
            owed -= k * 1000000;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

}  // namespace host
