/*
 * Reads one wave of signed 16-bit samples that lies between a 116-byte header and a trailer. The
 * header gives the texts and the sample count; the trailer, found through that count, gives loop,
 * root and rate. A missing trailer is no error: the wave is added all the same, with what it has
 * by then.
 */
#include "convert/smp.h"

#include <algorithm>

#include "convert/bytes.h"
#include "convert/wavefit.h"

namespace cnvt {

int SMPFile::Open(const std::string& path)
{
    int r = CNVTFile::Open(path);
    if (r != e_ok) return r;
    InFile& f = stream_;
    std::uint8_t h[116];
    if (!f.read(h, 116)) return e_read;
    std::string t = TextField(std::string(reinterpret_cast<const char*>(h + 22), 60), 59);
    if (!t.empty()) set_text(t);
    WaveInfo w;
    std::string n = TextField(std::string(reinterpret_cast<const char*>(h + 82), 30), 29);
    if (!n.empty()) w.name = n;
    w.coding = c_16bit | c_signed;
    w.offset = 116;
    // The full length is kept apart from the clamped size because it fixes the trailer's place:
    // 1000 samples put it at 116 + 2000 + 2 = 2118.
    const std::uint64_t declared = 2ull * get32le(h + 112);
    w.size = declared;
    clamp_to_file(w);
    w.loop_end = w.size ? w.size - 1 : 0;
    // The trailer lies 2 bytes behind the data; a file cut before it keeps the defaults.
    const std::uint64_t trailer = 116 + declared + 2;
    std::uint8_t tr[205];
    if (trailer + sizeof tr <= f.size() && f.seek(trailer) && f.read(tr, sizeof tr)) {
        const std::uint32_t start = get32le(tr), end = get32le(tr + 4);
        const std::uint8_t type = tr[8];
        if (type & 3) {
            w.loop_mode = lm_loop | ((type & 2) ? lm_bidi : 0);
            w.loop_begin = 2ull * start;
            w.loop_end = 2ull * end;
        }
        clamp_loop(w);  // loop points past the data end with it
        w.root = tr[200];
        w.rate = get32le(tr + 201);
    }
    f.clear();
    add_wave(w);
    return e_ok;
}

}  // namespace cnvt
