/*
 * Reads a MultiTracker module's headers and registers the samples that have data in the file as
 * waves. The 66-byte header gives the counts, the 37-byte sample headers follow it, and the sample
 * data lies behind blocks whose sizes are computed from those counts. The samples' data is stored
 * back to back, so a running position yields each wave's offset without seeking.
 */
#include "convert/mtm.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "convert/bytes.h"
#include "convert/wavefit.h"

namespace cnvt {

namespace {
constexpr std::size_t kHeader = 66;
constexpr std::size_t kSampleHeader = 37;
}  // namespace

int MTMFile::Open(const std::string& path)
{
    int r = CNVTFile::Open(path);
    if (r != e_ok) return r;
    InFile& f = stream_;
    std::uint8_t h[kHeader];
    if (!f.read(h, sizeof h)) return e_read;
    const std::uint32_t tracks = get16le(h + 24);
    const std::uint32_t last_pattern = h[26];
    const std::uint32_t comment = get16le(h + 28);
    const int samples = h[30];
    std::vector<std::uint8_t> headers(kSampleHeader * samples);
    // The sample headers that are there; a file cut inside them holds no sample data either.
    const int complete =
        static_cast<int>(std::min<std::uint64_t>(samples, f.remaining() / kSampleHeader));
    if (complete < samples) report_short(err(), 0);
    if (!f.read(headers.data(), kSampleHeader * complete)) return e_read;
    // Counts every declared sample header, not just the complete ones: with 3 samples, 7 tracks,
    // last pattern 2 and a 40-byte comment the data starts at 1881.
    std::uint64_t pos = kHeader + std::uint64_t(kSampleHeader) * samples + 128 + 192ull * tracks +
                        64ull * (last_pattern + 1) + comment;
    for (int i = 0; i < complete; ++i) {
        const std::uint8_t* s = headers.data() + i * kSampleHeader;
        const std::uint32_t length = get32le(s + 22);
        if (length == 0) continue;
        WaveInfo w;
        w.name = field_text(s, 22);
        w.offset = pos;
        w.size = length;
        w.loop_begin = get32le(s + 26);
        w.loop_end = get32le(s + 30);
        w.loop_mode = w.loop_end > w.loop_begin ? lm_loop : 0;
        w.volume = s[35];
        w.coding = (s[36] & 1) ? c_16bit : 0;
        // Advances by the declared length before fit_in_file may shrink w.size, so later offsets
        // keep to the layout.
        pos += length;
        if (fit_in_file(w, f.size())) {
            report_cut(err(), i + 1, w.name, w.size, length);
            if (w.size == 0) continue;
        }
        add_wave(w);
    }
    set_text(field_text(h + 4, 20));
    return e_ok;
}

}  // namespace cnvt
