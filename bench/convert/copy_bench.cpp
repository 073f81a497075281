// convert against cp on one large 16-bit stereo WAV: the -RAW conversion is a copy of the sample
// data, so its time over cp's is what the converter's reading and writing cost beyond the copy
// itself (cp copies inside the kernel). Median of several runs each, taken in turn.
// Usage: convert_copy_bench [megabytes, default 200] [runs, default 7]
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace {

double run(const std::vector<std::string>& args)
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
    if (posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    const auto t1 = std::chrono::steady_clock::now();
    posix_spawn_file_actions_destroy(&fa);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    return std::chrono::duration<double>(t1 - t0).count();
}

void put32(unsigned char* p, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv)
{
    const long mb = argc > 1 ? std::atol(argv[1]) : 200;
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 7;
    const std::uint32_t bytes = static_cast<std::uint32_t>(mb) << 20;
    char dir_t[] = "/tmp/convert_copy_bench.XXXXXX";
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
    const std::string out = dir + "/out";
    std::filesystem::create_directory(out);
    std::vector<double> convert_s, cp_s;
    for (int i = 0; i < runs; ++i) {
        std::error_code ec;
        std::filesystem::remove(out + "/BIG.RAW", ec);
        ::sync();  // what earlier runs left to write back must not slow this one
        convert_s.push_back(run({CONVERT_BINARY, in, out, "-RAW"}));
        std::filesystem::remove(out + "/copy.wav", ec);
        ::sync();
        cp_s.push_back(run({"cp", in, out + "/copy.wav"}));
    }
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    if (*std::min_element(convert_s.begin(), convert_s.end()) < 0 ||
        *std::min_element(cp_s.begin(), cp_s.end()) < 0) {
        std::printf("a run failed\n");
        return 1;
    }
    const double c = median(convert_s), p = median(cp_s);
    std::printf("input: %ld MB 16-bit stereo WAV, median of %d runs\n", mb, runs);
    std::printf("convert -RAW  %8.3f s  %8.1f MB/s\n", c, static_cast<double>(mb) / c);
    std::printf("cp            %8.3f s  %8.1f MB/s\n", p, static_cast<double>(mb) / p);
    std::printf("convert / cp  %8.2f\n", c / p);
    return 0;
}
