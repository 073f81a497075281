// Sound Blaster .PAT files and SBI instrument files: what reads must write back as our own patch
// file and read as the same patch.
#include <cstddef>
#include <cstdint>
#include <string>

#include "editor/targets/sb/sb_patch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    targets::sb_patch p;
    std::string error;
    if (!targets::SB_PARSE_PATCH({data, size}, "DIR/INSTR.SBI", p, error)) {
        if (error.empty() || !(p == targets::sb_patch{})) __builtin_trap();
        return 0;
    }
    targets::sb_patch q;
    if (!targets::SB_PARSE_PATCH(targets::SB_PATCH_FILE(p), "X.PAT", q, error) || !(q == p))
        __builtin_trap();
    return 0;
}
