// Throughput of the sample pump: a 16 MB wave read, recoded and written to /dev/null.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "convert/cnvtfile.h"

namespace {

// Calls add_wave from a derived class, so that a benchmark can describe a headerless file as one
// wave by itself.
class BenchFile : public cnvt::CNVTFile {
public:
    void add(const cnvt::WaveInfo& w) { add_wave(w); }
};

constexpr std::size_t kBytes = 16 << 20;

// The path of the input file, which the first call makes and later calls reuse, so every benchmark
// reads the same bytes and pays nothing for making them again.
const std::string& input()
{
    static std::string path;
    if (path.empty()) {
        char t[] = "/tmp/convert_pump_bench.XXXXXX";
        int fd = mkstemp(t);
        std::vector<unsigned char> b(1 << 20);
        // The product is taken before the shift, and the cast keeps its low 8 bits. This one block
        // is written 16 times to make up kBytes.
        for (std::size_t i = 0; i < b.size(); ++i)
            b[i] = static_cast<unsigned char>(i * 2654435761u >> 13);
        for (std::size_t n = 0; n < kBytes; n += b.size())
            if (write(fd, b.data(), b.size()) != static_cast<ssize_t>(b.size())) break;
        close(fd);
        path = t;
        // The handler is registered after path was constructed, so at exit it runs before path is
        // destroyed. The lambda needs no capture because path is static.
        std::atexit([] { std::remove(path.c_str()); });
    }
    return path;
}

void BM_Pump(benchmark::State& state)
{
    const int src = static_cast<int>(state.range(0));
    const int flags = static_cast<int>(state.range(1));
    BenchFile f;
    if (f.Open(input()) != 0) {
        state.SkipWithError("cannot open input");
        return;
    }
    cnvt::WaveInfo w;
    w.size = kBytes;
    w.coding = static_cast<std::uint8_t>(src);
    f.add(w);
    for (auto _ : state) {
        if (f.Save_PCM("/dev/null", 0, flags) != 0) state.SkipWithError("conversion failed");
    }
    // Counts the bytes read, not those written: the conversion to 8-bit mono is also rated by its
    // 16 MB of input.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(kBytes));
}

using namespace cnvt;
// 16-bit stereo signed to -RAW (copy), to -SND (sign), to -MOD (8-bit mono), and 16-bit big-endian
// (AIFF) to -RAW (swap); 8-bit unsigned to signed.
BENCHMARK(BM_Pump)
    ->Args({c_16bit | c_signed | c_stereo, c_16bit | c_signed | c_stereo})
    ->Args({c_16bit | c_signed | c_stereo, c_16bit | c_stereo})
    ->Args({c_16bit | c_signed | c_stereo, c_signed | c_swapped})
    ->Args({c_16bit | c_signed | c_stereo | c_swapped, c_16bit | c_signed | c_stereo})
    ->Args({0, c_signed})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
