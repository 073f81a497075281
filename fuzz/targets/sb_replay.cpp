// The Sound Blaster replay engine playing an arbitrary image (a Sound Blaster module file is its
// image) for some hundred ticks, with notes fed to it on the way, on a board of its own.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "editor/drivers/image.h"
#include "editor/drivers/sb_driver.h"
#include "editor/host/ports/board.h"
#include "editor/host/ports/clock.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    host::ManualClock clock;
    host::Board board{clock};
    drivers::SbDriver sb{board};
    std::string env = "BLASTER=A220 I5 D1 T3";
    env += '\0';
    env += '\0';
    if (sb.SB_SETUP(env) != 1) __builtin_trap();
    auto seg = std::make_unique<drivers::Segment>();
    seg->fill(0);
    std::copy(data, data + std::min(size, seg->size()), seg->begin());
    const uint16_t start = size > 0 ? data[size - 1] % 4 : 0;
    sb.SB_INIT(*seg, start);
    for (int t = 0; t < 400; ++t) {
        if (t % 50 == 25 && size > 0) {
            const uint8_t b = data[static_cast<size_t>(t) % size];
            sb.SB_PLAY_NOTE(b % 9, b, static_cast<uint16_t>(b >> 4));
        }
        sb.CV_MAIN();
    }
    sb.SB_STOP();
    sb.SB_SHUTDOWN();
    return 0;
}
