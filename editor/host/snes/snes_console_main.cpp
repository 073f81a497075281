// snes-console: the Super NES console's end of the development link.
//
// It reads the framed command stream the editor writes (to the file or FIFO named in
// TRAKO_SNES_LINK) to its end, logs every command, applies the writes and moves to an image of
// the console's 64 KB sound memory, and writes that image and the module it holds.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "editor/host/files/files.h"
#include "editor/host/snes/console.h"

namespace {

// Reads a framed stream to its end, feeds it to a SnesConsole and writes out what that gathered.
// main parses the arguments, sets the signal handlers, opens the stream, then loops: wait, read a
// block, feed it. The console answers through its log callback, which prints each line or collects
// it for a file. A stop signal only sets a flag, and the loop ends once nothing more is waiting.
// console.end() comes before the error, image and model are taken, and the outputs are written
// even after a bad stream or a failed read.
enum Exit {
    EXIT_CLEAN = 0,
    EXIT_FLAGGED = 1,
    EXIT_USAGE = 2,
    EXIT_BAD_STREAM = 3,
    EXIT_IO = 4,
};

// A handler may portably write a volatile sig_atomic_t; volatile makes the loop in main read it
// afresh each time.
volatile sig_atomic_t stop_requested = 0;
// Does nothing but set the flag, since stdio and allocation are not allowed in a handler. main
// does the rest.
void on_signal(int) { stop_requested = 1; }

void usage(FILE* to)
{
    std::fputs(
        "usage: snes-console STREAM [--log FILE] [--image FILE] [--model FILE]\n"
        "Plays the Super NES console's end of trako's development link: reads the framed\n"
        "command stream from STREAM (a file, a FIFO, or - for the standard input) to its end,\n"
        "logs one line per frame and per command, applies the writes and moves to an image of\n"
        "the console's 64 KB sound memory, and flags every byte written outside 1000-EFFF.\n"
        "Run trako with TRAKO_SNES_LINK=STREAM; on a FIFO, start snes-console first.\n"
        "\n"
        "  --log FILE     the log (default: standard output, as it comes)\n"
        "  --image FILE   write the 64 KB memory image at the end\n"
        "  --model FILE   write the module the image holds, read through its header at\n"
        "                 1000: the pattern list, each listed pattern unpacked, the patch\n"
        "                 table and each sample slot's start, loop and BRR bytes\n"
        "  --help         this text\n"
        "\n"
        "Exit codes:\n"
        "  0  the stream was read to its end and nothing was flagged\n"
        "  1  the stream was read to its end, but some command was flagged ('!' in the log):\n"
        "     bytes written outside 1000-EFFF, a move against its direction rule, ...\n"
        "  2  bad arguments\n"
        "  3  a bad stream: a frame cut short or of length 0, a command cut short, an unknown\n"
        "     command, a write or move past 64 KB (what came before is logged and written)\n"
        "  4  the stream cannot be read, or the log, image or model cannot be written\n"
        "A stop signal (Ctrl-C) ends the stream after the bytes already sent; the outputs are\n"
        "written.\n",
        to);
}

struct Options {
    std::string stream, log, image, model;
};

// Returns 0 to go on, -1 when the help was printed, or EXIT_USAGE. main turns -1 into exit code 0.
// Arguments are taken in order, so --help ends the parse before later ones are looked at, and an
// option given twice keeps its last value.
int parse(int argc, char** argv, Options& o)
{
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            usage(stdout);
            return -1;
        }
        if (a == "--log" || a == "--image" || a == "--model") {
            // The next argument is taken as the file whatever it looks like, so "--log -" works
            // and means the standard output.
            if (i + 1 >= argc) {
                std::fprintf(stderr, "snes-console: %s needs a file\n", a.c_str());
                return EXIT_USAGE;
            }
            (a == "--log" ? o.log : a == "--image" ? o.image : o.model) = argv[++i];
        } else if (a.size() > 1 && a[0] == '-') {
            // A lone "-" does not come here, because of the size test; it falls through and
            // becomes the stream, the standard input.
            std::fprintf(stderr, "snes-console: unknown option '%s' (--help shows them)\n",
                         a.c_str());
            return EXIT_USAGE;
        } else if (!o.stream.empty()) {
            std::fprintf(stderr, "snes-console: one stream only ('%s' and '%s')\n",
                         o.stream.c_str(), a.c_str());
            return EXIT_USAGE;
        } else {
            o.stream = a;
        }
    }
    if (o.stream.empty()) {
        std::fprintf(stderr,
                     "usage: snes-console STREAM [--log FILE] [--image FILE] [--model FILE]\n"
                     "(--help tells more)\n");
        return EXIT_USAGE;
    }
    return 0;
}

// Reports a failure and returns false instead of exiting, so that main still writes the remaining
// outputs.
bool save(const std::string& path, std::span<const uint8_t> data)
{
    std::string error;
    if (host::save_file(path, data, error)) return true;
    std::fprintf(stderr, "snes-console: %s\n", error.c_str());
    return false;
}

}  // namespace

int main(int argc, char** argv)
{
    Options o;
    if (int r = parse(argc, argv, o)) return r < 0 ? EXIT_CLEAN : r;

    struct sigaction sa {};
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;  // no restart: a read waiting on a FIFO returns at once
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    // A log piped to a program that has quit then gives a write error instead of ending the
    // process, and the image and model are still written.
    signal(SIGPIPE, SIG_IGN);

    const bool live = o.log.empty() || o.log == "-";
    std::string log_text;
    bool log_ok = true;
    host::SnesConsole console;
    // After the first failed print no more lines are tried, but the stream is read on for the sake
    // of the image and model. With a log file the text is kept in memory and saved once at the
    // end.
    console.log = [&](const std::string& line) {
        if (!live) {
            log_text += line;
            log_text += '\n';
        } else if (log_ok &&
                   (std::fputs(line.c_str(), stdout) < 0 || std::fputc('\n', stdout) < 0)) {
            log_ok = false;
        }
    };

    // Opening a FIFO waits for the editor to open its end.
    const int fd = o.stream == "-" ? 0 : ::open(o.stream.c_str(), O_RDONLY | O_CLOEXEC);
    // A stop signal during a waiting open makes it fail with EINTR, as the handlers do not restart
    // calls; the message then says "stopped".
    if (fd < 0) {
        std::fprintf(stderr, "snes-console: cannot read %s: %s\n", o.stream.c_str(),
                     stop_requested ? "stopped" : std::strerror(errno));
        return EXIT_IO;
    }
    // From here a stop signal is let through only while waiting for bytes, so that it cannot
    // come between the look at stop_requested and the wait.
    sigset_t stops, wait_mask;
    sigemptyset(&stops);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGTERM);
    sigprocmask(SIG_BLOCK, &stops, &wait_mask);
    // wait_mask is the mask from before the block. Both signals are taken out in case the process
    // was started with them blocked. ppoll puts this mask in place and starts waiting in one step.
    sigdelset(&wait_mask, SIGINT);
    sigdelset(&wait_mask, SIGTERM);
    bool read_ok = true;
    // Static to keep 64 KB off the stack. A read can end anywhere, even inside a length, so the
    // console is fed pieces that need not match frames.
    static uint8_t buf[1 << 16];
    for (;;) {
        pollfd pf{fd, POLLIN, 0};
        // Once stopped, what was already sent is still taken, without waiting for more.
        const int r = stop_requested ? ::poll(&pf, 1, 0) : ::ppoll(&pf, 1, nullptr, &wait_mask);
        // Back to the top, where the flag is looked at again: if it was a stop signal, the next
        // poll does not wait.
        if (r < 0 && errno == EINTR) continue;
        // Once stopped, 0 means nothing is left in the pipe. While bytes are there r is 1 and they
        // are still read.
        if (stop_requested && r <= 0) break;
        const ssize_t n = ::read(fd, buf, sizeof buf);
        // The end of the file, or on a FIFO the last writer has closed its end.
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            std::fprintf(stderr, "snes-console: reading %s: %s\n", o.stream.c_str(),
                         std::strerror(errno));
            read_ok = false;
            break;
        }
        console.feed(std::span<const uint8_t>(buf, static_cast<size_t>(n)));
        // Into a pipe or file stdout is fully buffered, so without this the log would not come out
        // as the stream arrives.
        if (live && std::fflush(stdout) != 0) log_ok = false;
    }
    if (stop_requested) console.log("stopped by a signal");
    if (fd != 0) ::close(fd);
    // Only now can a frame that was cut short be told from one still on its way.
    console.end();
    if (!console.error().empty())
        std::fprintf(stderr, "snes-console: %s\n", console.error().c_str());

    // &= does not short-circuit, unlike &&, so each save below runs even when something before it
    // failed.
    bool out_ok = read_ok;
    if (live) {
        out_ok &= log_ok && std::fflush(stdout) == 0;
        if (!log_ok) std::fprintf(stderr, "snes-console: writing the log failed\n");
    } else {
        out_ok &=
            save(o.log, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(log_text.data()),
                                                 log_text.size()));
    }
    if (!o.image.empty()) out_ok &= save(o.image, console.image());
    if (!o.model.empty()) {
        const std::string text = host::SnesConsole::model_text(console.model());
        out_ok &= save(o.model, std::span<const uint8_t>(
                                    reinterpret_cast<const uint8_t*>(text.data()), text.size()));
    }
    // The gravest result wins: a bad stream whose image cannot be saved gives 4, not 3, and
    // flagged commands show as 1 only if all else went well.
    if (!out_ok) return EXIT_IO;
    if (console.bad()) return EXIT_BAD_STREAM;
    return console.flagged() ? EXIT_FLAGGED : EXIT_CLEAN;
}
