// convcvsb's Corvalane modules: the input as the module it converts, the Sound Blaster module
// written to the private folder.
#include <cstddef>
#include <cstdint>

#include "fuzz/harness/harness.h"
#include "tools/convcvsb/convcvsb.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::write_private("song.mod", {data, size});
    {
        fuzz::InPrivateDir here;
        char prog[] = "convcvsb", in[] = "song.mod", out[] = "song_sb.mod";
        char* argv[] = {prog, in, out, nullptr};
        convcvsb::run(3, argv, fuzz::null_out(), fuzz::null_out());
    }
    fuzz::clear_private();
    return 0;
}
