// What the converter's timed commands share: a run of a program with its output dropped, and the
// large 16-bit stereo WAV they all convert.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

extern char** environ;

namespace convert_bench {

struct Result {
    double seconds;
    long peak_kb;
    int status;  // as waitpid gives it; -1 when the program could not be started
};

// Runs args (looked up on PATH) with standard output and error sent to /dev/null.
inline Result run(const std::vector<std::string>& args)
{
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    const auto t0 = std::chrono::steady_clock::now();
    pid_t pid;
    const int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) return {0, 0, -1};
    int status = 0;
    struct rusage ru {};
    wait4(pid, &status, 0, &ru);
    const auto t1 = std::chrono::steady_clock::now();
    return {std::chrono::duration<double>(t1 - t0).count(), ru.ru_maxrss, status};
}

inline void put32le(unsigned char* p, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

// A 44.1 kHz 16-bit stereo WAV of bytes bytes of noise (a whole number of MiB). False when it
// cannot be written.
inline bool write_big_wav(const std::string& path, std::uint32_t bytes)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    unsigned char h[44] = {'R', 'I', 'F', 'F', 0, 0, 0,  0, 'W', 'A', 'V', 'E', 'f', 'm',
                           't', ' ', 16,  0,   0, 0, 1,  0, 2,   0,   0,   0,   0,   0,
                           0,   0,   0,   0,   4, 0, 16, 0, 'd', 'a', 't', 'a'};
    put32le(h + 4, bytes + 36);
    put32le(h + 24, 44100);
    put32le(h + 28, 44100 * 4);
    put32le(h + 40, bytes);
    bool ok = std::fwrite(h, 1, 44, f) == 44;
    std::vector<unsigned char> b(1 << 20);
    std::uint32_t x = 1;
    for (auto& c : b) c = static_cast<unsigned char>((x = x * 1664525u + 1013904223u) >> 24);
    for (std::uint32_t n = 0; ok && n < bytes; n += static_cast<std::uint32_t>(b.size()))
        ok = std::fwrite(b.data(), 1, b.size(), f) == b.size();
    return std::fclose(f) == 0 && ok;
}

}  // namespace convert_bench
