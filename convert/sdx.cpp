/*
 * Reads a file made of a name, a comment, a 23-byte record and the samples, and registers it as
 * one wave. Open walks the front part in order, since name and comment vary in length and the
 * record's place is known only after both. A failed read returns before add_wave, so a refused
 * file adds no wave.
 */
#include "convert/sdx.h"

#include <cstdint>

#include "convert/bytes.h"
#include "convert/wavefit.h"

namespace cnvt {

namespace {
constexpr std::size_t kRecord = 23;
constexpr std::uint8_t kNameEnd = 0x1A;
}  // namespace

int SDXFile::Open(const std::string& path)
{
    int r = CNVTFile::Open(path);
    if (r != e_ok) return r;
    InFile& f = stream_;
    if (!f.seek(4)) return e_read;
    // The name runs up to the 0x1A mark; its first 30 characters are kept.
    std::string name;
    // Characters past the limit are still consumed, so that the reads after the loop start at the
    // right byte.
    for (;;) {
        std::uint8_t c;
        if (!f.u8(c)) return e_read;
        if (c == kNameEnd) break;
        if (name.size() < 30) name.push_back(static_cast<char>(c));
    }
    std::uint8_t version, comment_length;
    if (!f.u8(version) || !f.u8(comment_length)) return e_read;
    std::string comment;
    if (!f.text(comment, comment_length)) return e_read;
    std::uint8_t h[kRecord];
    if (!f.read(h, sizeof h)) return e_read;
    const int bits = h[4];
    if (bits > 16) return e_bits;
    const bool wide = bits > 8;
    const std::uint64_t unit = wide ? 2 : 1;
    WaveInfo w;
    w.name = TextField(name, 30);
    w.offset = f.tell();
    w.rate = get32le(h + 5) & 0xFFFF;
    // The record counts samples, the wave bytes: 300 samples of 12 bits give 600.
    const std::uint64_t declared = unit * get32le(h + 9);
    w.size = declared;
    w.loop_begin = unit * get32le(h + 13);
    w.loop_end = unit * get32le(h + 17);
    const std::uint8_t type = h[21];
    w.loop_mode = type == 0x7F ? 0 : (type == 1 ? lm_loop | lm_bidi : lm_loop);
    w.coding = wide ? c_16bit : 0;
    if (fit_wave(w, f.remaining())) report_cut(err(), 1, w.name, w.size, declared);
    set_text(TextField(comment, 60));
    add_wave(w);
    return e_ok;
}

}  // namespace cnvt
