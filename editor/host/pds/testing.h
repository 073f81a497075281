// For tests: a real `pds-console` process on a socket in a fresh temporary folder, and the card
// connected to it.
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "editor/host/pds/socket_console.h"

extern char** environ;

namespace host::pdstest {

#ifdef TRAKO_BINARY_DIR
inline std::string pds_console_path() { return TRAKO_BINARY_DIR "/editor/host/pds/pds-console"; }
#endif

// Runs a program and waits for it; its exit code, or -1.
inline int run_program(const std::vector<std::string>& args)
{
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline std::string slurp(const std::filesystem::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class ConsoleProcess {
public:
    // Starts pds-console with the extra arguments and waits until its socket answers.
    // The socket is made in the process's own folder unless a path is given.
    explicit ConsoleProcess(std::vector<std::string> extra = {}, std::string socket_path = {},
                            std::string program = pds_console_path())
    {
        char tmpl[] = "/tmp/trako-pds-XXXXXX";
        if (!mkdtemp(tmpl)) throw std::runtime_error("mkdtemp failed");
        dir = tmpl;
        socket = socket_path.empty() ? (dir / "console.sock").string() : socket_path;
        log = dir / "console.log";
        dump = dir / "console.bin";
        std::vector<std::string> args = {program,      "--socket", socket,        "--log",
                                         log.string(), "--dump",   dump.string(), "--once"};
        args.insert(args.end(), extra.begin(), extra.end());
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawn(&pid_, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
            throw std::runtime_error("cannot start " + program);
        // The socket exists once the console listens; a probe connection would use up --once,
        // so only its presence is waited for.
        if (!await([&] { return std::filesystem::exists(socket); }))
            throw std::runtime_error("pds-console did not start listening");
    }

    ~ConsoleProcess()
    {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            wait();
            if (pid_ > 0) {  // still there after ten seconds
                kill(pid_, SIGKILL);
                waitpid(pid_, nullptr, 0);
            }
        }
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }

    // Waits for the console to finish (it does once the card hangs up); its exit code.
    int wait()
    {
        if (pid_ <= 0) return -1;
        int status = 0;
        pid_t r = 0;
        if (!await([&] { return (r = waitpid(pid_, &status, WNOHANG)) != 0; }))
            return -2;  // still running: hung
        pid_ = -1;
        return r > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // Waits until the log holds text; false if it never comes. The log is written out whenever
    // the console goes to sleep: "connected" is there once it has served the new connection
    // its first answer (and with it the card's first promise).
    bool wait_log(const std::string& text) const
    {
        return await([&] { return slurp(log).find(text) != std::string::npos; });
    }

    // Stops the console where it stands (it reads nothing more) or lets it go on.
    void pause(bool stopped)
    {
        if (pid_ > 0) kill(pid_, stopped ? SIGSTOP : SIGCONT);
    }

    std::filesystem::path dir, log, dump;
    std::string socket;

private:
    // Looks for a condition until it holds. The limit only catches a console that hangs: a
    // loaded machine may keep a process from running for seconds.
    template <typename Pred>
    static bool await(Pred done)
    {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!done()) {
            if (std::chrono::steady_clock::now() > limit) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }

    pid_t pid_ = -1;
};

}  // namespace host::pdstest
