#include "convert/sds.h"

#include "convert/codecs.h"
#include "convert/wavefit.h"

namespace cnvt {

namespace {
constexpr std::size_t kDumpHeader = 21;
constexpr std::size_t kPacket = 127;
constexpr std::size_t kPacketData = 5;    // sample bytes start behind F0 7E cc 02 nn
constexpr std::uint64_t kSamples8 = 60;   // two bytes per 8-bit sample
constexpr std::uint64_t kSamples16 = 40;  // three bytes per 16-bit sample
}  // namespace

int SDSFile::Open(const std::string& path)
{
    int r = CNVTFile::Open(path);
    if (r != e_ok) return r;
    std::uint8_t h[kDumpHeader];
    if (!stream_.read(h, sizeof h)) return e_read;
    const int bits = h[6];
    if (bits != 8 && bits != 16) return e_bits;
    const bool wide = bits == 16;
    // The rate comes from the sample period; a period of 0 describes no playable wave.
    const std::uint32_t period = static_cast<std::uint32_t>(MIDI2Long(h + 7));
    if (period == 0) return e_unsupported;
    WaveInfo w;
    w.rate = 1000000000u / period;
    w.offset = kDumpHeader;
    w.coding = wide ? c_16bit : 0;
    const std::uint64_t unit = wide ? 2 : 1;
    const std::uint64_t samples = static_cast<std::uint32_t>(MIDI2Long(h + 10));
    w.loop_begin = unit * static_cast<std::uint32_t>(MIDI2Long(h + 13));
    w.loop_end = unit * static_cast<std::uint32_t>(MIDI2Long(h + 16));
    const std::uint8_t type = h[19];
    w.loop_mode = type == 0x7F ? 0 : (type == 1 ? lm_loop | lm_bidi : lm_loop);
    const std::uint64_t declared = unit * samples;
    w.size = declared;
    // Only whole packets count: the length is bounded by the packets the file holds.
    const std::uint64_t packets = bytes_from(stream_.size(), kDumpHeader) / kPacket;
    const std::uint64_t held = packets * (wide ? kSamples16 : kSamples8) * unit;
    if (fit_wave(w, held)) report_cut(err(), 1, w.name, w.size, declared);
    add_wave(w);
    return e_ok;
}

// The pump asks for whole packets (480 or 960 bytes) except at the end of the wave; every call
// starts at a packet boundary.
int SDSFile::read_buffer(std::uint8_t* buffer, std::size_t length, int coding)
{
    const bool wide = coding & c_16bit;
    const std::size_t per = wide ? kSamples16 : kSamples8;
    std::size_t samples = wide ? length / 2 : length;
    std::uint8_t packet[kPacket];
    std::uint8_t* out = buffer;
    while (samples > 0) {
        if (!stream_.read(packet, sizeof packet)) return e_read;
        const std::size_t n = samples < per ? samples : per;
        const std::uint8_t* p = packet + kPacketData;
        for (std::size_t i = 0; i < n; ++i) {
            if (wide) {
                // Bits 15-9, 8-2 and 1-0 (at the top of the third byte).
                const unsigned s =
                    ((p[0] & 0x7Fu) << 9) | ((p[1] & 0x7Fu) << 2) | ((p[2] & 0x7Fu) >> 5);
                out[0] = static_cast<std::uint8_t>(s & 0xFF);
                out[1] = static_cast<std::uint8_t>(s >> 8);
                out += 2;
                p += 3;
            } else {
                *out++ = static_cast<std::uint8_t>(((p[0] & 0x7Fu) << 1) | ((p[1] & 0x7Fu) >> 6));
                p += 2;
            }
        }
        samples -= n;
    }
    return e_ok;
}

}  // namespace cnvt
