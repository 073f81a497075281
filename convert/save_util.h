// What the writers share: the credit text, the sizes the sample pump really produces for a
// coding, loop positions in frames, and the scope of a write-buffer hook.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "convert/cnvtfile.h"

namespace cnvt {

// The program's credit, put into files that have room for a text: 39 characters and a NUL.
extern const char kCredit[40];
constexpr std::size_t kCreditLength = 39;

// Rounded up to an even number (chunk sizes of RIFF and IFF files).
inline std::uint64_t even(std::uint64_t n) { return n + (n & 1); }

// The flags write_sample really uses for this wave: never more channels or bits than it has.
int pump_flags(const WaveInfo& w, int flags);

// The bytes write_sample emits for wave w with these flags: whole samples of each chunk, the
// right channel dropped for mono output, one byte per sample for 8-bit output. Headers state this
// figure so that they always describe the data that follows them.
std::uint64_t pump_bytes(const WaveInfo& w, int flags);

// Bytes of one frame of the output coding `flags` (1, 2 or 4).
inline std::uint64_t out_frame_bytes(int flags)
{
    return static_cast<std::uint64_t>((flags & c_16bit) ? 2 : 1) * ((flags & c_stereo) ? 2 : 1);
}

// A byte position of the wave's data (all channels, source coding) as a frame number.
inline std::uint64_t frames_of(const WaveInfo& w, std::uint64_t bytes)
{
    return bytes / (static_cast<std::uint64_t>((w.coding & c_16bit) ? 2 : 1) *
                    ((w.coding & c_stereo) ? 2 : 1));
}

// The loop of wave w in frames of its data, kept within `frames`.
struct FrameLoop {
    std::uint64_t begin, end;
};
inline FrameLoop loop_frames(const WaveInfo& w, std::uint64_t frames)
{
    const std::uint64_t b = frames_of(w, w.loop_begin), e = frames_of(w, w.loop_end);
    return {b < frames ? b : frames, e < frames ? e : frames};
}

// The loop of wave w as byte positions of its mono data of `size` bytes (halved for stereo
// waves), kept within the data.
inline FrameLoop mono_loop(const WaveInfo& w, std::uint64_t size)
{
    const unsigned shift = (w.coding & c_stereo) ? 1 : 0;
    const std::uint64_t b = w.loop_begin >> shift, e = w.loop_end >> shift;
    return {b < size ? b : size, e < size ? e : size};
}

// The chunks that end our AIFF and IFF files, numbers big-endian: "AUTH", the credit as "(c) ",
// and the wave's name in "NAME" (n bytes: the name with a NUL when its length is odd).
void write_credit_chunks(OutFile& out, const std::string& name, std::uint64_t n);

// The file name without its folders: formats that keep a file name inside store this, never the
// folder the user gave.
std::string base_name(const std::string& path);

// Cuts a text at n characters.
inline std::string cut(const std::string& s, std::size_t n)
{
    return s.size() > n ? s.substr(0, n) : s;
}

}  // namespace cnvt
