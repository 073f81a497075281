// snes-console's end of the Super NES link: the framed command stream taken apart into the
// console's sound memory, then the module read back through its header and shown as text. The
// input is the stream; its first byte chooses the size of the pieces it arrives in (the rest of
// the input). What must hold: the pieces change nothing (the image, the counts, the error and
// the model are those of the stream fed at once), and nothing is written outside 64 KB.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "editor/host/snes/console.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) return 0;
    const size_t piece = size_t(data[0]) + 1;
    const std::span<const uint8_t> stream(data + 1, size - 1);

    host::SnesConsole whole, pieces;
    size_t lines = 0;
    pieces.log = [&lines](const std::string&) { ++lines; };
    const bool whole_fed = whole.feed(stream);
    const bool whole_ok = whole.end() && whole_fed;
    bool ok = true;
    for (size_t at = 0; at < stream.size(); at += piece) {
        const bool fed = pieces.feed(stream.subspan(at, std::min(piece, stream.size() - at)));
        // A bad stream stays bad.
        if (!fed && !pieces.bad()) __builtin_trap();
        ok = ok && fed;
    }
    ok = pieces.end() && ok;
    if (ok != whole_ok || whole.error() != pieces.error() || whole.image() != pieces.image() ||
        whole.frames() != pieces.frames() || whole.commands() != pieces.commands() ||
        whole.flagged() != pieces.flagged() || whole.outside_bytes() != pieces.outside_bytes())
        __builtin_trap();
    const host::SnesModel m = pieces.model();
    const std::string text = host::SnesConsole::model_text(m);
    if (text != host::SnesConsole::model_text(whole.model())) __builtin_trap();
    return 0;
}
