#include "editor/render/nuked_stems.h"

extern "C" {
#include <adplug/nukedopl.h>
}

#include <algorithm>

namespace render {

namespace {
// The resampler's fraction bits, as the core counts them.
constexpr int32_t RSM_FRAC = 10;
// The carriers of FM channels 6-8: the core sums the channels before it runs them, so the mix
// holds what they gave one chip sample earlier.
constexpr int late_first = 15;
// A half in the fixed point of the resampler's division.
constexpr int64_t HALF = int64_t(1) << 39;
// The slots of the OPL3's first half: all an OPL2 has.
constexpr int opl_slots = 18;
}  // namespace

NukedStems::NukedStems(int rate) : rate_(rate), chip_(new opl3_chip())
{
    OPL3_Reset(chip_.get(), static_cast<Bit32u>(rate));
    const int64_t r = chip_->rateratio;
    inverse_ = ((int64_t(1) << 40) + r - 1) / r;
    for (auto& ch : slot_)
        for (auto& j : ch) j = -1;
}

NukedStems::~NukedStems() = default;

void NukedStems::write8(uint16_t port, uint8_t value)
{
    if ((port & 1) == 0) {
        index_ = value;
        return;
    }
    // Through the core's write buffer, as the plain chip writes (a full buffer makes it carry
    // out the oldest write at once).
    OPL3_WriteRegBuffered(chip_.get(), index_, value);
    recheck_ = true;
}

void NukedStems::chip_sample()
{
    opl3_chip& c = *chip_;
    // What the core will sum: each channel's operator outputs as they stand now (the pointers
    // change only with the writes the core carries out after its sum), the late carriers'
    // values from before this sample.
    Bit16u cha[fm_channels];
    Bit16s late[3];
    for (int s = 0; s < 3; ++s) late[s] = c.slot[late_first + s].out;
    for (int ch = 0; ch < fm_channels; ++ch) cha[ch] = c.channel[ch].cha;
    // Where each channel's outputs come from changes only with a register write reaching the
    // core: looked for again after a write, while the core holds writes back, and once after.
    if (recheck_) {
        for (int ch = 0; ch < fm_channels; ++ch)
            for (int j = 0; j < 4; ++j) {
                const Bit16s* p = c.channel[ch].out[j];
                if (p == ptr_[ch][j]) continue;
                ptr_[ch][j] = p;
                slot_[ch][j] = -1;
                for (int s = 0; s < opl_slots; ++s)
                    if (p == &c.slot[s].out) slot_[ch][j] = static_cast<int8_t>(s);
            }
    }
    recheck_ = (c.writebuf[c.writebuf_cur].reg & 0x200) != 0;
    OPL3_Generate(&c, c.samples);

    int32_t v[outputs] = {};
    int32_t sum = 0;
    for (int ch = 0; ch < fm_channels; ++ch) {
        Bit16s accm = 0;
        for (int j = 0; j < 4; ++j) {
            const int s = slot_[ch][j];
            // Anything but a slot is the core's constant zero.
            const Bit16s x = s < 0 ? 0 : s >= late_first ? late[s - late_first] : c.slot[s].out;
            accm = static_cast<Bit16s>(accm + x);
        }
        v[ch] = static_cast<Bit16s>(accm & cha[ch]);
        sum += v[ch];
    }
    // Channels 9-17 belong to the OPL3's second half, which an OPL2 never sounds.
    if (sum != c.mixbuff[0]) ++mismatches_;
    old_clamped_ = new_clamped_;
    new_clamped_ = c.mixbuff[0] > 32767 || c.mixbuff[0] < -32768;
    if (c.rhy & 0x20) {
        drums_used_ = true;
        v[drums] = v[6] + v[7] + v[8];
        v[6] = v[7] = v[8] = 0;
    }
    for (int o = 0; o < outputs; ++o) {
        old_[static_cast<size_t>(o)] = new_[static_cast<size_t>(o)];
        new_[static_cast<size_t>(o)] = v[o];
    }
}

void NukedStems::generate(int16_t* out, size_t frames)
{
    const size_t first = frames_;
    frames_ += frames;
    for (auto& o : outs_)
        if (o.size() < frames_) o.resize(std::max<size_t>(frames_, 512));
    if (clamped_.size() < frames_) clamped_.resize(std::max<size_t>(frames_, 512));
    opl3_chip& c = *chip_;
    for (size_t i = 0; i < frames; ++i) {
        // The core's resampler: a chip sample whenever the count passes the ratio, then the
        // point between the last two.
        while (c.samplecnt >= c.rateratio) {
            c.oldsamples[0] = c.samples[0];
            c.oldsamples[1] = c.samples[1];
            chip_sample();
            c.samplecnt -= c.rateratio;
        }
        const int32_t r = c.rateratio, a = r - c.samplecnt, b = c.samplecnt;
        out[i] = static_cast<int16_t>((c.oldsamples[0] * a + c.samples[0] * b) / r);
        clamped_[first + i] = old_clamped_ || new_clamped_;
        // The outputs between the same two chip samples, each rounded to the nearest step.
        for (int o = 0; o < outputs; ++o) {
            const size_t k = static_cast<size_t>(o);
            const int64_t x = int64_t(old_[k]) * a + int64_t(new_[k]) * b;
            outs_[k][first + i] = x == 0 ? 0 : static_cast<int16_t>((x * inverse_ + HALF) >> 40);
        }
        c.samplecnt += 1 << RSM_FRAC;
    }
}

}  // namespace render
