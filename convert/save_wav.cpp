// RIFF WAVE output: fmt, data, and a LIST INFO chunk with the wave's name and the credit.
#include "convert/cnvtfile.h"
#include "convert/save_util.h"

namespace cnvt {

// Works out all chunk sizes first and writes the file front to back, so no header is patched
// later. Both size checks come before the output is created.
int CNVTFile::Save_WAV(const std::string& path, int index)
{
    if (!is_open()) return e_not_open;
    if (index < 0 || index >= Waves()) return e_undefined;
    const WaveInfo& w = wave(index);
    // 8-bit data is unsigned in a WAVE file, 16-bit data signed.
    const int flags =
        pump_flags(w, (w.coding & (c_stereo | c_16bit)) | ((w.coding & c_16bit) ? c_signed : 0));
    // The unpadded data size. It goes into the header before write_sample runs, so both must use
    // the same flags.
    const std::uint64_t d = pump_bytes(w, flags);
    const std::uint32_t channels = (flags & c_stereo) ? 2 : 1;
    const std::uint32_t bits = (flags & c_16bit) ? 16 : 8;
    const std::uint64_t n = even(w.name.size());
    const std::uint64_t c = even(kCreditLength);
    // The 64 fixed bytes are WAVE (4), the fmt chunk (24), the data header (8), the LIST header
    // with INFO (12) and two info headers (16). The first 8 bytes of the file are not counted.
    const std::uint64_t riff = even(d) + n + c + 64;
    if (riff > 0xFFFFFFFFu) return e_too_big;
    const std::uint64_t bytes_per_second = std::uint64_t{w.rate} * channels * bits / 8;
    if (bytes_per_second > 0xFFFFFFFFu) return e_too_big;  // nAvgBytesPerSec is a 32-bit field

    OutFile out;
    if (out.create(path)) return e_open;
    out.write("RIFF", 4);
    out.put32le(static_cast<std::uint32_t>(riff));
    out.write("WAVEfmt ", 8);
    out.put32le(16);
    out.put16le(1);
    out.put16le(channels);
    out.put32le(w.rate);
    out.put32le(static_cast<std::uint32_t>(bytes_per_second));
    out.put16le(channels * bits / 8);
    out.put16le(bits);
    out.write("data", 4);
    out.put32le(static_cast<std::uint32_t>(d));
    if (!out.good()) return e_write;
    if (int r = write_sample(out, index, flags)) return r;
    // The pad byte is counted in the RIFF size through even(d), but not in the data chunk's own
    // length.
    if (d & 1) out.put8(0);
    out.write("LIST", 4);
    // 20 is INFO (4) plus the INAM and ISFT headers (8 each).
    out.put32le(static_cast<std::uint32_t>(n + c + 20));
    out.write("INFOINAM", 8);
    out.put32le(static_cast<std::uint32_t>(n));
    out.field(w.name, n);
    out.write("ISFT", 4);
    out.put32le(static_cast<std::uint32_t>(c));
    out.field(kCredit, c);
    return out.commit() ? e_write : e_ok;
}

}  // namespace cnvt
