// Sun/NeXT audio output: the 24-byte header, the credit as annotation, linear PCM high byte first.
#include "convert/cnvtfile.h"
#include "convert/save_util.h"

namespace cnvt {

int CNVTFile::Save_AU(const std::string& path, int index)
{
    if (!is_open()) return e_not_open;
    if (index < 0 || index >= Waves()) return e_undefined;
    const WaveInfo& w = wave(index);
    const int flags = pump_flags(w, (w.coding & (c_stereo | c_16bit)) | c_signed | c_swapped);
    const std::uint64_t d = pump_bytes(w, flags);
    // 0xFFFFFFFF in the size field means "unknown size".
    if (d >= 0xFFFFFFFFu) return e_too_big;

    OutFile out;
    if (out.create(path)) return e_open;
    out.write(".snd", 4);
    out.put32be(24 + kCreditLength);  // data offset
    out.put32be(static_cast<std::uint32_t>(d));
    out.put32be((flags & c_16bit) ? 3 : 2);  // 16-bit or 8-bit linear
    out.put32be(w.rate);
    out.put32be((flags & c_stereo) ? 2 : 1);
    out.write(kCredit, kCreditLength);
    if (!out.good()) return e_write;
    if (int r = write_sample(out, index, flags)) return r;
    return out.commit() ? e_write : e_ok;
}

}  // namespace cnvt
