#include "editor/host/ports/portbus.h"

#include <cstdio>
#include <stdexcept>

namespace host {

uint16_t PortDevice::read16(uint16_t port)
{
    // Two separate statements fix the order of the reads, which operands of one expression would
    // not. Bytes 0x34 then 0x12 give 0x1234.
    uint16_t lo = read8(port);
    uint16_t hi = read8(static_cast<uint16_t>(port + 1));
    return static_cast<uint16_t>(lo | (hi << 8));
}

void PortDevice::write16(uint16_t port, uint16_t value)
{
    write8(port, static_cast<uint8_t>(value & 0xFF));
    write8(static_cast<uint16_t>(port + 1), static_cast<uint8_t>(value >> 8));
}

void PortBus::attach(uint16_t first, uint16_t last, PortDevice& dev)
{
    if (last < first) throw std::logic_error("port range reversed");
    for (uint32_t p = first; p <= last; ++p)
        if (map_[p] != nullptr && map_[p] != &dev) {
            char msg[64];
            std::snprintf(msg, sizeof msg, "port 0x%04X already claimed", static_cast<unsigned>(p));
            throw std::logic_error(msg);
        }
    for (uint32_t p = first; p <= last; ++p) map_[p] = &dev;
}

void PortBus::detach(PortDevice& dev)
{
    for (auto& slot : map_)
        if (slot == &dev) slot = nullptr;
}

uint8_t PortBus::inp(uint16_t port)
{
    PortDevice* dev = map_[port];
    return dev ? dev->read8(port) : 0xFF;
}

void PortBus::outp(uint16_t port, uint8_t value)
{
    if (PortDevice* dev = map_[port]) dev->write8(port, value);
}

uint16_t PortBus::inpw(uint16_t port)
{
    // Only the first port picks the device, even when port + 1 belongs to another one or to none.
    PortDevice* dev = map_[port];
    return dev ? dev->read16(port) : 0xFFFF;
}

void PortBus::outpw(uint16_t port, uint16_t value)
{
    if (PortDevice* dev = map_[port]) dev->write16(port, value);
}

uint16_t RecordingDevice::next_read()
{
    if (next_reply_ < replies.size()) return replies[next_reply_++];
    return fallback;
}

uint8_t RecordingDevice::read8(uint16_t port)
{
    // Byte and word reads share one reply queue; a byte read uses up a whole entry and keeps its
    // low byte.
    auto v = static_cast<uint8_t>(next_read());
    trace.push_back({false, 8, port, v});
    return v;
}

void RecordingDevice::write8(uint16_t port, uint8_t value)
{
    trace.push_back({true, 8, port, value});
}

uint16_t RecordingDevice::read16(uint16_t port)
{
    uint16_t v = next_read();
    trace.push_back({false, 16, port, v});
    return v;
}

void RecordingDevice::write16(uint16_t port, uint16_t value)
{
    trace.push_back({true, 16, port, value});
}

std::string RecordingDevice::dump() const
{
    std::string out;
    char line[32];
    for (const Access& a : trace) {
        std::snprintf(line, sizeof line, "%c%u %03X %0*X\n", a.write ? 'W' : 'R', a.width, a.port,
                      a.width == 8 ? 2 : 4, a.value);
        out += line;
    }
    return out;
}

}  // namespace host
