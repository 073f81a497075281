/*
 * Emulates the two 8237 controllers at register level. Port writes program the channels through
 * controller_write and the page registers; a card then pulls or pushes data through Channel::read
 * and Channel::write, which check can_move, form the address with physical and advance with step
 * before each further transfer. Channels reach the command and status of their controller through
 * owner, so masking or disabling by port takes effect on the next transfer.
 */
#include "editor/host/dma/dma.h"

namespace host {

namespace {
// The page register of each channel; channel 4's is the one the refresh logic left over.
constexpr uint8_t page_port[8] = {0x87, 0x83, 0x81, 0x82, 0x8F, 0x8B, 0x89, 0x8A};

// Values of mode bits 2-3, named from the memory's side: a read moves memory to the device.
constexpr uint8_t type_verify = 0, type_write = 1, type_read = 2;
}  // namespace

Dma8237Pair::Dma8237Pair(PhysicalMemory& memory) : memory_(memory)
{
    for (unsigned n = 0; n < 8; ++n) {
        channels_[n].owner = this;
        channels_[n].number = n;
    }
    reset();
}

// Owner and number stay as the constructor set them; a fresh State is masked, so nothing moves
// until a channel is programmed.
void Dma8237Pair::reset()
{
    for (Channel& ch : channels_) ch.s = State{};
    controllers_ = {};
    pages_ = {};
}

void Dma8237Pair::attach(PortBus& bus)
{
    bus.attach(0x00, 0x0F, *this);
    bus.attach(0x81, 0x8F, *this);
    bus.attach(0xC0, 0xDF, *this);
}

// A verify transfer is accepted in both directions, while read and write types must match the
// direction asked for.
bool Dma8237Pair::Channel::can_move(bool to_device) const
{
    if (number == 4 || s.masked) return false;
    if (owner->controllers_[number / 4].command & 0x04) return false;  // controller disabled
    if ((s.mode >> 6) == 3) return false;                              // cascade
    uint8_t type = (s.mode >> 2) & 3;
    return type == type_verify || type == (to_device ? type_read : type_write);
}

// The count register holds one less than the transfers left, so 0 means one and 0xFFFF means
// 65536, which needs the wider type.
uint32_t Dma8237Pair::Channel::ready(bool to_device) const
{
    return can_move(to_device) ? uint32_t{s.count} + 1 : 0;
}

// Channel 5 with page 0x05 and address 0xFFF0 gives 0x40000 | 0x1FFE0 = 0x5FFE0.
uint32_t Dma8237Pair::Channel::physical() const
{
    // A word channel's address counts words within a 128 KB page; bit 0 of its page is not used.
    if (wide()) return (uint32_t{s.page & 0xFEu} << 16) | (uint32_t{s.address} << 1);
    return (uint32_t{s.page} << 16) | s.address;
}

bool Dma8237Pair::Channel::step()
{
    // The address wraps within its page: the page register is not counted.
    s.address = static_cast<uint16_t>((s.mode & 0x20) ? s.address - 1 : s.address + 1);
    // Tested before the decrement, because a count of 0 still stands for the transfer just made.
    // The count then wraps to 0xFFFF.
    bool tc = s.count == 0;
    s.count = static_cast<uint16_t>(s.count - 1);
    if (!tc) return false;
    // The status bit is the channel's number within its controller: channel 5 sets bit 1 of the
    // second.
    owner->controllers_[number / 4].status |= static_cast<uint8_t>(1u << (number & 3));
    if (s.mode & 0x10) {  // auto-initialise
        s.address = s.base_address;
        s.count = s.base_count;
    } else {
        // Without auto-initialise the channel masks itself, so later requests move nothing until
        // it is unmasked.
        s.masked = true;
    }
    return true;
}

// Both n and the result count transfers, so a wide channel fills two bytes for each. The loop ends
// at the terminal count even if auto-initialise has reloaded the channel, so that the caller sees
// tc at the block's end.
size_t Dma8237Pair::Channel::read(uint8_t* out, size_t n, bool& tc)
{
    tc = false;
    size_t done = 0;
    const unsigned width = wide() ? 2 : 1;
    // Checked again for each transfer, since step may have masked the channel.
    while (done < n && can_move(true)) {
        bool verify = ((s.mode >> 2) & 3) == type_verify;
        uint32_t at = physical();
        for (unsigned b = 0; b < width; ++b)
            out[done * width + b] = verify ? 0xFF : owner->memory_.read(at + b);
        ++done;
        if (step()) {
            tc = true;
            break;
        }
    }
    return done;
}

size_t Dma8237Pair::Channel::write(const uint8_t* in, size_t n, bool& tc)
{
    tc = false;
    size_t done = 0;
    const unsigned width = wide() ? 2 : 1;
    while (done < n && can_move(false)) {
        bool verify = ((s.mode >> 2) & 3) == type_verify;
        uint32_t at = physical();
        // A verify transfer leaves memory alone but still steps address and count, so it can reach
        // the terminal count.
        if (!verify)
            for (unsigned b = 0; b < width; ++b) owner->memory_.write(at + b, in[done * width + b]);
        ++done;
        if (step()) {
            tc = true;
            break;
        }
    }
    return done;
}

// Registers 0-7 are address and count pairs: register 3 is the count of the controller's second
// channel. One flip-flop serves all four channels, so software clears it through register 0xC
// before writing a low byte if its state is unknown.
void Dma8237Pair::controller_write(unsigned c, unsigned reg, uint8_t value)
{
    Controller& k = controllers_[c];
    if (reg < 8) {
        State& s = channels_[c * 4 + reg / 2].s;
        uint16_t& base = (reg & 1) ? s.base_count : s.base_address;
        uint16_t& cur = (reg & 1) ? s.count : s.address;
        if (!k.flip_flop)
            base = static_cast<uint16_t>((base & 0xFF00) | value);
        else
            base = static_cast<uint16_t>((base & 0x00FF) | (value << 8));
        // Writing sets base and current together; the base is what auto-initialise later reloads.
        cur = base;
        k.flip_flop = !k.flip_flop;
        return;
    }
    switch (reg) {
        case 0x8: k.command = value; break;
        case 0x9: break;  // software requests: no device here waits for one
        case 0xA: channels_[c * 4 + (value & 3)].s.masked = (value & 4) != 0; break;
        case 0xB: channels_[c * 4 + (value & 3)].s.mode = value; break;
        case 0xC: k.flip_flop = false; break;
        case 0xD:  // master clear
            // Clears the flip-flop, command and status, but the channels keep their addresses,
            // counts and modes.
            k = Controller{};
            for (unsigned i = 0; i < 4; ++i) channels_[c * 4 + i].s.masked = true;
            break;
        case 0xE:
            for (unsigned i = 0; i < 4; ++i) channels_[c * 4 + i].s.masked = false;
            break;
        case 0xF:
            for (unsigned i = 0; i < 4; ++i) channels_[c * 4 + i].s.masked = (value >> i) & 1;
            break;
    }
}

// Address and count reads return the current values, not the base ones, and turn the same
// flip-flop as writes, so both bytes have to be read to stay in step.
uint8_t Dma8237Pair::controller_read(unsigned c, unsigned reg)
{
    Controller& k = controllers_[c];
    if (reg < 8) {
        const State& s = channels_[c * 4 + reg / 2].s;
        uint16_t cur = (reg & 1) ? s.count : s.address;
        uint8_t v = static_cast<uint8_t>(k.flip_flop ? cur >> 8 : cur & 0xFF);
        k.flip_flop = !k.flip_flop;
        return v;
    }
    if (reg == 0x8) {
        uint8_t v = k.status;
        k.status = 0;
        return v;
    }
    if (reg == 0xD) return k.temp;
    return 0xFF;
}

uint8_t Dma8237Pair::read8(uint16_t port)
{
    if (port <= 0x0F) return controller_read(0, port);
    // The second controller's registers sit on even ports: 0xC6 is register 3, the count of
    // channel 5.
    if (port >= 0xC0 && port <= 0xDF)
        return (port & 1) ? 0xFF : controller_read(1, (port - 0xC0) >> 1);
    if (port >= 0x80 && port <= 0x8F) return pages_[port - 0x80];
    return 0xFF;
}

void Dma8237Pair::write8(uint16_t port, uint8_t value)
{
    if (port <= 0x0F) {
        controller_write(0, port, value);
    } else if (port >= 0xC0 && port <= 0xDF) {
        if (!(port & 1)) controller_write(1, (port - 0xC0) >> 1, value);
    } else if (port >= 0x80 && port <= 0x8F) {
        // Kept for reading back even when no channel uses the port; a matching channel gets its
        // own copy for physical, as 0x8B does for channel 5.
        pages_[port - 0x80] = value;
        for (unsigned n = 0; n < 8; ++n)
            if (page_port[n] == port) channels_[n].s.page = value;
    }
}

}  // namespace host
