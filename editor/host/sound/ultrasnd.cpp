/*
 * Turns an ULTRASND string into a card setting, or refuses it whole. parse_ultrasnd moves one
 * position through the text, calling field for a number and comma for each separator, then checks
 * the numbers against what the card can latch.
 */
#include "editor/host/sound/ultrasnd.h"

namespace host {

namespace {

// One field of digits up to a comma or the end; base 16 or 10. Stops counting past max, so a
// long string cannot overflow.
bool field(std::string_view v, size_t& pos, uint32_t base, uint32_t max, uint32_t& out)
{
    uint32_t value = 0;
    size_t digits = 0;
    // Stops on the comma without consuming it, which is left to comma(). For "240" in base 16 the
    // value runs 2, 0x24, 0x240.
    for (; pos < v.size() && v[pos] != ','; ++pos, ++digits) {
        const char c = v[pos];
        if (c < '0' || c > '9') return false;
        value = value * base + static_cast<uint32_t>(c - '0');
        if (value > max) return false;
    }
    // Refuses an empty field, as in "240,,1,5".
    if (digits == 0) return false;
    out = value;
    return true;
}

bool comma(std::string_view v, size_t& pos)
{
    if (pos >= v.size() || v[pos] != ',') return false;
    ++pos;
    return true;
}

}  // namespace

bool ultrasnd_irq_ok(unsigned irq)
{
    switch (irq) {
        case 2:
        case 3:
        case 5:
        case 7:
        case 11:
        case 12:
        case 15: return true;
        default: return false;
    }
}

bool ultrasnd_dma_ok(unsigned dma)
{
    return dma == 1 || dma == 3 || dma == 5 || dma == 6 || dma == 7;
}

std::optional<UltrasndSetting> parse_ultrasnd(std::string_view value)
{
    size_t pos = 0;
    uint32_t base, dma, dma2, irq;
    // Order matters: each call starts where the last one stopped, and the variables are all set
    // only if the whole chain succeeds.
    if (!field(value, pos, 16, 0x260, base) || !comma(value, pos) ||
        !field(value, pos, 10, 7, dma) || !comma(value, pos) || !field(value, pos, 10, 7, dma2) ||
        !comma(value, pos) || !field(value, pos, 10, 15, irq))
        return std::nullopt;
    // A base such as 0x245 is in range but not a multiple of 0x10.
    if (base < 0x210 || (base & 0x0F) != 0 || !ultrasnd_dma_ok(dma) || !ultrasnd_irq_ok(irq))
        return std::nullopt;
    return UltrasndSetting{static_cast<uint16_t>(base), static_cast<uint8_t>(dma),
                           static_cast<uint8_t>(dma2), static_cast<uint8_t>(irq)};
}

}  // namespace host
