// The parallel card as the link reads it: a console whose acknowledge line does what the input
// says (answer, stay, flip at random, go quiet), while the link programs the card and sends a
// command block. The clock is the test clock, so a time-out passes at once.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "editor/host/pds/card.h"
#include "editor/host/ports/board.h"
#include "editor/host/ports/clock.h"
#include "editor/link/pds_link.h"
#include "fuzz/harness/fuzz_ui.h"

namespace {

// Each read of the acknowledge line takes the next bit of the input; past its end the line
// answers the strobe as a good console does.
class FuzzConsole : public host::ConsoleEnd {
public:
    explicit FuzzConsole(std::span<const uint8_t> bits) : bits_(bits) {}
    void lines(uint8_t, uint8_t control) override { strobe_ = control & 1; }
    void mode(uint8_t, uint8_t, uint8_t control) override { strobe_ = control & 1; }
    bool ack() override
    {
        if (at_ / 8 >= bits_.size()) return strobe_;
        const bool b = (bits_[at_ / 8] >> (at_ % 8)) & 1;
        ++at_;
        return b;
    }

private:
    std::span<const uint8_t> bits_;
    size_t at_ = 0;
    bool strobe_ = false;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    host::ManualClock clock;
    host::Board board{clock};
    fuzz::FuzzUi t(fuzz::Answer::enter);
    host::PdsCard card(std::make_unique<FuzzConsole>(std::span<const uint8_t>(data, size)));
    card.attach(board.bus);
    pds::PdsLink link{board, t.ui};
    const std::vector<uint8_t> block = {0xDE, 0x42, 0, 0, 0x10, 0, 0, 0, 0x20, 0, 0x44, 0x01};
    fuzz::run_ui([&] {
        for (int round = 0; round < 3; ++round) {
            link.PDS_INIT();
            link.PDS_OUTBLOCK(block);
            link.PDS_OUTLONG(0x12345678);
            link.PDS_OUTBYTE(0x50);
        }
    });
    return 0;
}
