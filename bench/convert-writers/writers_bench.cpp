// The AIFF and WAVE writers against sox on one large 16-bit stereo file: WAV to AIFF, then AIFF
// to WAV, each by convert and by sox, with the best wall time, MB/s and peak memory of each
// process. Usage: convert_writers_bench [megabytes, default 200] [runs, default 3]
#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "../convert/bench_util.h"

extern char** environ;

namespace {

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
    if (!convert_bench::write_big_wav(in, bytes)) {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
        std::printf("cannot write %s\n", in.c_str());
        return 1;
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
        convert_bench::Result best{0, 0, 0};
        bool failed = false;
        for (int k = 0; k < runs && !failed; ++k) {
            std::filesystem::remove(j.output);
            const convert_bench::Result r = convert_bench::run(j.args);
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
