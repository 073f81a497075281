// The PC's I/O port space. Emulated cards claim port ranges on a bus; drivers write and read ports
// exactly as they would on the real machine, and the bus only dispatches.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace host {

class PortDevice {
public:
    virtual ~PortDevice() = default;
    virtual uint8_t read8(uint16_t port) = 0;
    virtual void write8(uint16_t port, uint8_t value) = 0;
    // 16-bit accesses reach a device as one access; a device that has no 16-bit registers sees
    // them as two byte accesses, low byte first, as the ISA bus splits them for an 8-bit card.
    virtual uint16_t read16(uint16_t port);
    virtual void write16(uint16_t port, uint16_t value);
};

class PortBus {
public:
    // Claims ports first..last for dev. Throws std::logic_error when a port is already claimed.
    void attach(uint16_t first, uint16_t last, PortDevice& dev);
    // Releases every port dev claimed. Safe for a device that claimed nothing.
    void detach(PortDevice& dev);
    PortDevice* device_at(uint16_t port) const { return map_[port]; }

    // An unclaimed port reads as a floating bus (all ones) and ignores writes.
    uint8_t inp(uint16_t port);
    void outp(uint16_t port, uint8_t value);
    uint16_t inpw(uint16_t port);
    void outpw(uint16_t port, uint16_t value);

private:
    std::array<PortDevice*, 65536> map_{};
};

// A device for tests: records every access in order and answers reads from a script.
class RecordingDevice : public PortDevice {
public:
    struct Access {
        bool write;
        uint8_t width;  // 8 or 16
        uint16_t port;
        uint16_t value;
        bool operator==(const Access&) const = default;
    };

    uint8_t read8(uint16_t port) override;
    void write8(uint16_t port, uint8_t value) override;
    uint16_t read16(uint16_t port) override;
    void write16(uint16_t port, uint16_t value) override;

    // Values returned by reads, in order; once used up, reads return fallback.
    std::vector<uint16_t> replies;
    uint16_t fallback = 0xFF;
    std::vector<Access> trace;

    // "W8 302 FF", "R8 304 10", ... one line per access, for readable test failures.
    std::string dump() const;

private:
    size_t next_reply_ = 0;
    uint16_t next_read();
};

}  // namespace host
