// trako-render's command line: the words of the input (NUL or newline between them) as its
// arguments.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/harness/harness.h"
#include "tools/trako-render/render.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Argv args("trako-render", fuzz::words({data, size}));
    trako_render::Options o;
    std::string error;
    if (!trako_render::parse_args(args.argc(), args.argv(), o, error) && error.empty() && !o.help)
        __builtin_trap();  // a refusal says why
    (void)trako_render::usage();
    return 0;
}
