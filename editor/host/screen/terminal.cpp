#include "editor/host/screen/terminal.h"

#include <langinfo.h>
#include <poll.h>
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
#include "editor/host/screen/signal_guard.h"

namespace host {

namespace {

long long now_ms()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

Terminal* g_active = nullptr;
bool g_atexit_done = false;

void at_exit_restore()
{
    if (g_active) g_active->restore();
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

// Wide characters need a UTF-8 character type.
void use_utf8_ctype()
{
    const char* ctype = std::setlocale(LC_CTYPE, nullptr);
    if (!ctype || std::strcmp(ctype, "C") == 0 || std::strcmp(ctype, "POSIX") == 0)
        std::setlocale(LC_CTYPE, "");
    if (std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0) std::setlocale(LC_CTYPE, "C.UTF-8");
}

// xterm, screen and tmux all show 16 colours and more, but their plain entries say 8: the
// 256-colour entry of the same family, so that bright backgrounds stay bright. Empty for a
// terminal type of another family or one that is already a 256-colour entry.
std::string wider_entry(const std::string& name)
{
    std::string base = name.substr(0, name.find_first_of("-."));
    if ((base == "xterm" || base == "screen" || base == "tmux") &&
        name.find("256") == std::string::npos)
        return base + "-256color";
    return {};
}

// The curses modes of the screen: every key as it is typed, output never cut short.
void set_curses_modes(const TerminalOptions& opt)
{
    raw();
    noecho();
    nonl();
    typeahead(-1);  // never cut a refresh short because keys are waiting
    leaveok(stdscr, TRUE);
    scrollok(stdscr, FALSE);
    curs_set(0);
    if (opt.rows > 0 && opt.cols > 0) resize_term(opt.rows, opt.cols);
}

// The colour pairs of the PC's attributes; gives the colour mode of Terminal::Impl.
int set_up_colours()
{
    if (!has_colors() || start_color() != OK) return 0;
    if (COLORS >= 16 && COLOR_PAIRS >= 257) {
        for (int bg = 0; bg < 16; ++bg)
            for (int fg = 0; fg < 16; ++fg)
                init_pair(static_cast<short>(1 + fg + 16 * bg),
                          static_cast<short>(pc_to_ansi_colour(fg)),
                          static_cast<short>(pc_to_ansi_colour(bg)));
        return 16;
    }
    if (COLORS >= 8) {
        for (int bg = 0; bg < 8; ++bg)
            for (int fg = 0; fg < 8; ++fg)
                if (1 + fg + 8 * bg < COLOR_PAIRS)
                    init_pair(static_cast<short>(1 + fg + 8 * bg),
                              static_cast<short>(pc_to_ansi_colour(fg)),
                              static_cast<short>(pc_to_ansi_colour(bg)));
        return 8;
    }
    return 0;
}

// Every key as it is typed: no line editing, no echo, no signals, no flow control.
termios raw_modes(const termios& saved)
{
    termios r = saved;
    r.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | ICRNL | INLCR | IGNCR | ISTRIP | BRKINT);
    r.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
    r.c_cc[VMIN] = 1;
    r.c_cc[VTIME] = 0;
    return r;
}

// What a signal handler writes to put the terminal back, and what brings it back after a stop.
void give_guard_its_sequences()
{
    signal_guard::add_put_back(cap_of("sgr0"));
    signal_guard::add_put_back(cap_of("cnorm"));
    signal_guard::add_put_back(cap_of("rmcup"));
    signal_guard::add_put_back(META_OFF);
    signal_guard::add_put_back("\r\n");
    signal_guard::add_take_up(cap_of("smcup"));
    signal_guard::add_take_up(cap_of("civis"));
    signal_guard::add_take_up(META_ON);
}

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

namespace {

// A terminal while it opens: the input stream, its saved modes, the signals' old dispositions and
// the curses screen, as far as they are set up. Until the open completes and the terminal takes
// them over, the holder undoes them, last first, so that an open that fails leaves everything as it
// was.
class HalfOpen {
public:
    HalfOpen() = default;
    HalfOpen(const HalfOpen&) = delete;
    HalfOpen& operator=(const HalfOpen&) = delete;
    ~HalfOpen()
    {
        if (screen_) {
            endwin();
            delscreen(screen_);
        }
        if (signals_saved_) signal_guard::restore_signals();
        if (in_) std::fclose(in_);
        if (modes_saved_) signal_guard::put_back_modes();
    }

    // A stream of its own on the input, for curses.
    bool open_input(int fd, std::string* why)
    {
        int copy = ::dup(fd);
        if (copy < 0) {
            *why = std::string("cannot use the terminal input: ") + std::strerror(errno);
            return false;
        }
        in_ = ::fdopen(copy, "r");
        if (!in_) {
            ::close(copy);
            *why = "cannot use the terminal input";
            return false;
        }
        return true;
    }

    // The input's terminal modes, to put back at the end; null when it is not a terminal.
    const termios* save_modes()
    {
        modes_saved_ = true;
        return signal_guard::save_modes();
    }

    // What the signals did before: ncurses puts handlers of its own on some of them when it
    // starts, and those must not be what a signal falls back to after the terminal is restored.
    void save_signals()
    {
        signal_guard::save_signals();
        signals_saved_ = true;
    }

    // The curses screen for this terminal type, made the current one.
    bool start_screen(const char* term, FILE* out, std::string* why)
    {
        screen_ = newterm(term, out, in_);
        if (screen_) {
            set_term(screen_);
            std::string wide = wider_entry(term);
            if (tigetnum(const_cast<char*>("colors")) < 16 && !wide.empty()) {
                // one screen at a time: ncurses keeps some output state per process
                delscreen(screen_);
                screen_ = newterm(wide.c_str(), out, in_);
                if (!screen_) screen_ = newterm(term, out, in_);
                if (screen_) set_term(screen_);
            }
        }
        if (!screen_) {
            *why = std::string("the terminal type \"") + term + "\" is not known";
            return false;
        }
        if (!cap_of("cup")) {
            *why = std::string("the terminal type \"") + term + "\" cannot place the cursor";
            return false;
        }
        return true;
    }

    // The terminal owns all of it from here on: its restore() undoes it.
    void hand_over(Terminal::Impl& im)
    {
        im.screen = screen_;
        im.in = in_;
        screen_ = nullptr;
        in_ = nullptr;
        signals_saved_ = false;
        modes_saved_ = false;
    }

private:
    FILE* in_ = nullptr;
    SCREEN* screen_ = nullptr;
    bool signals_saved_ = false;
    bool modes_saved_ = false;
};

}  // namespace

Terminal::Terminal(TextMemory& mem, const TerminalOptions& opt)
    : mem_(mem), opt_(opt), impl_(std::make_unique<Impl>())
{}

std::unique_ptr<Terminal> Terminal::open(TextMemory& mem, const TerminalOptions& opt_in,
                                         std::string* error)
{
    std::string why;
    auto fail = [&](const std::string& reason) -> std::unique_ptr<Terminal> {
        if (error) *error = reason;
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
    use_utf8_ctype();

    // The guard belongs to the terminal being opened from here on (one is open at a time).
    signal_guard::claim(opt.in_fd, ::fileno(opt.out));
    HalfOpen half;
    if (!half.open_input(opt.in_fd, &why)) return fail(why);
    const termios* saved = half.save_modes();
    half.save_signals();
    if (!half.start_screen(term, opt.out, &why)) return fail(why);

    std::unique_ptr<Terminal> t(new Terminal(mem, opt));
    Impl& im = *t->impl_;
    im.out = opt.out;
    half.hand_over(im);
    set_curses_modes(opt);
    im.colour_mode = set_up_colours();
    if (saved) signal_guard::set_screen_modes(raw_modes(*saved));
    give_guard_its_sequences();
    std::fputs(META_ON, im.out);
    std::fflush(im.out);
    if (opt.guard) {
        signal_guard::arm();
        if (opt.hold_stderr) signal_guard::hold_stderr();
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
    signal_guard::restore_signals();
    if (impl_->screen) {
        set_term(impl_->screen);
        curs_set(1);
        endwin();
        std::fputs(META_OFF, impl_->out);
        std::fflush(impl_->out);
        delscreen(impl_->screen);
        impl_->screen = nullptr;
    }
    signal_guard::put_back_modes();
    std::fflush(stderr);
    signal_guard::release_stderr();
    if (impl_->in) {
        std::fclose(impl_->in);
        impl_->in = nullptr;
    }
    if (g_active == this) g_active = nullptr;
}

void Terminal::check_size()
{
    if (!impl_->screen) return;
    if (signal_guard::take_continued()) repaint_ = true;
    if (signal_guard::take_resized() || repaint_) {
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
