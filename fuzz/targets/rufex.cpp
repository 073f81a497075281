// rufex's inputs: Sound Designer II, Alchemy, WAV, and raw PCM for halving, the first byte
// choosing which; the output goes to the private folder.
#include <cstddef>
#include <cstdint>

#include "fuzz/harness/harness.h"
#include "tools/rufex/rufex.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) return 0;
    static const char* const kinds[] = {"SD2", "ALC", "WAV", "FRE"};
    fuzz::write_private("in.dat", {data + 1, size - 1});
    {
        fuzz::InPrivateDir here;
        char kind[4];
        std::snprintf(kind, sizeof kind, "%s", kinds[data[0] % 4]);
        char in[] = "in.dat", out[] = "out.raw", prog[] = "rufex";
        char* argv[] = {prog, kind, in, out, nullptr};
        rufex::run(4, argv, fuzz::null_out(), fuzz::null_out());
    }
    fuzz::clear_private();
    return 0;
}
