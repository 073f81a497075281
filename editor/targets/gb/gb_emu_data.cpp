/*
 * Carries a Gameboy module's patches, patterns and waveforms over to the form the UltraSound
 * emulation reads. GB_EMU_PATCH numbers patches in the order in which GB_SEND_PATCHES lays out
 * their records, so the two must change together. GB_SEND_PATCHES and GB_UPLOAD_WAVES must get the
 * same card_used, because the wave records name card units counted from it.
 */
#include "editor/targets/gb/gb_emu_data.h"

#include <algorithm>
#include <vector>

namespace targets {

namespace {

// Each byte address wraps at 64K on its own: a word at 0xFFFF has its high byte at 0. Bits of v
// above 16 are dropped.
void put16(drivers::Segment& s, uint32_t at, uint32_t v)
{
    s[at & 0xFFFF] = static_cast<uint8_t>(v);
    s[(at + 1) & 0xFFFF] = static_cast<uint8_t>(v >> 8);
}

// Low word first, so 0x400000 is stored as 00 00 40 00.
void put32(drivers::Segment& s, uint32_t at, uint32_t v)
{
    put16(s, at, v & 0xFFFF);
    put16(s, at + 2, v >> 16);
}

// The product is capped as an int before it is narrowed: 0x40 * 4 is 256, which would otherwise
// become 0.
uint8_t times(uint8_t v, int f) { return static_cast<uint8_t>(std::min(255, v * f)); }

}  // namespace

void HH_PUT_RECORD(drivers::Segment& img, uint32_t at, uint32_t length, uint16_t gstrt,
                   uint32_t glen, uint32_t grep, uint8_t vol, uint8_t flags)
{
    // Clearing the whole record leaves the file position and the spare bytes 0. This fill does not
    // wrap as put16 does, so the caller must have checked that the record fits.
    std::fill_n(img.begin() + at, GU_RECORD, uint8_t{0});
    put32(img, at + 4, length);
    put16(img, at + 8, gstrt);
    put32(img, at + 10, glen);
    put32(img, at + 14, grep);
    img[at + 18] = vol;
    img[at + 19] = flags;
}

uint8_t GB_EMU_PATCH(int column, int patch, const GbPatches& g)
{
    const int n12 = static_cast<int>(g.p12.size()), n3 = static_cast<int>(g.p3.size());
    const int n4 = static_cast<int>(g.p4.size());
    if (patch <= 0) return 0;
    int r = 0;
    if (column <= 1)
        r = patch <= n12 ? patch : 0;
    else if (column == 2)
        r = patch <= n3 ? patch + n12 : 0;
    else
        r = patch <= n4 ? patch + n12 + n3 : 0;
    // A larger number would wrap onto another patch: 257 would become 1.
    return static_cast<uint8_t>(r <= 255 ? r : 0);
}

core::pattern_word GB_EMU_WORD(int column, const core::pattern_word& w, const GbPatches& g)
{
    core::pattern_word o = w;
    // Note 0 means no note and has to stay 0; an octave added to it would start a note.
    if (w.note != 0) {
        if (column <= 1)
            o.note = static_cast<uint8_t>(std::min(w.note + 12, 0xFE));
        else if (column == 2)
            o.note = w.note < 13 ? 0 : static_cast<uint8_t>(w.note - 12);
    }
    if (w.fx == 12) o.fxdata = times(w.fxdata, 4);
    o.inst = GB_EMU_PATCH(column, w.inst, g);
    return o;
}

void MK_PAT_FROM_GBOY(const core::pattern& p, core::pattern& out, const GbPatches& g)
{
    // The narrower pattern sets the limit, so neither is indexed past its columns.
    const int cols = std::min({p.channels, out.channels, 4});
    for (int line = 0; line < core::LINES_IN_PATTERN; ++line)
        for (int c = 0; c < cols; ++c) out.at(line, c) = GB_EMU_WORD(c, p.at(line, c), g);
}

std::optional<uint32_t> GB_SEND_PATCHES(drivers::Segment& img, uint32_t pos, const GbPatches& g,
                                        uint16_t card_used, std::string& error)
{
    const size_t n12 = g.p12.size(), n3 = g.p3.size(), n4 = g.p4.size();
    if (n12 + n3 + n4 > 255) {
        error = "Too many patches: the emulation plays at most 255";
        return std::nullopt;
    }
    // Summed in 64 bits so that the check itself cannot overflow. All checks come before the first
    // write, which keeps the image unchanged on failure.
    const uint64_t after = pos + uint64_t{GU_RECORD} * (n12 + n3 + n4);
    const uint64_t end = after + 4 * n12 + 4 * n3 + 2 * n4;
    if (end > img.size() || after - GB_INFO_AT > 0xFFFF) {
        error = "Error: Module exceeds Gravis Ultrasound module buffer";
        return std::nullopt;
    }
    uint32_t at = pos;
    // The top two bits of wave_sl choose the pulse wave: 0x85 gives duty 2, unit 2 * 4 + 2 = 10.
    // The high nibble of env becomes the volume: 0x93 gives 9 * 4 = 36.
    for (const gb_patch& p : g.p12) {
        HH_PUT_RECORD(img, at, 64, static_cast<uint16_t>((p.wave_sl >> 6) * 4 + GB_PULSE_UNIT),
                      0x8000, 0, times(p.env >> 4, 4), GU_FLAG_LOOP);
        at += GU_RECORD;
    }
    // Indexed by bits 5 and 6 of level; 0 is silent and 1 the loudest, so 0x20 gives 64 and 0x60
    // gives 16.
    static constexpr uint8_t LEVEL_VOL[4] = {0, 64, 32, 16};
    for (const gb_patch_3& p : g.p3) {
        // A wave past the list plays the last one; without waveforms the patch is silent.
        const size_t w = g.waves.empty() ? 0 : std::min<size_t>(p.wave, g.waves.size() - 1);
        const uint8_t vol = g.waves.empty() ? 0 : LEVEL_VOL[p.level >> 5 & 3];
        // A wave's 32 samples fill two card units: with card_used 1042, wave 1 is at 1044.
        HH_PUT_RECORD(img, at, 32, static_cast<uint16_t>(w * 2 + card_used), 0x4000, 0, vol,
                      GU_FLAG_LOOP);
        at += GU_RECORD;
    }
    for (const gb_patch_4& p : g.p4) {
        HH_PUT_RECORD(img, at, 0x4000, GB_NOISE_WAVE, 0x400000, 0, times(p.env >> 4, 4),
                      GU_FLAG_LOOP);
        at += GU_RECORD;
    }
    // The records end here and the raw ones begin. Five records from 100 end at 260, so off12 is
    // 245.
    const uint32_t off12 = at - GB_INFO_AT;
    img[GB_INFO_AT] = static_cast<uint8_t>(n12);
    img[GB_INFO_AT + 1] = static_cast<uint8_t>(n3);
    img[GB_INFO_AT + 2] = 0;
    put16(img, GB_INFO_AT + 3, off12);
    put16(img, GB_INFO_AT + 5, static_cast<uint32_t>(off12 + 4 * n12));
    put16(img, GB_INFO_AT + 7, static_cast<uint32_t>(off12 + 4 * n12 + 4 * n3));
    for (const gb_patch& p : g.p12)
        for (uint8_t b : {p.sweep, p.wave_sl, p.env, p.stereo}) img[at++] = b;
    for (const gb_patch_3& p : g.p3)
        for (uint8_t b : {p.sndlen, p.level, p.wave, p.stereo}) img[at++] = b;
    for (const gb_patch_4& p : g.p4)
        for (uint8_t b : {p.sndlen, p.env}) img[at++] = b;
    return at;
}

// Level 0 gives -128, 8 gives 0 and 15 gives 112, so each level fits a signed byte.
std::array<int8_t, GB_WAVE_STEPS> GB_WAVE_SAMPLES(const gb_wave& w)
{
    std::array<int8_t, GB_WAVE_STEPS> s{};
    for (int i = 0; i < GB_WAVE_STEPS; ++i)
        s[static_cast<size_t>(i)] = static_cast<int8_t>((w.level(i) - 8) * 16);
    return s;
}

bool GB_UPLOAD_WAVES(drivers::GuDriver& gu, const GbPatches& g, uint16_t card_used)
{
    std::vector<int8_t> samples;
    for (const gb_wave& w : g.waves) {
        const auto s = GB_WAVE_SAMPLES(w);
        samples.insert(samples.end(), s.begin(), s.end());
    }
    if (samples.empty()) return true;
    // The waves lie end to end, so they go in one transfer, and the samples stay as they are
    // until it has ended.
    const auto at =
        gu.GU_SEND_SAMPLE(samples.data(), static_cast<uint32_t>(samples.size()), card_used);
    // Waits even if the send failed, before the local samples are freed.
    const bool ended = gu.GU_WAIT_SAMPLE();
    return at && *at == card_used && ended;
}

}  // namespace targets
