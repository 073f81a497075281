// The UltraSound's setting in the environment: "ULTRASND=240,1,1,5,7" (base port, playback DMA
// channel, second DMA channel, GF1 interrupt, then the MIDI interrupt, which nothing reads). The
// driver parses it at set-up; the emulated PC reads it to put the card where the driver will look.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace host {

struct UltrasndSetting {
    uint16_t base = 0x240;
    uint8_t dma = 1;
    uint8_t dma2 = 1;
    uint8_t irq = 7;
    bool operator==(const UltrasndSetting&) const = default;
};

// Parses the four leading comma-separated fields; anything after the fourth comma is not read.
// The base is written in hexadecimal with the digits 0-9 only, the others in decimal. Every field
// must be there and be digits only, and in range: a base the card can be jumpered to (0x210 to
// 0x260), a DMA channel it can latch (1, 3, 5, 6, 7; the second 0-7) and an interrupt it can
// latch (2, 3, 5, 7, 11, 12, 15). Anything else refuses the whole setting.
std::optional<UltrasndSetting> parse_ultrasnd(std::string_view value);

// Whether the card can latch the interrupt, or the DMA channel.
bool ultrasnd_irq_ok(unsigned irq);
bool ultrasnd_dma_ok(unsigned dma);

}  // namespace host
