#include "editor/host/sound/gus.h"

#include <algorithm>

namespace host {

UltraSound::UltraSound(Board& board, Dma8237Pair& dma, const UltrasndSetting& setting,
                       Gf1Config config)
    : board_(board), setting_(setting), chip_(config), ports_(chip_, *this, board.irq)
{
    const uint16_t p = setting.base;
    // The chip learns its base from its own claim; the ports that stay on the bus are the
    // adapter's, which take the interrupt lock and wake the chip.
    chip_.attach(board.bus, p);
    chip_.detach(board.bus);
    board.bus.attach(p, static_cast<uint16_t>(p + 0x0F), ports_);
    try {
        board.bus.attach(static_cast<uint16_t>(p + 0x100), static_cast<uint16_t>(p + 0x107),
                         ports_);
    } catch (...) {
        board.bus.detach(ports_);
        throw;
    }
    chip_.connect_dma(&dma.channel(setting.dma));
}

UltraSound::~UltraSound() { board_.bus.detach(ports_); }

void UltraSound::run(int16_t* out, size_t frames)
{
    // The machine calls with interrupts off; a test may call directly.
    InterruptsOff off(board_.irq);
    while (frames > 0) {
        const size_t n = std::max<size_t>(1, std::min(frames, chip_.frames_to_event()));
        if (out) {
            chip_.generate(out, n);
            out += n;
        } else {
            chip_.advance(n);
        }
        frames -= n;
        if (chip_.irq_line()) {
            ++raised_;
            if (board_.interrupt(setting_.irq)) ++delivered_;
        }
    }
}

}  // namespace host
