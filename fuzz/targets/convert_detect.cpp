// convert's type detection, and the reader it chooses listing the file, as a run without a
// target switch does.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "convert/cnvtfile.h"
#include "convert/formats.h"
#include "fuzz/harness/harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static std::ostringstream sink;
    cnvt::set_console(sink, sink);
    sink.str("");
    const std::string in = fuzz::write_private("input.bin", {data, size});
    const int type = cnvt::DetectType(in);
    if (type < 0 || type >= cnvt::ft_count) __builtin_trap();
    {
        auto r = cnvt::GetFileType(in);
        if (!r) __builtin_trap();
        if (r->Open(in) == cnvt::e_ok) r->View();
        r->Close();
    }
    fuzz::clear_private();
    return 0;
}
