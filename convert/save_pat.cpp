// Gravis UltraSound patch output: one instrument of one layer holding one wave, or all waves of
// the file (index -1), each mono with the source's width and signedness.
#include <algorithm>
#include <vector>

#include "convert/cnvtfile.h"
#include "convert/codecs.h"
#include "convert/save_util.h"

namespace cnvt {

namespace {

constexpr std::uint64_t kMaxPatchWave = 0x3FFFE;  // 262142 bytes

// The frequency of a note; notes beyond the table take its last note.
std::uint32_t note_frequency(unsigned note)
{
    return static_cast<std::uint32_t>(scale_table[note > 107 ? 107 : note]);
}

}  // namespace

int CNVTFile::Save_PAT(const std::string& path, int index)
{
    if (!is_open()) return e_not_open;
    if (index < -1 || index >= Waves()) return e_undefined;
    std::vector<int> list;
    if (index < 0) {
        for (int i = 0; i < Waves(); ++i) list.push_back(i);
    } else {
        list.push_back(index);
    }
    if (list.empty()) return e_undefined;
    if (list.size() > 255) return e_too_big;  // the layer counts its waves in a byte
    // Every wave is checked before anything is written.
    std::uint64_t total = 0;
    for (int i : list) {
        const WaveInfo& w = wave(i);
        const std::uint64_t size = pump_bytes(w, w.coding & (c_16bit | c_signed));
        if (size > kMaxPatchWave) return e_too_big;
        if (w.rate > 0xFFFF) return e_too_big;
        total += size;
    }
    // The data size is an estimate the patch format carries along: the written data rounded up.
    const std::uint64_t data = total - total % 32 + 32;

    OutFile out;
    if (out.create(path)) return e_open;
    out.field("GF1PATCH110", 12);
    out.field("ID#000002", 10);
    std::string description = kCredit;
    description.resize(59, ' ');
    out.field(description, 60);
    out.put8(1);   // instruments
    out.put8(14);  // voices
    out.put8(1);   // channels
    out.put16le(static_cast<std::uint32_t>(list.size()));
    out.put16le(127);  // master volume
    out.put32le(static_cast<std::uint32_t>(data));
    out.zeros(36);
    // Instrument: named after the file itself, without its folders.
    out.put16le(0);
    out.field(cut(base_name(path), 15), 16);
    out.put32le(static_cast<std::uint32_t>(data + 447));
    out.put8(1);  // layers
    out.zeros(40);
    // Layer.
    out.put8(0);  // duplicate
    out.put8(0);  // layer
    out.put32le(static_cast<std::uint32_t>(data + 400));
    out.put8(static_cast<std::uint32_t>(list.size()));
    out.zeros(40);
    if (!out.good()) return e_write;

    for (int i : list) {
        const WaveInfo& w = wave(i);
        const int flags = pump_flags(w, w.coding & (c_16bit | c_signed));
        const std::uint64_t size = pump_bytes(w, flags);
        const unsigned shift = (w.coding & c_stereo) ? 1 : 0;
        const bool loops = w.loop_mode & lm_loop;
        const std::uint64_t last = size >= 2 ? size - 2 : 0;
        std::uint64_t begin = loops ? (w.loop_begin >> shift) : 0;
        std::uint64_t end = w.loop_end >> shift;
        if (!loops || end == 0 || end > size) end = last;
        if (begin > end) begin = end;
        int modes = 64;
        if (loops) {
            modes = 228;
            if (w.loop_mode & lm_bidi) modes = 236;
            if (w.loop_mode & lm_backward) modes = 244;
        }
        if (flags & c_16bit) modes += 1;
        if (!(flags & c_signed)) modes += 2;

        out.field(cut(w.name, 6), 7);
        out.put8((w.end_fraction & 0xF0) | (w.begin_fraction >> 4));
        out.put32le(static_cast<std::uint32_t>(size));
        out.put32le(static_cast<std::uint32_t>(begin));
        out.put32le(static_cast<std::uint32_t>(end));
        out.put16le(w.rate);
        out.put32le(note_frequency(w.lo));
        out.put32le(note_frequency(w.hi));
        out.put32le(note_frequency(w.root));
        out.put16le(512);                          // tune
        out.put8(7);                               // balance: centre
        for (int k = 0; k < 5; ++k) out.put8(63);  // envelope rates
        out.put8(loops ? 230 : 63);
        for (int k = 0; k < 6; ++k) out.put8(246);  // envelope offsets
        out.zeros(6);                               // tremolo and vibrato
        out.put8(static_cast<std::uint32_t>(modes));
        out.put16le(60);    // scale frequency
        out.put16le(1024);  // scale factor
        out.zeros(36);
        if (!out.good()) return e_write;
        if (int r = write_sample(out, i, flags)) return r;
    }
    return out.commit() ? e_write : e_ok;
}

}  // namespace cnvt
