/*
 * Walks the nested headers of an UltraSound patch in file order, instruments holding layers
 * holding waves, and registers the waves it finds. A wave's data lies directly behind its 96-byte
 * header, so the next header is found only by stepping over the declared size. That makes the walk
 * depend on the sizes before it: the first header that cannot be read, or the first wave that runs
 * past the file's end, stops all three loops. Waves found until then are kept, and Open still
 * returns e_ok after a warning.
 */
#include "convert/pat.h"

#include <cstdint>

#include "convert/bytes.h"
#include "convert/codecs.h"
#include "convert/wavefit.h"

namespace cnvt {

namespace {
constexpr std::size_t kPatchHeader = 129;
constexpr std::size_t kInstrumentHeader = 63;
constexpr std::size_t kLayerHeader = 47;
constexpr std::size_t kWaveHeader = 96;

// Wave mode bits.
constexpr std::uint8_t kMode16 = 1;
constexpr std::uint8_t kModeUnsigned = 2;
constexpr std::uint8_t kModeLoop = 4;
constexpr std::uint8_t kModeBidi = 8;
}  // namespace

int PATFile::Open(const std::string& path)
{
    int r = CNVTFile::Open(path);
    if (r != e_ok) return r;
    InFile& f = stream_;
    std::uint8_t h[kPatchHeader];
    if (!f.read(h, sizeof h)) return e_read;
    set_text(field_text(h + 22, 61));
    const int instruments = h[82];
    const std::uint8_t volume = h[87];

    // The counts come from the file: the walk ends where the file does instead of trusting them.
    bool short_header = false;
    // A break leaves only the innermost loop, so the outer loops test both flags too.
    bool cut = false;
    for (int i = 0; i < instruments && !short_header && !cut; ++i) {
        std::uint8_t ih[kInstrumentHeader];
        if (!f.read(ih, sizeof ih)) {
            short_header = true;
            break;
        }
        const int layers = ih[22];
        for (int l = 0; l < layers && !short_header && !cut; ++l) {
            std::uint8_t lh[kLayerHeader];
            if (!f.read(lh, sizeof lh)) {
                short_header = true;
                break;
            }
            const int count = lh[6];
            for (int s = 0; s < count && !short_header && !cut; ++s) {
                std::uint8_t wh[kWaveHeader];
                if (!f.read(wh, sizeof wh)) {
                    short_header = true;
                    break;
                }
                WaveInfo w;
                w.offset = f.tell();
                w.name = field_text(wh, 6);
                const std::uint64_t declared = get32le(wh + 8);
                w.size = declared;
                w.rate = get16le(wh + 20);
                w.lo = static_cast<std::uint8_t>(
                    MIDInote(static_cast<std::int32_t>(get32le(wh + 22))));
                w.hi = static_cast<std::uint8_t>(
                    MIDInote(static_cast<std::int32_t>(get32le(wh + 26))));
                w.root = static_cast<std::uint8_t>(
                    MIDInote(static_cast<std::int32_t>(get32le(wh + 30))));
                w.loop_begin = get32le(wh + 12);
                w.loop_end = get32le(wh + 16);
                // Byte 7 packs both loop fractions: 0x5A gives 0xA0 for the begin (low half, moved
                // up) and 0x50 for the end.
                w.begin_fraction = static_cast<std::uint8_t>((wh[7] & 0x0F) << 4);
                w.end_fraction = static_cast<std::uint8_t>(wh[7] & 0xF0);
                const std::uint8_t modes = wh[55];
                // The unsigned bit works in reverse: modes 0 is signed 8-bit, modes 3 is unsigned
                // 16-bit.
                w.coding = static_cast<std::uint8_t>(((modes & kMode16) ? c_16bit : 0) |
                                                     ((modes & kModeUnsigned) ? 0 : c_signed));
                w.loop_mode = static_cast<std::uint8_t>(((modes & kModeLoop) ? lm_loop : 0) |
                                                        ((modes & kModeBidi) ? lm_bidi : 0));
                w.patch_modes = modes;
                w.balance = wh[36];
                w.volume = volume;
                // fit_in_file may reduce w.size, which is why declared is kept apart for the
                // warning.
                cut = fit_in_file(w, f.size());
                if (cut) {
                    // Only what the file holds is kept; the walk cannot go on behind missing data.
                    report_cut(err(), Waves() + 1, w.name, w.size, declared);
                    if (w.size > 0) add_wave(w);
                    break;
                }
                add_wave(w);
                f.seek(w.offset + declared);
            }
        }
    }
    if (short_header) report_short(err(), Waves());
    // Resets the stream after a header read that may have failed, so Open leaves it usable for
    // reading the waves.
    f.clear();
    return e_ok;
}

}  // namespace cnvt
