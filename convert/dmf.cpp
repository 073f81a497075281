/*
 * Walks the chunks behind the fixed header and joins two of them: SMPI describes the samples and
 * SMPD holds their data in the same order. read_info turns the first into a list, and Open then
 * pairs that list by position with the length-prefixed entries of the second, so SMPI has to come
 * first. Waves are gathered locally and added only once both chunks were seen, so a refused file
 * adds none. Missing data is reported and the wave shortened instead of failing the file.
 */
#include "convert/dmf.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "convert/bytes.h"
#include "convert/wavefit.h"

namespace cnvt {

namespace {
constexpr std::size_t kHeader = 66;
constexpr std::size_t kSampleRecord = 22;
constexpr std::uint8_t kLoop = 1;
constexpr std::uint8_t k16 = 2;
constexpr std::uint8_t kPacked = 4 | 8 | 0x80;

// length keeps the size the file claims, because wave.size may shrink to what is really stored and
// the cut report needs both.
struct Sample {
    WaveInfo wave;
    std::uint32_t length;
};

// Reads the SMPI chunk (its body lies between the current position and `end`).
int read_info(InFile& f, std::uint64_t end, std::vector<Sample>& samples)
{
    std::uint8_t count;
    if (f.tell() >= end || !f.u8(count)) return e_read;
    for (int i = 0; i < count; ++i) {
        std::uint8_t name_length;
        std::string name;
        std::uint8_t rec[kSampleRecord];
        // The order of these tests matters: reading the name moves the position, and only then can
        // the record be checked against the chunk's end. Samples completed before a failure stay
        // in the list.
        if (f.tell() >= end || !f.u8(name_length) || !f.text(name, name_length) ||
            f.tell() + kSampleRecord > end || !f.read(rec, sizeof rec))
            return e_read;
        const std::uint8_t type = rec[15];
        if (type & kPacked) return e_compression;
        Sample s;
        s.length = get32le(rec);
        s.wave.name = TextField(name, 34);
        s.wave.size = s.length;
        s.wave.loop_begin = get32le(rec + 4);
        s.wave.loop_end = get32le(rec + 8);
        s.wave.rate = get16le(rec + 12);
        s.wave.volume = rec[14];
        s.wave.loop_mode = (type & kLoop) ? lm_loop : 0;
        s.wave.coding = static_cast<std::uint8_t>(c_signed | ((type & k16) ? c_16bit : 0));
        samples.push_back(s);
    }
    return e_ok;
}
}  // namespace

int DMFFile::Open(const std::string& path)
{
    int r = CNVTFile::Open(path);
    if (r != e_ok) return r;
    InFile& f = stream_;
    std::uint8_t h[kHeader];
    if (!f.read(h, sizeof h)) return e_read;
    std::vector<Sample> samples;
    std::vector<WaveInfo> waves;
    bool info = false, data = false;
    // The chunks up to "ENDE" (or the end of the file); each one moves the walk forwards.
    while (f.remaining() >= 8) {
        std::uint8_t id[4];
        std::uint32_t size;
        if (!f.read(id, 4) || !f.u32le(size)) break;
        const std::uint64_t body = f.tell();
        // Added in 64 bits, so a size close to 2^32 cannot wrap round and send the walk backwards.
        const std::uint64_t end = body + size;
        if (same_bytes(id, "ENDE", 4)) break;
        if (same_bytes(id, "SMPI", 4)) {
            samples.clear();
            r = read_info(f, end, samples);
            if (r == e_compression) return r;
            // A damaged SMPI is not fatal: the samples read so far are kept, and the stream's
            // error state is cleared so that the seek to the next chunk can work.
            if (r != e_ok) {
                f.clear();
                report_short(err(), 0);
            }
            info = true;
        } else if (same_bytes(id, "SMPD", 4)) {
            if (!info) return e_unsupported;
            data = true;
            // One length-prefixed entry per sample of SMPI, empty ones included.
            int number = 0;
            for (const Sample& s : samples) {
                ++number;
                std::uint32_t stored;
                if (f.tell() + 4 > end || !f.u32le(stored)) {
                    f.clear();
                    if (s.length > 0) report_cut(err(), number, s.wave.name, 0, s.length);
                    break;
                }
                WaveInfo w = s.wave;
                w.offset = f.tell();
                // The data available is the smallest of the entry's own length, the rest of the
                // chunk and the rest of the file.
                const std::uint64_t held =
                    std::min<std::uint64_t>(stored, bytes_from(std::min(end, f.size()), w.offset));
                if (s.length > 0) {
                    if (fit_wave(w, held)) report_cut(err(), number, w.name, w.size, s.length);
                    if (w.size > 0) waves.push_back(w);
                }
                // Moves by the stored length, not the wave's size, because the next entry's prefix
                // follows the stored bytes.
                if (!f.skip(stored)) {
                    f.clear();
                    break;
                }
            }
        }
        // Every chunk, known or not, ends where its size says; a size past the file ends the walk.
        if (!f.seek(end)) {
            f.clear();
            break;
        }
    }
    if (!info || !data) return e_unsupported;
    for (const WaveInfo& w : waves) add_wave(w);
    set_text(field_text(h + 13, 30));
    return e_ok;
}

}  // namespace cnvt
