#include "convert/mod.h"

#include <algorithm>
#include <cstdint>

#include "convert/bytes.h"
#include "convert/wavefit.h"

namespace cnvt {

namespace {
constexpr std::size_t kHeader = 1084;
constexpr int kSamples = 31;
constexpr std::size_t kSampleHeader = 30;

int channels_of(const std::uint8_t* tag)
{
    if (same_bytes(tag, "6CHN", 4)) return 6;
    if (same_bytes(tag, "8CHN", 4) || same_bytes(tag, "OCTA", 4) || same_bytes(tag, "FLT8", 4))
        return 8;
    return 4;
}
}  // namespace

int MODFile::Open(const std::string& path)
{
    int r = CNVTFile::Open(path);
    if (r != e_ok) return r;
    std::uint8_t h[kHeader];
    if (!stream_.read(h, sizeof h)) return e_read;
    const int channels = channels_of(h + 1080);
    const int highest = *std::max_element(h + 952, h + 1080);
    // Startrekker's eight-channel modules store each pattern as two four-channel halves and number
    // the halves in the order list (a pattern n is the halves 2n and 2n + 1): the patterns stored
    // are the pairs up to the highest entry.
    const bool pairs = same_bytes(h + 1080, "FLT8", 4);
    const int patterns = pairs ? highest / 2 + 1 : highest + 1;
    std::uint64_t pos = kHeader + std::uint64_t(patterns) * channels * 256;
    for (int i = 0; i < kSamples; ++i) {
        const std::uint8_t* s = h + 20 + i * kSampleHeader;
        const std::uint32_t length = get16be(s + 22);
        if (length == 0) continue;
        const std::uint32_t loop_start = get16be(s + 26);
        const std::uint32_t loop_length = get16be(s + 28);
        WaveInfo w;
        w.name = field_text(s, 22);
        w.offset = pos;
        const std::uint64_t declared = 2ull * length;
        w.size = declared;
        w.loop_begin = 2ull * loop_start;
        w.loop_end = w.loop_begin + 2ull * loop_length;
        w.loop_mode = loop_length > 1 ? lm_loop : 0;
        w.coding = c_signed | c_swapped;
        pos += declared;
        if (fit_in_file(w, stream_.size())) {
            report_cut(err(), i + 1, w.name, w.size, declared);
            if (w.size == 0) continue;
        }
        add_wave(w);
    }
    set_text(field_text(h, 20));
    return e_ok;
}

}  // namespace cnvt
