// convert against cp on one large 16-bit stereo WAV: the -RAW conversion is a copy of the sample
// data, so its time over cp's is what the converter's reading and writing cost beyond the copy
// itself (cp copies inside the kernel). Median of several runs each, taken in turn.
// Usage: convert_copy_bench [megabytes, default 200] [runs, default 7]
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_util.h"

extern char** environ;

namespace {

// The wall time of a run that succeeded; -1 for one that failed.
double seconds(const std::vector<std::string>& args)
{
    const convert_bench::Result r = convert_bench::run(args);
    return r.status == 0 ? r.seconds : -1;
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
    if (!convert_bench::write_big_wav(in, bytes)) {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
        std::printf("cannot write %s\n", in.c_str());
        return 1;
    }
    const std::string out = dir + "/out";
    std::filesystem::create_directory(out);
    std::vector<double> convert_s, cp_s;
    for (int i = 0; i < runs; ++i) {
        std::error_code ec;
        std::filesystem::remove(out + "/BIG.RAW", ec);
        ::sync();  // what earlier runs left to write back must not slow this one
        convert_s.push_back(seconds({CONVERT_BINARY, in, out, "-RAW"}));
        std::filesystem::remove(out + "/copy.wav", ec);
        ::sync();
        cp_s.push_back(seconds({"cp", in, out + "/copy.wav"}));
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
