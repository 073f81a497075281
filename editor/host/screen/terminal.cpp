#include "editor/host/screen/terminal.h"

#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <string>

#define NCURSES_WIDECHAR 1
#include <ncursesw/curses.h>
#include <ncursesw/term.h>

#include "editor/host/screen/cp437.h"

namespace host {

namespace {

long long now_ms()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// What a signal handler needs to put the terminal back: written once at open, read in handlers.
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
    bool installed[32] = {};
    bool have_old = false;  // old[] holds what the signals did before
    int stderr_saved = -1;  // the real standard error while it is held
    int stderr_held = -1;   // the file that holds what was written meanwhile
};
Guard g_guard;
volatile sig_atomic_t g_winch = 0;
volatile sig_atomic_t g_cont = 0;
Terminal* g_active = nullptr;
bool g_atexit_done = false;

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

extern "C" void on_fatal_signal(int sig)
{
    int saved_errno = errno;
    if (g_guard.armed) {
        g_guard.armed = false;
        put_back_terminal();
    }
    // Then whatever the signal did before: usually the end of the program.
    if (sig > 0 && sig < 32 && g_guard.installed[sig])
        sigaction(sig, &g_guard.old[sig], nullptr);
    else
        signal(sig, SIG_DFL);
    raise(sig);
    errno = saved_errno;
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

// Every signal back to what it did before the terminal was opened: this also takes away the
// handlers ncurses puts on some of them when it starts.
void restore_signals(Guard& gd)
{
    gd.armed = false;
    if (!gd.have_old) return;
    gd.have_old = false;
    for (int s : FATAL) sigaction(s, &gd.old[s], nullptr);
    sigaction(SIGTSTP, &gd.old[SIGTSTP], nullptr);
    sigaction(SIGWINCH, &gd.old[SIGWINCH], nullptr);
}

void at_exit_restore()
{
    if (g_active) g_active->restore();
}

void append(char* buf, size_t& len, size_t cap, const char* s)
{
    if (!s || s == reinterpret_cast<const char*>(-1)) return;
    size_t n = std::strlen(s);
    if (len + n >= cap) return;
    std::memcpy(buf + len, s, n);
    len += n;
}

const char* cap_of(const char* name)
{
    char* s = tigetstr(const_cast<char*>(name));
    return s == reinterpret_cast<char*>(-1) ? nullptr : s;
}

// Asks the terminals that know it to send Escape before Alt-modified keys (xterm would
// otherwise set the eighth bit), saving the old setting to put back at the end.
constexpr char META_ON[] = "\033[?1036s\033[?1039s\033[?1036h\033[?1039h";
constexpr char META_OFF[] = "\033[?1036r\033[?1039r";

}  // namespace

int pc_to_ansi_colour(int pc)
{
    static constexpr int map[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    return map[pc & 7] | (pc & 8);
}

struct Terminal::Impl {
    SCREEN* screen = nullptr;
    FILE* out = nullptr;
    FILE* in = nullptr;
    int colour_mode = 0;  // 16: all colours; 8: bold for bright foregrounds; 0: none
};

Terminal::Terminal(TextMemory& mem, const TerminalOptions& opt)
    : mem_(mem), opt_(opt), impl_(std::make_unique<Impl>())
{}

std::unique_ptr<Terminal> Terminal::open(TextMemory& mem, const TerminalOptions& opt_in,
                                         std::string* error)
{
    auto fail = [&](const std::string& why) -> std::unique_ptr<Terminal> {
        if (error) *error = why;
        return nullptr;
    };
    if (g_active) return fail("a terminal is already open");
    TerminalOptions opt = opt_in;
    if (!opt.out) opt.out = stdout;
    // Without a fixed size the screen must go to a real terminal, which is asked for its size.
    // This comes first: run without a terminal, TERM may be set or not, and the missing
    // terminal is what the user has to hear about either way.
    if ((opt.rows <= 0 || opt.cols <= 0) && !isatty(::fileno(opt.out)))
        return fail("the output is not a terminal: the editor needs one to show its screen");
    const char* term = opt.term ? opt.term : std::getenv("TERM");
    if (!term || !*term) return fail("TERM is not set: no terminal to show the screen on");

    // Wide characters need a UTF-8 character type.
    const char* ctype = std::setlocale(LC_CTYPE, nullptr);
    if (!ctype || std::strcmp(ctype, "C") == 0 || std::strcmp(ctype, "POSIX") == 0)
        std::setlocale(LC_CTYPE, "");
    if (std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0) std::setlocale(LC_CTYPE, "C.UTF-8");

    // The guard belongs to the terminal being opened from here on (one is open at a time).
    Guard& gd = g_guard;
    gd = Guard{};
    gd.in_fd = opt.in_fd;
    gd.out_fd = ::fileno(opt.out);
    std::unique_ptr<Terminal> t(new Terminal(mem, opt));
    Impl& im = *t->impl_;
    int in_copy = ::dup(opt.in_fd);
    if (in_copy < 0)
        return fail(std::string("cannot use the terminal input: ") + std::strerror(errno));
    im.in = ::fdopen(in_copy, "r");
    if (!im.in) {
        ::close(in_copy);
        return fail("cannot use the terminal input");
    }
    im.out = opt.out;
    if (isatty(opt.in_fd) && tcgetattr(opt.in_fd, &gd.saved) == 0) gd.have_termios = true;

    // What the signals did before: ncurses puts handlers of its own on some of them when it
    // starts, and those must not be what a signal falls back to after the terminal is restored.
    for (int sig : FATAL) sigaction(sig, nullptr, &gd.old[sig]);
    sigaction(SIGTSTP, nullptr, &gd.old[SIGTSTP]);
    sigaction(SIGWINCH, nullptr, &gd.old[SIGWINCH]);
    gd.have_old = true;
    im.screen = newterm(term, im.out, im.in);
    if (!im.screen) {
        restore_signals(gd);
        std::fclose(im.in);
        im.in = nullptr;
        return fail(std::string("the terminal type \"") + term + "\" is not known");
    }
    set_term(im.screen);
    // xterm, screen and tmux all show 16 colours and more, but their plain entries say 8: take
    // the 256-colour entry of the same family where the system has one, so that bright
    // backgrounds stay bright.
    if (tigetnum(const_cast<char*>("colors")) < 16) {
        std::string name = term;
        std::string base = name.substr(0, name.find_first_of("-."));
        if ((base == "xterm" || base == "screen" || base == "tmux") &&
            name.find("256") == std::string::npos) {
            std::string wide = base + "-256color";
            // one screen at a time: ncurses keeps some output state per process
            delscreen(im.screen);
            im.screen = newterm(wide.c_str(), im.out, im.in);
            if (!im.screen) im.screen = newterm(term, im.out, im.in);
            if (!im.screen) {
                restore_signals(gd);
                std::fclose(im.in);
                im.in = nullptr;
                return fail(std::string("the terminal type \"") + term + "\" is not known");
            }
            set_term(im.screen);
        }
    }
    if (!cap_of("cup")) {
        endwin();
        delscreen(im.screen);
        im.screen = nullptr;
        restore_signals(gd);
        std::fclose(im.in);
        im.in = nullptr;
        return fail(std::string("the terminal type \"") + term + "\" cannot place the cursor");
    }
    raw();
    noecho();
    nonl();
    typeahead(-1);  // never cut a refresh short because keys are waiting
    leaveok(stdscr, TRUE);
    scrollok(stdscr, FALSE);
    curs_set(0);
    if (opt.rows > 0 && opt.cols > 0) resize_term(opt.rows, opt.cols);

    if (has_colors() && start_color() == OK) {
        if (COLORS >= 16 && COLOR_PAIRS >= 257) {
            im.colour_mode = 16;
            for (int bg = 0; bg < 16; ++bg)
                for (int fg = 0; fg < 16; ++fg)
                    init_pair(static_cast<short>(1 + fg + 16 * bg),
                              static_cast<short>(pc_to_ansi_colour(fg)),
                              static_cast<short>(pc_to_ansi_colour(bg)));
        } else if (COLORS >= 8) {
            im.colour_mode = 8;
            for (int bg = 0; bg < 8; ++bg)
                for (int fg = 0; fg < 8; ++fg)
                    if (1 + fg + 8 * bg < COLOR_PAIRS)
                        init_pair(static_cast<short>(1 + fg + 8 * bg),
                                  static_cast<short>(pc_to_ansi_colour(fg)),
                                  static_cast<short>(pc_to_ansi_colour(bg)));
        }
    }

    if (gd.have_termios) {
        // Every key as it is typed: no line editing, no echo, no signals, no flow control.
        termios r = gd.saved;
        r.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | ICRNL | INLCR | IGNCR | ISTRIP | BRKINT);
        r.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
        r.c_cc[VMIN] = 1;
        r.c_cc[VTIME] = 0;
        tcsetattr(opt.in_fd, TCSANOW, &r);
        gd.raw = r;
    }

    // What a signal handler writes to put the terminal back, and what brings us back after a stop.
    append(gd.restore, gd.restore_len, sizeof gd.restore, cap_of("sgr0"));
    append(gd.restore, gd.restore_len, sizeof gd.restore, cap_of("cnorm"));
    append(gd.restore, gd.restore_len, sizeof gd.restore, cap_of("rmcup"));
    append(gd.restore, gd.restore_len, sizeof gd.restore, META_OFF);
    append(gd.restore, gd.restore_len, sizeof gd.restore, "\r\n");
    append(gd.reenter, gd.reenter_len, sizeof gd.reenter, cap_of("smcup"));
    append(gd.reenter, gd.reenter_len, sizeof gd.reenter, cap_of("civis"));
    append(gd.reenter, gd.reenter_len, sizeof gd.reenter, META_ON);

    std::fputs(META_ON, im.out);
    std::fflush(im.out);

    if (opt.guard) {
        gd.armed = true;
        struct sigaction sa {};
        sigemptyset(&sa.sa_mask);
        sa.sa_handler = on_fatal_signal;
        for (int s : FATAL) {
            // A signal the user's shell ignores (nohup) stays ignored.
            if (gd.old[s].sa_handler == SIG_IGN) continue;
            gd.installed[s] = true;
            sigaction(s, &sa, nullptr);
        }
        sa.sa_handler = on_stop_signal;
        sigaction(SIGTSTP, &sa, nullptr);
        sa.sa_handler = on_winch_signal;
        sigaction(SIGWINCH, &sa, nullptr);
        if (opt.hold_stderr && isatty(2)) {
            char name[] = "/tmp/trako-stderr-XXXXXX";
            int held = mkstemp(name);
            if (held >= 0) {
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
        }
        if (!g_atexit_done) {
            std::atexit(at_exit_restore);
            g_atexit_done = true;
        }
    }
    t->decoder_.linux_console = std::strncmp(term, "linux", 5) == 0;
    g_active = t.get();
    t->shown_.assign(static_cast<size_t>(TextMemory::COLS) * TextMemory::VISIBLE * 2, 0);
    t->check_size();
    return t;
}

Terminal::~Terminal() { restore(); }

void Terminal::restore()
{
    if (restored_) return;
    restored_ = true;
    Guard& gd = g_guard;
    restore_signals(gd);
    if (impl_->screen) {
        set_term(impl_->screen);
        curs_set(1);
        endwin();
        std::fputs(META_OFF, impl_->out);
        std::fflush(impl_->out);
        delscreen(impl_->screen);
        impl_->screen = nullptr;
    }
    if (gd.have_termios) tcsetattr(gd.in_fd, TCSANOW, &gd.saved);
    std::fflush(stderr);
    release_stderr(gd);
    if (impl_->in) {
        std::fclose(impl_->in);
        impl_->in = nullptr;
    }
    if (g_active == this) g_active = nullptr;
}

void Terminal::check_size()
{
    if (!impl_->screen) return;
    if (g_cont) {
        g_cont = 0;
        repaint_ = true;
    }
    if (g_winch || repaint_) {
        g_winch = 0;
        int rows = opt_.rows, cols = opt_.cols;
        if (rows <= 0 || cols <= 0) {
            winsize ws{};
            if (ioctl(::fileno(impl_->out), TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0) {
                rows = ws.ws_row;
                cols = ws.ws_col;
            } else {
                rows = LINES;
                cols = COLS;
            }
        }
        if (rows != LINES || cols != COLS) {
            resize_term(rows, cols);
            repaint_ = true;
        }
    }
    bool small = LINES < TextMemory::VISIBLE || COLS < TextMemory::COLS;
    if (small != too_small_) {
        too_small_ = small;
        repaint_ = true;
    }
}

void Terminal::flush()
{
    if (!impl_->screen || restored_) return;
    check_size();
    Impl& im = *impl_;
    if (too_small_ || graphics_) {
        if (!repaint_) return;
        repaint_ = false;
        // black for the graphics screen; the message in light grey on black
        const short pair = im.colour_mode == 0 ? 0 : too_small_ ? 8 : 1;
        wbkgdset(stdscr, COLOR_PAIR(pair) | ' ');
        werase(stdscr);
        if (too_small_) {
            std::string l1 =
                "This terminal is " + std::to_string(COLS) + " x " + std::to_string(LINES) + ".";
            std::string l2 = "trako needs at least 80 x 43: please make it larger.";
            int y = LINES / 2 - 1;
            mvwaddnstr(stdscr, y < 0 ? 0 : y, std::max(0, (COLS - static_cast<int>(l1.size())) / 2),
                       l1.c_str(), COLS);
            if (LINES > 1)
                mvwaddnstr(stdscr, y + 1, std::max(0, (COLS - static_cast<int>(l2.size())) / 2),
                           l2.c_str(), COLS);
        }
        clearok(curscr, TRUE);
        wnoutrefresh(stdscr);
        doupdate();
        // a repaint of the text screen follows whatever was shown here
        std::fill(shown_.begin(), shown_.end(), 0);
        full_next_ = true;
        return;
    }
    bool all = repaint_ || full_next_;
    if (repaint_) clearok(curscr, TRUE);
    repaint_ = false;
    full_next_ = false;
    const uint8_t* cells = mem_.data();
    bool changed = false;
    for (int y = 0; y < TextMemory::VISIBLE; ++y) {
        for (int x = 0; x < TextMemory::COLS; ++x) {
            size_t i = (static_cast<size_t>(y) * TextMemory::COLS + x) * 2;
            uint8_t ch = cells[i], att = cells[i + 1];
            if (!all && shown_[i] == ch && shown_[i + 1] == att) continue;
            shown_[i] = ch;
            shown_[i + 1] = att;
            changed = true;
            int fg = att & 15, bg = att >> 4;
            attr_t a = A_NORMAL;
            short pair = 0;
            if (im.colour_mode == 16) {
                pair = static_cast<short>(1 + fg + 16 * bg);
            } else if (im.colour_mode == 8) {
                int p = 1 + (fg & 7) + 8 * (bg & 7);
                pair = static_cast<short>(p < COLOR_PAIRS ? p : 0);
                if (fg & 8) a |= A_BOLD;
            } else if (bg != 0) {
                a |= A_REVERSE;
            }
            wchar_t wc[2] = {static_cast<wchar_t>(cp437_to_unicode(ch)), 0};
            cchar_t cc;
            setcchar(&cc, wc, a, pair, nullptr);
            mvwadd_wch(stdscr, y, x, &cc);
        }
    }
    if (!changed && !all) return;
    wnoutrefresh(stdscr);
    doupdate();
}

void Terminal::set_graphics(bool on)
{
    if (on == graphics_) return;
    graphics_ = on;
    repaint_ = true;
}

bool Terminal::fill(int timeout_ms)
{
    pollfd p{opt_.in_fd, POLLIN, 0};
    int r = ::poll(&p, 1, timeout_ms);
    if (r < 0) {
        if (errno == EINTR) return false;
        throw TerminalGone(std::string("cannot read the terminal: ") + std::strerror(errno));
    }
    if (r == 0) return false;
    uint8_t buf[512];
    ssize_t n = ::read(opt_.in_fd, buf, sizeof buf);
    if (n < 0) {
        if (errno == EINTR || errno == EAGAIN) return false;
        throw TerminalGone(std::string("cannot read the terminal: ") + std::strerror(errno));
    }
    if (n == 0) throw TerminalGone("the terminal closed");
    bool was_pending = decoder_.pending();
    decoder_.feed(buf, static_cast<size_t>(n), keys_);
    if (decoder_.pending() && !was_pending) pending_since_ms_ = now_ms();
    if (too_small_) keys_.clear();  // nothing typed blind reaches the editor
    return true;
}

void Terminal::take_pending_after_timeout()
{
    decoder_.flush_pending(keys_);
    pending_since_ms_ = -1;
    if (too_small_) keys_.clear();
}

bool Terminal::key_waiting()
{
    if (key_at_ < keys_.size()) return true;
    keys_.clear();
    key_at_ = 0;
    // A caller polling in a tight loop is slowed to a few hundred polls a second.
    long long now = now_ms();
    int wait = last_empty_poll_ms_ >= 0 && now - last_empty_poll_ms_ < 2 ? 5 : 0;
    fill(wait);
    if (decoder_.pending() && now_ms() - pending_since_ms_ >= opt_.escape_ms)
        take_pending_after_timeout();
    if (key_at_ < keys_.size()) {
        last_empty_poll_ms_ = -1;
        return true;
    }
    last_empty_poll_ms_ = now_ms();
    check_size();
    return false;
}

uint8_t Terminal::read_key()
{
    for (;;) {
        if (key_at_ < keys_.size()) return keys_[key_at_++];
        keys_.clear();
        key_at_ = 0;
        flush();
        const bool pending = decoder_.pending();
        if (fill(pending ? opt_.escape_ms : opt_.idle_ms)) continue;
        if (pending) {
            take_pending_after_timeout();
        } else if (idle) {
            idle();
        }
    }
}

}  // namespace host
