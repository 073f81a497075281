// UltraTracker wave output: the 66-byte header, then signed mono data of the source's width.
#include <algorithm>

#include "convert/cnvtfile.h"
#include "convert/save_util.h"

namespace cnvt {

int CNVTFile::Save_UWF(const std::string& path, int index)
{
    if (!is_open()) return e_not_open;
    if (index < 0 || index >= Waves()) return e_undefined;
    const WaveInfo& w = wave(index);
    // Leaving out c_stereo makes the output mono; an 8-bit wave stays 8-bit, because pump_flags
    // drops only what the source lacks.
    const int flags = pump_flags(w, (w.coding & c_16bit) | c_signed);
    const std::uint64_t size = pump_bytes(w, flags);
    // The header holds the size in 32 bits; testing it before create means a refused wave touches
    // no file.
    if (size > 0xFFFFFFFFu) return e_too_big;
    // The header takes byte positions, not frames: a 16-bit stereo loop from byte 8 to 40 is
    // stored as 4 to 20.
    const FrameLoop loop = mono_loop(w, size);  // halved for stereo waves
    int loop_flags = 0;
    if (w.loop_mode & lm_loop) loop_flags = 4 | ((w.loop_mode & lm_bidi) ? 1 : 0);

    OutFile out;
    if (out.create(path)) return e_open;
    out.field(CopyName(w.name, 32), 32);
    // The length is explicit because the eighth byte is a NUL.
    out.write("\x1A\x10MUWFB\0", 8);
    out.zeros(6);
    out.put32le(static_cast<std::uint32_t>(size));
    out.put32le(static_cast<std::uint32_t>(loop.begin));
    out.put32le(static_cast<std::uint32_t>(loop.end));
    out.put8((flags & c_16bit) ? 16 : 8);
    out.put8(0);
    out.put8(static_cast<std::uint32_t>(loop_flags));
    out.put8(0);
    out.put16le(w.volume);
    out.put16le(0);
    if (!out.good()) return e_write;
    if (int r = write_sample(out, index, flags)) return r;
    return out.commit() ? e_write : e_ok;
}

}  // namespace cnvt
