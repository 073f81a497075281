// BRR quality: the signal-to-noise ratio of encoding and decoding every sample of the shared test
// modules, with the filter 0 encoder and with the filter-searching one beside it.
//
//   brr_quality [folder of modules]
//
// The samples are loaded with libxmp, coded by the sample store's MAKEBRR, decoded by the test
// decoder, and compared with the PCM on the 16-bit scale over the whole blocks.
#include <xmp.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "editor/samples/sample_store.h"
#include "editor/samples/testing.h"

namespace {

struct Energy {
    double signal = 0, error = 0;
    void add(const Energy& o)
    {
        signal += o.signal;
        error += o.error;
    }
    double snr() const
    {
        if (signal == 0) return 0;
        return error == 0 ? INFINITY : 10 * std::log10(signal / error);
    }
};

Energy code(const xmp_sample& x, bool search)
{
    samples::SampleStore store;  // without a screen: a message goes to standard error
    const int16_t bits = (x.flg & XMP_SAMPLE_16BIT) ? 16 : 8;
    const uint32_t frames = static_cast<uint32_t>(x.len);
    store.POOL_SIZE = frames * static_cast<uint32_t>(bits / 8);
    store.BRR_FILTER_SEARCH = search;
    Energy e;
    if (store.INIT_SAMPLES() != 1) return e;
    samples::sample* s = store.NEW_SAMPLE(nullptr, samples::raw_signed, bits);
    s->len = frames;
    if (!store.ALLOC_BUF(s, frames)) return e;
    std::memcpy(s->buf, x.data, s->pool_bytes);
    if ((x.flg & XMP_SAMPLE_LOOP) && x.lpe > x.lps && x.lps >= 0 && x.lpe <= x.len) {
        s->rep = static_cast<uint32_t>(x.lps);
        s->rlen = static_cast<uint32_t>(x.lpe - x.lps);
    }
    store.MAKERAW(s);
    store.MAKEBRR(s);
    const samples::testing::Decoded d = samples::testing::decode_brr(s->buf, s->len);
    for (size_t i = 0; i < d.pcm.size(); ++i) {
        const double v =
            store.GETSBUF(s->raw.get(), static_cast<uint32_t>(i)) * (bits == 8 ? 256.0 : 1.0);
        e.signal += v * v;
        e.error += (d.pcm[i] - v) * (d.pcm[i] - v);
    }
    return e;
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string folder = argc > 1 ? argv[1] : TRAKO_TESTDATA_DIR "/modules";
    std::error_code ec;
    if (!std::filesystem::is_directory(folder, ec)) {
        std::fprintf(stderr, "brr_quality: no modules in %s\n", folder.c_str());
        return 1;
    }
    std::vector<std::string> files;
    for (const auto& f : std::filesystem::directory_iterator(folder))
        if (f.is_regular_file()) files.push_back(f.path().string());
    std::sort(files.begin(), files.end());

    std::printf("%-28s %7s %10s %12s %12s\n", "module", "samples", "frames", "filter 0 dB",
                "search dB");
    Energy all_plain, all_search;
    long total_samples = 0, total_frames = 0;
    for (const std::string& path : files) {
        xmp_context ctx = xmp_create_context();
        if (xmp_load_module(ctx, path.c_str()) != 0) {
            xmp_free_context(ctx);
            continue;  // the broken ones
        }
        xmp_module_info mi{};
        xmp_get_module_info(ctx, &mi);
        Energy plain, search;
        long n = 0, frames = 0;
        for (int i = 0; i < mi.mod->smp; ++i) {
            const xmp_sample& x = mi.mod->xxs[i];
            if (x.len < 16 || !x.data || (x.flg & XMP_SAMPLE_SYNTH)) continue;
            plain.add(code(x, false));
            search.add(code(x, true));
            ++n;
            frames += x.len;
        }
        xmp_release_module(ctx);
        xmp_free_context(ctx);
        if (n == 0) continue;
        std::printf("%-28s %7ld %10ld %12.2f %12.2f\n",
                    std::filesystem::path(path).filename().string().c_str(), n, frames, plain.snr(),
                    search.snr());
        all_plain.add(plain);
        all_search.add(search);
        total_samples += n;
        total_frames += frames;
    }
    std::printf("%-28s %7ld %10ld %12.2f %12.2f\n", "all", total_samples, total_frames,
                all_plain.snr(), all_search.snr());
    return 0;
}
