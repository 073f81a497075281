// pds-console's command decoders: every decoder of the table fed the input as the byte stream a
// console receives, with a new session (the card programmed again) where the input says.
#include <cstddef>
#include <cstdint>
#include <string>

#include "editor/host/pds/console.h"
#include "editor/host/pds/decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    for (const host::DecoderInfo& info : host::decoders()) {
        auto d = info.make();
        std::string out;
        for (size_t i = 0; i < size; ++i) {
            d->byte(data[i], out);
            if (out.size() > 4096) out.clear();
        }
        (void)d->model();
        d->restart();
        (void)d->model();
    }
    // The console end as the card drives it: the strobe toggled for every byte.
    host::ConsoleSide side({}, host::make_decoder("cv"));
    side.mode(0x98);
    uint8_t control = 0;
    uint64_t now = 0;
    for (size_t i = 0; i < size && i < 4096; ++i) {
        control ^= 1;
        side.lines(data[i], control, now += 10);
    }
    return 0;
}
