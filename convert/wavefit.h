// Keeping the waves that readers find in a file's headers within what the file really holds.
// Headers may promise more data than a (truncated or damaged) file has, and loops that run past
// their sample; readers cut both here instead of trusting them.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>

#include "convert/cnvtfile.h"

namespace cnvt {

// The displayable text of a fixed name field of `width` bytes: its first width - 1 characters,
// without the padding behind them.
inline std::string field_text(const std::uint8_t* p, std::size_t width)
{
    return TextField(std::string(reinterpret_cast<const char*>(p), width), width - 1);
}

// Bytes of one frame of the wave's coding (1, 2 or 4).
inline std::uint64_t frame_bytes(const WaveInfo& w)
{
    return static_cast<std::uint64_t>((w.coding & c_16bit) ? 2 : 1) *
           ((w.coding & c_stereo) ? 2 : 1);
}

// Keeps the loop within the wave's data. A loop that clamping leaves empty is dropped.
inline void clamp_loop(WaveInfo& w)
{
    bool cut = false;
    if (w.loop_end > w.size) {
        w.loop_end = w.size;
        cut = true;
    }
    if (w.loop_begin > w.loop_end) {
        w.loop_begin = w.loop_end;
        cut = true;
    }
    if (cut && w.loop_begin >= w.loop_end) w.loop_mode = 0;
}

// Cuts the wave's data at `avail` bytes (what the file holds from the wave's offset on) and to
// whole frames, and clamps the loop. Returns true when the file held less than the wave's size.
inline bool fit_wave(WaveInfo& w, std::uint64_t avail)
{
    bool cut = false;
    if (w.size > avail) {
        w.size = avail;
        cut = true;
    }
    w.size -= w.size % frame_bytes(w);
    clamp_loop(w);
    return cut;
}

// The bytes of the file from `offset` on.
inline std::uint64_t bytes_from(std::uint64_t file_size, std::uint64_t offset)
{
    return offset < file_size ? file_size - offset : 0;
}

// fit_wave for a wave whose data lies straight in a file of `file_size` bytes; a wave that starts
// behind the end is left empty at the end.
inline bool fit_in_file(WaveInfo& w, std::uint64_t file_size)
{
    if (w.offset > file_size) w.offset = file_size;
    return fit_wave(w, file_size - w.offset);
}

// Tells the user that a wave holds less than its header promised.
inline void report_cut(std::ostream& e, int number, const std::string& name, std::uint64_t have,
                       std::uint64_t declared)
{
    e << "  WARNING : wave " << number << " (" << name << ") holds " << have << " of " << declared
      << " bytes: the file ends\n";
}

// Tells the user that the file ends inside its headers, so only the waves before are read.
inline void report_short(std::ostream& e, int waves)
{
    e << "  WARNING : the file ends inside its headers; " << waves << " wave(s) read\n";
}

}  // namespace cnvt
