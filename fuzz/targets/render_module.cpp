// trako-render's loading of a module file (read from a private file, checked through and
// through), and a fifth of a second of it rendered when it loads.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "fuzz/harness/harness.h"
#include "tools/trako-render/render.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = fuzz::write_private("song.mod", {data, size});
    auto seg = std::make_unique<drivers::Segment>();
    std::string error;
    if (trako_render::load_module(path, *seg, error)) {
        trako_render::Outcome outcome;
        host::SoundSettings sound{host::OplCore::dosbox, 8000};
        trako_render::render(
            *seg, sound, 0.2, [](const int16_t*, size_t) { return true; },
            [](const trako_render::Progress&) {}, outcome, error);
    } else if (error.empty()) {
        __builtin_trap();  // a refusal says why
    }
    fuzz::clear_private();
    return 0;
}
