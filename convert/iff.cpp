/*
 * Describes an 8SVX file as one wave. After CNVTFile::Open, a single pass over the big-endian
 * chunks gathers rate, compression, channel count, body position and texts; they are judged only
 * after the pass, so the chunks may come in any order. The samples themselves are not read, only
 * located.
 */
#include "convert/iff.h"

#include <algorithm>

#include "convert/bytes.h"

namespace cnvt {

int IFFFile::Open(const std::string& path)
{
    int r = CNVTFile::Open(path);
    if (r != e_ok) return r;
    InFile& f = stream_;
    // The first chunk follows 12 bytes: FORM, its size and the form type.
    if (!f.seek(12)) return e_read;

    bool have_vhdr = false, have_body = false;
    std::uint16_t rate = 0;
    std::uint8_t compression = 0;
    unsigned channels = 1;
    std::uint64_t body_pos = 0, body_size = 0;
    std::string name, text;
    ChunkWalk c(f, true);
    for (int k; (k = c.next()) != 0;) {
        if (k < 0) return e_read;
        const std::uint8_t* id = c.id;
        const std::uint64_t body = c.body;
        const std::uint64_t avail = c.avail;
        if (same_bytes(id, "VHDR", 4)) {
            std::uint8_t b[16];
            if (avail < 16 || !f.read(b, 16)) return e_read;
            rate = get16be(b + 12);
            compression = b[15];
            have_vhdr = true;
        } else if (same_bytes(id, "CHAN", 4)) {
            std::uint32_t v;
            if (avail < 4 || !f.u32be(v)) return e_read;
            channels = 0;
            // Each set bit is one channel: a mask of 6 gives 2, and 15 gives 4, which is refused
            // after the walk.
            for (int i = 0; i < 4; ++i) channels += (v >> i) & 1;
        } else if (same_bytes(id, "BODY", 4)) {
            body_pos = body;
            // With avail instead of the stored size, a truncated body gives a shorter wave.
            body_size = avail;
            have_body = true;
        } else if (same_bytes(id, "(c) ", 4) || same_bytes(id, "NAME", 4)) {
            std::string raw;
            if (!f.text(raw, static_cast<std::size_t>(std::min<std::uint64_t>(avail, 64))))
                return e_read;
            if (id[0] == '(')
                text = TextField(raw, 59);
            else
                name = TextField(raw, 34);
        }
    }
    if (!have_vhdr || !have_body) return e_unsupported;
    if (compression != 0) return e_compression;
    if (channels > 2) return e_channels;
    WaveInfo w;
    w.coding = c_signed;
    w.rate = rate;
    w.offset = body_pos;
    w.size = body_size;
    // The end is inclusive, and an empty body must not wrap below zero.
    w.loop_end = w.size ? w.size - 1 : 0;
    if (!name.empty()) w.name = name;
    if (!text.empty()) set_text(text);
    add_wave(w);
    return e_ok;
}

}  // namespace cnvt
