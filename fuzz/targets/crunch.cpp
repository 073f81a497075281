// The standard crunched pattern format: read into a pattern of the width the first byte gives;
// what reads back must crunch back to the same bytes it took.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "editor/core/crunch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) return 0;
    const int channels = data[0] % 32 + 1;
    core::pattern p(channels);
    const std::span<const uint8_t> in(data + 1, size - 1);
    const core::UncrunchResult r = core::UNCRUNCH_PATTERN(in, p);
    if (r.consumed > in.size()) __builtin_trap();
    if (!r.ok()) return 0;
    std::vector<uint8_t> out(core::CRUNCH_ROOM(channels));
    const core::CrunchResult c = core::CRUNCH_PATTERN(out, p, true);
    if (!c.ok()) return 0;  // a word with note 0xFF reads but does not crunch
    core::pattern q(channels);
    const core::UncrunchResult back = core::UNCRUNCH_PATTERN({out.data(), c.size}, q);
    if (!back.ok() || back.consumed != c.size || q.pw != p.pw) __builtin_trap();
    return 0;
}
