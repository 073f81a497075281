// The Sound Blaster's OPL2 on the Nuked core, with the output of every FM channel kept apart.
//
// The chip's mix is the sum of its channels' outputs, clamped to 16 bits: the core keeps each
// channel's operator outputs in its state, so each channel can be read there after every chip
// sample, exactly as the core summed it (the carriers of channels 6-8 reach the mix one chip
// sample late). In percussion mode the five drums sound on channels 6-8, whichever column struck
// them; they are then kept together as one more output, the drums. Every output is taken to the
// output rate by the core's own resampler, so the mix is the same, sample for sample, as the
// plain Nuked chip gives (host::OplChip), and the outputs sum to it up to the clamp and the
// resampler's rounding (less than one step per output).
//
// The ports are the card's FM pair (index at even, data at odd addresses); it goes onto a PC as
// any chip does: ChipAdapter for the machine, ChipPorts on the bus.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

typedef struct _opl3_chip opl3_chip;

namespace render {

class NukedStems {
public:
    static constexpr int fm_channels = 9;
    // Outputs 0-8: FM channels 0-8; output 9: the drums.
    static constexpr int outputs = fm_channels + 1;
    static constexpr int drums = fm_channels;
    // The chip's own sampling rate.
    static constexpr int chip_rate = 49716;

    explicit NukedStems(int rate);
    ~NukedStems();
    NukedStems(const NukedStems&) = delete;
    NukedStems& operator=(const NukedStems&) = delete;

    uint8_t read8(uint16_t port) { return (port & 1) ? 0xFF : 0x00; }
    void write8(uint16_t port, uint8_t value);

    uint32_t output_rate() const { return static_cast<uint32_t>(rate_); }
    // The next frames samples of the mix; the outputs of the same samples are kept for output()
    // behind those of the calls before, until clear().
    void generate(int16_t* out, size_t frames);

    // Output o of the samples made since the last clear() (frames() of them).
    const int16_t* output(int o) const { return outs_[static_cast<size_t>(o)].data(); }
    size_t frames() const { return frames_; }
    // Per sample made since clear(): 1 where the mix was clamped to 16 bits (at either chip
    // sample the point lies between), so the outputs need not add up to it there.
    const uint8_t* clamped() const { return clamped_.data(); }
    void clear() { frames_ = 0; }
    // Whether percussion mode has been on at any chip sample so far.
    bool drums_used() const { return drums_used_; }
    // Chip samples whose channel outputs did not add up to the core's own mix (none, unless
    // the core works otherwise than this reader expects).
    uint64_t mismatches() const { return mismatches_; }

private:
    void chip_sample();

    int rate_;
    std::unique_ptr<opl3_chip> chip_;
    uint8_t index_ = 0;
    // Each output's previous and latest chip sample, for the resampler.
    std::array<int32_t, outputs> old_{}, new_{};
    bool old_clamped_ = false, new_clamped_ = false;
    std::array<std::vector<int16_t>, outputs> outs_;
    std::vector<uint8_t> clamped_;
    // The slot each channel's operator outputs come from (-1: none), as found for ptr_.
    const int16_t* ptr_[fm_channels][4] = {};
    int8_t slot_[fm_channels][4] = {};
    bool recheck_ = true;
    // 2^40 / the resampler's ratio, rounded up: its division as a multiplication.
    int64_t inverse_ = 0;
    size_t frames_ = 0;
    bool drums_used_ = false;
    uint64_t mismatches_ = 0;
};

}  // namespace render
