#include "convert/au.h"

#include <algorithm>

#include "convert/bytes.h"
#include "convert/codecs.h"

namespace cnvt {

int AUFile::Open(const std::string& path)
{
    int r = CNVTFile::Open(path);
    if (r != e_ok) return r;
    InFile& f = stream_;
    std::uint8_t h[24];
    if (!f.read(h, 24)) return e_read;
    // The byte-swapped magics mark files written little-endian (header and 16-bit data alike).
    const bool little = h[0] == 'd' || h[0] == 0;
    auto get = [&](int at) { return little ? get32le(h + at) : get32be(h + at); };
    const std::uint32_t offset = get(4), size = get(8), encoding = get(12), rate = get(16),
                        channels = get(20);
    if (offset < 24) return e_unsupported;
    if (offset > f.size()) return e_read;
    if (offset > 24 && offset <= f.size()) {
        std::string raw;
        if (!f.text(raw, std::min<std::size_t>(offset - 24, 64))) return e_read;
        std::string t = TextField(raw, 59);
        if (!t.empty()) set_text(t);
    }
    WaveInfo w;
    switch (encoding) {
        case 1: w.coding = c_16bit | c_signed; break;
        case 2: w.coding = c_signed; break;
        case 3: w.coding = c_16bit | c_signed | (little ? 0 : c_swapped); break;
        default: return e_compression;
    }
    if (channels == 2)
        w.coding |= c_stereo;
    else if (channels != 1)
        return e_channels;
    w.rate = rate;
    w.offset = offset;
    // An unknown size (all ones) or one past the end of the file: what the file holds.
    w.size = size;
    clamp_to_file(w);
    if (encoding == 1) w.size *= 2;  // each mu-law byte becomes a 16-bit sample
    w.loop_end = w.size ? w.size - 1 : 0;
    encoding_ = encoding;
    add_wave(w);
    return e_ok;
}

int AUFile::read_buffer(std::uint8_t* buffer, std::size_t length, int coding)
{
    if (encoding_ != 1) return CNVTFile::read_buffer(buffer, length, coding);
    // Expand in place from the back: the codes sit in the first half of the buffer.
    const std::size_t n = length / 2;
    if (!stream_.read(buffer, n)) return e_read;
    for (std::size_t i = n; i-- > 0;) {
        const std::uint16_t s = static_cast<std::uint16_t>(ulaw_to_linear(buffer[i]));
        buffer[2 * i] = s & 0xFF;
        buffer[2 * i + 1] = s >> 8;
    }
    return e_ok;
}

}  // namespace cnvt
