// How fast KIVOpcm encodes: 60 seconds of sound at each end of the rate range, coded and written
// as byte directives into memory, and the coder alone. Figures are samples per second.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "kivopcm/adpcm.h"
#include "kivopcm/asmout.h"
#include "kivopcm/decode.h"
#include "kivopcm/kivopcm.h"

namespace {

// Filtered noise with a syllable-rate envelope: loud throughout (all voice, the coder's worst
// case), or with every other 0.2 s silent (pauses).
std::vector<int16_t> sound(double fs, double seconds, bool gaps)
{
    // The peak is known only after the last sample is made, so the values wait here as doubles
    // until a second pass can scale them.
    std::vector<double> y;
    uint32_t r = 12345;
    double y1 = 0, y2 = 0, peak = 0;
    // Feedback of a two-pole resonator with pole radius 0.97, which peaks near 700 Hz. The radius
    // has to stay below 1, or the output would grow without end.
    const double c = 2 * 0.97 * std::cos(2 * 3.14159265358979 * 700 / fs);
    for (size_t i = 0; i < static_cast<size_t>(fs * seconds); ++i) {
        // The seed is fixed and the unsigned product wraps modulo 2^32, so each call works from
        // the same noise. The upper 24 bits of r give values from -0.5 to just under 0.5.
        r = r * 1664525u + 1013904223u;
        double noise = static_cast<double>(r >> 8) / (1 << 24) - 0.5;
        double v = noise + c * y1 - 0.97 * 0.97 * y2;
        y2 = y1, y1 = v;
        double t = i / fs;
        double env = 0.6 + 0.4 * std::sin(2 * 3.14159265358979 * 4 * t);
        // The filter keeps running through a gap because y1 holds v before the envelope is
        // applied. At t = 0.3, t / 0.2 truncates to 1, which is odd, so that sample is silent.
        if (gaps && static_cast<long>(t / 0.2) % 2) env = 0;
        y.push_back(v * env);
        peak = std::fmax(peak, std::fabs(v * env));
    }
    std::vector<int16_t> out;
    // Dividing by the peak puts the loudest sample at 20000 or -20000, inside the int16_t range
    // whatever gain the filter has.
    for (double v : y) out.push_back(static_cast<int16_t>(std::lround(v / peak * 20000)));
    return out;
}

class TextSink : public kivopcm::BlockSink {
public:
    bool block(const uint8_t* ana, size_t len) override
    {
        kivopcm::write_ana(ana, len, text);
        // Dropping the text once it passes 65536 characters bounds the memory of a run. The caller
        // reserves twice that, to keep reallocation out of the timing.
        if (text.size() > (1 << 16)) text.clear();
        return true;
    }
    std::string text;
};

void BM_EncodeToText(benchmark::State& state)
{
    const int nsamp = static_cast<int>(state.range(0));
    const bool gaps = state.range(1) != 0;
    const kivopcm::Rates rates = kivopcm::derive_rates(nsamp);
    const std::vector<int16_t> pcm = sound(rates.fsamp, 60, gaps);
    long bytes = 0;
    for (auto _ : state) {
        TextSink sink;
        sink.text.reserve(1 << 17);
        kivopcm::Encoder enc(25, nsamp, sink);
        enc.begin();
        const size_t fl = static_cast<size_t>(rates.framelen);
        size_t pos = 0;
        // Full frames go in until a short one ends the loop. If the sound is an exact multiple of
        // fl, the last pass has n = 0 and hands over a frame of zeros, so the encoder still gets
        // its final flag.
        for (;;) {
            // Zeroed on each pass so that a short last frame is padded with silence. The array
            // sets the limit: fl must not exceed 64.
            int16_t frame[64] = {};
            size_t n = std::min(fl, pcm.size() - pos);
            std::copy(pcm.data() + pos, pcm.data() + pos + n, frame);
            pos += n;
            enc.frame(frame, n < fl);
            if (n < fl) break;
        }
        enc.end();
        bytes = enc.datasize();
        benchmark::DoNotOptimize(sink.text.data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(pcm.size()));
    state.counters["stream_bytes"] = static_cast<double>(bytes);
}
// Both rates with continuous sound, then 17 again with gaps, to show what pauses change.
BENCHMARK(BM_EncodeToText)
    ->Args({17, 0})
    ->Args({63, 0})
    ->Args({17, 1})
    ->Unit(benchmark::kMillisecond);

void BM_Coder(benchmark::State& state)
{
    const std::vector<int16_t> pcm = sound(17777.8, 60, false);
    std::vector<uint8_t> codes(pcm.size());
    for (auto _ : state) {
        // Both state variables start at zero on each pass, so each pass codes the same samples
        // from the same state.
        int32_t q = 0;
        int t = 0;
        kivopcm::enco9(pcm.data(), static_cast<int>(pcm.size()), q, t, codes.data());
        benchmark::DoNotOptimize(codes.data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(pcm.size()));
}
BENCHMARK(BM_Coder)->Unit(benchmark::kMillisecond);

class CountSink : public kivopcm::PcmSink {
public:
    bool samples(const int16_t* pcm, size_t n) override
    {
        total += n;
        benchmark::DoNotOptimize(pcm);
        return true;
    }
    size_t total = 0;
};

void BM_Decode(benchmark::State& state)
{
    const kivopcm::Rates rates = kivopcm::derive_rates(17);
    const std::vector<int16_t> pcm = sound(rates.fsamp, 60, false);
    // Collects the encoded blocks into one contiguous stream. Encoding and parsing happen once,
    // before the timed loop, which leaves decode_stream as the measured work.
    struct Bytes : kivopcm::BlockSink {
        bool block(const uint8_t* a, size_t n) override
        {
            v.insert(v.end(), a, a + n);
            return true;
        }
        std::vector<uint8_t> v;
    } stream;
    kivopcm::Encoder enc(25, 17, stream);
    enc.begin();
    // Only whole frames of 36 are passed, and the flag is set when no further one fits. With 100
    // samples, pos 0 gives 72 > 100, false, and pos 36 gives 108 > 100, true; the last 28 samples
    // are left out.
    for (size_t pos = 0; pos + 36 <= pcm.size(); pos += 36)
        enc.frame(pcm.data() + pos, pos + 72 > pcm.size());
    enc.end();
    kivopcm::StreamInfo info;
    std::string err;
    kivopcm::parse_stream(stream.v.data(), stream.v.size(), info, err);
    for (auto _ : state) {
        CountSink sink;
        kivopcm::decode_stream(stream.v.data(), info, rates.silencelen, sink);
        benchmark::DoNotOptimize(sink.total);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(pcm.size()));
}
BENCHMARK(BM_Decode)->Unit(benchmark::kMillisecond);

// The whole program on a 60-second file at 17.8 kHz: reading, coding, the data and header files
// written, flushed to disk and renamed into place.
void BM_Program(benchmark::State& state)
{
    // A writable array, because mkdtemp replaces the X characters in place.
    char dir[] = "/tmp/kivopcm-bench-XXXXXX";
    if (!mkdtemp(dir)) {
        state.SkipWithError("no temporary folder");
        return;
    }
    const std::string in = std::string(dir) + "/in.raw", out = std::string(dir) + "/snd";
    const std::vector<int16_t> pcm = sound(kivopcm::derive_rates(17).fsamp, 60, false);
    if (FILE* f = std::fopen(in.c_str(), "wb")) {
        // Low byte first, whatever the host's byte order: -2 is written as FE FF.
        for (int16_t v : pcm) std::fputc(v & 0xFF, f), std::fputc((v >> 8) & 0xFF, f);
        std::fclose(f);
    }
    FILE* null = std::fopen("/dev/null", "w");
    const char* argv[] = {"KIVOpcm", "25", "17", in.c_str(), out.c_str()};
    for (auto _ : state)
        if (kivopcm::run(5, argv, null, null) != 0) state.SkipWithError("the run failed");
    std::fclose(null);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(pcm.size()));
    // rmdir removes only an empty folder, so both outputs and the input have to go first.
    for (const char* ext : {".ad", ".adh"}) unlink((out + ext).c_str());
    unlink(in.c_str());
    rmdir(dir);
}
BENCHMARK(BM_Program)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
