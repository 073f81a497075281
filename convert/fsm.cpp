/*
 * Reads a file that holds a single sample: Open takes name, length, volume and loop from the fixed
 * header and adds one wave for the bytes behind it.
 */
#include "convert/fsm.h"

#include <cstdint>

#include "convert/bytes.h"
#include "convert/wavefit.h"

namespace cnvt {

int FSMFile::Open(const std::string& path)
{
    int r = CNVTFile::Open(path);
    if (r != e_ok) return r;
    std::uint8_t h[55];
    if (!stream_.read(h, sizeof h)) return e_read;
    WaveInfo w;
    w.name = field_text(h + 4, 32);
    w.offset = sizeof h;
    const std::uint64_t declared = get32le(h + 39);
    w.size = declared;
    w.volume = h[44];
    w.loop_begin = get32le(h + 45);
    w.loop_end = get32le(h + 49);
    w.coding = static_cast<std::uint8_t>(c_signed | ((h[53] & 1) ? c_16bit : 0));
    w.loop_mode = (h[54] & 8) ? lm_loop : 0;
    // A cut wave is reported with its declared length and still added.
    if (fit_in_file(w, stream_.size())) report_cut(err(), 1, w.name, w.size, declared);
    add_wave(w);
    return e_ok;
}

}  // namespace cnvt
