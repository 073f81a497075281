// IFF 8SVX output: VHDR, CHAN for stereo, BODY of 8-bit signed data, and the name and credit
// chunks. Stereo data stays interleaved, left first, as the rest of the program writes frames.
#include "convert/cnvtfile.h"
#include "convert/save_util.h"

namespace cnvt {

int CNVTFile::Save_IFF(const std::string& path, int index)
{
    if (!is_open()) return e_not_open;
    if (index < 0 || index >= Waves()) return e_undefined;
    const WaveInfo& w = wave(index);
    const int flags = pump_flags(w, (w.coding & c_stereo) | c_signed);
    const bool stereo = flags & c_stereo;
    const std::uint64_t d = pump_bytes(w, flags);
    const std::uint64_t n = even(w.name.size());
    const std::uint64_t form = even(d) + n + 112 + (stereo ? 12 : 0);
    if (form > 0xFFFFFFFFu) return e_too_big;
    if (w.rate > 0xFFFF) return e_too_big;  // samplesPerSec is a 16-bit field

    OutFile out;
    if (out.create(path)) return e_open;
    out.write("FORM", 4);
    out.put32be(static_cast<std::uint32_t>(form));
    out.write("8SVX", 4);
    out.write("VHDR", 4);
    out.put32be(20);
    out.put32be(static_cast<std::uint32_t>(d / (stereo ? 2 : 1)));  // oneShotHiSamples, per channel
    out.put32be(0);                                                 // repeatHiSamples
    out.put32be(0);                                                 // samplesPerHiCycle
    out.put16be(w.rate);
    out.put8(1);           // ctOctave
    out.put8(0);           // sCompression
    out.put32be(0x10000);  // volume: unity in 16.16 fixed point
    if (stereo) {
        out.write("CHAN", 4);
        out.put32be(4);
        out.put32be(6);  // left and right
    }
    out.write("BODY", 4);
    out.put32be(static_cast<std::uint32_t>(d));
    if (!out.good()) return e_write;
    if (int r = write_sample(out, index, flags)) return r;
    if (d & 1) out.put8(0);
    write_credit_chunks(out, w.name, n);
    return out.commit() ? e_write : e_ok;
}

}  // namespace cnvt
