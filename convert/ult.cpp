#include "convert/ult.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "convert/bytes.h"
#include "convert/wavefit.h"

namespace cnvt {

namespace {
constexpr std::size_t kHeader = 48;
constexpr std::uint64_t kOrders = 256;
constexpr int kRows = 64;
constexpr std::uint8_t kRepeat = 0xFC;

// Walks one track of 64 rows. An event is 5 bytes; a repeat mark 0xFC and a count make it 7
// bytes long and stand for that many rows. False when the file ends inside the track.
bool skip_track(InFile& f)
{
    int rows = 0;
    while (rows < kRows) {
        std::uint8_t e[7];
        if (!f.read(e, 1)) return false;
        if (e[0] == kRepeat) {
            if (!f.read(e + 1, 6)) return false;
            rows += e[1];
        } else {
            if (!f.read(e + 1, 4)) return false;
            rows += 1;
        }
    }
    return true;
}
}  // namespace

int ULTFile::Open(const std::string& path)
{
    int r = CNVTFile::Open(path);
    if (r != e_ok) return r;
    InFile& f = stream_;
    std::uint8_t h[kHeader];
    if (!f.read(h, sizeof h)) return e_read;
    const int version = h[14] - '0';
    const int text_lines = version >= 2 ? h[47] : 0;
    // From version 4 on a sample header also holds its C2 rate: 66 bytes instead of 64.
    const std::size_t sample_header = version >= 4 ? 66 : 64;
    set_text(field_text(h + 15, 32));

    std::uint8_t count = 0;
    std::vector<std::uint8_t> headers;
    int complete = 0;
    std::uint64_t data = f.size();  // where the sample data starts; the end when it cannot be found
    bool found = false;
    if (f.seek(kHeader + 32ull * text_lines) && f.u8(count)) {
        complete = static_cast<int>(std::min<std::uint64_t>(count, f.remaining() / sample_header));
        headers.resize(sample_header * complete);
        f.read(headers.data(), headers.size());
        std::uint8_t cp[2];
        if (complete == count && f.skip(kOrders) && f.read(cp, 2)) {
            const int channels = cp[0] + 1;
            const int patterns = cp[1] + 1;
            bool ok = version < 3 || f.skip(channels);
            for (int t = 0; ok && t < channels * patterns; ++t) ok = skip_track(f);
            if (ok) {
                data = f.tell();
                found = true;
            }
        }
    }
    f.clear();
    if (!found && count > 0) report_short(err(), 0);

    std::uint64_t pos = data;
    for (int i = 0; i < complete; ++i) {
        const std::uint8_t* s = headers.data() + i * sample_header;
        const std::uint8_t flags = s[61];
        const bool wide = flags & 4;
        const std::uint32_t first = get32le(s + 52);
        const std::uint32_t last = get32le(s + 56);
        const std::uint64_t unit = wide ? 2 : 1;
        WaveInfo w;
        w.name = field_text(s, 32);
        w.offset = pos;
        const std::uint64_t declared = last > first ? unit * (last - first) : 0;
        w.size = declared;
        // Loop points count samples, like the size.
        w.loop_begin = unit * get32le(s + 44);
        w.loop_end = unit * get32le(s + 48);
        w.loop_mode =
            static_cast<std::uint8_t>(((flags & 8) ? lm_loop : 0) | ((flags & 16) ? lm_bidi : 0));
        w.volume = s[60];
        w.coding = static_cast<std::uint8_t>(c_signed | (wide ? c_16bit : 0));
        pos += declared;
        if (fit_in_file(w, f.size())) report_cut(err(), i + 1, w.name, w.size, declared);
        // An empty sample slot holds nothing to convert.
        if (w.size > 0) add_wave(w);
    }
    return e_ok;
}

}  // namespace cnvt
