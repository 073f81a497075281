// The UltraSound on the emulated PC: the GF1 model at the ULTRASND base, its DMA requests on the
// 8237 pair, its interrupt output routed to the 8259s. As the machine's input it is the chip's
// sound, and it runs the chip's own time there: timer overflows and the ends of DMA pieces fall
// at exact frames, and at each one the card's interrupt is raised on the thread that renders,
// with interrupts off, so the driver's handler (the replay engine's tick, the next DMA piece)
// runs on the audio clock.
#pragma once

#include <cstdint>

#include "editor/host/dma/dma.h"
#include "editor/host/gf1/gf1.h"
#include "editor/host/ports/board.h"
#include "editor/host/sound/chip.h"
#include "editor/host/sound/ultrasnd.h"

namespace host {

class UltraSound : public SoundChip {
public:
    // Claims the card's ports at setting.base on the board's bus (throws std::logic_error when
    // another card holds them) and connects the chip to its DMA channel of dma.
    UltraSound(Board& board, Dma8237Pair& dma, const UltrasndSetting& setting,
               Gf1Config config = {});
    ~UltraSound();
    UltraSound(const UltraSound&) = delete;
    UltraSound& operator=(const UltraSound&) = delete;

    uint32_t output_rate() const override { return chip_.output_rate(); }
    void generate(int16_t* out, size_t frames) override { run(out, frames); }
    void advance(size_t frames) override { run(nullptr, frames); }

    // The chip itself: reach it only with interrupts off.
    Gf1& chip() { return chip_; }
    const UltrasndSetting& setting() const { return setting_; }
    // Interrupts the card has raised, and of those the ones a handler took.
    uint64_t interrupts() const { return raised_; }
    uint64_t delivered() const { return delivered_; }

private:
    void run(int16_t* out, size_t frames);

    Board& board_;
    UltrasndSetting setting_;
    Gf1 chip_;
    ChipPorts<Gf1> ports_;
    uint64_t raised_ = 0, delivered_ = 0;
};

}  // namespace host
