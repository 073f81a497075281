// KIVOpcm's PCM input: the bytes as the headerless 16-bit file it encodes, with the threshold and
// block length the first two bytes give, written as the data and header files and the
// simulation, all in the private folder.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/harness/harness.h"
#include "kivopcm/kivopcm.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2) return 0;
    fuzz::write_private("in.raw", {data + 2, size - 2});
    {
        fuzz::InPrivateDir here;
        const std::string thresh = std::to_string(data[0]);
        const std::string nsamp = std::to_string(17 + data[1] % 47);
        const char* argv[] = {"KIVOpcm", thresh.c_str(), nsamp.c_str(), "in.raw",
                              "snd",     "sim.raw",      nullptr};
        kivopcm::run(6, argv, fuzz::null_out(), fuzz::null_out());
    }
    fuzz::clear_private();
    return 0;
}
