// KIVOpcm's command line, in the private folder (which holds a short input "in.raw"): the words
// of the input (NUL or newline between them) as its arguments.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/harness/harness.h"
#include "kivopcm/kivopcm.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::vector<uint8_t> pcm(256, 0x40);
    fuzz::run_command_line("KIVOpcm", "in.raw", pcm, {data, size}, [](int argc, char** argv) {
        kivopcm::run(argc, argv, fuzz::null_out(), fuzz::null_out());
    });
    return 0;
}
