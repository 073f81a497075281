// A terminal for benchmarks: what it sends goes to a temporary file, as it would to a real
// terminal (xterm-256color, 80 x 43), and its input is a pipe nobody writes to.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "editor/host/screen/terminal.h"

namespace bench {

struct TerminalFile {
    host::TextMemory mem;
    FILE* out = std::tmpfile();
    int in[2] = {-1, -1};
    std::unique_ptr<host::Terminal> term;
    off_t offset = 0;

    TerminalFile()
    {
        if (!out || ::pipe(in) != 0) std::abort();
        host::TerminalOptions o;
        o.in_fd = in[0];
        o.out = out;
        o.term = "xterm-256color";
        o.rows = 43;
        o.cols = 80;
        o.guard = false;
        std::string err;
        term = host::Terminal::open(mem, o, &err);
        if (!term) {
            std::fprintf(stderr, "%s\n", err.c_str());
            std::abort();
        }
    }
    ~TerminalFile()
    {
        term.reset();
        std::fclose(out);
        ::close(in[0]);
        ::close(in[1]);
    }
    TerminalFile(const TerminalFile&) = delete;
    TerminalFile& operator=(const TerminalFile&) = delete;

    // The bytes written to the file since the last call.
    long long written()
    {
        std::fflush(out);
        struct stat st {};
        fstat(fileno(out), &st);
        const long long n = st.st_size - offset;
        offset = st.st_size;
        return n;
    }
};

}  // namespace bench
