// trako-render's loading of a module file (read from a private file and checked by its target's
// own loader), and a fifth of a second of it rendered when it loads. Every input is read twice:
// as a module file and as one in the Gameboy packed form (trako-render's --gb-packed).
#include <cstddef>
#include <cstdint>
#include <string>

#include "editor/render/player.h"
#include "fuzz/harness/harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = fuzz::write_private("song.mod", {data, size});
    for (const bool packed : {false, true}) {
        render::Module m;
        std::string error;
        if (render::load_module(path, m, error, packed)) {
            render::Settings s;
            s.core = host::OplCore::dosbox;
            s.rate = 8000;
            s.seconds = 0.2;
            render::Outcome outcome;
            render::render(
                m, s, [](const render::Block&) { return true; }, [](const render::Progress&) {},
                nullptr, outcome, error);
        } else if (error.empty()) {
            __builtin_trap();  // a refusal says why
        }
    }
    fuzz::clear_private();
    return 0;
}
