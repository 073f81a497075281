#include "editor/link/pds_link.h"

#include <algorithm>

#include "editor/host/ports/clock.h"
#include "editor/ui/ui.h"

namespace pds {

namespace {

constexpr uint8_t ACK = 0x10;
constexpr uint8_t TOGGLE = 0x11;
// A clock that stands still must not keep the busy phase going for ever.
constexpr int SPIN_POLLS_MAX = 4096;

uint64_t ticks_of(uint64_t us) { return us * 182 / 10'000'000; }

// More than one second in 18.2 Hz ticks: elapsed / 18.2 > 1.0.
bool past_deadline(uint64_t start, uint64_t now) { return (now - start) * 10 > 182; }

}  // namespace

uint64_t ticks_now(host::Clock& clock) { return ticks_of(clock.now_us()); }

void PdsLink::PDS_INIT()
{
    bus.outp(PORT_DATA, 0xFF);
    bus.outp(PORT_MODE, MODE_8255);
    TARGET_OK = 1;
    clock.sleep_us(10'000);
}

int16_t PdsLink::PDS_OUTBYTE(uint8_t i)
{
    const int16_t ok_on_entry = TARGET_OK;
    if (!ok_on_entry) return 0;

    bus.outp(PORT_DATA, i);

    // After a byte that was not acknowledged, H_STAT still holds what is on the control lines:
    // written as it is, it would make no strobe edge, and an acknowledge that came in late for
    // the lost byte would pass this one off as taken. So the byte gets an edge of its own, and
    // if the line already stands at the level it will wait for, only a fresh change counts.
    bool armed = true;
    if (ctrl_out_ && ((*ctrl_out_ ^ H_STAT) & 1) == 0) {
        H_STAT ^= TOGGLE;
        armed = ((bus.inp(PORT_CTRL) ^ H_STAT) & ACK) != 0;
    }

    bus.outp(PORT_CTRL, H_STAT);
    ctrl_out_ = H_STAT;

    host::Clock& clk = clock;
    uint64_t start_us = 0, start = 0;
    bool timing = false;
    uint64_t sleep_us = 0;
    int spins = 0;
    for (;;) {
        const bool at_level = ((bus.inp(PORT_CTRL) ^ H_STAT) & ACK) == 0;
        if (!armed && !at_level) armed = true;
        // A console that answers at once has taken no time to check: the clock is read from
        // the second look on (the clock costs more than the ports).
        if (armed && at_level && !timing) break;
        const uint64_t now_us = clk.now_us();
        if (!timing) {
            start_us = now_us;
            start = ticks_of(now_us);
            timing = true;
        }
        if (past_deadline(start, ticks_of(now_us))) TARGET_OK = 0;
        if ((armed && at_level) || !TARGET_OK) break;
        if (sleep_us == 0 && now_us - start_us < SPIN_US && ++spins < SPIN_POLLS_MAX) continue;
        // Sleeping starts short, so a console that answers a little late is not held up by
        // a whole millisecond.
        sleep_us = std::min<uint64_t>(sleep_us ? sleep_us * 2 : 10, SLEEP_MAX_US);
        clk.sleep_us(sleep_us);
    }

    if (ok_on_entry && !TARGET_OK) {
        ui.DIALOGUE("Target computer is not responding");
        return 0;
    }
    H_STAT ^= TOGGLE;
    return 1;
}

void PdsLink::PDS_OUTLONG(uint32_t i)
{
    PDS_OUTBYTE(static_cast<uint8_t>(i >> 24));
    PDS_OUTBYTE(static_cast<uint8_t>(i >> 16));
    PDS_OUTBYTE(static_cast<uint8_t>(i >> 8));
    PDS_OUTBYTE(static_cast<uint8_t>(i));
}

int16_t PdsLink::PDS_OUTBLOCK(const uint8_t* blk, uint32_t len)
{
    for (uint32_t n = 0; n < len; ++n)
        if (!PDS_OUTBYTE(blk[n])) return 1;
    return 0;
}

}  // namespace pds
