/*
 * Reads one wave from a 66-byte header with the samples right behind it. Size and loop points are
 * taken from the header without scaling, then cut to what the file holds.
 */
#include "convert/uwf.h"

#include <cstdint>

#include "convert/bytes.h"
#include "convert/wavefit.h"

namespace cnvt {

int UWFFile::Open(const std::string& path)
{
    int r = CNVTFile::Open(path);
    if (r != e_ok) return r;
    std::uint8_t h[66];
    if (!stream_.read(h, sizeof h)) return e_read;
    WaveInfo w;
    w.name = field_text(h, 32);
    w.offset = sizeof h;
    // Kept for the report, as fit_in_file may lower w.size.
    const std::uint64_t declared = get32le(h + 46);
    w.size = declared;
    w.loop_begin = get32le(h + 50);
    w.loop_end = get32le(h + 54);
    w.coding = static_cast<std::uint8_t>(c_signed | (h[58] == 16 ? c_16bit : 0));
    w.loop_mode =
        static_cast<std::uint8_t>(((h[60] & 4) ? lm_loop : 0) | ((h[60] & 1) ? lm_bidi : 0));
    w.volume = h[62];
    if (fit_in_file(w, stream_.size())) report_cut(err(), 1, w.name, w.size, declared);
    add_wave(w);
    return e_ok;
}

}  // namespace cnvt
