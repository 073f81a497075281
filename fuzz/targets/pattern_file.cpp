// .PTN pattern files, read over a pattern of the width the first byte gives (a file of another
// width is refused). What reads must write back as the same file, but for its type byte.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "editor/core/module_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) return 0;
    core::pattern p(data[0] % 16 + 1);
    const std::vector<core::pattern_word> before = p.pw;
    const std::span<const uint8_t> file(data + 1, size - 1);
    if (core::PARSE_PATTERN_FILE(file, p) != nullptr) {
        if (p.pw != before) __builtin_trap();  // a refused file changes nothing
        return 0;
    }
    std::vector<uint8_t> back = core::PATTERN_FILE(p, core::mt_corvalane);
    core::pattern q(p.channels);
    if (core::PARSE_PATTERN_FILE(back, q) != nullptr || q.pw != p.pw) __builtin_trap();
    return 0;
}
