// The Gameboy crunched pattern format (four channels): read, crunched again, read back the same.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "editor/core/crunch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    core::pattern p(size > 0 && data[0] == 0xA5 ? 5 : 4);  // now and then a width it refuses
    const core::UncrunchResult r = core::UNCRUNCH_GBOY_PATTERN({data, size}, p);
    if (r.consumed > size) __builtin_trap();
    if (!r.ok() || p.channels != 4) return 0;
    std::vector<uint8_t> out(core::GBOY_MAX_SIZE);
    const core::CrunchResult c = core::CRUNCH_GBOY_PATTERN(out, p, true);
    if (!c.ok()) return 0;
    core::pattern q(4);
    const core::UncrunchResult back = core::UNCRUNCH_GBOY_PATTERN({out.data(), c.size}, q);
    if (!back.ok() || q.pw != p.pw) __builtin_trap();
    return 0;
}
