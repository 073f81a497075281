// Scream Tracker instrument output: the 80-byte header, then unsigned data as the source has it
// (stereo and width kept). The format's 16-bit length limits a wave to 65535 bytes.
#include <algorithm>

#include "convert/cnvtfile.h"
#include "convert/save_util.h"

namespace cnvt {

int CNVTFile::Save_S3I(const std::string& path, int index)
{
    if (!is_open()) return e_not_open;
    if (index < 0 || index >= Waves()) return e_undefined;
    const WaveInfo& w = wave(index);
    const int flags = pump_flags(w, w.coding & (c_stereo | c_16bit));
    const std::uint64_t size = pump_bytes(w, flags);
    if (size >= 65536) return e_too_big;
    const std::uint64_t begin = std::min(w.loop_begin, size);
    const std::uint64_t end = std::min(w.loop_end, size);
    int bits = 0;
    if (w.loop_mode & lm_loop) bits |= 1;
    if (flags & c_stereo) bits |= 2;
    if (flags & c_16bit) bits |= 4;

    OutFile out;
    if (out.create(path)) return e_open;
    out.put8(1);  // a sampled instrument
    out.field(cut(base_name(path), 11), 12);
    out.put8(0);     // data position in paragraphs: high byte,
    out.put16le(5);  // and low word: the data follows the header at 80
    // Length and loop points count samples (two bytes each when 16-bit), as the readers of the
    // format take them.
    const unsigned shift = (flags & c_16bit) ? 1 : 0;
    out.put32le(static_cast<std::uint32_t>(size >> shift));
    out.put32le(static_cast<std::uint32_t>(begin >> shift));
    out.put32le(static_cast<std::uint32_t>(end >> shift));
    out.put8(w.volume > 64 ? 64 : w.volume);
    out.put8(0);
    out.put8(0);  // not packed
    out.put8(static_cast<std::uint32_t>(bits));
    out.put32le(w.rate);
    out.zeros(12);
    out.field(cut(w.name, 27), 28);
    out.write("SCRS", 4);
    if (!out.good()) return e_write;
    if (int r = write_sample(out, index, flags)) return r;
    return out.commit() ? e_write : e_ok;
}

}  // namespace cnvt
