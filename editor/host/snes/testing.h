// For tests: command streams built by hand, and snes-console run as a program.
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "editor/host/snes/frames.h"

extern char** environ;

namespace host::snestest {

using Bytes = std::vector<uint8_t>;

// Commands as the editor sends them, framed: flush() ends a frame.
class StreamBuilder {
public:
    StreamBuilder()
        : w_([this](std::span<const uint8_t> f) { out.insert(out.end(), f.begin(), f.end()); })
    {}

    StreamBuilder& write(uint16_t addr, const Bytes& data)
    {
        w_.byte(SNES_CMD_WRITE);
        w_.word(addr);
        w_.word(static_cast<uint16_t>(data.size()));
        w_.bytes(data);
        return *this;
    }
    // The editor's rule: a destination at or above the source is copied from the top down.
    StreamBuilder& move(uint16_t src, uint16_t dst, uint16_t len)
    {
        if (len == 0) return *this;
        const bool down = dst >= src;
        return move_raw(down ? src + len - 1 : src, len, down ? dst + len - 1 : dst,
                        down ? SNES_MOVE_DOWN : SNES_MOVE_UP);
    }
    StreamBuilder& move_raw(uint32_t a, uint16_t len, uint32_t b, uint8_t dir)
    {
        w_.byte(SNES_CMD_MOVE);
        w_.word(static_cast<uint16_t>(a));
        w_.word(len);
        w_.word(static_cast<uint16_t>(b));
        w_.byte(dir);
        return *this;
    }
    StreamBuilder& header() { return raw({SNES_CMD_HEADER, 0x00, 0x10}); }
    StreamBuilder& play() { return raw({SNES_CMD_PLAY, 0, 0}); }
    StreamBuilder& stop() { return raw({SNES_CMD_STOP}); }
    StreamBuilder& note(uint8_t ch, uint8_t note, uint8_t patch)
    {
        return raw({SNES_CMD_NOTE, ch, note, patch, 0, 0});
    }
    StreamBuilder& mask(uint8_t m) { return raw({SNES_CMD_MASK, m}); }
    StreamBuilder& raw(const Bytes& b)
    {
        w_.bytes(b);
        return *this;
    }
    StreamBuilder& flush()
    {
        w_.flush();
        return *this;
    }
    // The stream so far, the last frame closed.
    Bytes bytes()
    {
        w_.flush();
        return out;
    }

    Bytes out;

private:
    SnesFrameWriter w_;
};

// The module header the editor sends to 0x1000 at start-up: eight spaces, then the offsets of
// the pattern list, pattern directory, patch table, filters, echo and sample directory.
inline Bytes module_header()
{
    Bytes h(8, ' ');
    for (uint16_t off : {20, 276, 532, 724, 788, 836}) {
        h.push_back(static_cast<uint8_t>(off & 0xFF));
        h.push_back(static_cast<uint8_t>(off >> 8));
    }
    return h;
}

#ifdef TRAKO_BINARY_DIR
inline std::string snes_console_path() { return TRAKO_BINARY_DIR "/editor/host/snes/snes-console"; }
#endif

inline std::string slurp(const std::filesystem::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void spit(const std::filesystem::path& p, const Bytes& b)
{
    std::ofstream out(p, std::ios::binary);
    out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

// A fresh folder, removed with everything in it.
struct TempDir {
    TempDir()
    {
        char tmpl[] = "/tmp/trako-snes-XXXXXX";
        if (!mkdtemp(tmpl)) throw std::runtime_error("mkdtemp failed");
        path = tmpl;
    }
    ~TempDir()
    {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    std::filesystem::path operator/(const std::string& name) const { return path / name; }
    std::filesystem::path path;
};

// A program started without waiting for it.
class Process {
public:
    explicit Process(const std::vector<std::string>& args)
    {
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        if (posix_spawn(&pid_, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
            throw std::runtime_error("cannot start " + args[0]);
    }
    ~Process()
    {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    void signal(int sig)
    {
        if (pid_ > 0) kill(pid_, sig);
    }
    // Its exit code, or -1 when a signal ended it.
    int wait()
    {
        int status = 0;
        if (pid_ <= 0 || waitpid(pid_, &status, 0) != pid_) return -1;
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t pid_ = -1;
};

inline int run_program(const std::vector<std::string>& args) { return Process(args).wait(); }

}  // namespace host::snestest
