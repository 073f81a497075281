// convert against sox on one large 16-bit stereo WAV: wall time, MB/s and peak memory of each
// process, in the same run. Usage: convert_sox_bench [megabytes, default 200]
#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_util.h"

int main(int argc, char** argv)
{
    const long mb = argc > 1 ? std::atol(argv[1]) : 200;
    // Megabytes to bytes: 200 becomes 209715200. The count has 32 bits, as the size fields of a
    // WAV header do, so 4095 is the largest argument that fits.
    const std::uint32_t bytes = static_cast<std::uint32_t>(mb) << 20;
    char dir_t[] = "/tmp/convert_sox_bench.XXXXXX";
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
    struct Job {
        const char* what;
        std::vector<std::string> args;
    };
    // Each convert job is followed by the sox command for the same kind of output. -D turns off
    // sox's dithering, which would add work and change the samples, and remix 1 keeps only the
    // first channel, to match the mono output of -MOD.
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
        const convert_bench::Result r = convert_bench::run(j.args);
        // The status is the raw one from waitpid, so an exit code of 1 prints as 256, and -1 means
        // that the program could not be started. The remaining jobs still run.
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
