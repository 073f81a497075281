#include "editor/host/ports/timer.h"

namespace host {

void VectorTable::reset()
{
    table_.fill({});
    for (uint8_t n = 9; n < 0x10; ++n) table_[n] = {&VectorTable::bios_master_irq, this};
    for (uint8_t n = 0x70; n < 0x78; ++n) table_[n] = {&VectorTable::bios_slave_irq, this};
    table_[8] = {&VectorTable::bios_timer, this};
    bios_ticks_.store(0, std::memory_order_relaxed);
}

void VectorTable::bios_timer(void* ctx)
{
    auto* self = static_cast<VectorTable*>(ctx);
    self->bios_ticks_.fetch_add(1, std::memory_order_relaxed);
    self->bus_.outp(0x20, 0x20);
}

void VectorTable::bios_master_irq(void* ctx)
{
    static_cast<VectorTable*>(ctx)->bus_.outp(0x20, 0x20);
}

void VectorTable::bios_slave_irq(void* ctx)
{
    auto* self = static_cast<VectorTable*>(ctx);
    self->bus_.outp(0xA0, 0x20);
    self->bus_.outp(0x20, 0x20);
}

uint8_t Pit8253::read8(uint16_t) { return 0; }

void Pit8253::write8(uint16_t port, uint8_t value)
{
    switch (port & 3) {
        case 3:
            if ((value >> 6) != 0) return;  // channels 1 and 2 (refresh, speaker) are not modelled
            if (((value >> 4) & 3) == 0) return;  // counter latch
            access_ = (value >> 4) & 3;
            mode_ = (value >> 1) & 7;
            low_next_ = true;
            return;
        case 0:
            if (access_ == 1) {
                divisor_.store(value, std::memory_order_relaxed);
            } else if (access_ == 2) {
                divisor_.store(static_cast<uint32_t>(value) << 8, std::memory_order_relaxed);
            } else if (low_next_) {
                low_ = value;
                low_next_ = false;
            } else {
                divisor_.store(low_ | (static_cast<uint32_t>(value) << 8),
                               std::memory_order_relaxed);
                low_next_ = true;
            }
            return;
        default: return;
    }
}

uint8_t Pic8259::read8(uint16_t port) { return (port & 1) ? mask_ : in_service_; }

void Pic8259::write8(uint16_t port, uint8_t value)
{
    if (port & 1) {
        mask_ = value;
        return;
    }
    if (value == 0x20) {  // non-specific EOI: the line of highest priority in service
        in_service_ = static_cast<uint8_t>(in_service_ & (in_service_ - 1));
        ++eois_;
    } else if ((value & 0xF8) == 0x60) {  // specific EOI
        in_service_ = static_cast<uint8_t>(in_service_ & ~(1u << (value & 7)));
        ++eois_;
    }
}

bool Pic8259::can_begin(unsigned line) const
{
    const unsigned bit = 1u << (line & 7);
    // bit | (bit - 1): this line and every line of higher priority.
    return !(mask_ & bit) && !(in_service_ & (bit | (bit - 1)));
}

bool Pic8259::begin(unsigned line)
{
    if (!can_begin(line)) return false;
    in_service_ = static_cast<uint8_t>(in_service_ | (1u << (line & 7)));
    return true;
}

}  // namespace host
