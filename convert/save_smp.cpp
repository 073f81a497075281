// Samplevision output: the 116-byte header, 16-bit signed mono data (8-bit waves are widened, as
// the format holds only 16-bit data), two reserved bytes and the 213-byte trailer with the loops,
// markers, unity note and rate. Lengths and loop points count samples.
#include <algorithm>
#include <cstring>

#include "convert/cnvtfile.h"
#include "convert/save_util.h"

namespace cnvt {

namespace {

// Widens 8-bit signed samples to 16 bits, low byte first.
int widen_hook(CNVTFile& self, OutFile& out, const std::uint8_t* buffer, std::size_t length,
               int flags)
{
    std::uint8_t wide[2 * kSampleBuffer];
    while (length > 0) {
        const std::size_t n = std::min(length, kSampleBuffer);
        for (std::size_t i = 0; i < n; ++i) {
            wide[2 * i] = 0;
            wide[2 * i + 1] = buffer[i];
        }
        if (int r = CNVTwrite_buffer(self, out, wide, 2 * n, flags)) return r;
        buffer += n;
        length -= n;
    }
    return e_ok;
}

}  // namespace

int CNVTFile::Save_SMP(const std::string& path, int index)
{
    if (!is_open()) return e_not_open;
    if (index < 0 || index >= Waves()) return e_undefined;
    const WaveInfo& w = wave(index);
    const int flags = pump_flags(w, (w.coding & c_16bit) | c_signed);
    const bool widen = !(flags & c_16bit);
    const std::uint64_t samples = pump_bytes(w, flags) / (widen ? 1 : 2);
    if (samples > 0xFFFFFFFFu) return e_too_big;
    const FrameLoop loop = loop_frames(w, samples);
    int loop_type = 0;
    if (w.loop_mode & lm_loop) loop_type = (w.loop_mode & lm_bidi) ? 2 : 1;

    OutFile out;
    if (out.create(path)) return e_open;
    out.write("SOUND SAMPLE DATA 2.1 ", 22);
    out.field(CopyName(kCredit, 60), 60);
    out.field(CopyName(w.name, 30), 30);
    out.put32le(static_cast<std::uint32_t>(samples));
    if (!out.good()) return e_write;
    if (widen) write_buffer_ = widen_hook;
    int r = write_sample(out, index, flags);
    write_buffer_ = CNVTwrite_buffer;
    if (r) return r;
    out.zeros(2);  // reserved
    // Loops: the wave's own first, the other seven empty.
    out.put32le(static_cast<std::uint32_t>(loop.begin));
    out.put32le(static_cast<std::uint32_t>(loop.end));
    out.put8(static_cast<std::uint32_t>(loop_type));
    out.put16le(0);
    for (int i = 1; i < 8; ++i) {
        out.put32le(0);
        out.put32le(static_cast<std::uint32_t>(samples));
        out.put8(0);
        out.put16le(0);
    }
    for (int i = 0; i < 8; ++i) {
        out.field("Untitled", 10);
        out.put32le(0xFFFFFFFFu);
    }
    out.put8(w.root);
    out.put32le(w.rate);
    out.zeros(8);  // SMPTE offset and cycle size: not known
    return out.commit() ? e_write : e_ok;
}

}  // namespace cnvt
