/*
 * Runs one render at a time on a worker thread and reports it to the foreground. start() sets
 * path_, name_ and the flags before the thread exists, and changes them again only after joining
 * the old one, so run() reads the names without a lock. Status lines cross under m_, the flags as
 * atomics.
 */
#include "editor/render/background.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>

namespace render {

namespace {

// The editor's renders wait for no pipe reader (a name must never hang it) and note their
// temporary for the ending signals, which then remove it.
constexpr safefile::SaveOptions kBackgroundSave{false, false};

std::string file_name(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

BackgroundRender::~BackgroundRender() { finish(); }

bool BackgroundRender::start(Module m, const std::string& path, Format format, const Settings& s)
{
    if (running_.load()) return false;
    // A thread that has ended stays joinable, and assigning over a joinable std::thread terminates
    // the program.
    if (thread_.joinable()) thread_.join();
    path_ = path;
    name_ = file_name(path);
    cancel_.store(false);
    succeeded_.store(false);
    // Set before the thread starts, or a quick render's final false could be overwritten.
    running_.store(true);
    say("Rendering " + name_ + " ...");
    thread_ = std::thread(&BackgroundRender::run, this, std::move(m), format, s);
    return true;
}

void BackgroundRender::cancel()
{
    // Only asks: render() is handed the flag, and finish() blocks until the thread has ended.
    cancel_.store(true);
    finish();
}

void BackgroundRender::finish()
{
    if (thread_.joinable()) thread_.join();
}

void BackgroundRender::say(const std::string& line)
{
    std::lock_guard<std::mutex> g(m_);
    // A line not yet polled is replaced, so poll() gives only the latest.
    line_ = line;
    fresh_ = true;
}

std::optional<std::string> BackgroundRender::poll()
{
    std::lock_guard<std::mutex> g(m_);
    if (!fresh_) return std::nullopt;
    fresh_ = false;
    return line_;
}

void BackgroundRender::run(Module m, Format format, Settings s)
{
    // Below the live audio, which keeps the default priority: this thread alone.
    ::setpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)), NICE);
    AudioFile file;
    Outcome out;
    std::string error;
    bool ok = file.open(path_, format, s.rate, kBackgroundSave);
    if (ok) {
        uint16_t last_entry = 0xFFFF;
        // No real second is -1, so the first progress is always shown.
        int last_second = -1;
        ok = render(
            m, s, [&](const Block& b) { return file.write(b.mix, b.frames); },
            [&](const Progress& p) {
                const int sec = static_cast<int>(p.seconds);
                // Whole seconds only: 12.2 and 12.9 in the same entry make one line.
                if (sec == last_second && p.entry == last_entry) return;
                last_second = sec;
                last_entry = p.entry;
                char buf[96];
                std::snprintf(buf, sizeof buf, ": %d s, pattern-list entry %u of %u", sec,
                              p.entry + 1u, unsigned(p.entries));
                say("Rendering " + name_ + buf);
            },
            &cancel_, out, error);
        // Reached only after a complete render; a commit that fails counts as a failed render.
        if (ok) ok = file.commit();
    }
    if (ok) {
        char buf[96];
        std::snprintf(buf, sizeof buf, ": %.1f seconds%s", double(out.frames) / s.rate,
                      out.song_ended ? "" : " (the song had not ended)");
        say("Rendered " + name_ + buf);
    } else {
        file.discard();
        // The file's reason comes first, as a failed write is what made render() stop.
        say(out.cancelled ? "Render of " + name_ + " stopped"
                          : "Render failed: " + (file.error().empty() ? error : file.error()));
    }
    // Stored before running_ drops, so whoever sees running() false reads the final result.
    succeeded_.store(ok);
    running_.store(false);
}

}  // namespace render
