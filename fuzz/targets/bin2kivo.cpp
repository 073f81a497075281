// BIN2KIVO's ROM images: the input as the image, padded, swapped and split into "kivotmp1.bin"
// (and "kivotmp2.bin") in the private folder. An empty file must be refused.
#include <cstddef>
#include <cstdint>
#include <filesystem>

#include "fuzz/harness/harness.h"
#include "tools/bin2kivo/bin2kivo.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::write_private("rom.bin", {data, size});
    {
        fuzz::InPrivateDir here;
        char prog[] = "BIN2KIVO", in[] = "rom.bin";
        char* argv[] = {prog, in, nullptr};
        const int code = bin2kivo::run(2, argv, fuzz::null_out(), fuzz::null_out());
        // An empty file is no image: refused, and nothing written.
        if (size == 0 && (code != 1 || std::filesystem::exists("kivotmp1.bin"))) __builtin_trap();
    }
    fuzz::clear_private();
    return 0;
}
