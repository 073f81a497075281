// The sample pump: a wave's data read in small chunks, recoded (sign, byte order, channels, bits)
// and handed to the writer's hook, and the raw PCM writers built on it.
#include <utility>

#include "convert/cnvtfile.h"

namespace cnvt {

int CNVTwrite_buffer(CNVTFile&, OutFile& out, const std::uint8_t* buffer, std::size_t length, int)
{
    return out.write(buffer, length) == 0 ? e_ok : e_write;
}

int CNVTFile::read_buffer(std::uint8_t* buffer, std::size_t length, int)
{
    if (!stream_.read(buffer, length)) return e_read;
    return e_ok;
}

int CNVTFile::write_sample(OutFile& out, int index, int flags)
{
    if (!open_) return e_not_open;
    if (index < 0 || index >= Waves()) return e_undefined;
    const WaveInfo& w = waves_[static_cast<std::size_t>(index)];
    const int src = w.coding;
    // Never more channels or bits than the source has.
    if (!(src & c_stereo)) flags &= ~c_stereo;
    if (!(src & c_16bit)) flags &= ~(c_16bit | c_swapped);
    // A failed wave before must not poison this one.
    stream_.clear();
    if (!stream_.seek(w.offset)) return e_read;
    start_wave(index);
    const bool s16 = src & c_16bit;
    const bool stereo_in = src & c_stereo;
    const bool mono_out = stereo_in && !(flags & c_stereo);
    const bool sign_flip = (src & c_signed) != (flags & c_signed);
    std::size_t chunk = (s16 ? 960 : 480) * (stereo_in ? 2 : 1);
    std::uint64_t remaining = w.size;
    std::uint8_t* b = buffer_;
    while (remaining > 0) {
        std::size_t length = remaining < chunk ? static_cast<std::size_t>(remaining) : chunk;
        int r = read_buffer(b, length, src);
        if (r != e_ok) return r;
        remaining -= length;
        std::size_t outlen;
        if (s16) {
            std::size_t count = length / 2;
            // Samples as 16-bit words, low byte first in the buffer.
            if (src & c_swapped)
                for (std::size_t i = 0; i < count; ++i) std::swap(b[2 * i], b[2 * i + 1]);
            if (sign_flip)
                for (std::size_t i = 0; i < count; ++i) b[2 * i + 1] ^= 0x80;
            if (mono_out) {
                count /= 2;
                for (std::size_t i = 0; i < count; ++i) {
                    b[2 * i] = b[4 * i];
                    b[2 * i + 1] = b[4 * i + 1];
                }
            }
            if (flags & c_16bit) {
                if (flags & c_swapped)
                    for (std::size_t i = 0; i < count; ++i) std::swap(b[2 * i], b[2 * i + 1]);
                outlen = count * 2;
            } else {
                for (std::size_t i = 0; i < count; ++i) b[i] = b[2 * i + 1];
                outlen = count;
            }
        } else {
            std::size_t count = length;
            if (sign_flip)
                for (std::size_t i = 0; i < count; ++i) b[i] ^= 0x80;
            if (mono_out) {
                count /= 2;
                for (std::size_t i = 0; i < count; ++i) b[i] = b[2 * i];
            }
            outlen = count;
        }
        r = write_buffer_(*this, out, b, outlen, flags);
        if (r != e_ok) return r;
    }
    return e_ok;
}

int CNVTFile::Save_PCM(const std::string& path, int index, int flags)
{
    if (!open_) return e_not_open;
    if (index < 0 || index >= Waves()) return e_undefined;
    OutFile out;
    if (out.create(path) != 0) return e_open;
    int r = write_sample(out, index, flags);
    if (r != e_ok) return r;  // the OutFile removes the partial output
    return out.commit() == 0 ? e_ok : e_write;
}

}  // namespace cnvt
