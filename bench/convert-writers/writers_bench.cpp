// The AIFF and WAVE writers against sox on one large 16-bit stereo file: WAV to AIFF, then AIFF
// to WAV, each by convert and by sox, with the best wall time, MB/s and peak memory of each
// process. Usage: convert_writers_bench [megabytes, default 200] [runs, default 3]
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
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
    const auto t0 = std::chrono::steady_clock::now();
    pid_t pid;
    int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) return {0, 0, -1};
    int status = 0;
    struct rusage ru {};
    wait4(pid, &status, 0, &ru);
    const auto t1 = std::chrono::steady_clock::now();
    return {std::chrono::duration<double>(t1 - t0).count(), ru.ru_maxrss, status};
}

void put32le(unsigned char* p, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

// The sample data of a WAV file written by us or by sox: the bytes of its data chunk.
std::vector<unsigned char> wav_data(const std::string& path)
{
    std::vector<unsigned char> b;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return b;
    unsigned char h[12];
    if (std::fread(h, 1, 12, f) != 12) {
        std::fclose(f);
        return b;
    }
    unsigned char c[8];
    while (std::fread(c, 1, 8, f) == 8) {
        const std::uint32_t size =
            c[4] | (c[5] << 8) | (std::uint32_t(c[6]) << 16) | (std::uint32_t(c[7]) << 24);
        if (std::memcmp(c, "data", 4) == 0) {
            b.resize(size);
            if (std::fread(b.data(), 1, size, f) != size) b.clear();
            break;
        }
        std::fseek(f, static_cast<long>(size + (size & 1)), SEEK_CUR);
    }
    std::fclose(f);
    return b;
}

}  // namespace

int main(int argc, char** argv)
{
    const long mb = argc > 1 ? std::atol(argv[1]) : 200;
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    const std::uint32_t bytes = static_cast<std::uint32_t>(mb) << 20;
    char dir_t[] = "/tmp/convert_writers_bench.XXXXXX";
    if (!mkdtemp(dir_t)) return 1;
    const std::string dir = dir_t;
    const std::string in = dir + "/big.wav";
    {
        std::FILE* f = std::fopen(in.c_str(), "wb");
        if (!f) return 1;
        unsigned char h[44] = {'R', 'I', 'F', 'F', 0, 0, 0,  0, 'W', 'A', 'V', 'E', 'f', 'm',
                               't', ' ', 16,  0,   0, 0, 1,  0, 2,   0,   0,   0,   0,   0,
                               0,   0,   0,   0,   4, 0, 16, 0, 'd', 'a', 't', 'a'};
        put32le(h + 4, bytes + 36);
        put32le(h + 24, 44100);
        put32le(h + 28, 44100 * 4);
        put32le(h + 40, bytes);
        std::fwrite(h, 1, 44, f);
        std::vector<unsigned char> b(1 << 20);
        std::uint32_t x = 1;
        for (auto& c : b) c = static_cast<unsigned char>((x = x * 1664525u + 1013904223u) >> 24);
        for (std::uint32_t n = 0; n < bytes; n += static_cast<std::uint32_t>(b.size()))
            std::fwrite(b.data(), 1, b.size(), f);
        std::fclose(f);
    }
    const std::string convert = CONVERT_BINARY;
    std::filesystem::create_directory(dir + "/aif");
    std::filesystem::create_directory(dir + "/wav");
    struct Job {
        const char* what;
        std::vector<std::string> args;
        std::string output;  // removed before each run, so every run writes a new file
    };
    const Job jobs[] = {
        {"convert WAV -> AIF", {convert, in, dir + "/aif", "-AIF"}, dir + "/aif/BIG.AIF"},
        {"sox WAV -> AIFF", {"sox", "-D", in, dir + "/sox.aif"}, dir + "/sox.aif"},
        {"convert AIF -> WAV",
         {convert, dir + "/aif/BIG.AIF", dir + "/wav", "-WAV"},
         dir + "/wav/BIG.WAV"},
        {"sox AIFF -> WAV", {"sox", "-D", dir + "/sox.aif", dir + "/sox.wav"}, dir + "/sox.wav"},
    };
    std::printf("input: %ld MB 16-bit stereo WAV, best of %d runs\n", mb, runs);
    std::printf("%-22s %9s %9s %12s\n", "command", "seconds", "MB/s", "peak RSS KB");
    for (const Job& j : jobs) {
        Result best{0, 0, 0};
        bool failed = false;
        for (int k = 0; k < runs && !failed; ++k) {
            std::filesystem::remove(j.output);
            Result r = run(j.args);
            if (r.status != 0 || !std::filesystem::exists(j.output)) {
                std::printf("%-22s failed (status %d)\n", j.what, r.status);
                failed = true;
                break;
            }
            if (k == 0 || r.seconds < best.seconds) best.seconds = r.seconds;
            best.peak_kb = std::max(best.peak_kb, r.peak_kb);
        }
        if (!failed)
            std::printf("%-22s %9.3f %9.1f %12ld\n", j.what, best.seconds,
                        static_cast<double>(mb) / best.seconds, best.peak_kb);
    }
    // Our round trip must give the input's samples back.
    const bool same = wav_data(in) == wav_data(dir + "/wav/BIG.WAV");
    std::printf("round trip WAV -> AIF -> WAV by convert: %s\n",
                same ? "samples identical" : "SAMPLES DIFFER");
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    return same ? 0 : 1;
}
