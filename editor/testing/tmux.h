// A program run as a user runs it, in a real terminal: a detached tmux of its own, keys typed by
// tmux, the screen read back from it. For the tests (tmux_fixture.h) and the soak.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace tmuxtest {

// Whether a program is on PATH.
bool installed(const std::string& program);
// What a shell command writes on its standard output.
std::string run(const std::string& cmd);
// The file's whole content; empty when it cannot be read.
std::string slurp(const std::filesystem::path& file);
// How often text stands in s.
int count(const std::string& s, const std::string& text);
// A shell word for s as it stands.
std::string quote(const std::string& s);

// Looks until done() holds; false when the limit passes first. The limit only catches a hang:
// on a loaded machine the program may not run for seconds.
template <typename Pred>
bool await(Pred done, std::chrono::duration<double> limit = std::chrono::seconds(60),
           std::chrono::milliseconds poll = std::chrono::milliseconds(50))
{
    const auto end = std::chrono::steady_clock::now() +
                     std::chrono::duration_cast<std::chrono::steady_clock::duration>(limit);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(poll);
    }
    return true;
}

// Variables added to a program's environment, in order (a later one wins).
using Env = std::vector<std::pair<std::string, std::string>>;

// A tmux server of its own (its socket in a private folder), which runs one program at a time in
// a detached session: in the working folder, with a home folder and TMPDIR of its own and SDL's
// dummy audio, its standard error and exit status kept. The object's end takes everything
// away: the server with the program in it, and the folders (unless keep()).
//
// Below root(): work/, home/ and tmp/ (the program's), tmux-UID/ (the socket), run.sh, stderr
// and status (the last run's).
class Session {
public:
    // The private folder is made in the system's temporary folder, named after prefix;
    // std::runtime_error when it cannot be.
    explicit Session(const std::string& prefix);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    const std::filesystem::path& root() const { return root_; }
    const std::filesystem::path& work() const { return work_; }
    const std::filesystem::path& home() const { return home_; }
    const std::filesystem::path& tmp() const { return tmp_; }
    // The tmux command on this server, for calls of a caller's own (resize-window, ...).
    std::string tmux() const;

    // Ends what runs, and starts program with args in a new session of cols x rows, env added
    // to its environment; false when tmux does not start it.
    bool start(const std::string& program, const std::vector<std::string>& args = {},
               const Env& env = {}, int cols = 80, int rows = 43);
    // The session is there: the program has not ended.
    bool alive() const;
    // Keys by tmux's names, separated by spaces ("Down Enter M-x"); false when tmux fails.
    bool keys(const std::string& names) const;
    // Text typed as it stands.
    bool text(const std::string& s) const;
    // The screen, a line a row; with_colours keeps the escape sequences of its colours.
    std::string screen(bool with_colours = false) const;
    // The process the session runs (a shell, with the program below it); 0 when none.
    pid_t shell_pid() const;

    // The last run's exit status, once it has ended; none while it runs, or when it was ended
    // from outside.
    std::optional<int> status() const;
    // What the last run wrote on its standard error.
    std::string errors() const;

    // Ends the server, and with it the program.
    void stop();
    // The folders stay when the object ends, for a look afterwards.
    void keep() { keep_ = true; }

private:
    std::filesystem::path root_, work_, home_, tmp_;
    std::string sock_;
    bool keep_ = false;
};

}  // namespace tmuxtest
