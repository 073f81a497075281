/*
 * Emulates a wavetable sound chip with up to 32 voices, two timers and DMA to and from the card's
 * memory. Port writes select a voice and a register, then set its value; time passes only in run,
 * which generate and advance share. For each block run first moves and mixes the voices, then
 * ticks the timers, then lets DMA move data, so memory that DMA changes is heard from the next
 * block on. Interrupt causes collect in pending flags that status reports. Card memory is a flat
 * view with the mirrors already filled in, so voices read it without decoding banks.
 */
#include "editor/host/gf1/gf1.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace host {

namespace {

constexpr uint32_t position_mask = (1u << 29) - 1;  // 20 address bits, 9 fraction bits
constexpr uint32_t bank_bits = 18;                  // 256 KB
// The first bytes of the memory are repeated past its end, so that interpolation at the last
// address can read on without wrapping.
constexpr size_t guard = 8;
constexpr size_t block = 256;
// A frame takes one slot for each active voice: 14 voices make 14 x 125 = 1750 ticks, which is
// 44,100 frames a second.
constexpr uint64_t ticks_per_slot = 125;           // timer time: 1/77,175,000 s
constexpr uint64_t timer_unit[2] = {6174, 24696};  // 80 us and 320 us
// Frames between two ramp steps, chosen by the top two bits of the rate register.
constexpr unsigned ramp_periods[4] = {1, 8, 64, 512};

// Amplitude of a 12-bit volume, in units of 2^-24 of full scale: (256 + mantissa) x 2^exponent.
constexpr std::array<uint32_t, 4096> amplitudes = [] {
    std::array<uint32_t, 4096> t{};
    // Every 256 steps of volume double the amplitude. The top volume, 0xFFF, gives 511 << 15 =
    // 16,744,448, just under full scale.
    for (uint32_t v = 0; v < 4096; ++v) t[v] = (256 + (v & 0xFF)) << (v >> 8);
    return t;
}();

unsigned ramp_period(uint8_t rate) { return ramp_periods[rate >> 6]; }

std::string printable(const char* v)
{
    std::string out;
    for (const char* p = v; *p && out.size() < 40; ++p) out += (*p >= 0x20 && *p < 0x7F) ? *p : '?';
    if (std::strlen(v) > out.size()) out += "...";
    return out;
}

// The volume after a ramp step has reached or passed its bound: loop, turn or stop there.
void ramp_bound(uint16_t& volume, int32_t vol, uint8_t& control, uint32_t& pending, unsigned number,
                uint16_t lower, uint16_t upper)
{
    bool down = control & 0x40;
    bool reached = down ? vol <= int32_t{lower} : vol >= int32_t{upper};
    if (!reached) {
        volume = static_cast<uint16_t>(vol);
        return;
    }
    // The interrupt is raised, if enabled, whether the ramp then loops, turns or stops.
    if (control & 0x20) {
        control |= 0x80;
        pending |= 1u << number;
    }
    if (control & 0x08) {
        if (control & 0x10) {
            control ^= 0x40;
            volume = down ? lower : upper;
        } else {
            // A loop that does not turn jumps to the opposite bound and keeps its direction. What
            // the step overshot is dropped, here as in the other cases.
            volume = down ? upper : lower;
        }
    } else {
        volume = down ? lower : upper;
        control |= 0x01;
    }
}

}  // namespace

bool parse_gf1_memory(const std::string& text, Gf1Config& out)
{
    std::string size = text;
    bool aliasing = false;
    // The suffix is cut off only when something stands before it: "512,alias" leaves "512" and
    // gives 2 banks with mirroring, while ",alias" alone matches no size. out is written only on a
    // match.
    if (size.size() > 6 && size.compare(size.size() - 6, 6, ",alias") == 0) {
        aliasing = true;
        size.resize(size.size() - 6);
    }
    static const char* const sizes[4] = {"256", "512", "768", "1024"};
    for (unsigned b = 0; b < 4; ++b)
        if (size == sizes[b]) {
            out.banks = b + 1;
            out.aliasing = aliasing;
            return true;
        }
    return false;
}

Gf1Config gf1_config_from_env(std::string* complaint)
{
    Gf1Config c;
    // Cleared first, so that an empty text afterwards means the setting was absent or accepted.
    if (complaint) complaint->clear();
    const char* v = std::getenv("TRAKO_GUS_MEMORY");
    if (!v || !*v || parse_gf1_memory(v, c)) return c;
    if (complaint)
        *complaint = "TRAKO_GUS_MEMORY=" + printable(v) +
                     " is not a card memory size (256, 512, 768 or 1024 KB, optionally followed by"
                     " ,alias): using 1024";
    return Gf1Config{};
}

Gf1::Gf1(Gf1Config config) : config_(config)
{
    // store takes bank numbers modulo this count, so it must not be zero, and the address space
    // holds no more than 4 banks.
    config_.banks = std::clamp(config_.banks, 1u, 4u);
    view_.assign(memory_span + guard, 0);
    // Missing banks float; mirrored ones start as the (cleared) fitted memory.
    if (!config_.aliasing)
        std::fill(view_.begin() + (size_t{config_.banks} << bank_bits), view_.begin() + memory_span,
                  uint8_t{0xFF});
    chip_reset();
}

void Gf1::attach(PortBus& bus, uint16_t base)
{
    bus.attach(base, static_cast<uint16_t>(base + 0x00F), *this);
    bus.attach(static_cast<uint16_t>(base + 0x100), static_cast<uint16_t>(base + 0x107), *this);
    base_ = base;
}

// Leaves card memory, the selected voice and register, and the DMA addresses as they are. A DMA
// start address written before the reset is not loaded by the next start, though, since
// dma_reload_ is cleared.
void Gf1::chip_reset()
{
    voices_.fill(Voice{});
    active_ = 14;
    active_register_ = 0xCD;
    wave_pending_ = ramp_pending_ = 0;
    timer_control_ = 0;
    timer_count_[0] = timer_count_[1] = 0;
    timer_running_[0] = timer_running_[1] = false;
    timer_phase_[0] = timer_phase_[1] = 0;
    timer_pending_ = 0;
    adlib_status_ = adlib_mask_ = 0;
    dma_control_ = 0;
    dma_running_ = dma_done_ = dma_irq_ = dma_reload_ = false;
    dma_credit_ = 0;
    sampling_ = sampling_rate_ = 0;
    dram_address_ = 0;
}

// ---- Card memory ------------------------------------------------------------------------------

void Gf1::store(uint32_t address, uint8_t value)
{
    address &= memory_span - 1;
    unsigned bank = address >> bank_bits;
    if (bank >= config_.banks) {
        if (!config_.aliasing) return;  // nothing answers there
        // With 3 banks and mirroring, address 0xC0010 lies in bank 3, which decodes to bank 0; the
        // loop below then stores the byte at both 0x00010 and 0xC0010.
        bank %= config_.banks;
    }
    const uint32_t offset = address & ((1u << bank_bits) - 1);
    // Every bank of the address space that decodes to this memory sees the byte.
    for (unsigned b = 0; b < 4; ++b) {
        // 99 is no bank number, so a bank that is not fitted never matches and keeps its 0xFF
        // bytes.
        unsigned physical = b < config_.banks ? b : (config_.aliasing ? b % config_.banks : 99);
        if (physical != bank) continue;
        uint32_t a = (uint32_t{b} << bank_bits) | offset;
        view_[a] = value;
        if (a < guard) view_[memory_span + a] = value;
    }
}

// ---- Registers --------------------------------------------------------------------------------

bool Gf1::wide_register(uint8_t reg)
{
    // The top bit is ignored, so a register has the same width under its read number, such as
    // 0x81, as under 0x01.
    switch (reg & 0x7F) {
        case 0x01:
        case 0x02:
        case 0x03:
        case 0x04:
        case 0x05:
        case 0x09:
        case 0x0A:
        case 0x0B:
        case 0x42:
        case 0x43: return true;
        default: return false;
    }
}

uint16_t Gf1::dma_register() const
{
    // The address in units of 16 bytes, or for a word channel in units of 32 bytes within the
    // bank, as register 0x42 takes it.
    uint32_t unit = dma_address_ >> 4;
    // Address 0x40020 is unit 0x4002. A word channel halves the part within the bank and keeps the
    // two bank bits, which gives 0x4001; a start through register 0x41 does the reverse.
    if (dma_control_ & 4) return static_cast<uint16_t>(((unit >> 1) & 0x1FFF) | (unit & 0xC000));
    return static_cast<uint16_t>(unit);
}

void Gf1::write_register(uint8_t reg, uint16_t value)
{
    // The hook runs before the register changes, and also for register numbers that are ignored
    // below.
    if (on_write) on_write(voice_select_, reg, value);
    if (reg < 0x20) {
        if (reg > 0x0E) return;
        if (reg == 0x0E) {
            active_register_ = static_cast<uint8_t>(value);
            // The count stays within 14 to 32: a value of 5 still gives 14 voices, and 31 gives
            // 32.
            active_ = std::max(14u, (value & 0x1Fu) + 1);
            return;
        }
        Voice& v = voices_[voice_select_ & 0x1F];
        // Positions and bounds have 29 bits, set in two halves: 13 bits here and the lower 16 by
        // the next helper. Each half leaves the other alone.
        auto high = [](uint32_t& a, uint16_t x) {
            a = (a & 0xFFFF) | (uint32_t{x & 0x1FFFu} << 16);
        };
        auto low = [](uint32_t& a, uint16_t x) { a = (a & 0x1FFF0000) | x; };
        switch (reg) {
            // Bit 7 is the pending interrupt. A write can neither set nor clear it; reading
            // register 0x0F does the clearing. Ramp control works the same way.
            case 0x00: v.control = static_cast<uint8_t>((value & 0x7F) | (v.control & 0x80)); break;
            case 0x01: v.frequency = value; break;
            case 0x02: high(v.start, value); break;
            case 0x03: low(v.start, value); break;
            case 0x04: high(v.end, value); break;
            case 0x05: low(v.end, value); break;
            case 0x06: v.ramp_rate = static_cast<uint8_t>(value); break;
            case 0x07: v.ramp_start = static_cast<uint8_t>(value); break;
            case 0x08: v.ramp_end = static_cast<uint8_t>(value); break;
            // The 12-bit volume sits in the upper bits of the register: 0xFFF0 sets 0xFFF.
            case 0x09: v.volume = static_cast<uint16_t>(value >> 4); break;
            case 0x0A: high(v.position, value); break;
            case 0x0B: low(v.position, value); break;
            case 0x0C: v.pan = value & 0x0F; break;
            case 0x0D:
                v.ramp_control = static_cast<uint8_t>((value & 0x7F) | (v.ramp_control & 0x80));
                // The wait before the first step comes from the rate in force now, so a rate
                // written later shows its new period only after the current wait has run out.
                v.ramp_wait = static_cast<uint16_t>(ramp_period(v.ramp_rate));
                break;
        }
        return;
    }
    const auto byte = static_cast<uint8_t>(value);
    switch (reg) {
        case 0x41:
            dma_control_ = byte;
            if (byte & 1) {
                // The address is loaded only if register 0x42 was written since the last load.
                // Otherwise the transfer goes on from where the previous one ended, so a driver
                // can send a long sample in pieces.
                if (dma_reload_) {
                    uint32_t v = dma_start_;
                    uint32_t unit = (byte & 4) ? ((v & 0x1FFF) << 1) | (v & 0xC000) : v;
                    dma_address_ = (unit << 4) & (memory_span - 1);
                    dma_reload_ = false;
                }
                dma_running_ = true;
                dma_credit_ = 0;
            } else {
                dma_running_ = false;
            }
            break;
        case 0x42:
            dma_start_ = value;
            dma_reload_ = true;
            break;
        case 0x43: dram_address_ = (dram_address_ & 0xF0000) | value; break;
        case 0x44: dram_address_ = (dram_address_ & 0xFFFF) | (uint32_t{byte & 0x0Fu} << 16); break;
        case 0x45:
            timer_control_ = byte;
            // Turning a timer's interrupt off is how its interrupt is answered.
            if (!(byte & 4)) timer_pending_ &= ~4;
            if (!(byte & 8)) timer_pending_ &= ~8;
            break;
        case 0x46: timer_count_[0] = byte; break;
        case 0x47: timer_count_[1] = byte; break;
        case 0x48: sampling_rate_ = byte; break;
        case 0x49: sampling_ = byte; break;
        case 0x4B: trim_ = byte; break;
        case 0x4C:
            // Clearing bit 0 resets the chip at once. run then leaves voices, timers and DMA
            // standing until the bit is set again.
            if (!(byte & 1)) chip_reset();
            reset_ = byte & 7;
            break;
    }
}

uint16_t Gf1::read_register(uint8_t reg, bool side_effects)
{
    reg &= 0x7F;
    if (reg < 0x20) {
        if (reg == 0x0E) return static_cast<uint16_t>(0xC0 | (active_ - 1));
        if (reg == 0x0F) {
            uint32_t pending = wave_pending_ | ramp_pending_;
            // Both top bits set mean that nothing is pending, so a driver can read this register
            // in a loop until it sees them.
            if (!pending) return 0xFF;
            unsigned n = 0;
            while (!(pending & (1u << n))) ++n;
            // One read answers for one voice, the lowest numbered one waiting. The top bits are
            // low when their cause is pending: a ramp interrupt alone on voice 3 reads as 0x20 | 3
            // | 0x80 = 0xA3.
            uint8_t v = static_cast<uint8_t>(0x20 | n);
            if (!(wave_pending_ & (1u << n))) v |= 0x80;
            if (!(ramp_pending_ & (1u << n))) v |= 0x40;
            // The interrupt is recorded in the mask and in the voice's own control byte, so both
            // must be cleared together.
            if (side_effects) {
                wave_pending_ &= ~(1u << n);
                ramp_pending_ &= ~(1u << n);
                voices_[n].control &= 0x7F;
                voices_[n].ramp_control &= 0x7F;
            }
            return v;
        }
        if (reg > 0x0F) return 0;
        const Voice& v = voices_[voice_select_ & 0x1F];
        switch (reg) {
            case 0x00: return v.control;
            case 0x01: return v.frequency;
            case 0x02: return static_cast<uint16_t>(v.start >> 16);
            case 0x03: return static_cast<uint16_t>(v.start);
            case 0x04: return static_cast<uint16_t>(v.end >> 16);
            case 0x05: return static_cast<uint16_t>(v.end);
            case 0x06: return v.ramp_rate;
            case 0x07: return v.ramp_start;
            case 0x08: return v.ramp_end;
            case 0x09: return static_cast<uint16_t>(v.volume << 4);
            case 0x0A: return static_cast<uint16_t>(v.position >> 16);
            case 0x0B: return static_cast<uint16_t>(v.position);
            case 0x0C: return v.pan;
            case 0x0D: return v.ramp_control;
        }
        return 0;
    }
    switch (reg) {
        case 0x41: {
            // Bit 6 has two meanings: written, it marks 16-bit data; read, it tells that a
            // transfer has finished. The written value is therefore masked out. A read with side
            // effects also drops the interrupt.
            uint8_t v = static_cast<uint8_t>((dma_control_ & ~0x40) | (dma_done_ ? 0x40 : 0));
            if (side_effects) dma_done_ = dma_irq_ = false;
            return v;
        }
        case 0x42: return dma_register();
        case 0x43: return static_cast<uint16_t>(dram_address_);
        case 0x44: return static_cast<uint16_t>(dram_address_ >> 16);
        case 0x45: return timer_control_;
        case 0x46: return timer_count_[0];
        case 0x47: return timer_count_[1];
        case 0x48: return sampling_rate_;
        case 0x49: return sampling_ & 0xBF;  // nothing is sampled, so no sampling interrupt
        case 0x4B: return trim_;
        case 0x4C: return reset_;
    }
    return 0;
}

uint8_t Gf1::status() const
{
    return static_cast<uint8_t>(timer_pending_ | (wave_pending_ ? 0x20 : 0) |
                                (ramp_pending_ ? 0x40 : 0) | (dma_irq_ ? 0x80 : 0));
}

uint8_t Gf1::read8(uint16_t port)
{
    switch (static_cast<uint16_t>(port - base_)) {
        case 0x006: return status();
        case 0x008: return adlib_status_;
        case 0x102: return voice_select_;
        case 0x103: return register_select_;
        case 0x104: {
            // Looking through the low port must not answer an interrupt. A narrow register is
            // properly read at 0x105, and only that read has side effects, so reading both ports
            // does not lose a pending voice.
            uint16_t v = read_register(register_select_, false);
            return static_cast<uint8_t>(wide_register(register_select_) ? v & 0xFF : v);
        }
        case 0x105: {
            bool wide = wide_register(register_select_);
            uint16_t v = read_register(register_select_, !wide);
            return static_cast<uint8_t>(wide ? v >> 8 : v);
        }
        case 0x107: return load(dram_address_);
    }
    return 0xFF;
}

void Gf1::write8(uint16_t port, uint8_t value)
{
    switch (static_cast<uint16_t>(port - base_)) {
        case 0x000: mix_control_ = value; break;
        case 0x008: adlib_index_ = value; break;
        case 0x009:
            if (adlib_index_ != 4) break;
            // Bit 7 makes the rest of the byte meaningless, so the masks and the start bits keep
            // their values.
            if (value & 0x80) {  // clears the expired flags, nothing else
                adlib_status_ = 0;
                break;
            }
            adlib_mask_ = value & 0x60;
            for (unsigned t = 0; t < 2; ++t) {
                bool start = value & (1u << t);
                // Only a stopped timer starts from zero. Writing the start bit again while it runs
                // leaves its phase alone.
                if (start && !timer_running_[t]) timer_phase_[t] = 0;
                timer_running_[t] = start;
            }
            break;
        case 0x00B: latch_ = value; break;
        case 0x00F: register_control_ = value; break;
        case 0x102: voice_select_ = value & 0x1F; break;
        case 0x103: register_select_ = value; break;
        case 0x104: data_low_ = value; break;
        case 0x105:
            // The write takes effect here, so for a wide register the low byte must already have
            // gone to 0x104. A narrow register takes this byte and ignores the low one.
            if (wide_register(register_select_))
                write_register(register_select_, static_cast<uint16_t>(data_low_ | (value << 8)));
            else
                write_register(register_select_, value);
            break;
        case 0x107: store(dram_address_, value); break;
    }
}

uint16_t Gf1::read16(uint16_t port)
{
    if (static_cast<uint16_t>(port - base_) != 0x104) return PortDevice::read16(port);
    uint16_t v = read_register(register_select_, true);
    if (wide_register(register_select_)) return v;
    // A narrow value appears in both halves, so a word read of 0xA3 gives 0xA3A3.
    return static_cast<uint16_t>((v & 0xFF) | (v << 8));
}

void Gf1::write16(uint16_t port, uint16_t value)
{
    if (static_cast<uint16_t>(port - base_) != 0x104) return PortDevice::write16(port, value);
    data_low_ = static_cast<uint8_t>(value);
    if (wide_register(register_select_))
        write_register(register_select_, value);
    else
        write_register(register_select_, static_cast<uint8_t>(value >> 8));
}

// ---- Time -------------------------------------------------------------------------------------

size_t Gf1::frames_to_event() const
{
    // run moves neither timers nor DMA in this state, so no event can come.
    if (!(reset_ & 1)) return SIZE_MAX;
    size_t best = SIZE_MAX;
    const uint64_t per_frame = uint64_t{active_} * ticks_per_slot;
    for (unsigned t = 0; t < 2; ++t) {
        // A timer without its interrupt enabled is skipped, although it still runs and can set the
        // AdLib flags.
        if (!timer_running_[t] || !(timer_control_ & (4u << t))) continue;
        uint64_t period = (256 - timer_count_[t]) * timer_unit[t];
        // A count written while it runs may leave the time run already past the new period:
        // the timer then expires at the next tick, as tick_timers has it.
        uint64_t left = period > timer_phase_[t] ? period - timer_phase_[t] : 0;
        // Rounded up to whole frames: with count 240 the first timer has a period of 16 x 6174 =
        // 98,784 ticks, which at 1750 ticks a frame is 57 frames.
        best = std::min<size_t>(best, static_cast<size_t>((left + per_frame - 1) / per_frame));
    }
    if (dma_running_ && dma_channel_) {
        uint32_t units = dma_channel_->ready(!(dma_control_ & 2));
        if (units > 0) {
            // A unit costs 1 to 4 slots, by the rate bits: 100 units at 2 slots each need 200
            // slots, or 15 frames with 14 voices. Slots already saved up count towards this.
            uint64_t slots = uint64_t{units} * (((dma_control_ >> 3) & 3) + 1);
            uint64_t left = slots > dma_credit_ ? slots - dma_credit_ : 0;
            best = std::min<size_t>(
                best, static_cast<size_t>(std::max<uint64_t>(1, (left + active_ - 1) / active_)));
        }
    }
    return best;
}

void Gf1::tick_timers(uint64_t ticks)
{
    for (unsigned t = 0; t < 2; ++t) {
        if (!timer_running_[t]) continue;
        uint64_t period = (256 - timer_count_[t]) * timer_unit[t];
        timer_phase_[t] += ticks;
        if (timer_phase_[t] < period) continue;
        // The remainder is kept so that the timer does not drift when a period is no whole number
        // of frames. Several expiries within one call set the flags just once.
        timer_phase_[t] %= period;
        if (timer_control_ & (4u << t)) timer_pending_ |= static_cast<uint8_t>(4u << t);
        uint8_t flag = t == 0 ? 0x40 : 0x20;
        // The AdLib flags depend on their own mask, not on the interrupt enable in register 0x45.
        // Bit 7 says that some timer has expired.
        if (!(adlib_mask_ & flag)) adlib_status_ |= flag | 0x80;
    }
}

void Gf1::run_dma(uint64_t slots)
{
    if (!dma_running_ || !dma_channel_) {
        dma_credit_ = 0;
        return;
    }
    dma_credit_ += slots;
    const uint64_t per = ((dma_control_ >> 3) & 3) + 1;
    uint64_t units = dma_credit_ / per;
    // Slots that do not fill a unit wait for the next call: 14 slots at 3 a unit move 4 units and
    // leave 2.
    dma_credit_ -= units * per;
    const bool to_card = !(dma_control_ & 2);
    const unsigned width = dma_channel_->wide() ? 2 : 1;
    uint8_t buf[2 * block];
    while (units > 0) {
        size_t want = static_cast<size_t>(std::min<uint64_t>(units, block));
        bool tc = false;
        size_t got;
        if (to_card) {
            got = dma_channel_->read(buf, want, tc);
            for (size_t i = 0; i < got * width; ++i) {
                uint8_t b = buf[i];
                // Unsigned data is made signed on the way: every byte's top bit, or for 16-bit
                // data only the high byte's.
                if ((dma_control_ & 0x80) && (!(dma_control_ & 0x40) || (dma_address_ & 1)))
                    b ^= 0x80;
                store(dma_address_, b);
                dma_address_ = (dma_address_ + 1) & (memory_span - 1);
            }
        } else {
            uint32_t a = dma_address_;
            for (size_t i = 0; i < want * width; ++i) buf[i] = load(a++);
            // The channel may take fewer units than offered, so the address moves on by what it
            // took, not by what was loaded.
            got = dma_channel_->write(buf, want, tc);
            dma_address_ = (dma_address_ + static_cast<uint32_t>(got * width)) & (memory_span - 1);
        }
        units -= got;
        // The terminal count ends the transfer even if slots are left over for more units.
        if (tc) {
            dma_done();
            return;
        }
        if (got < want) {  // the channel holds the request: time passes without transfers
            // Dropping the credit keeps the held time from being made up in a burst once the
            // channel is ready again.
            dma_credit_ = 0;
            return;
        }
    }
}

void Gf1::dma_done()
{
    dma_running_ = false;
    dma_credit_ = 0;
    dma_done_ = true;
    // The finished flag is set either way, so a driver that polls register 0x41 needs no
    // interrupt.
    if (dma_control_ & 0x20) dma_irq_ = true;
}

void Gf1::generate(int16_t* out, size_t frames) { run(out, frames); }

void Gf1::advance(size_t frames) { run(nullptr, frames); }

void Gf1::run(int16_t* out, size_t frames)
{
    int32_t acc[block];
    const bool running = reset_ & 1;
    // Sound needs both low reset bits set and the mixer's mute bit clear. Without it the voices
    // still move and raise interrupts; only the mixing is left out.
    const bool audible = (reset_ & 3) == 3 && !(mix_control_ & 2);
    while (frames > 0) {
        size_t n = std::min(frames, block);
        int32_t* mix = out && audible ? acc : nullptr;
        if (mix) std::fill(acc, acc + n, 0);
        // With a listener each voice is rendered into its own buffer and then added, so the mix is
        // the same as when the voices add straight into it.
        if (running && on_voice && out) {
            int32_t one[block];
            for (unsigned i = 0; i < active_; ++i) {
                if (mix) std::fill(one, one + n, 0);
                run_voice(voices_[i], i, mix ? one : nullptr, n);
                on_voice(i, mix ? one : nullptr, n);
                if (mix)
                    for (size_t k = 0; k < n; ++k) acc[k] += one[k];
            }
        } else if (running) {
            for (unsigned i = 0; i < active_; ++i) run_voice(voices_[i], i, mix, n);
        } else if (on_voice && out) {
            for (unsigned i = 0; i < active_; ++i) on_voice(i, nullptr, n);
        }
        if (out) {
            if (mix)
                for (size_t i = 0; i < n; ++i)
                    out[i] = static_cast<int16_t>(std::clamp(acc[i], -32768, 32767));
            else
                std::fill(out, out + n, int16_t{0});
            out += n;
        }
        if (running) {
            tick_timers(n * active_ * ticks_per_slot);
            run_dma(n * active_);
        }
        frames_ += n;
        frames -= n;
    }
}

// ---- Voices -----------------------------------------------------------------------------------

void Gf1::run_voice(Voice& v, unsigned number, int32_t* acc, size_t frames)
{
    const uint8_t* mem = view_.data();
    size_t i = 0;
    // Each pass takes the longest stretch of k frames in which step, direction and volume change
    // stay constant, then handles whatever ends it. The inner loops thus need no tests for bounds.
    while (i < frames) {
        const bool moving = !(v.control & 3);
        const bool wide = v.control & 4;
        const bool back = v.control & 0x40;
        const bool roll = v.ramp_control & 4;
        // Positions count 1/512 of a byte. A frequency of 0x400 is one sample a frame: 512 for
        // 8-bit data, and 1024, or two bytes, for 16-bit data.
        const int64_t step = moving ? (wide ? (v.frequency & 0xFFFE) : (v.frequency >> 1)) : 0;
        int64_t pos = v.position;
        size_t k = frames - i;

        // Frames until the position reaches its bound (the end going forwards, the start going
        // backwards); rolling over past the bound, until the address wraps.
        enum { none, bound, wrap } crossing = none;
        size_t kb = SIZE_MAX;
        if (step > 0) {
            if (!back) {
                if (pos < v.end) {
                    // Rounded up, so the last frame of the stretch is the one that reaches or
                    // passes the end: from 0 to 1000 in steps of 300 takes 4 frames and arrives at
                    // 1200.
                    kb = static_cast<size_t>((v.end - pos + step - 1) / step);
                    crossing = bound;
                } else if (roll) {
                    kb = static_cast<size_t>(((int64_t{1} << 29) - pos + step - 1) / step);
                    crossing = wrap;
                } else {
                    // A voice already at or past its bound plays one frame there and is then
                    // treated as having just crossed it.
                    kb = 1;
                    crossing = bound;
                }
            } else {
                if (pos > v.start) {
                    kb = static_cast<size_t>((pos - v.start + step - 1) / step);
                    crossing = bound;
                } else if (roll) {
                    // Address 0 is still played, so the wrap comes with the first position below
                    // it: from 900 in steps of 300 that is 4 frames, not 3.
                    kb = static_cast<size_t>(pos / step + 1);
                    crossing = wrap;
                } else {
                    kb = 1;
                    crossing = bound;
                }
            }
            k = std::min(k, kb);
        }

        // Frames until the next ramp step, or with a step every frame until the bound.
        const bool ramping = !(v.ramp_control & 3);
        const unsigned period = ramp_period(v.ramp_rate);
        const int32_t size = v.ramp_rate & 0x3F;
        const bool down = v.ramp_control & 0x40;
        const uint16_t lower = static_cast<uint16_t>(v.ramp_start << 4);
        const uint16_t upper = static_cast<uint16_t>(v.ramp_end << 4);
        int32_t dv = 0;
        if (ramping && period == 1 && size > 0) {
            dv = down ? -size : size;
            int32_t dist = down ? int32_t{v.volume} - lower : int32_t{upper} - v.volume;
            // From volume 100 up to 160 in steps of 25 takes 3 frames, which play at 100, 125 and
            // 150. The 175 reached after them is never looked up; ramp_bound puts 160 in its
            // place.
            size_t kr = dist > 0 ? static_cast<size_t>((dist + size - 1) / size) : 1;
            k = std::min(k, kr);
        } else if (ramping && period > 1) {
            k = std::min<size_t>(k, v.ramp_wait);
        }

        int32_t vol = v.volume;
        const int64_t d = back ? -step : step;
        // A stopped voice still sounds the point where it stopped, at its volume, as the card
        // does: drivers silence a voice through its volume. Volume 0 rounds to nothing.
        if (acc && (moving || vol != 0 || dv != 0)) {
            int32_t* o = acc + i;
            if (!wide) {
                for (size_t j = 0; j < k; ++j) {
                    uint32_t a = static_cast<uint32_t>(pos >> 9);
                    int32_t f = static_cast<int32_t>(pos & 0x1FF);
                    int32_t s0 = int32_t{static_cast<int8_t>(mem[a])} * 256;
                    int32_t s1 = int32_t{static_cast<int8_t>(mem[a + 1])} * 256;
                    // The fraction runs from 0 to 511, so this moves from one sample towards the
                    // next without reaching it.
                    int64_t s = s0 + (((s1 - s0) * f) >> 9);
                    // Adding 2^23 rounds to the nearest value. The loudest positive 8-bit sample,
                    // 127 x 256 = 32,512, gives 32,449 at volume 0xFFF. The product needs 64 bits.
                    o[j] += static_cast<int32_t>((s * amplitudes[vol] + (1 << 23)) >> 24);
                    pos += d;
                    vol += dv;
                }
            } else {
                for (size_t j = 0; j < k; ++j) {
                    // A 16-bit sample starts at an even address. The address bit dropped here
                    // becomes the top bit of the fraction on the next line, which spans the two
                    // bytes of a sample.
                    uint32_t a = static_cast<uint32_t>(pos >> 9) & ~1u;
                    int32_t f = static_cast<int32_t>((pos >> 1) & 0x1FF);
                    int32_t s0 = static_cast<int16_t>(mem[a] | (mem[a + 1] << 8));
                    int32_t s1 = static_cast<int16_t>(mem[a + 2] | (mem[a + 3] << 8));
                    int64_t s = s0 + (((s1 - s0) * f) >> 9);
                    o[j] += static_cast<int32_t>((s * amplitudes[vol] + (1 << 23)) >> 24);
                    pos += d;
                    vol += dv;
                }
            }
        } else {
            // An unheard voice must end up with the same position and volume as a heard one, so
            // that bounds and interrupts come at the same frame.
            pos += d * static_cast<int64_t>(k);
            vol += dv * static_cast<int32_t>(k);
        }

        // The crossing counts only if the stretch ran the whole way; the end of the block or a
        // ramp step may have cut it short.
        if (crossing != none && k == kb) {
            if (crossing == wrap) {
                pos &= position_mask;
            } else {
                if (v.control & 0x20) {
                    v.control |= 0x80;
                    wave_pending_ |= 1u << number;
                }
                const int64_t start = v.start, end = v.end, len = end - start;
                if (roll) {
                    // For a negative position the mask wraps it to the top of the address space.
                    pos &= position_mask;  // on past the bound, in the same direction
                } else if (v.control & 0x08) {
                    int64_t over = back ? start - pos : pos - end;
                    // An empty or reversed loop has no length to take a remainder by, so the voice
                    // goes straight to the opposite bound.
                    if (len <= 0) {
                        pos = back ? end : start;
                    } else {
                        // A step can be longer than the loop, so whole lengths are dropped first.
                        // With a loop from 0 to 1000, arriving at 1200 is 200 over: the voice goes
                        // on at 200, or when it turns, at 800 going backwards.
                        over %= len;
                        if (v.control & 0x10) {
                            pos = back ? start + over : end - over;
                            v.control ^= 0x40;
                        } else {
                            pos = back ? end - over : start + over;
                        }
                    }
                } else {
                    pos = back ? start : end;
                    // The stop bit makes the next pass see a voice that no longer moves, resting
                    // on its bound.
                    v.control |= 0x01;
                }
            }
        }
        v.position = static_cast<uint32_t>(pos) & position_mask;

        if (ramping) {
            if (period == 1) {
                // vol has already moved by k steps here, so only the bound is left to check. A
                // size of 0 never moves and so never raises the interrupt.
                if (size > 0)
                    ramp_bound(v.volume, vol, v.ramp_control, ramp_pending_, number, lower, upper);
            } else {
                // The stretch was cut to at most this wait, so the subtraction cannot go below
                // zero.
                v.ramp_wait = static_cast<uint16_t>(v.ramp_wait - k);
                if (v.ramp_wait == 0) {
                    v.ramp_wait = static_cast<uint16_t>(period);
                    // Signed arithmetic lets a downward step pass zero: volume 20 less 63 is -43,
                    // which ramp_bound sees as at or below the lower bound.
                    int32_t next = int32_t{v.volume} + (down ? -size : size);
                    ramp_bound(v.volume, next, v.ramp_control, ramp_pending_, number, lower, upper);
                }
            }
        }
        i += k;
    }
}

}  // namespace host
