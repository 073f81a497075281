// convert's command line, run in-process in the private folder: the words of the input (NUL or
// newline between them) as its arguments. The folder holds a small WAV file and a copy named
// otherwise, so that wildcards and names can match; whatever a run writes is removed after it.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "convert/cli.h"
#include "convert/cnvtfile.h"
#include "fuzz/harness/harness.h"

namespace {

std::vector<uint8_t> small_wav()
{
    std::vector<uint8_t> w = {'R', 'I', 'F',  'F',  44,  0,   0,    0,    'W', 'A', 'V',
                              'E', 'f', 'm',  't',  ' ', 16,  0,    0,    0,   1,   0,
                              1,   0,   0x22, 0x56, 0,   0,   0x22, 0x56, 0,   0,   1,
                              0,   8,   0,    'd',  'a', 't', 'a',  8,    0,   0,   0};
    for (int i = 0; i < 8; ++i) w.push_back(static_cast<uint8_t>(128 + 16 * i));
    return w;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::vector<uint8_t> wav = small_wav();
    fuzz::write_private("a.wav", wav);
    fuzz::write_private("B.SMP", wav);
    {
        fuzz::InPrivateDir here;
        std::ostringstream out, err;
        cnvt::set_console(out, err);
        cnvt::reset_outputs();
        const int code = cnvt::run(fuzz::words({data, size}), out, err);
        if (code < 0 || code > 255) __builtin_trap();
    }
    fuzz::clear_private();
    return 0;
}
