/*
 * Lists the samples of a FAR module by walking the stream once from front to back. The song text
 * length and the sum of the pattern lengths lead Open to the sample map, and each mapped slot then
 * has a header with its data directly behind it. Nothing gives a sample's position, so one that is
 * cut short ends the walk.
 */
#include "convert/far.h"

#include <cstdint>

#include "convert/bytes.h"
#include "convert/wavefit.h"

namespace cnvt {

namespace {
constexpr std::size_t kHeader = 98;
constexpr std::uint64_t kPatternLengths = 357;  // behind the header, the order list and 3 bytes
constexpr int kPatterns = 256;
constexpr int kMapped = 64;
constexpr std::size_t kSampleHeader = 48;
}  // namespace

int FARFile::Open(const std::string& path)
{
    int r = CNVTFile::Open(path);
    if (r != e_ok) return r;
    InFile& f = stream_;
    std::uint8_t h[kHeader];
    if (!f.read(h, sizeof h)) return e_read;
    set_text(field_text(h + 4, 40));
    const std::uint32_t song_text = get16le(h + 96);
    std::uint8_t lengths[2 * kPatterns];
    std::uint8_t map[8];
    std::uint64_t patterns = 0;
    bool ok = f.seek(kPatternLengths + song_text) && f.read(lengths, sizeof lengths);
    if (ok) {
        for (int i = 0; i < kPatterns; ++i) patterns += get16le(lengths + 2 * i);
        ok = f.skip(patterns) && f.read(map, sizeof map);
    }
    // Without the map no sample can be found, but the file still opens, with its text and no
    // waves.
    if (!ok) {
        f.clear();
        report_short(err(), 0);
        return e_ok;
    }
    for (int i = 0; i < kMapped; ++i) {
        // Slot 9 is bit 1 of map[1]. A clear bit means there is no header in the file to read.
        if (!(map[i / 8] & (1 << (i % 8)))) continue;
        std::uint8_t s[kSampleHeader];
        if (!f.read(s, sizeof s)) {
            f.clear();
            report_short(err(), Waves());
            break;
        }
        const std::uint32_t length = get32le(s + 32);
        // The stream already stands at the next header.
        if (length == 0) continue;
        WaveInfo w;
        w.name = field_text(s, 32);
        w.offset = f.tell();
        w.size = length;
        w.volume = s[37];
        w.loop_begin = get32le(s + 38);
        w.loop_end = get32le(s + 42);
        w.coding = static_cast<std::uint8_t>(c_signed | ((s[46] & 1) ? c_16bit : 0));
        w.loop_mode = (s[47] & 8) ? lm_loop : 0;
        if (fit_wave(w, f.remaining())) {
            // The next header would lie behind the missing data: nothing more is there.
            report_cut(err(), i + 1, w.name, w.size, length);
            if (w.size > 0) add_wave(w);
            break;
        }
        add_wave(w);
        f.skip(length);
    }
    return e_ok;
}

}  // namespace cnvt
