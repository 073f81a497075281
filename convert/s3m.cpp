/*
 * Collects the sample waves of a module. Open reads the fixed header, skips the order list to
 * reach the pointer table, and follows each distinct pointer to an instrument header that ParseS3I
 * decodes. Damage past the fixed header costs only the entries it touches and ends in a warning,
 * not an error.
 */
#include "convert/s3m.h"

#include <algorithm>
#include <cstdint>
#include <set>
#include <vector>

#include "convert/bytes.h"
#include "convert/s3i.h"
#include "convert/wavefit.h"

namespace cnvt {

namespace {
constexpr std::size_t kHeader = 96;
constexpr std::uint8_t kSampleInstrument = 1;  // others are empty slots or AdLib instruments
}  // namespace

int S3MFile::Open(const std::string& path)
{
    int r = CNVTFile::Open(path);
    if (r != e_ok) return r;
    InFile& f = stream_;
    std::uint8_t h[kHeader];
    if (!f.read(h, sizeof h)) return e_read;
    set_text(field_text(h, 28));
    const std::uint32_t orders = get16le(h + 32);
    const std::uint32_t instruments = get16le(h + 34);
    std::vector<std::uint8_t> pointers(2ull * instruments);
    std::uint32_t listed = 0;
    // The orders take one byte each. A cut table counts whole pointers only: 5 bytes left for 4
    // instruments give 2.
    if (f.seek(kHeader + orders))
        listed =
            static_cast<std::uint32_t>(std::min<std::uint64_t>(instruments, f.remaining() / 2));
    if (listed > 0) f.read(pointers.data(), 2ull * listed);
    f.clear();
    bool short_header = listed < instruments;
    // An instrument listed more than once is one instrument: its wave is taken once.
    std::set<std::uint32_t> seen;
    for (std::uint32_t i = 0; i < listed; ++i) {
        std::uint8_t s[kS3IHeader];
        const std::uint32_t pointer = get16le(pointers.data() + 2 * i);
        if (!seen.insert(pointer).second) continue;
        if (!f.seek(16ull * pointer) || !f.read(s, sizeof s)) {
            // A failed seek or read must not spoil the reads of the next instruments.
            f.clear();
            short_header = true;
            continue;
        }
        if (s[0] != kSampleInstrument) continue;
        WaveInfo w = ParseS3I(s);
        const std::uint64_t declared = w.size;
        if (declared == 0) continue;
        // Packed data (a packing byte other than 0) is taken as it is stored: say so.
        if (s[30] != 0)
            err() << "  WARNING : wave " << i + 1 << " (" << w.name << ") is packed (" << int(s[30])
                  << "); its data is taken as it is stored\n";
        if (fit_in_file(w, f.size())) {
            // The warning counts places in the pointer table, skipped entries included, so its
            // number can be higher than the wave's own.
            report_cut(err(), static_cast<int>(i) + 1, w.name, w.size, declared);
            if (w.size == 0) continue;
        }
        add_wave(w);
    }
    if (short_header) report_short(err(), Waves());
    return e_ok;
}

}  // namespace cnvt
