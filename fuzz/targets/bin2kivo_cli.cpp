// BIN2KIVO's command line, in the private folder (which holds a small image "rom.bin"): the
// words of the input (NUL or newline between them) as its arguments.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/harness/harness.h"
#include "tools/bin2kivo/bin2kivo.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::vector<uint8_t> rom(100, 0x12);
    fuzz::run_command_line("BIN2KIVO", "rom.bin", rom, {data, size}, [](int argc, char** argv) {
        bin2kivo::run(argc, argv, fuzz::null_out(), fuzz::null_out());
    });
    return 0;
}
