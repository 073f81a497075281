// AIFF output: COMM, the loop as MARK and INST, SSND, and the name and credit chunks.
#include <algorithm>

#include "convert/cnvtfile.h"
#include "convert/codecs.h"
#include "convert/save_util.h"

namespace cnvt {

// FORM and SSND state their lengths ahead of the data, so all sizes are computed before the file
// is created and write_sample has to deliver exactly d bytes.
int CNVTFile::Save_AIFF(const std::string& path, int index)
{
    if (!is_open()) return e_not_open;
    if (index < 0 || index >= Waves()) return e_undefined;
    const WaveInfo& w = wave(index);
    // Signed, high byte first, channels and width as the source has them.
    const int flags = pump_flags(w, (w.coding & (c_stereo | c_16bit)) | c_signed | c_swapped);
    const std::uint64_t d = pump_bytes(w, flags);
    const std::uint32_t channels = (flags & c_stereo) ? 2 : 1;
    const std::uint64_t frames = d / out_frame_bytes(flags);
    const std::uint64_t n = even(w.name.size());
    // 188 is the form type (4), COMM (26), MARK (42), INST (28), the SSND header with offset and
    // block size (16), AUTH (16), the "(c) " chunk (48) and the NAME header (8). A change to any
    // chunk must change this sum too.
    const std::uint64_t form = even(d) + n + 188;
    // This also covers the later casts of d + 8 and frames, since form is larger than both.
    if (form > 0xFFFFFFFFu) return e_too_big;
    // Marker positions count frames.
    const FrameLoop loop = loop_frames(w, frames);
    int play_mode = 0;
    if (w.loop_mode & lm_loop) play_mode = (w.loop_mode & lm_bidi) ? 2 : 1;

    OutFile out;
    if (out.create(path)) return e_open;
    out.write("FORM", 4);
    out.put32be(static_cast<std::uint32_t>(form));
    out.write("AIFF", 4);

    out.write("COMM", 4);
    out.put32be(18);
    out.put16be(channels);
    out.put32be(static_cast<std::uint32_t>(frames));
    out.put16be((flags & c_16bit) ? 16 : 8);
    std::uint8_t rate[10];
    ConvertToIeeeExtended(static_cast<double>(w.rate), rate);
    out.write(rate, sizeof rate);

    out.write("MARK", 4);
    out.put32be(34);
    out.put16be(2);
    out.put16be(1);
    out.put32be(static_cast<std::uint32_t>(loop.begin));
    // Length byte, eight characters and a pad byte make 10 bytes, so a marker takes 16 and the
    // chunk 2 + 2 * 16 = 34.
    out.put8(8);
    out.field("beg loop", 9);
    out.put16be(2);
    out.put32be(static_cast<std::uint32_t>(loop.end));
    out.put8(8);
    out.field("end loop", 9);

    out.write("INST", 4);
    out.put32be(20);
    out.put8(w.root);
    out.put8(0);  // detune
    out.put8(w.lo);
    out.put8(w.hi);
    out.put8(1);  // velocity range
    out.put8(127);
    out.put16be(0);          // gain
    out.put16be(play_mode);  // sustain loop
    // Loop begin and end are given as the MARK ids 1 and 2, not as positions.
    out.put16be(1);
    out.put16be(2);
    out.put16be(0);  // release loop: none
    out.put16be(0);
    out.put16be(0);

    out.write("SSND", 4);
    out.put32be(static_cast<std::uint32_t>(d + 8));
    out.put32be(0);  // offset
    out.put32be(0);  // block size
    if (!out.good()) return e_write;
    if (int r = write_sample(out, index, flags)) return r;
    // The pad byte is not in the SSND size, but form counts it through even(d).
    if (d & 1) out.put8(0);
    write_credit_chunks(out, w.name, n);
    return out.commit() ? e_write : e_ok;
}

}  // namespace cnvt
