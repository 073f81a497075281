// convcvsb's command line, in the private folder (which holds a small file "a.mod"): the words
// of the input (NUL or newline between them) as its arguments.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/harness/harness.h"
#include "tools/convcvsb/convcvsb.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::vector<uint8_t> mod(64, 0);
    fuzz::run_command_line("convcvsb", "a.mod", mod, {data, size}, [](int argc, char** argv) {
        convcvsb::run(argc, argv, fuzz::null_out(), fuzz::null_out());
    });
    return 0;
}
