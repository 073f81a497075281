// The PDS link: a one-way byte channel to the console development hardware over the parallel
// card at 0x300, with a toggle handshake and a one-second time-out per byte. Only the Corvalane
// target sends over it.
//
// Each byte: the data goes to 0x302, then H_STAT to 0x304, which toggles the strobe line; the
// console answers by driving bit 4 of 0x304 to the level H_STAT's bit 4 expects. The wait polls
// without sleeping for about 100 us, then sleeps at most 1 ms between polls, and gives up when
// more than 18.2 ticks of the 18.2 Hz clock have passed (at the 19th tick): the link is down
// from then on, said once, until the target is initialised again.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "editor/host/ports/board.h"

namespace ui {
class Ui;
}

namespace pds {

inline constexpr uint16_t PORT_DATA = 0x302;
inline constexpr uint16_t PORT_CTRL = 0x304;
inline constexpr uint16_t PORT_MODE = 0x306;
inline constexpr uint8_t MODE_8255 = 0x98;  // mode 0; port A and upper C in, B and lower C out
inline constexpr uint8_t H_STAT_START = 0x15;

// Busy polling lasts this long before the wait starts to sleep; sleeps never exceed SLEEP_MAX_US.
inline constexpr uint64_t SPIN_US = 100;
inline constexpr uint64_t SLEEP_MAX_US = 1000;

class PdsLink {
public:
    // The link drives the card on board's bus and times its waits on board's clock.
    PdsLink(host::Board& board, ui::Ui& ui) : bus(board.bus), clock(board.clock), ui(ui) {}

    host::PortBus& bus;
    host::Clock& clock;
    ui::Ui& ui;

    // Bit 0 the strobe, bit 2 held high, bit 4 the acknowledge level expected: 0x15 or 0x04.
    // Set only here, at start: a re-initialisation keeps the phase of the handshake.
    uint8_t H_STAT = H_STAT_START;
    // 1 while the link is believed up.
    int16_t TARGET_OK = 0;

    // Programs the card, marks the link up, and gives the console 10 ms.
    void PDS_INIT();
    // 1 when the console acknowledged the byte, 0 when it was not sent or not acknowledged.
    int16_t PDS_OUTBYTE(uint8_t i);
    // The four bytes of i, most significant first. Failures are not reported.
    void PDS_OUTLONG(uint32_t i);
    // Sends the bytes in order and stops at the first that fails. 0 when all went through, 1
    // when one failed (note the sense: the opposite of PDS_OUTBYTE).
    int16_t PDS_OUTBLOCK(const uint8_t* blk, uint32_t len);
    int16_t PDS_OUTBLOCK(std::span<const uint8_t> blk)
    {
        return PDS_OUTBLOCK(blk.data(), static_cast<uint32_t>(blk.size()));
    }
    int16_t PDS_STATUS() const { return TARGET_OK; }

private:
    // The control value last written to 0x304, once one has been.
    std::optional<uint8_t> ctrl_out_;
};

// The 18.2 Hz ticks of the PC's timer on clock, in whole ticks.
uint64_t ticks_now(host::Clock& clock);

}  // namespace pds
