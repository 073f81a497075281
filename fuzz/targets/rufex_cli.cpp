// rufex's command line, in the private folder (which holds a short WAV "in.wav"): the words of
// the input (NUL or newline between them) as its arguments.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/harness/harness.h"
#include "tools/rufex/rufex.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::vector<uint8_t> wav = {
        'R', 'I', 'F', 'F', 40,  0,   0,   0,   'W',  'A',  'V', 'E', 'f',  'm',  't', ' ',
        16,  0,   0,   0,   1,   0,   1,   0,   0x44, 0xAC, 0,   0,   0x88, 0x58, 1,   0,
        2,   0,   16,  0,   'd', 'a', 't', 'a', 4,    0,    0,   0,   1,    2,    3,   4};
    fuzz::run_command_line("rufex", "in.wav", wav, {data, size}, [](int argc, char** argv) {
        rufex::run(argc, argv, fuzz::null_out(), fuzz::null_out());
    });
    return 0;
}
