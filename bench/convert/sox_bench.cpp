// convert against sox on one large 16-bit stereo WAV: wall time, MB/s and peak memory of each
// process, in the same run. Usage: convert_sox_bench [megabytes, default 200]
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace {

struct Result {
    double seconds;
    long peak_kb;
    int status;
};

Result run(const std::vector<std::string>& args)
{
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    auto t0 = std::chrono::steady_clock::now();
    pid_t pid;
    if (posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ) != 0) return {0, 0, -1};
    int status = 0;
    struct rusage ru {};
    wait4(pid, &status, 0, &ru);
    auto t1 = std::chrono::steady_clock::now();
    posix_spawn_file_actions_destroy(&fa);
    return {std::chrono::duration<double>(t1 - t0).count(), ru.ru_maxrss, status};
}

void put32(unsigned char* p, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

}  // namespace

int main(int argc, char** argv)
{
    const long mb = argc > 1 ? std::atol(argv[1]) : 200;
    const std::uint32_t bytes = static_cast<std::uint32_t>(mb) << 20;
    char dir_t[] = "/tmp/convert_sox_bench.XXXXXX";
    if (!mkdtemp(dir_t)) return 1;
    const std::string dir = dir_t;
    const std::string in = dir + "/big.wav";
    {
        std::FILE* f = std::fopen(in.c_str(), "wb");
        unsigned char h[44] = {'R', 'I', 'F', 'F', 0, 0, 0,  0, 'W', 'A', 'V', 'E', 'f', 'm',
                               't', ' ', 16,  0,   0, 0, 1,  0, 2,   0,   0,   0,   0,   0,
                               0,   0,   0,   0,   4, 0, 16, 0, 'd', 'a', 't', 'a'};
        put32(h + 4, bytes + 36);
        put32(h + 24, 44100);
        put32(h + 28, 44100 * 4);
        put32(h + 40, bytes);
        std::fwrite(h, 1, 44, f);
        std::vector<unsigned char> b(1 << 20);
        std::uint32_t x = 1;
        for (auto& c : b) c = static_cast<unsigned char>((x = x * 1664525u + 1013904223u) >> 24);
        for (std::uint32_t n = 0; n < bytes; n += static_cast<std::uint32_t>(b.size()))
            std::fwrite(b.data(), 1, b.size(), f);
        std::fclose(f);
    }
    const std::string convert = CONVERT_BINARY;
    struct Job {
        const char* what;
        std::vector<std::string> args;
    };
    const Job jobs[] = {
        {"convert -RAW", {convert, in, dir + "/c", "-RAW"}},
        {"sox -t raw -e signed -b 16",
         {"sox", "-D", in, "-t", "raw", "-e", "signed", "-b", "16", dir + "/sox16.raw"}},
        {"convert -MOD", {convert, in, dir + "/m", "-MOD"}},
        {"sox -t raw -e signed -b 8 remix 1",
         {"sox", "-D", in, "-t", "raw", "-e", "signed", "-b", "8", dir + "/sox8.raw", "remix",
          "1"}},
    };
    std::printf("input: %ld MB 16-bit stereo WAV\n", mb);
    std::printf("%-36s %9s %9s %12s\n", "command", "seconds", "MB/s", "peak RSS KB");
    for (const Job& j : jobs) {
        Result r = run(j.args);
        if (r.status != 0) {
            std::printf("%-36s failed (status %d)\n", j.what, r.status);
            continue;
        }
        std::printf("%-36s %9.3f %9.1f %12ld\n", j.what, r.seconds,
                    static_cast<double>(mb) / r.seconds, r.peak_kb);
    }
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    return 0;
}
