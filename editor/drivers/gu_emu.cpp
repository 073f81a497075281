/*
 * Starts and ends the two hand-held emulations and moves their volume envelopes on once per tick.
 * Starting fills card memory from unit 2 with square waves, then noise. On a tick CV_GAMEBOY or
 * CV_TALISAND, chosen by GU_MODE, first turns the INST_INIT marks of new notes into envelope state
 * in HH_EMU, then ticks the envelopes and writes the volumes that are due. The tick functions
 * touch only the envelope they are given, so they run without a card.
 */
#include "editor/drivers/gu_emu.h"

#include <algorithm>
#include <vector>

#include "editor/drivers/gu_driver.h"

namespace drivers {

namespace {

constexpr uint16_t GB_NOISE_WAVE = 18;
constexpr size_t NOISE_BYTES = 16384;
constexpr size_t WORK_BUFFER = 16384;

// Voices of the envelopes: Gameboy envelopes 0, 1, 2 and Talisand blocks 0, 1, 2.
constexpr uint8_t GB_ENV_VOICE[3] = {13, 12, 10};
constexpr uint8_t TS_BLOCK_VOICE[3] = {11, 12, 13};
constexpr int TS_BLOCK_COLUMN[3] = {2, 1, 0};

[[maybe_unused]] int start(GuDriver& gu, std::string_view env, uint8_t mode, uint16_t& card_used)
{
    std::vector<uint8_t> buffer(WORK_BUFFER);
    if (!gu.GU_SETUP(env)) return 0;
    gu.GU_SET_MODE(mode);
    gu.GU_SET_TIMER();
    // A card unit is 16 bytes, so a 64-byte wave takes 4. The Gameboy's four squares fill units
    // 2-17 and its noise runs up to 1042; the Talisand's single wave leaves 6 free and its noise
    // runs up to 1030.
    card_used = 2;
    auto upload = [&](uint32_t bytes, uint16_t units) {
        const auto at = gu.GU_SEND_SAMPLE(buffer.data(), bytes, card_used);
        // The buffer is filled again only once its transfer has ended.
        const bool ended = gu.GU_WAIT_SAMPLE();
        if (at) card_used = static_cast<uint16_t>(*at + units);
        return at.has_value() && ended;
    };
    bool ok = true;
    if (mode == GU_MODE_GBOY) {
        for (int low : {8, 16, 32, 48}) {
            HH_SQUARE(buffer.data(), low);
            // With upload on the left of && it runs even after an earlier failure, which ok still
            // remembers.
            ok = upload(64, 4) && ok;
        }
    } else {
        // bytes 0-32 high, 33-63 low
        std::fill_n(buffer.data(), 33, uint8_t{0x7F});
        std::fill_n(buffer.data() + 33, 31, uint8_t{0x80});
        ok = upload(64, 4) && ok;
    }
    HH_NOISE(buffer.data(), NOISE_BYTES);
    ok = upload(NOISE_BYTES, NOISE_BYTES / 16) && ok;
    if (!ok) {
        // The timer already runs here, so a failed upload has to stop it and reset the mode.
        GU_KILL_HHEMU(gu);
        return 0;
    }
    return 1;
}

}  // namespace

// The tick that passes a limit still returns true, so the final level gets written; the zeroed
// step makes the next call return false. From 0xF90 with step 200 the sum 0x1058 becomes 0xFFF.
bool GB_ENV_TICK(GbEnvelope& e)
{
    if (e.GB1_ENVADD == 0) return false;
    int v = e.GB1_ENV + e.GB1_ENVADD;
    if (e.GB1_ENVADD > 0 && v >= 0x1000) {
        v = 0xFFF;
        e.GB1_ENVADD = 0;
    } else if (e.GB1_ENVADD < 0 && v < 0) {
        v = 0;
        e.GB1_ENVADD = 0;
    }
    e.GB1_ENV = static_cast<uint16_t>(v);
    return true;
}

// Changes phase at most once per call. With peak 100, attack 100, decay 50, sustain 20, release 5
// and no hold the levels run 100, 50, 20, 20, 15: the second 20 is the tick that leaves sustain
// for release.
bool TS_ADSR_TICK(TsAdsr& b)
{
    if (!(b.flags & TS_ENV_ON)) return false;
    int level = b.level;
    switch (b.phase) {
        case TS_ATTACK:
            level += b.attack;
            if (level > 255 || level >= b.peak) {
                level = b.peak;
                b.phase = TS_DECAY;
            }
            break;
        case TS_DECAY:
            level = std::max(0, level - b.decay);
            if (level < b.sustain) {
                level = b.sustain;
                b.phase = TS_SUSTAIN;
            }
            break;
        case TS_SUSTAIN:
            if (!(b.flags & TS_ENV_HOLD) || (b.flags & TS_ENV_END_SUSTAIN)) {
                level = b.sustain;
                b.phase = TS_RELEASE;
            }
            break;
        default:
            level -= b.release;
            if (level < 0) {
                level = 0;
                // Clearing the flags switches the envelope off, but this tick still returns true
                // so that the 0 is written.
                b.flags = 0;
            }
            break;
    }
    b.level = static_cast<uint8_t>(level);
    return true;
}

// Counts the whole records between the patch block and the raw records behind it: from 100 to 388
// that is 288 / 32 = 9.
uint16_t HH_PATCH_COUNT(const Segment& seg, uint8_t mode)
{
    const uint16_t ptch = rd16(seg, hdr_ptch);
    uint32_t end = 0;
    if (mode == GU_MODE_GBOY)
        end = HH_INFO_AT + rd16(seg, HH_INFO_AT + 3);
    else if (mode == GU_MODE_TALIS)
        end = rd16(seg, HH_INFO_AT);
    else
        return rd8(seg, hdr_numptch);
    if (end <= ptch) return 0;
    return static_cast<uint16_t>(std::min<uint32_t>((end - ptch) / 32, 255));
}

void HH_NOISE(uint8_t* out, size_t n)
{
    uint32_t state = 100;
    for (size_t i = 0; i < n; ++i) {
        state = state * 22695477u + 1u;
        out[i] = static_cast<uint8_t>((state >> 16) & 0x7FFF);
    }
}

void HH_SQUARE(uint8_t* out, int low)
{
    std::fill_n(out, low, uint8_t{0x80});
    std::fill_n(out + low, 64 - low, uint8_t{0x7F});
}

#ifndef TRAKO_NO_HANDHELD_EMU
int GU_INIT_GBEMU(GuDriver& gu, std::string_view env, uint16_t& card_used)
{
    return start(gu, env, GU_MODE_GBOY, card_used);
}

int GU_INIT_TSEMU(GuDriver& gu, std::string_view env, uint16_t& card_used)
{
    return start(gu, env, GU_MODE_TALIS, card_used);
}
#else
// The second build carries no emulation: the hand-helds cannot be started.
int GU_INIT_GBEMU(GuDriver&, std::string_view, uint16_t&) { return 0; }
int GU_INIT_TSEMU(GuDriver&, std::string_view, uint16_t&) { return 0; }
#endif

void GU_KILL_HHEMU(GuDriver& gu)
{
    if (!gu.set_up()) return;
    gu.GU_STOP();
    gu.GU_STOP_TIMER();
    gu.GU_SHUTDOWN();
    gu.GU_SET_MODE(GU_MODE_NONE);
}

// ---- the per-tick routines (the card's interrupt, after the engine's tick) ----

void GuDriver::CV_GAMEBOY()
{
    if (GU_MODE != GU_MODE_GBOY || !CV_MODSEG) return;
    const Segment& seg = *CV_MODSEG;
    const int num12 = seg[HH_INFO_AT], num3 = seg[HH_INFO_AT + 1];
    const int records = numptch();
    const uint16_t off12 = rd16(seg, HH_INFO_AT + 3), off4 = rd16(seg, HH_INFO_AT + 7);
    for (int col = 3; col >= 0; --col) {
        // INST_INIT holds the new note's patch number, from 1, and is cleared so that a note
        // starts its envelope just once. Column 2 has no envelope, so its mark is only dropped.
        if (!INST_INIT[col] || col == 2) {
            INST_INIT[col] = 0;
            continue;
        }
        const int p = INST_INIT[col] - 1;
        const uint8_t f = INST_VOL[col];
        INST_INIT[col] = 0;
        GbEnvelope& e = HH_EMU.gb[col == 3 ? 2 : col];
        int envb = -1;
        // Only a record of the column's own kind has an envelope byte to read.
        if (col == 3) {
            // Column 3's records come after the num12 and num3 ones: with 4 and 2 of those, patch
            // 8 gives p = 7 and z = 1, the second two-byte record.
            const int z = p - num12 - num3;
            if (z >= 0 && p < records)
                envb = rd8(seg, static_cast<uint16_t>(HH_INFO_AT + off4 + 2 * z + 1));
        } else if (p < num12) {
            envb = rd8(seg, static_cast<uint16_t>(HH_INFO_AT + off12 + 4 * p + 2));
        }
        if (envb < 0) {
            e.GB1_ENVADD = 0;
            continue;
        }
        // In envb the high four bits are the start level, bit 3 the direction and the low three
        // the speed: 0x93 starts at 0x900 and falls by 67 a tick. A note's own volume replaces the
        // start level, 50 giving 12; 0xFF means it has none.
        const int level = f != 0xFF ? std::min(f / 4, 15) : envb >> 4;
        e.GB1_ENV = static_cast<uint16_t>(level << 8);
        const int16_t step = ENV_STEP[envb & 7];
        e.GB1_ENVADD = static_cast<int16_t>((envb & 8) ? step : -step);
    }
    for (int k = 2; k >= 0; --k) {
        GbEnvelope& e = HH_EMU.gb[k];
        if (!GB_ENV_TICK(e)) continue;
        select_voice(GB_ENV_VOICE[k]);
        write16(0x09, CV_GETVOL(static_cast<uint8_t>(4 * std::min(e.GB1_ENV >> 8, 15))));
    }
}

void GuDriver::CV_TALISAND()
{
    if (GU_MODE != GU_MODE_TALIS || !CV_MODSEG) return;
    const Segment& seg = *CV_MODSEG;
    const uint16_t env_at = rd16(seg, HH_INFO_AT);
    const int tones = numptch() - TS_NOISE_RECORDS_IN_IMAGE;
    for (int k = 0; k < 3; ++k) {
        const int col = TS_BLOCK_COLUMN[k];
        if (!INST_INIT[col]) continue;
        const int patch = INST_INIT[col];
        INST_INIT[col] = 0;
        TsAdsr& b = HH_EMU.ts[k];
        // Restarts at level 0 in the attack phase, and leaves the flags off when the noise test
        // below skips the rest.
        b = TsAdsr{};
        // A noise record on a tone column has no envelope: the patch load's volume stays.
        if (patch > tones) continue;
        const auto r = static_cast<uint16_t>(env_at + 8 * (patch - 1));
        b.peak = rd8(seg, r);
        b.flags = rd8(seg, static_cast<uint16_t>(r + 1));
        b.attack = rd8(seg, static_cast<uint16_t>(r + 2));
        b.decay = rd8(seg, static_cast<uint16_t>(r + 3));
        b.sustain = rd8(seg, static_cast<uint16_t>(r + 4));
        b.release = rd8(seg, static_cast<uint16_t>(r + 5));
    }
    for (int k = 0; k < 3; ++k) {
        TsAdsr& b = HH_EMU.ts[k];
        if (!TS_ADSR_TICK(b)) continue;
        select_voice(TS_BLOCK_VOICE[k]);
        write16(0x09, CV_GETVOL(b.level));
    }
    // Copied on every tick while the flag is set, so voice 10 also follows later pitch changes of
    // voice 11, tone column 2.
    if (TS_FREQ_3N) {
        select_voice(11);
        const uint16_t f = read16(0x01);
        select_voice(10);
        write16(0x01, f);
    }
}

bool GuDriver::HH_FOLLOWS_TONE(uint8_t patch) const
{
    // Noise records 4 and 8 after the tone records follow tone column 2's pitch.
    if (GU_MODE != GU_MODE_TALIS) return false;
    const int tones = numptch() - TS_NOISE_RECORDS_IN_IMAGE;
    return patch == tones + 4 || patch == tones + 8;
}

}  // namespace drivers
