#include "convert/insfile.h"

#include <vector>

#include "convert/eps_fields.h"
#include "convert/wavefit.h"

namespace cnvt {

namespace {
constexpr std::uint64_t kHeader = 512;  // the text header of an extracted file
}

int get_WaveHeader(InFile& stream, WaveHeader& header, std::uint64_t position)
{
    if (!stream.seek(position + kHeader) || !stream.read(header.bytes, WaveHeader::kSize)) {
        stream.clear();
        return e_read;
    }
    return e_ok;
}

int INSFile::Open(const std::string& path)
{
    int r = CNVTFile::Open(path);
    if (r) return r;
    InstrHeader ins;
    std::vector<WaveInfo> found;  // kept only when the whole instrument reads
    if (!stream_.seek(kHeader) || !stream_.read(ins.bytes, InstrHeader::kSize)) return e_read;
    for (std::size_t i = 0; i < InstrHeader::kSamples; ++i) {
        const std::uint32_t position = ins.sample(i);
        if (position == 0) continue;
        WaveHeader h;
        if (int e = get_WaveHeader(stream_, h, position)) return e;
        if (h.no_data()) continue;
        // The total length counts the header; the data must lie within the file.
        const std::uint64_t total = h.total_length();
        if (total < WaveHeader::kSize) return e_read;
        WaveInfo w;
        w.name = CopyName(h.name(), 13);
        w.offset = kHeader + position + WaveHeader::kSize;
        w.size = total - WaveHeader::kSize;
        if (w.offset + w.size > stream_.size()) return e_read;
        // The period counts 1.6 microsecond steps: rate = 1 / (period * 1.6e-6), in whole numbers.
        const unsigned period = h.period();
        unsigned rate = period ? 625000u / period : 44100u;
        if (rate < 1000 || rate > 44100) rate = 44100;
        w.rate = rate;
        w.lo = h.lo();
        w.root = h.root();
        w.hi = h.hi();
        if (h.loop_mode() != 0)
            w.loop_mode = static_cast<std::uint8_t>(lm_loop | ((h.loop_mode() & 1) ? lm_bidi : 0));
        w.loop_begin = h.loop_start();
        w.loop_end = h.loop_end();
        clamp_loop(w);  // a loop past the sample's data ends with it
        w.begin_fraction = h.begin_fraction();
        w.end_fraction = h.end_fraction();
        w.coding = c_signed | c_16bit | c_swapped;
        found.push_back(w);
    }
    for (const WaveInfo& w : found) add_wave(w);
    set_text(CopyName(ins.name(), 13));
    return e_ok;
}

}  // namespace cnvt
