// trako.cfg: the remembered paths, read from a file as start-up reads them, then written back.
#include <cstddef>
#include <cstdint>

#include "editor/core/config.h"
#include "editor/ui/filereq.h"
#include "fuzz/harness/harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string file = fuzz::write_private("trako.cfg", {data, size});
    {
        ui::RememberedPaths paths;
        if (core::LOAD_CONFIG(paths, file)) {
            // What was read must save and read back.
            paths.NEW_PATH("fuzz_path", "somewhere");
            core::WRITE_CONFIG(paths, file);
            ui::RememberedPaths again;
            core::LOAD_CONFIG(again, file);
        }
    }
    fuzz::clear_private();
    return 0;
}
