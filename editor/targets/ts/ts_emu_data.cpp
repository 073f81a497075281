/*
 * Converts Talisand data into the form the UltraSound emulation reads, in two separate jobs.
 * TS_SEND_PATCHES lays out tone records, noise records and envelopes one after another in the
 * image, and MK_PAT_FROM_TALIS rewrites pattern words through TS_EMU_WORD. Both rest on one
 * numbering, tone patches 1 to n and noise records n + 1 to n + 8, so num_patch must equal the
 * number of patches sent.
 */
#include "editor/targets/ts/ts_emu_data.h"

#include <algorithm>

#include "editor/targets/gb/gb_emu_data.h"
#include "editor/targets/ts/ts_module.h"

namespace targets {

namespace {

constexpr uint8_t NOISE_NOTE[9] = {0, 0x31, 0x21, 0x11, 0, 0x31, 0x21, 0x11, 0};

}  // namespace

uint8_t TS_NOISE_NOTE(int mode) { return mode >= 0 && mode <= 8 ? NOISE_NOTE[mode] : 0; }

core::pattern_word TS_EMU_WORD(int column, const core::pattern_word& w, int num_patch)
{
    core::pattern_word o = w;
    if (w.fx == 12) o.fxdata = static_cast<uint8_t>(std::min(255, w.fxdata * 16));
    if (column != TS_NOISE_COLUMN) {
        if (w.inst > num_patch) o.inst = 0;
        return o;
    }
    if (w.inst == 0) return o;
    const int mode = w.inst & 0x0F;
    // The patch byte overrides the word's own note and effect. With three tone patches 0xA6 gives
    // mode 6, note 0x21, volume 0xA0 and record 9.
    o.fx = 12;
    o.fxdata = w.inst & 0xF0;
    o.note = TS_NOISE_NOTE(mode);
    o.inst = mode >= 1 && mode <= TS_NOISE_RECORDS && mode + num_patch <= 255
                 ? static_cast<uint8_t>(mode + num_patch)
                 : 0;
    return o;
}

void MK_PAT_FROM_TALIS(const core::pattern& p, core::pattern& out, int num_patch)
{
    // Columns of out past the fourth, or past either pattern's width, keep what they held.
    const int cols = std::min({p.channels, out.channels, 4});
    for (int line = 0; line < core::LINES_IN_PATTERN; ++line)
        for (int c = 0; c < cols; ++c) out.at(line, c) = TS_EMU_WORD(c, p.at(line, c), num_patch);
}

std::optional<uint32_t> TS_SEND_PATCHES(drivers::Segment& img, uint32_t pos,
                                        const std::vector<ts_patch>& patches, std::string& error)
{
    const size_t n = patches.size();
    if (n > static_cast<size_t>(TS_MAX_PATCHES)) {
        error = "Too many patches: the emulation plays at most " + std::to_string(TS_MAX_PATCHES);
        return std::nullopt;
    }
    // The whole size is checked before the first write, so a refusal leaves the image as it was.
    const uint64_t after = pos + uint64_t{GU_RECORD} * (n + TS_NOISE_RECORDS);
    if (after + 8 * n > img.size()) {
        error = "Error: Module exceeds Gravis Ultrasound module buffer";
        return std::nullopt;
    }
    uint32_t at = pos;
    // vol outlives the tone loop: the noise records take the last patch's volume (99 >> 2 = 24),
    // or 64 without patches.
    uint8_t vol = 64;
    for (const ts_patch& p : patches) {
        vol = p.vol >> 2;
        HH_PUT_RECORD(img, at, 64, TS_SQUARE_UNIT, 0x8000, 0, vol, GU_FLAG_LOOP);
        at += GU_RECORD;
    }
    for (int i = 0; i < TS_NOISE_RECORDS; ++i) {
        const bool short_loop = i < 4;
        HH_PUT_RECORD(img, at, short_loop ? 1024 : 0x4000, TS_NOISE_UNIT,
                      short_loop ? 0x40000 : 0x400000, 0, vol, GU_FLAG_LOOP);
        at += GU_RECORD;
    }
    img[TS_ENV_AT] = static_cast<uint8_t>(at);
    img[TS_ENV_AT + 1] = static_cast<uint8_t>(at >> 8);
    for (const ts_patch& p : patches)
        for (uint8_t b : {p.vol, p.flags, p.att, p.dec, p.sus, p.rel, uint8_t{0}, uint8_t{0}})
            img[at++] = b;
    return at;
}

}  // namespace targets
