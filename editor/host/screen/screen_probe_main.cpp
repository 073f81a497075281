// A small program on the real terminal for the end-to-end tests: it shows a test screen, then
// writes every key byte it reads, in hex, one key per line, to the file named by its argument.
// 'Q' ends it.
#include <cstdio>
#include <string>

#include "editor/host/screen/terminal.h"

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: screen_probe KEYLOG\n");
        return 2;
    }
    host::TextMemory mem;
    mem.clear(' ', 0x07);
    const std::string title = "probe ready";
    for (size_t i = 0; i < title.size(); ++i) mem.put(static_cast<int>(2 + i), 1, title[i], 0x1E);
    mem.put(0, 0, 0xC9, 0x07);
    mem.put(79, 42, 0xBC, 0x4F);
    std::string err;
    auto term = host::Terminal::open(mem, host::TerminalOptions{}, &err);
    if (!term) {
        std::fprintf(stderr, "screen_probe: %s\n", err.c_str());
        return 1;
    }
    FILE* log = std::fopen(argv[1], "w");
    if (!log) return 1;
    try {
        for (;;) {
            term->flush();
            uint8_t k = term->read_key();
            if (k == 'Q') break;
            if (k == 0)
                std::fprintf(log, "00 %02X\n", term->read_key());
            else
                std::fprintf(log, "%02X\n", k);
            std::fflush(log);
        }
    } catch (const host::TerminalGone&) {}
    term.reset();
    std::fprintf(log, "end\n");
    return std::fclose(log) == 0 ? 0 : 1;
}
