// The terminal key decoder: whatever a terminal sends, cut into reads at the places the input
// gives, with the time-out's flush at the end.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "editor/host/screen/key_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) return 0;
    host::KeyDecoder d;
    d.linux_console = data[0] & 1;
    std::vector<uint8_t> out;
    // The first byte also sets the length of the reads, as a terminal hands its bytes over.
    const size_t chunk = (data[0] >> 1) % 16 + 1;
    for (size_t at = 1; at < size; at += chunk) {
        d.feed(data + at, std::min(chunk, size - at), out);
        if (data[at] == 0x1B && at % 3 == 0) d.flush_pending(out);
    }
    d.flush_pending(out);
    if (d.pending()) __builtin_trap();  // a flush leaves nothing waiting
    return 0;
}
