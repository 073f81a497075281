// KIVOpcm --decode: the bytes as an assembler data file, read back, its stream followed and
// played into raw PCM in the private folder; the last byte chooses the block length asked for
// (0: none).
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/harness/harness.h"
#include "kivopcm/kivopcm.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) return 0;
    fuzz::write_private("snd.ad", {data, size - 1});
    {
        fuzz::InPrivateDir here;
        const std::string nsamp = std::to_string(data[size - 1] % 70);
        const char* argv[] = {"KIVOpcm", "--decode", "snd.ad", "back.raw", nsamp.c_str(), nullptr};
        kivopcm::run(data[size - 1] % 70 == 0 ? 4 : 5, argv, fuzz::null_out(), fuzz::null_out());
    }
    fuzz::clear_private();
    return 0;
}
