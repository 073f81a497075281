#include "editor/host/sound/machine.h"

#include <algorithm>
#include <array>

#include "editor/host/ports/irq.h"

namespace host {

namespace {
constexpr size_t chunk_frames = 1024;
}

SoundMachine::SoundMachine(SoundSettings settings, uint16_t sb_base, PortBus& bus, VectorTable& ivt)
    : settings_(settings), bus_(bus), ivt_(ivt), chip_(settings.core, settings.rate), opl_(chip_)
{
    bus_.attach(static_cast<uint16_t>(sb_base + 8), static_cast<uint16_t>(sb_base + 9), opl_);
    try {
        bus_.attach(0x40, 0x43, pit_);
        bus_.attach(0x20, 0x21, pic_);
    } catch (...) {
        bus_.detach(opl_);
        bus_.detach(pit_);
        throw;
    }
    last_divisor_ = pit_.divisor();
}

SoundMachine::~SoundMachine()
{
    InterruptsOff off;
    bus_.detach(opl_);
    bus_.detach(pit_);
    bus_.detach(pic_);
}

void SoundMachine::raise_timer()
{
    InterruptsOff off;
    irqs_.fetch_add(1, std::memory_order_relaxed);
    if (!pic_.begin_irq0()) return;
    InterruptVector v = ivt_.get(8);
    if (v.fn) v.fn(v.ctx);
}

void SoundMachine::render(int16_t* out, size_t frames)
{
    const uint64_t rate = static_cast<uint64_t>(settings_.rate);
    while (frames > 0) {
        uint32_t divisor = pit_.divisor();
        if (divisor != last_divisor_) {
            // A new count starts a fresh period.
            last_divisor_ = divisor;
            phase_ = 0;
        }
        const uint64_t period = divisor * rate;
        if (phase_ >= period) {
            phase_ -= period;
            raise_timer();
            continue;
        }
        uint64_t due = (period - phase_ + Pit8253::input_hz - 1) / Pit8253::input_hz;
        size_t k = static_cast<size_t>(std::min<uint64_t>({frames, due, chunk_frames}));
        {
            InterruptsOff off;
            chip_.generate(out, k);
        }
        out += k;
        frames -= k;
        frames_.fetch_add(k, std::memory_order_relaxed);
        phase_ += k * Pit8253::input_hz;
    }
}

void SoundMachine::skip(size_t frames)
{
    std::array<int16_t, chunk_frames> buf;
    while (frames > 0) {
        size_t k = std::min(frames, buf.size());
        render(buf.data(), k);
        frames -= k;
    }
}

}  // namespace host
