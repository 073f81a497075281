/*
 * Turns an 80-byte instrument header into one wave: ParseS3I decodes the fields without looking at
 * the file, then Open fits the result to the real file size and adds it.
 */
#include "convert/s3i.h"

#include "convert/bytes.h"
#include "convert/wavefit.h"

namespace cnvt {

WaveInfo ParseS3I(const std::uint8_t* h)
{
    WaveInfo w;
    // The 24-bit paragraph number has its high byte apart from the low word: h[13] = 1 and a word
    // of 3 give 0x10003 * 16 = 0x100030.
    w.offset = 16 * ((std::uint64_t{h[13]} << 16) | get16le(h + 14));
    const std::uint8_t flags = h[31];
    // Length and loop points count samples: 16-bit samples take two bytes each.
    const std::uint64_t unit = (flags & 4) ? 2 : 1;
    w.size = unit * get32le(h + 16);
    w.loop_begin = unit * get32le(h + 20);
    w.loop_end = unit * get32le(h + 24);
    w.volume = h[28];
    w.loop_mode = (flags & 1) ? lm_loop : 0;
    w.coding =
        static_cast<std::uint8_t>(((flags & 2) ? c_stereo : 0) | ((flags & 4) ? c_16bit : 0));
    w.rate = get32le(h + 32) & 0xFFFF;
    w.name = field_text(h + 48, 28);
    return w;
}

int S3IFile::Open(const std::string& path)
{
    int r = CNVTFile::Open(path);
    if (r != e_ok) return r;
    std::uint8_t h[kS3IHeader];
    if (!stream_.read(h, sizeof h)) return e_read;
    WaveInfo w = ParseS3I(h);
    const std::uint64_t declared = w.size;
    if (fit_in_file(w, stream_.size())) report_cut(err(), 1, w.name, w.size, declared);
    add_wave(w);
    return e_ok;
}

}  // namespace cnvt
