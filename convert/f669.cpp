/*
 * Turns a 669 module into a list of waves over the one open stream. Open reads the fixed header,
 * then as many whole sample headers as the file holds, and works out where the samples lie by
 * adding up their lengths, since the headers store no offsets. A file that ends behind its fixed
 * header still opens, with the missing parts reported.
 */
#include "convert/f669.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "convert/bytes.h"
#include "convert/wavefit.h"

namespace cnvt {

namespace {
constexpr std::size_t kHeader = 112;
constexpr std::uint64_t kSampleHeaders = 497;  // behind the order, tempo and break lists
constexpr std::size_t kSampleHeader = 25;
constexpr std::uint64_t kPattern = 1536;  // 64 rows of 8 channels of 3 bytes
}  // namespace

int F669File::Open(const std::string& path)
{
    int r = CNVTFile::Open(path);
    if (r != e_ok) return r;
    InFile& f = stream_;
    std::uint8_t h[kHeader];
    if (!f.read(h, sizeof h)) return e_read;
    const int samples = h[110];
    const int patterns = h[111];
    set_text(field_text(h + 2, 60));
    int complete = 0;
    std::vector<std::uint8_t> headers(kSampleHeader * samples);
    if (f.seek(kSampleHeaders))
        complete =
            static_cast<int>(std::min<std::uint64_t>(samples, f.remaining() / kSampleHeader));
    if (complete < samples) report_short(err(), 0);
    f.clear();
    if (complete > 0 && !f.read(headers.data(), kSampleHeader * complete)) return e_read;
    // Based on the declared sample count, not on complete: 4 samples and 3 patterns put the data
    // at 497 + 100 + 4608 = 5205.
    std::uint64_t pos =
        kSampleHeaders + std::uint64_t(kSampleHeader) * samples + kPattern * patterns;
    for (int i = 0; i < complete; ++i) {
        const std::uint8_t* s = headers.data() + i * kSampleHeader;
        const std::uint32_t length = get32le(s + 13);
        if (length == 0) continue;
        WaveInfo w;
        w.name = field_text(s, 12);
        w.offset = pos;
        w.size = length;
        w.loop_begin = get32le(s + 17);
        w.loop_end = get32le(s + 21);
        // An end of 0xFFFFF (or anything past the sample) marks a sample without loop.
        w.loop_mode = length >= w.loop_end ? lm_loop : 0;
        w.coding = 0;
        // Moves on by the declared length before fit_in_file can shorten w.size, so later offsets
        // keep to the layout.
        pos += length;
        if (fit_in_file(w, f.size())) {
            report_cut(err(), i + 1, w.name, w.size, length);
            if (w.size == 0) continue;
        }
        add_wave(w);
    }
    return e_ok;
}

}  // namespace cnvt
