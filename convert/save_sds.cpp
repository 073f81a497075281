// MIDI Sample Dump output: the dump header message, then the data in 127-byte data packets made
// by a write hook: 120 bytes of 7-bit groups per packet, a checksum and the end of exclusive.
#include <algorithm>
#include <cstring>

#include "convert/cnvtfile.h"
#include "convert/codecs.h"
#include "convert/save_util.h"

namespace cnvt {

namespace {

constexpr std::uint32_t kMax7bit = 0x1FFFFF;  // three 7-bit groups
constexpr std::size_t kPacketData = 120;

class SdsPacker {
public:
    explicit SdsPacker(bool s16) : s16_(s16) {}

    int put(OutFile& out, const std::uint8_t* b, std::size_t n)
    {
        for (std::size_t i = 0; i < n; ++i) {
            if (!s16_) {
                const unsigned s = b[i];
                add(out, (s >> 1) & 0x7F);
                add(out, (s << 6) & 0x7F);
                continue;
            }
            // 16-bit samples arrive low byte first; a sample may not be split across calls.
            if (!have_low_) {
                low_ = b[i];
                have_low_ = true;
                continue;
            }
            have_low_ = false;
            const unsigned s = low_ | (b[i] << 8);
            add(out, (s >> 9) & 0x7F);
            add(out, (s >> 2) & 0x7F);
            add(out, (s << 5) & 0x7F);
        }
        return out.good() ? e_ok : e_write;
    }

    // Completes the last packet with zero bytes.
    int finish(OutFile& out)
    {
        if (fill_ > 0) {
            std::memset(data_ + fill_, 0, kPacketData - fill_);
            emit(out);
        }
        return out.good() ? e_ok : e_write;
    }

private:
    void add(OutFile& out, unsigned v)
    {
        data_[fill_++] = static_cast<std::uint8_t>(v);
        if (fill_ == kPacketData) emit(out);
    }

    void emit(OutFile& out)
    {
        std::uint8_t p[127];
        p[0] = 0xF0;
        p[1] = 0x7E;
        p[2] = 0;  // channel
        p[3] = 0x02;
        p[4] = number_;
        std::memcpy(p + 5, data_, kPacketData);
        std::uint8_t sum = 0x7E;
        for (int i = 2; i < 125; ++i) sum ^= p[i];
        p[125] = sum & 0x7F;
        p[126] = 0xF7;
        out.write(p, sizeof p);
        number_ = (number_ + 1) & 0x7F;
        fill_ = 0;
    }

    bool s16_;
    bool have_low_ = false;
    std::uint8_t low_ = 0;
    std::uint8_t data_[kPacketData] = {};
    std::size_t fill_ = 0;
    std::uint8_t number_ = 0;
};

thread_local SdsPacker* t_packer = nullptr;

int sds_hook(CNVTFile&, OutFile& out, const std::uint8_t* buffer, std::size_t length, int)
{
    return t_packer->put(out, buffer, length);
}

}  // namespace

int CNVTFile::Save_SDS(const std::string& path, int index)
{
    if (!is_open()) return e_not_open;
    if (index < 0 || index >= Waves()) return e_undefined;
    const WaveInfo& w = wave(index);
    const int flags = pump_flags(w, w.coding & c_16bit);  // unsigned mono
    const bool s16 = flags & c_16bit;
    const std::uint64_t samples = pump_bytes(w, flags) / (s16 ? 2 : 1);
    // Lengths, loop points and the period are three 7-bit groups each.
    if (w.rate == 0 || samples > kMax7bit) return e_too_big;
    const std::uint64_t period = 1000000000u / w.rate;
    if (period > kMax7bit) return e_too_big;
    const FrameLoop loop = loop_frames(w, samples);
    int loop_type = 0x7F;
    if (w.loop_mode & lm_loop) loop_type = (w.loop_mode & lm_bidi) ? 1 : 0;

    OutFile out;
    if (out.create(path)) return e_open;
    std::uint8_t h[21] = {0xF0, 0x7E, 0, 0x01, 0, 0, static_cast<std::uint8_t>(s16 ? 16 : 8)};
    Long2MIDI(static_cast<std::int32_t>(period), h + 7);
    Long2MIDI(static_cast<std::int32_t>(samples), h + 10);
    Long2MIDI(static_cast<std::int32_t>(loop.begin), h + 13);
    Long2MIDI(static_cast<std::int32_t>(loop.end), h + 16);
    h[19] = static_cast<std::uint8_t>(loop_type);
    h[20] = 0xF7;
    out.write(h, sizeof h);
    if (!out.good()) return e_write;
    SdsPacker packer(s16);
    t_packer = &packer;
    write_buffer_ = sds_hook;
    int r = write_sample(out, index, flags);
    write_buffer_ = CNVTwrite_buffer;
    t_packer = nullptr;
    if (r) return r;
    if (int f = packer.finish(out)) return f;
    return out.commit() ? e_write : e_ok;
}

}  // namespace cnvt
