// Corvalane .PAT files: what reads must write back and read as the same patch.
#include <cstddef>
#include <cstdint>
#include <string>

#include "editor/targets/cv/cv_patch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    targets::cv_patch p;
    std::string error;
    if (!targets::CV_PARSE_PATCH({data, size}, p, error)) {
        if (error.empty() || !(p == targets::cv_patch{})) __builtin_trap();
        return 0;
    }
    targets::cv_patch q;
    if (!targets::CV_PARSE_PATCH(targets::CV_PATCH_FILE(p), q, error) || !(q == p))
        __builtin_trap();
    return 0;
}
