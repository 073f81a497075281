// One reader of convert, chosen by CONVERT_FORMAT (its format number; fuzz/CMakeLists.txt builds
// this file once per reader): the input opened as a file of that format, listed, and every wave
// converted, into a folder that is emptied after each input. Every loop lies within its wave.
// Containers (the modules and the EPS disk) extract their waves; the others convert to WAV (AIFF
// when they are WAV). The first wave is also pumped in the input's own coding to /dev/null, as a
// raw conversion does. All that is written must stay within 256 times the input's size (and a
// megabyte).
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <sstream>
#include <string>

#include "convert/cnvtfile.h"
#include "convert/formats.h"
#include "fuzz/harness/harness.h"

#ifndef CONVERT_FORMAT
#error "CONVERT_FORMAT names the reader (a format number of convert/cnvtfile.h)"
#endif

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static std::ostringstream sink;
    cnvt::set_console(sink, sink);
    sink.str("");
    const int type = CONVERT_FORMAT;
    const std::string in =
        fuzz::write_private(std::string("input.") + cnvt::Format[type].ext, {data, size});
    const std::string out = fuzz::private_dir() + "/out";
    std::filesystem::create_directory(out);
    cnvt::reset_outputs();
    {
        auto r = cnvt::MakeReader(type);
        if (!r) __builtin_trap();
        if (r->Open(in) == cnvt::e_ok) {
            // Every loop lies within its wave.
            for (int i = 0; i < r->Waves(); ++i) {
                const cnvt::WaveInfo& w = r->wave(i);
                if (w.loop_begin > w.loop_end || w.loop_end > w.size) __builtin_trap();
            }
            r->View();
            const int target = cnvt::Format[type].item_type != 0 ? cnvt::ft_out
                               : type == cnvt::ft_wav            ? cnvt::ft_aif
                                                                 : cnvt::ft_wav;
            r->Convert(target, out);
            if (r->Waves() > 0) r->Save_PCM("/dev/null", 0, r->wave(0).coding);
        }
        r->Close();
    }
    // What a reader hands on stays in proportion to the file: a few bytes must not stand for
    // hundreds of megabytes (silences, block chains, instruments listed over and over).
    std::uintmax_t written = 0;
    for (const auto& e : std::filesystem::recursive_directory_iterator(out))
        if (e.is_regular_file()) written += e.file_size();
    if (written > 256 * static_cast<std::uintmax_t>(size) + (1u << 20)) __builtin_trap();
    fuzz::clear_private();
    return 0;
}
