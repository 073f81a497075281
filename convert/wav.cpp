/*
 * Reads a RIFF WAVE file as one wave. Open first runs the base class's Open, then walks the chunks
 * once, gathering the format fields, the place of the sample data and two INFO texts in local
 * variables. The format is judged only after the walk, so fmt, data and LIST may come in any
 * order. The wave is added as the last step, so a refused file adds none. The samples themselves
 * are not read here: the wave gets just their offset and size.
 */
#include "convert/wav.h"

#include <algorithm>
#include <cstring>

#include "convert/bytes.h"

namespace cnvt {

namespace {
// The KSDATAFORMAT_SUBTYPE GUID tail shared by the sub-formats of an extensible fmt chunk.
const std::uint8_t kGuidTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                    0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
}  // namespace

int WAVFile::Open(const std::string& path)
{
    int r = CNVTFile::Open(path);
    if (r != e_ok) return r;
    InFile& f = stream_;
    // The chunks begin behind the 12 bytes of RIFF id, size and form type.
    if (!f.seek(12)) return e_read;

    bool have_fmt = false, have_data = false;
    std::uint16_t tag = 0, channels = 0, bits = 0;
    std::uint32_t rate = 0;
    std::uint64_t data_pos = 0, data_size = 0;
    std::string name, text;

    // Chunk sizes are unsigned; a chunk that runs past the end of the file ends the walk (its data
    // is taken as far as it goes).
    ChunkWalk c(f, false);
    for (int k; (k = c.next()) != 0;) {
        if (k < 0) return e_read;
        const std::uint32_t size = c.size;
        const std::uint64_t body = c.body;
        const std::uint64_t avail = c.avail;
        if (c.is("fmt ")) {
            std::uint8_t b[40] = {};
            if (size >= 16 && avail >= 16) {
                // A chunk longer than b is cut to its 40 bytes; a shorter one leaves the zeros b
                // was filled with.
                std::size_t n =
                    static_cast<std::size_t>(std::min<std::uint64_t>({size, avail, 40}));
                if (!f.read(b, n)) return e_read;
                tag = get16le(b);
                channels = get16le(b + 2);
                rate = get32le(b + 4);
                bits = get16le(b + 14);
                // Unless all three tests below pass, the tag stays 0xFFFE and the file ends as
                // e_compression.
                if (tag == 0xFFFE) {
                    // Extensible: the real format is the sub-format GUID's first word.
                    if (n >= 40 && std::memcmp(b + 26, kGuidTail, 14) == 0 && get16le(b + 24) == 1)
                        tag = 1;
                }
                have_fmt = true;
            }
        } else if (c.is("data")) {
            data_pos = body;
            data_size = avail;
            have_data = true;
        } else if (c.is("LIST") && avail >= 4) {
            std::uint8_t type[4];
            if (!f.read(type, 4)) return e_read;
            if (same_bytes(type, "INFO", 4)) {
                std::uint64_t left = avail - 4;
                // An entry's header takes 8 bytes, so a smaller remainder cannot hold another
                // entry.
                while (left > 7) {
                    std::uint8_t sid[4];
                    std::uint32_t ssize;
                    if (!f.read(sid, 4) || !f.u32le(ssize)) return e_read;
                    left -= 8;
                    const std::uint64_t sub_body = f.tell();
                    std::uint64_t take = std::min<std::uint64_t>(ssize, left);
                    std::string raw;
                    bool want = same_bytes(sid, "ISFT", 4) || same_bytes(sid, "INAM", 4);
                    if (want &&
                        !f.text(raw, static_cast<std::size_t>(std::min<std::uint64_t>(take, 64))))
                        return e_read;
                    if (same_bytes(sid, "ISFT", 4)) text = TextField(raw, 59);
                    if (same_bytes(sid, "INAM", 4)) name = TextField(raw, 34);
                    // Entries are padded to even length: a 5-byte text steps 6 bytes, though never
                    // past the list's end. The seek counts from sub_body, so it does not matter
                    // how much of the text was read.
                    std::uint64_t step = std::min<std::uint64_t>(ssize + (ssize & 1), left);
                    if (!f.seek(sub_body + step)) return e_read;
                    left -= step;
                }
            }
        }
    }

    if (!have_fmt || !have_data) return e_unsupported;
    if (tag != 1) return e_compression;
    WaveInfo w;
    if (bits <= 8) {
        w.coding = 0;
    } else if (bits <= 16) {
        // Depths of 9 to 16 bits share this coding.
        w.coding = c_16bit | c_signed;
    } else {
        return e_bits;
    }
    if (channels == 2)
        w.coding |= c_stereo;
    else if (channels != 1)
        return e_channels;
    if (!name.empty()) w.name = name;
    if (!text.empty()) set_text(text);
    w.offset = data_pos;
    w.size = data_size;
    w.rate = rate;
    w.loop_begin = 0;
    // The index of the last byte, 999 for 1000 bytes; an empty wave gets 0 instead of 0 - 1.
    w.loop_end = w.size ? w.size - 1 : 0;
    add_wave(w);
    return e_ok;
}

}  // namespace cnvt
