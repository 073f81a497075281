// Sample Dump Exchange output: the name and credit, the 23-byte dump record, unsigned mono data.
#include <algorithm>

#include "convert/cnvtfile.h"
#include "convert/save_util.h"

namespace cnvt {

int CNVTFile::Save_SDX(const std::string& path, int index)
{
    if (!is_open()) return e_not_open;
    if (index < 0 || index >= Waves()) return e_undefined;
    const WaveInfo& w = wave(index);
    const int flags = pump_flags(w, w.coding & c_16bit);
    const std::uint64_t samples = pump_bytes(w, flags) / ((flags & c_16bit) ? 2 : 1);
    if (samples > 0xFFFFFFFFu) return e_too_big;
    const FrameLoop loop = loop_frames(w, samples);
    int loop_type = 0x7F;
    if (w.loop_mode & lm_loop) loop_type = (w.loop_mode & lm_bidi) ? 1 : 0;
    // The name ends at the first 0x1A.
    std::string name = w.name;
    name.erase(std::remove(name.begin(), name.end(), '\x1A'), name.end());

    OutFile out;
    if (out.create(path)) return e_open;
    out.write("SDX:", 4);
    out.write(name.data(), name.size());
    out.put8(0x1A);
    out.put8(1);
    out.put8(kCreditLength);
    out.write(kCredit, kCreditLength);
    out.zeros(4);  // two bytes and a word of the record that are not used here
    out.put8((flags & c_16bit) ? 16 : 8);
    out.put32le(w.rate);
    out.put32le(static_cast<std::uint32_t>(samples));
    out.put32le(static_cast<std::uint32_t>(loop.begin));
    out.put32le(static_cast<std::uint32_t>(loop.end));
    out.put8(static_cast<std::uint32_t>(loop_type));
    out.put8(1);  // channels
    if (!out.good()) return e_write;
    if (int r = write_sample(out, index, flags)) return r;
    return out.commit() ? e_write : e_ok;
}

}  // namespace cnvt
