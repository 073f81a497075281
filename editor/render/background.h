// A render in the background: a module copied at the start and played on a PC of its own (its
// own interrupt lock and clock, its own image buffer) on a thread of its own, below the live
// audio's priority, into a sound file, while the editor goes on. The foreground asks poll() for
// the line to show; the file is put in place only when complete, and a render stopped or failed
// leaves nothing behind.
#pragma once

#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "editor/render/audio_file.h"
#include "editor/render/player.h"

namespace render {

class BackgroundRender {
public:
    BackgroundRender() = default;
    // Waits for a render that runs to finish (finish()), unless it was cancelled.
    ~BackgroundRender();
    BackgroundRender(const BackgroundRender&) = delete;
    BackgroundRender& operator=(const BackgroundRender&) = delete;

    // Starts rendering m into path; false when a render runs already.
    bool start(Module m, const std::string& path, Format format, const Settings& s);
    bool running() const { return running_.load(); }
    // Stops a render that runs; its file is not made.
    void cancel();
    // Waits until the render has ended.
    void finish();

    // The line to show, when it changed since the last call: the progress while the render
    // runs, then how it ended.
    std::optional<std::string> poll();
    // How the last render ended: true when its file was made.
    bool succeeded() const { return succeeded_.load(); }
    const std::string& path() const { return path_; }

    // The nice value the render thread takes (the live audio keeps the default).
    static constexpr int NICE = 10;

private:
    void run(Module m, Format format, Settings s);
    void say(const std::string& line);

    std::thread thread_;
    std::atomic<bool> running_{false}, cancel_{false}, succeeded_{false};
    std::string path_, name_;
    std::mutex m_;
    std::string line_;
    bool fresh_ = false;
};

}  // namespace render
