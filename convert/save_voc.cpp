// Creative Voice output: the header, a text block with the credit, the sound data (8-bit unsigned
// mono) and the terminator. A sound block holds at most 16 MB, so longer waves go on in
// continuation blocks, whose headers the write hook puts between the data.
#include <algorithm>

#include "convert/cnvtfile.h"
#include "convert/save_util.h"

namespace cnvt {

namespace {

constexpr std::uint32_t kMaxBlock = 0xFFFFFF;  // 24-bit block length

// Splits the data stream into blocks: the first block's header is written before the pump starts,
// the hook writes the header of each continuation block where the one before is full.
struct VocBlocks {
    std::uint64_t left_in_block;  // data bytes the current block still takes
    std::uint64_t left;           // data bytes still to come in all
};
thread_local VocBlocks* t_blocks = nullptr;

int voc_hook(CNVTFile& self, OutFile& out, const std::uint8_t* buffer, std::size_t length,
             int flags)
{
    VocBlocks& b = *t_blocks;
    while (length > 0) {
        if (b.left_in_block == 0) {
            const std::uint64_t n = std::min<std::uint64_t>(b.left, kMaxBlock);
            out.put8(2);  // sound continues
            out.put24le(static_cast<std::uint32_t>(n));
            b.left_in_block = n;
        }
        const std::size_t n =
            static_cast<std::size_t>(std::min<std::uint64_t>(length, b.left_in_block));
        if (int r = CNVTwrite_buffer(self, out, buffer, n, flags)) return r;
        buffer += n;
        length -= n;
        b.left_in_block -= n;
        b.left -= n;
    }
    return out.good() ? e_ok : e_write;
}

int voc_time_constant(std::uint32_t rate)
{
    // 256 - 1000000 / rate, cut to an integer; rates below 3907 Hz get the slowest constant.
    const std::int64_t tc = 256 - static_cast<std::int64_t>((1000000 + rate - 1) / rate);
    return static_cast<int>(std::clamp<std::int64_t>(tc, 0, 255));
}

}  // namespace

int CNVTFile::Save_VOC(const std::string& path, int index)
{
    if (!is_open()) return e_not_open;
    if (index < 0 || index >= Waves()) return e_undefined;
    const WaveInfo& w = wave(index);
    if (w.rate == 0) return e_too_big;  // no time constant describes it
    const int flags = 0;                // 8-bit unsigned mono
    const std::uint64_t samples = pump_bytes(w, flags);

    OutFile out;
    if (out.create(path)) return e_open;
    out.write("Creative Voice File\x1A", 20);
    out.put16le(26);      // header size
    out.put16le(0x010A);  // version 1.10
    out.put16le(0x1129);  // check code: ~version + 0x1234
    out.put8(5);          // text
    out.put24le(kCreditLength + 1);
    out.write(kCredit, kCreditLength + 1);
    const std::uint64_t first = std::min<std::uint64_t>(samples, kMaxBlock - 2);
    out.put8(1);  // sound data
    out.put24le(static_cast<std::uint32_t>(first + 2));
    out.put8(static_cast<std::uint32_t>(voc_time_constant(w.rate)));
    out.put8(0);  // 8-bit, no packing
    if (!out.good()) return e_write;
    VocBlocks blocks{first, samples};
    t_blocks = &blocks;
    write_buffer_ = voc_hook;
    int r = write_sample(out, index, flags);
    write_buffer_ = CNVTwrite_buffer;
    t_blocks = nullptr;
    if (r) return r;
    out.put8(0);  // terminator
    return out.commit() ? e_write : e_ok;
}

}  // namespace cnvt
