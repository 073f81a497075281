/*
 * Renders sound in blocks cut so that timer interrupts fall between them at the right frame. run()
 * takes up a changed rate or PIT divisor, raises an interrupt when a period has passed, and
 * otherwise has mix() fill samples up to the next one. mix() wakes chips that were written to,
 * keeps sleeping ones in time through rest(), and resamples and sums the others through pull().
 * Mixing and changes to the chip list happen with interrupts off.
 */
#include "editor/host/sound/machine.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace host {

namespace {
constexpr size_t chunk_frames = 1024;
}

SoundMachine::SoundMachine(Board& board, int rate)
    : board_(board), rate_(rate), wanted_rate_(rate), last_divisor_(board.pit.divisor())
{}

SoundMachine::~SoundMachine() = default;

// Only a pointer is kept, so the chip must live until detach(). Its present touch count is the
// starting point, so earlier writes do not count as new.
void SoundMachine::attach(SoundChip& chip)
{
    auto in = std::make_unique<Input>();
    in->chip = &chip;
    in->touches = chip.touches();
    InterruptsOff off(board_.irq);
    inputs_.push_back(std::move(in));
}

void SoundMachine::detach(SoundChip& chip)
{
    InterruptsOff off(board_.irq);
    std::erase_if(inputs_, [&](const std::unique_ptr<Input>& in) { return in->chip == &chip; });
}

// Only stores the wish; run() applies it before its next block, so the rate never changes inside
// one. Zero and negative rates are ignored, as the rate is a divisor.
void SoundMachine::set_rate(int rate)
{
    if (rate > 0) wanted_rate_.store(rate, std::memory_order_relaxed);
}

void SoundMachine::apply_rate()
{
    const int want = wanted_rate_.load(std::memory_order_relaxed);
    const int now = rate_.load(std::memory_order_relaxed);
    if (want == now) return;
    // The time already run since the last interrupt, and the resamplers' positions, carry over.
    phase_ = phase_ * static_cast<uint64_t>(want) / static_cast<uint64_t>(now);
    // Scaling keeps frac below the new rate, as pull() needs: 22050 of 44100 becomes 24000 of
    // 48000.
    for (auto& in : inputs_) in->frac = in->frac * static_cast<uint64_t>(want) / now;
    rate_.store(want, std::memory_order_relaxed);
}

void SoundMachine::run(int16_t* out, size_t frames, bool live)
{
    while (frames > 0) {
        apply_rate();
        const uint64_t rate = static_cast<uint64_t>(rate_.load(std::memory_order_relaxed));
        uint32_t divisor = board_.pit.divisor();
        if (divisor != last_divisor_) {
            // A new count starts a fresh period.
            last_divisor_ = divisor;
            phase_ = 0;
        }
        // Phase and period are both scaled by the rate to stay whole numbers: a frame adds
        // input_hz, and a period is divisor * rate.
        const uint64_t period = divisor * rate;
        if (phase_ >= period) {
            // Subtracting keeps the overshoot, so the average interrupt rate stays exact. The loop
            // then starts over because the handler may have changed the divisor or the rate.
            phase_ -= period;
            irqs_.fetch_add(1, std::memory_order_relaxed);
            board_.timer_interrupt();
            continue;
        }
        // Rounded up to the first frame at or past the interrupt. It is at least 1 because phase_
        // is below period here, so the loop always moves on.
        uint64_t due = (period - phase_ + Pit8253::input_hz - 1) / Pit8253::input_hz;
        size_t k = static_cast<size_t>(std::min<uint64_t>({frames, due, chunk_frames}));
        {
            InterruptsOff off(board_.irq);
            mix(out, k, live);
        }
        out += k;
        frames -= k;
        frames_.fetch_add(k, std::memory_order_relaxed);
        phase_ += k * Pit8253::input_hz;
    }
}

void SoundMachine::note_output(Input& in, const int16_t* s, size_t k, bool live)
{
    const bool silent = std::all_of(s, s + k, [](int16_t v) { return v == 0; });
    in.quiet = silent ? in.quiet + k : 0;
    if (live && in.quiet >= static_cast<uint64_t>(quiet_seconds) * static_cast<uint64_t>(rate()))
        in.asleep = true;
}

void SoundMachine::pull(Input& in, int16_t* out, size_t k)
{
    const uint64_t r = static_cast<uint64_t>(rate());
    const uint64_t s = in.chip->output_rate();
    if (s == r || s == 0) {
        in.chip->generate(out, k);
        // If the rates differ later, the resampler starts afresh instead of blending from old
        // samples.
        in.primed = false;
        return;
    }
    if (!in.primed) {
        // Start from the chip's first sample rather than from nothing.
        in.chip->generate(&in.next, 1);
        in.prev = in.next;
        in.frac = 0;
        in.primed = true;
    }
    // Each output sample moves s / r of a chip sample on.
    const size_t need = static_cast<size_t>((in.frac + k * s) / r);
    if (chip_buf_.size() < need) chip_buf_.resize(need);
    // This is exactly what the loop below uses up. With s = 22050, r = 44100, k = 3 and frac 0,
    // need is 66150 / 44100 = 1, and frac ends at 22050.
    if (need > 0) in.chip->generate(chip_buf_.data(), need);
    size_t used = 0;
    for (size_t j = 0; j < k; ++j) {
        const int32_t a = in.prev, b = in.next;
        out[j] = static_cast<int16_t>(a + (b - a) * static_cast<int64_t>(in.frac) /
                                              static_cast<int64_t>(r));
        in.frac += s;
        while (in.frac >= r) {
            in.frac -= r;
            in.prev = in.next;
            in.next = chip_buf_[used++];
        }
    }
}

void SoundMachine::rest(Input& in, size_t k)
{
    const uint64_t r = static_cast<uint64_t>(rate());
    const uint64_t s = in.chip->output_rate();
    if (s == r || s == 0) {
        in.chip->advance(k);
        return;
    }
    // The chip's frames that k of ours take, the remainder carried as the resampler carries it.
    const uint64_t total = in.frac + k * s;
    in.frac = total % r;
    if (total / r > 0) in.chip->advance(static_cast<size_t>(total / r));
}

void SoundMachine::mix(int16_t* out, size_t k, bool live)
{
    Input* only = nullptr;
    int awake = 0;
    for (auto& p : inputs_) {
        Input& in = *p;
        // A write made after this reading, say by an interrupt handler during the mix, shows as a
        // difference at the next block.
        const uint64_t t = in.chip->touches();
        if (t != in.touches) {
            in.touches = t;
            in.quiet = 0;
            in.asleep = false;
        }
        if (live && in.asleep) {
            rest(in, k);
            continue;
        }
        ++awake;
        only = &in;
    }
    if (awake == 0) {
        std::memset(out, 0, k * sizeof *out);
        if (live) idle_.fetch_add(k, std::memory_order_relaxed);
        return;
    }
    // A lone chip renders straight into out, with no summing or clamping needed.
    if (awake == 1) {
        pull(*only, out, k);
        note_output(*only, out, k, live);
        return;
    }
    acc_.assign(k, 0);
    if (part_.size() < k) part_.resize(k);
    for (auto& p : inputs_) {
        Input& in = *p;
        if (live && in.asleep) continue;
        pull(in, part_.data(), k);
        note_output(in, part_.data(), k, live);
        for (size_t i = 0; i < k; ++i) acc_[i] += part_[i];
    }
    // The sum is wider than a sample and is clamped only here: 30000 + 10000 gives 32767 instead
    // of wrapping.
    for (size_t i = 0; i < k; ++i)
        out[i] = static_cast<int16_t>(std::clamp(acc_[i], -32768, 32767));
}

void SoundMachine::skip(size_t frames)
{
    // The samples are thrown away block by block: 2500 frames go as 1024, 1024 and 452.
    std::array<int16_t, chunk_frames> buf;
    while (frames > 0) {
        size_t k = std::min(frames, buf.size());
        render(buf.data(), k);
        frames -= k;
    }
}

}  // namespace host
