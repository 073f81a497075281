/*
 * Carries port writes to the far side and answers port reads from it. A data write is only latched
 * here; the next control write hands the latched byte over with the new lines, so data must be
 * written before the strobe changes.
 */
#include "editor/host/pds/card.h"

#include <cstdlib>

#include "editor/host/pds/socket_console.h"

namespace host {

uint8_t PdsCard::read8(uint16_t port)
{
    switch (port) {
        case PDS_PORT_DATA: return data_;
        case PDS_PORT_CTRL:
            // With latch 01 and the acknowledge high this reads 11 hex.
            return static_cast<uint8_t>((control_ & 0x0F) | (far_->ack() ? PDS_ACK_BIT : 0));
        default: return 0xFF;  // port A floats; odd addresses and the mode register read nothing
    }
}

void PdsCard::write8(uint16_t port, uint8_t value)
{
    switch (port) {
        case PDS_PORT_DATA: data_ = value; break;
        case PDS_PORT_CTRL:
            control_ = value & 0x0F;
            far_->lines(data_, control_);
            break;
        case PDS_PORT_MODE: far_->mode(value, data_, control_); break;
        default: break;
    }
}

std::unique_ptr<ConsoleEnd> console_from_env(std::string* why)
{
    const char* path = std::getenv("TRAKO_PDS");
    if (!path || !*path) return std::make_unique<NoConsole>();
    auto s = std::make_unique<SocketConsole>(path);
    if (why && !s->connected()) *why = s->error();
    return s;
}

}  // namespace host
