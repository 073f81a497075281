// Farandole Composer sample output: the 55-byte header, then signed mono data of the source's
// width.
#include <algorithm>

#include "convert/cnvtfile.h"
#include "convert/save_util.h"

namespace cnvt {

int CNVTFile::Save_FSM(const std::string& path, int index)
{
    if (!is_open()) return e_not_open;
    if (index < 0 || index >= Waves()) return e_undefined;
    const WaveInfo& w = wave(index);
    // c_stereo is left out of the mask, so a stereo wave is written as mono: 1000 frames of 16-bit
    // stereo give a size of 2000, not 4000.
    const int flags = pump_flags(w, (w.coding & c_16bit) | c_signed);
    const std::uint64_t size = pump_bytes(w, flags);
    if (size > 0xFFFFFFFFu) return e_too_big;
    const FrameLoop loop = mono_loop(w, size);  // halved for stereo waves

    OutFile out;
    if (out.create(path)) return e_open;
    out.write("FSM\xFE", 4);
    // The name has a fixed 32-byte slot, so the fields after it keep their offsets.
    out.field(CopyName(w.name, 32), 32);
    out.write("\r\n\x1A", 3);
    out.put32le(static_cast<std::uint32_t>(size));
    out.put8(0);  // finetune
    out.put8(w.volume);
    out.put32le(static_cast<std::uint32_t>(loop.begin));
    out.put32le(static_cast<std::uint32_t>(loop.end));
    out.put8((flags & c_16bit) ? 1 : 0);
    // Only lm_loop is looked at, so a bidirectional loop gets the same flag as a forward one.
    out.put8((w.loop_mode & lm_loop) ? 8 : 0);
    if (!out.good()) return e_write;
    if (int r = write_sample(out, index, flags)) return r;
    return out.commit() ? e_write : e_ok;
}

}  // namespace cnvt
