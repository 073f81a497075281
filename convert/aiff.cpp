/*
 * Reads the chunks of an AIFF file and adds its one sound as a wave. The chunk walk only gathers
 * values, since chunks may come in any order; the checks and the WaveInfo follow once the walk has
 * ended. The sample bytes are not read here: the wave records their offset, size and coding.
 */
#include "convert/aiff.h"

#include <algorithm>
#include <cmath>

#include "convert/bytes.h"
#include "convert/codecs.h"
#include "convert/wavefit.h"

namespace cnvt {

int AIFFFile::Open(const std::string& path)
{
    int r = CNVTFile::Open(path);
    if (r != e_ok) return r;
    InFile& f = stream_;
    // Skips the 12 bytes of the FORM header (id, size, form type) to reach the first chunk.
    if (!f.seek(12)) return e_read;

    bool have_comm = false, have_ssnd = false, have_inst = false, have_mark = false;
    std::uint16_t channels = 0, sample_size = 0;
    double rate = 0;
    std::uint64_t data_start = 0, ssnd_size = 0;
    std::uint32_t ssnd_offset = 0, block_size = 0;
    std::string name, text;
    struct Marker {
        std::uint16_t id;
        std::uint32_t pos;
    };
    std::vector<Marker> markers;
    std::uint8_t inst[20] = {};

    ChunkWalk c(f, true);
    for (int k; (k = c.next()) != 0;) {
        if (k < 0) return e_read;
        const std::uint8_t* id = c.id;
        const std::uint64_t body = c.body;
        const std::uint64_t avail = c.avail;
        if (same_bytes(id, "COMM", 4)) {
            // Channels are at byte 0, the sample size at 6 and the rate, an 80-bit extended float,
            // at 8. The frame count at byte 2 is passed over, because the length is taken from the
            // SSND chunk.
            std::uint8_t b[18];
            if (avail < 18 || !f.read(b, 18)) return e_read;
            channels = get16be(b);
            sample_size = get16be(b + 6);
            rate = ConvertFromIeeeExtended(b + 8);
            have_comm = true;
        } else if (same_bytes(id, "SSND", 4)) {
            std::uint8_t b[8];
            if (avail < 8 || !f.read(b, 8)) return e_read;
            ssnd_offset = get32be(b);
            block_size = get32be(b + 4);
            data_start = body + 8;
            ssnd_size = c.size;
            have_ssnd = true;
        } else if (same_bytes(id, "(c) ", 4) || same_bytes(id, "NAME", 4)) {
            std::string raw;
            if (!f.text(raw, static_cast<std::size_t>(std::min<std::uint64_t>(avail, 64))))
                return e_read;
            if (id[0] == '(')
                text = TextField(raw, 59);
            else
                name = TextField(raw, 34);
        } else if (same_bytes(id, "MARK", 4)) {
            std::uint16_t count;
            if (avail < 2 || !f.u16be(count)) return e_read;
            const std::uint64_t end = body + avail;
            // A later MARK chunk replaces the markers of an earlier one.
            markers.clear();
            for (unsigned i = 0; i < count && i < 10; ++i) {
                // Two bytes of id, four of position and the length of the name. A truncated list
                // ends the loop without an error and keeps the markers read so far.
                std::uint8_t b[7];
                if (f.tell() + 7 > end || !f.read(b, 7)) break;
                markers.push_back({get16be(b), get32be(b + 2)});
                // The name: a count byte and the text, padded to an even total.
                std::uint64_t skip = b[6] + ((b[6] & 1) ? 0 : 1);
                // A name of 4 characters skips 5 bytes (1 + 4 + 1 pad = 6), one of 3 skips just 3.
                if (f.tell() + skip > end || !f.skip(skip)) break;
            }
            have_mark = true;
        } else if (same_bytes(id, "INST", 4)) {
            if (avail < 20 || !f.read(inst, 20)) return e_read;
            have_inst = true;
        }
    }

    if (!have_comm || !have_ssnd) return e_unsupported;
    if (block_size != 0) return e_unsupported;
    WaveInfo w;
    if (sample_size <= 8) {
        w.coding = c_signed;
    } else if (sample_size <= 16) {
        // AIFF stores samples high byte first, hence c_swapped; sizes from 9 to 16 bits take two
        // bytes each.
        w.coding = c_signed | c_16bit | c_swapped;
    } else {
        return e_bits;
    }
    if (channels == 2)
        w.coding |= c_stereo;
    else if (channels != 1)
        return e_channels;
    if (!name.empty()) w.name = name;
    if (!text.empty()) set_text(text);
    // Written as a negation so that NaN becomes 0 too; converting a NaN or an out-of-range value
    // to an integer is undefined.
    if (!(rate >= 0)) rate = 0;
    w.rate = rate >= 4294967295.0 ? 4294967295u : static_cast<std::uint32_t>(rate);
    // The sound data starts `offset` bytes into the SSND data; the chunk size counts the 8 bytes of
    // offset and block size.
    w.offset = data_start + ssnd_offset;
    // A chunk size of 1008 with offset 100 leaves 900 bytes. The test keeps the unsigned
    // subtraction from wrapping when the offset exceeds the data.
    w.size =
        ssnd_size >= 8 + static_cast<std::uint64_t>(ssnd_offset) ? ssnd_size - 8 - ssnd_offset : 0;
    // Must come before the default loop end below, which is derived from the clamped size.
    clamp_to_file(w);
    // Markers count sample frames while the loop fields count bytes: in 16-bit stereo a frame is 4
    // bytes, so marker position 100 becomes byte 400.
    const unsigned frame = ((w.coding & c_16bit) ? 2 : 1) * ((w.coding & c_stereo) ? 2 : 1);
    w.loop_begin = 0;
    w.loop_end = w.size ? w.size - 1 : 0;
    if (have_inst) {
        w.root = inst[0];
        w.lo = inst[2];
        w.hi = inst[3];
    }
    if (have_inst && have_mark) {
        // The sustain loop of the INST chunk: play mode, then the ids of its begin and end
        // markers. The release loop after it is not used.
        const std::uint16_t mode = get16be(inst + 8), begin_id = get16be(inst + 10),
                            end_id = get16be(inst + 12);
        const Marker* b = nullptr;
        const Marker* e = nullptr;
        for (const Marker& m : markers) {
            // The first marker wins when an id occurs twice.
            if (!b && m.id == begin_id) b = &m;
            if (!e && m.id == end_id) e = &m;
        }
        // A loop whose markers are not there is no loop.
        if (b && e) {
            w.loop_begin = std::uint64_t(b->pos) * frame;
            w.loop_end = std::uint64_t(e->pos) * frame;
            // With any other mode the loop points are still set, but loop_mode keeps its default.
            if (mode == 1) w.loop_mode = lm_loop;
            if (mode == 2) w.loop_mode = lm_loop | lm_bidi;
            clamp_loop(w);  // markers past the sound data end with it
        }
    }
    add_wave(w);
    return e_ok;
}

}  // namespace cnvt
