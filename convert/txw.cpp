#include "convert/txw.h"

#include <algorithm>

#include "convert/bytes.h"
#include "convert/codecs.h"
#include "convert/wavefit.h"

namespace cnvt {

int TXWFile::Open(const std::string& path)
{
    int r = CNVTFile::Open(path);
    if (r != e_ok) return r;
    InFile& f = stream_;
    std::uint8_t h[32];
    if (!f.read(h, 32)) return e_read;
    WaveInfo w;
    w.coding = c_16bit | c_signed;
    if (h[22] == 0x49) w.loop_mode = lm_loop;
    switch (h[23]) {
        case 1: w.rate = 33000; break;
        case 2: w.rate = 50000; break;
        case 3: w.rate = 16000; break;
        default: w.rate = 22100; break;
    }
    // The attack and loop lengths count samples less one; a zero field stands for no samples.
    const std::int64_t attack = h[24] + 256 * h[25] + 65536 * (h[26] & 1) - 1;
    const std::int64_t loop = h[27] + 256 * h[28] + 65536 * (h[29] & 1) - 1;
    const std::int64_t begin = std::max<std::int64_t>(0, 2 * attack);
    const std::int64_t end = begin + std::max<std::int64_t>(0, 2 * loop);
    w.offset = 32;
    w.loop_begin = static_cast<std::uint64_t>(begin);
    w.loop_end = static_cast<std::uint64_t>(end);
    // The data holds two samples in three bytes: no more samples than the file has.
    const std::uint64_t avail = f.size() - 32;
    const std::uint64_t have = avail / 3 * 2 + (avail % 3 == 2 ? 1 : 0);
    w.size = std::min<std::uint64_t>(static_cast<std::uint64_t>(end), 2 * have);
    clamp_loop(w);  // a file cut inside the loop keeps the part that is there
    add_wave(w);
    return e_ok;
}

int TXWFile::read_buffer(std::uint8_t* buffer, std::size_t length, int)
{
    // The pump asks for chunks of an even number of samples, so each call starts on a 3-byte
    // boundary of the packed data.
    const std::size_t samples = length / 2;
    const std::size_t packed = Packed12Bytes(samples);
    std::uint8_t tmp[kSampleBuffer];
    if (packed > sizeof tmp || !stream_.read(tmp, packed)) return e_read;
    Unpack12(tmp, samples, buffer);
    if (length & 1) buffer[length - 1] = 0;
    return e_ok;
}

}  // namespace cnvt
