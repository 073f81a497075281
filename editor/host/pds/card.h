// The parallel interface card of the console link: an 8255-type chip at ports 0x300-0x306, with
// the development console on its far side.
//
//   0x300  port A (input; the link never touches it)      reads 0xFF
//   0x302  port B: the data byte to the console           write; reads back the latch
//   0x304  port C: bits 0-3 control lines out (bit 0 is the strobe), bits 4-7 in (bit 4 is the
//          console's acknowledge line)
//   0x306  mode register (write only)
//
// What sits on the far side is a `ConsoleEnd`: nothing (no console: the acknowledge line never
// moves), a `pds-console` process behind a Unix socket, or a console run in this process.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "editor/host/ports/portbus.h"

namespace host {

inline constexpr uint16_t PDS_PORT_A = 0x300;
inline constexpr uint16_t PDS_PORT_DATA = 0x302;
inline constexpr uint16_t PDS_PORT_CTRL = 0x304;
inline constexpr uint16_t PDS_PORT_MODE = 0x306;
inline constexpr uint8_t PDS_ACK_BIT = 0x10;

// The console as the card's lines see it.
class ConsoleEnd {
public:
    virtual ~ConsoleEnd() = default;
    // The card drove its control lines (and with them the data lines it holds).
    virtual void lines(uint8_t data, uint8_t control) = 0;
    // The card was programmed: a new session of the link begins. data and control are the
    // lines as they stand, for a console that joins now.
    virtual void mode(uint8_t value, uint8_t data, uint8_t control) = 0;
    // The level of the acknowledge line now.
    virtual bool ack() = 0;
};

// No console at all: the acknowledge line stays low whatever the card does.
class NoConsole : public ConsoleEnd {
public:
    void lines(uint8_t, uint8_t) override {}
    void mode(uint8_t, uint8_t, uint8_t) override {}
    bool ack() override { return false; }
};

class PdsCard : public PortDevice {
public:
    explicit PdsCard(std::unique_ptr<ConsoleEnd> far = std::make_unique<NoConsole>())
        : far_(std::move(far))
    {}

    uint8_t read8(uint16_t port) override;
    void write8(uint16_t port, uint8_t value) override;

    // Claims ports 0x300-0x306 on bus.
    void attach(PortBus& bus) { bus.attach(PDS_PORT_A, PDS_PORT_MODE, *this); }

    ConsoleEnd& far_side() { return *far_; }

private:
    std::unique_ptr<ConsoleEnd> far_;
    uint8_t data_ = 0;
    // The output half of port C. The mode word leaves it as it was: the link keeps its handshake
    // phase across a re-initialisation and the console side must see no spurious strobe edge.
    uint8_t control_ = 0;
};

// The far side that TRAKO_PDS asks for: a socket to a `pds-console` when it names one, else no
// console. `why` (if given) tells what went wrong when a named console could not be reached; the
// card then works as if the console were switched off until the next programming of the card.
std::unique_ptr<ConsoleEnd> console_from_env(std::string* why = nullptr);

}  // namespace host
