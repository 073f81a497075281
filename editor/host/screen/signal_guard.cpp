#include "editor/host/screen/signal_guard.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tools/common/safe_file.h"

namespace host::signal_guard {

namespace {

// What a signal handler needs to put the terminal back: written while the terminal opens, read in
// the handlers.
struct Guard {
    bool armed = false;
    int in_fd = -1, out_fd = -1;
    bool have_termios = false;
    termios saved{};
    termios raw{};
    char restore[512] = {};
    size_t restore_len = 0;
    char reenter[512] = {};
    size_t reenter_len = 0;
    struct sigaction old[32] = {};
    bool have_old = false;  // old[] holds what the signals did before
    int stderr_saved = -1;  // the real standard error while it is held
    int stderr_held = -1;   // the file that holds what was written meanwhile
};
Guard g_guard;
volatile sig_atomic_t g_winch = 0;
volatile sig_atomic_t g_cont = 0;

constexpr int FATAL[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE, SIGSEGV, SIGBUS,
                         SIGFPE, SIGILL, SIGABRT, SIGALRM, SIGUSR1, SIGUSR2};

void write_all(int fd, const char* p, size_t n)
{
    while (n > 0) {
        ssize_t w = ::write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            return;
        }
        p += w;
        n -= static_cast<size_t>(w);
    }
}

// Standard error back where it was, followed by what was written to it meanwhile. Only calls
// that a signal handler may make.
void release_stderr(Guard& gd)
{
    if (gd.stderr_saved < 0) return;
    dup2(gd.stderr_saved, 2);
    ::close(gd.stderr_saved);
    gd.stderr_saved = -1;
    if (lseek(gd.stderr_held, 0, SEEK_SET) == 0) {
        char buf[4096];
        for (ssize_t n; (n = ::read(gd.stderr_held, buf, sizeof buf)) > 0;)
            write_all(2, buf, static_cast<size_t>(n));
    }
    ::close(gd.stderr_held);
    gd.stderr_held = -1;
}

void put_back_terminal()
{
    write_all(g_guard.out_fd, g_guard.restore, g_guard.restore_len);
    if (g_guard.have_termios) tcsetattr(g_guard.in_fd, TCSANOW, &g_guard.saved);
    release_stderr(g_guard);
}

// The clean-up of the program's one handler of the ending signals (safefile), which then passes
// the signal on to what it did before: usually the end of the program.
void put_back_on_signal(int)
{
    if (g_guard.armed) {
        g_guard.armed = false;
        put_back_terminal();
    }
}

extern "C" void on_stop_signal(int)
{
    int saved_errno = errno;
    if (g_guard.armed) put_back_terminal();
    signal(SIGTSTP, SIG_DFL);
    // The signal is blocked while its handler runs: let it through so that the stop happens here.
    sigset_t tstp;
    sigemptyset(&tstp);
    sigaddset(&tstp, SIGTSTP);
    sigprocmask(SIG_UNBLOCK, &tstp, nullptr);
    raise(SIGTSTP);  // stops here until continued
    struct sigaction sa {};
    sa.sa_handler = on_stop_signal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGTSTP, &sa, nullptr);
    if (g_guard.armed) {
        if (g_guard.have_termios) tcsetattr(g_guard.in_fd, TCSANOW, &g_guard.raw);
        write_all(g_guard.out_fd, g_guard.reenter, g_guard.reenter_len);
    }
    g_cont = 1;
    errno = saved_errno;
}

extern "C" void on_winch_signal(int) { g_winch = 1; }

void append(char* buf, size_t& len, size_t cap, const char* s)
{
    if (!s || s == reinterpret_cast<const char*>(-1)) return;
    size_t n = std::strlen(s);
    if (len + n >= cap) return;
    std::memcpy(buf + len, s, n);
    len += n;
}

}  // namespace

void claim(int in_fd, int out_fd)
{
    g_guard = Guard{};
    g_guard.in_fd = in_fd;
    g_guard.out_fd = out_fd;
}

const termios* save_modes()
{
    Guard& gd = g_guard;
    if (isatty(gd.in_fd) && tcgetattr(gd.in_fd, &gd.saved) == 0) gd.have_termios = true;
    return gd.have_termios ? &gd.saved : nullptr;
}

void set_screen_modes(const termios& modes)
{
    tcsetattr(g_guard.in_fd, TCSANOW, &modes);
    g_guard.raw = modes;
}

void put_back_modes()
{
    if (g_guard.have_termios) tcsetattr(g_guard.in_fd, TCSANOW, &g_guard.saved);
}

void add_put_back(const char* s)
{
    append(g_guard.restore, g_guard.restore_len, sizeof g_guard.restore, s);
}

void add_take_up(const char* s)
{
    append(g_guard.reenter, g_guard.reenter_len, sizeof g_guard.reenter, s);
}

void save_signals()
{
    Guard& gd = g_guard;
    for (int sig : FATAL) sigaction(sig, nullptr, &gd.old[sig]);
    sigaction(SIGTSTP, nullptr, &gd.old[SIGTSTP]);
    sigaction(SIGWINCH, nullptr, &gd.old[SIGWINCH]);
    gd.have_old = true;
}

void arm()
{
    Guard& gd = g_guard;
    gd.armed = true;
    // What ncurses put on the ending signals goes; what was there before stays, and the shared
    // handler goes on where it is not yet (a signal the user's shell ignores stays ignored).
    if (gd.have_old)
        for (int s : FATAL) sigaction(s, &gd.old[s], nullptr);
    safefile::add_stop_cleanup(put_back_on_signal, FATAL);
    struct sigaction sa {};
    sigemptyset(&sa.sa_mask);
    sa.sa_handler = on_stop_signal;
    sigaction(SIGTSTP, &sa, nullptr);
    sa.sa_handler = on_winch_signal;
    sigaction(SIGWINCH, &sa, nullptr);
}

void restore_signals()
{
    Guard& gd = g_guard;
    gd.armed = false;
    safefile::remove_stop_cleanup(put_back_on_signal);
    if (!gd.have_old) return;
    gd.have_old = false;
    // An ending signal whose handler still serves another clean-up (the swap folder, a
    // temporary) keeps it: it passes the signal on to what was there before, as putting that back
    // would.
    for (int s : FATAL)
        if (!safefile::has_stop_cleanups(s)) sigaction(s, &gd.old[s], nullptr);
    sigaction(SIGTSTP, &gd.old[SIGTSTP], nullptr);
    sigaction(SIGWINCH, &gd.old[SIGWINCH], nullptr);
}

void hold_stderr()
{
    Guard& gd = g_guard;
    if (!isatty(2)) return;
    char name[] = "/tmp/trako-stderr-XXXXXX";
    int held = mkstemp(name);
    if (held < 0) return;
    ::unlink(name);
    std::fflush(stderr);
    gd.stderr_saved = ::dup(2);
    if (gd.stderr_saved >= 0 && dup2(held, 2) >= 0) {
        gd.stderr_held = held;
    } else {
        if (gd.stderr_saved >= 0) ::close(gd.stderr_saved);
        gd.stderr_saved = -1;
        ::close(held);
    }
}

void release_stderr() { release_stderr(g_guard); }

bool take_resized()
{
    if (!g_winch) return false;
    g_winch = 0;
    return true;
}

bool take_continued()
{
    if (!g_cont) return false;
    g_cont = 0;
    return true;
}

}  // namespace host::signal_guard
