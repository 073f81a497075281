// The presenter is checked by an independent terminal emulator: what it sends is fed to libvterm,
// whose screen must then match text memory, character and colour, cell for cell.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <random>
#include <string>

#include <vterm.h>

#include "editor/host/screen/cp437.h"
#include "editor/host/screen/terminal.h"

// ncurses keeps the screen record of a terminal type it failed to set up (new_prescr in
// libtinfo); the refused-terminal test leaves one behind on purpose.
extern "C" const char* __lsan_default_suppressions() { return "leak:new_prescr\n"; }

namespace host {
namespace {

// A presenter writing into a file, keys coming from a pipe, and libvterm reading the file.
class HostPresenter : public ::testing::Test {
protected:
    void SetUp() override
    {
        out_ = std::tmpfile();
        ASSERT_NE(out_, nullptr);
        ASSERT_EQ(::pipe(keys_), 0);
        vt_ = vterm_new(43, 80);
        vterm_set_utf8(vt_, 1);
        vs_ = vterm_obtain_screen(vt_);
        vterm_screen_reset(vs_, 1);
    }
    void TearDown() override
    {
        term_.reset();
        vterm_free(vt_);
        std::fclose(out_);
        ::close(keys_[0]);
        ::close(keys_[1]);
    }

    void open(int rows = 43, int cols = 80, const char* type = "xterm-256color")
    {
        TerminalOptions o;
        o.in_fd = keys_[0];
        o.out = out_;
        o.term = type;
        o.rows = rows;
        o.cols = cols;
        o.guard = false;
        std::string err;
        term_ = Terminal::open(mem_, o, &err);
        ASSERT_NE(term_, nullptr) << err;
        sent();  // what opening wrote
    }

    // The bytes written since the last call, also fed to libvterm.
    std::string sent()
    {
        std::fflush(out_);
        struct stat st {};
        fstat(fileno(out_), &st);
        std::string s(static_cast<size_t>(st.st_size - offset_), '\0');
        if (!s.empty()) {
            ssize_t n = pread(fileno(out_), s.data(), s.size(), offset_);
            EXPECT_EQ(n, static_cast<ssize_t>(s.size()));
            offset_ = st.st_size;
            vterm_input_write(vt_, s.data(), s.size());
        }
        return s;
    }

    // Every visible cell of libvterm against text memory.
    void expect_same(const char* when)
    {
        int bad = 0;
        for (int y = 0; y < 43 && bad < 5; ++y) {
            for (int x = 0; x < 80 && bad < 5; ++x) {
                VTermScreenCell cell;
                vterm_screen_get_cell(vs_, VTermPos{y, x}, &cell);
                char32_t want = cp437_to_unicode(mem_.ch(x, y));
                char32_t got = cell.chars[0] ? cell.chars[0] : U' ';
                uint8_t att = mem_.att(x, y);
                int fg = -1, bg = -1;
                if (VTERM_COLOR_IS_INDEXED(&cell.fg)) fg = cell.fg.indexed.idx;
                if (VTERM_COLOR_IS_INDEXED(&cell.bg)) bg = cell.bg.indexed.idx;
                if (got != want || fg != pc_to_ansi_colour(att & 15) ||
                    bg != pc_to_ansi_colour(att >> 4) || cell.width != 1) {
                    ADD_FAILURE() << when << ": cell (" << x << ", " << y << ") char "
                                  << static_cast<int>(mem_.ch(x, y)) << " att " << int(att)
                                  << ": terminal shows U+" << std::hex << uint32_t(got) << " fg "
                                  << std::dec << fg << " bg " << bg;
                    ++bad;
                }
            }
        }
    }

    void type(const std::string& s)
    {
        ASSERT_EQ(::write(keys_[1], s.data(), s.size()), ssize_t(s.size()));
    }

    TextMemory mem_;
    std::unique_ptr<Terminal> term_;
    FILE* out_ = nullptr;
    int keys_[2] = {-1, -1};
    off_t offset_ = 0;
    VTerm* vt_ = nullptr;
    VTermScreen* vs_ = nullptr;
};

TEST_F(HostPresenter, RandomScreensThenSmallChanges)
{
    open();
    std::mt19937 rng(437);
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < TextMemory::CELLS; ++i)
            mem_.put(i % 80, i / 80, static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng()));
        term_->flush();
        EXPECT_FALSE(sent().empty());
        expect_same("random screen");
    }
    // every character and every attribute at least once
    for (int i = 0; i < 80 * 43; ++i)
        mem_.put(i % 80, i / 80, static_cast<uint8_t>(i), static_cast<uint8_t>(i / 13));
    term_->flush();
    sent();
    expect_same("all characters");
    for (int step = 0; step < 200; ++step) {
        int n = 1 + static_cast<int>(rng() % 5);
        for (int k = 0; k < n; ++k)
            mem_.put(static_cast<int>(rng() % 80), static_cast<int>(rng() % 43),
                     static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng()));
        term_->flush();
        std::string s = sent();
        EXPECT_LT(s.size(), 64u * n) << "step " << step;  // a few cells, not the screen
        expect_same("after small changes");
        if (HasFailure()) break;
    }
}

TEST_F(HostPresenter, UnchangedScreenSendsNothing)
{
    open();
    mem_.put(3, 3, 'x', 0x1E);
    term_->flush();
    EXPECT_FALSE(sent().empty());
    term_->flush();
    EXPECT_EQ(sent(), "");
    // rows 43-49 are not shown: changing them sends nothing either
    mem_.put(5, 45, 'y', 0x4F);
    term_->flush();
    EXPECT_EQ(sent(), "");
    // writing a cell with what it already holds is no change
    mem_.put(3, 3, 'x', 0x1E);
    term_->flush();
    EXPECT_EQ(sent(), "");
}

TEST_F(HostPresenter, GraphicsShowsBlankUntilBackToText)
{
    open();
    for (int x = 0; x < 80; ++x) mem_.put(x, 10, 'G', 0x2A);
    term_->flush();
    sent();
    term_->set_graphics(true);
    term_->flush();
    sent();
    for (int y = 0; y < 43; ++y)
        for (int x = 0; x < 80; ++x) {
            VTermScreenCell cell;
            vterm_screen_get_cell(vs_, VTermPos{y, x}, &cell);
            ASSERT_TRUE(cell.chars[0] == 0 || cell.chars[0] == ' ') << x << "," << y;
        }
    mem_.put(0, 0, 'Q', 7);  // drawn behind the graphics screen
    term_->flush();
    sent();
    term_->set_graphics(false);
    term_->flush();
    sent();
    expect_same("back to text");
}

TEST_F(HostPresenter, SmallTerminalGetsAMessageAndHoldsKeysBack)
{
    open(30, 70);
    mem_.put(0, 0, 'A', 7);
    term_->flush();
    std::string s = sent();
    EXPECT_NE(s.find("80 x 43"), std::string::npos);
    EXPECT_NE(s.find("70 x 30"), std::string::npos);
    // the message can be read: light grey on black
    bool seen = false;
    for (int y = 0; y < 30; ++y) {
        VTermScreenCell cell;
        for (int x = 0; x < 70; ++x) {
            vterm_screen_get_cell(vs_, VTermPos{y, x}, &cell);
            if (cell.chars[0] != 't') continue;  // a letter of "This terminal is..."
            seen = true;
            ASSERT_TRUE(VTERM_COLOR_IS_INDEXED(&cell.fg));
            ASSERT_TRUE(VTERM_COLOR_IS_INDEXED(&cell.bg));
            EXPECT_EQ(cell.fg.indexed.idx, 7);
            EXPECT_EQ(cell.bg.indexed.idx, 0);
        }
    }
    EXPECT_TRUE(seen);
    type("abc");
    EXPECT_FALSE(term_->key_waiting());
    EXPECT_TRUE(term_->too_small());
}

TEST_F(HostPresenter, PlainXtermGetsSixteenColours)
{
    open(43, 80, "xterm");      // its entry says 8 colours; the terminal has more
    mem_.put(4, 4, 'b', 0xCE);  // yellow on bright red
    term_->flush();
    sent();
    expect_same("xterm");
}

TEST_F(HostPresenter, EightColourTerminalStillShowsText)
{
    open(43, 80, "linux");
    mem_.put(1, 1, 0xC9, 0x1F);
    mem_.put(2, 1, 'k', 0x07);
    term_->flush();
    sent();
    VTermScreenCell cell;
    vterm_screen_get_cell(vs_, VTermPos{1, 1}, &cell);
    EXPECT_EQ(cell.chars[0], U'\u2554');
    vterm_screen_get_cell(vs_, VTermPos{1, 2}, &cell);
    EXPECT_EQ(cell.chars[0], U'k');
}

TEST_F(HostPresenter, KeysAreDecodedAndWaitingCallsIdle)
{
    open();
    type("\x1b[1;5Cz\x1b[15~");
    EXPECT_TRUE(term_->key_waiting());
    EXPECT_EQ(term_->read_key(), 0);
    EXPECT_EQ(term_->read_key(), 0x74);
    EXPECT_EQ(term_->read_key(), 'z');
    EXPECT_EQ(term_->read_key(), 0);
    EXPECT_EQ(term_->read_key(), 0x3F);
    EXPECT_FALSE(term_->key_waiting());

    // nothing typed: the wait calls idle; a key typed from the idle routine ends it
    int idles = 0;
    mem_.put(0, 0, '1', 7);
    term_->idle = [&] {
        ++idles;
        mem_.put(0, 0, static_cast<uint8_t>('0' + idles), 7);  // drawn while waiting
        if (idles == 3) type("q");
    };
    EXPECT_EQ(term_->read_key(), 'q');
    EXPECT_EQ(idles, 3);
    sent();
    expect_same("drawn by the idle routine");

    // a lone Escape is Escape once the rest of a sequence does not follow
    term_->idle = nullptr;
    type("\x1b");
    EXPECT_EQ(term_->read_key(), 27);
}

TEST_F(HostPresenter, TerminalsThatCannotShowTheScreenAreRefused)
{
    struct Case {
        const char* term;
        int rows;
        const char* why;
    } cases[] = {
        {"dumb", 43, "cannot place the cursor"},
        {"no-such-terminal-type", 43, "is not known"},
        {"xterm-256color", 0, "not a terminal"},  // a file, and no size given
        {"", 43, "TERM is not set"},
        {"", 0, "not a terminal"},  // with no terminal at all, whether TERM is set or not
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.term);
        TerminalOptions o;
        o.in_fd = keys_[0];
        o.out = out_;
        o.term = c.term;
        o.rows = c.rows;
        o.cols = 80;
        o.guard = false;
        std::string err;
        EXPECT_EQ(Terminal::open(mem_, o, &err), nullptr);
        EXPECT_NE(err.find(c.why), std::string::npos) << err;
    }
    open();  // and a good one still opens afterwards
}

// A terminal refused after curses has started on it leaves no handler of curses on the signals
// and no descriptor open behind it.
TEST_F(HostPresenter, ARefusedTerminalLeavesSignalsAndDescriptorsAsTheyWere)
{
    const int sigs[] = {SIGINT, SIGTERM, SIGTSTP, SIGWINCH};
    for (const char* type : {"dumb", "no-such-terminal-type"}) {
        SCOPED_TRACE(type);
        struct sigaction before[4] = {};
        for (int i = 0; i < 4; ++i) sigaction(sigs[i], nullptr, &before[i]);
        const int next_fd = ::dup(0);
        ::close(next_fd);
        TerminalOptions o;
        o.in_fd = keys_[0];
        o.out = out_;
        o.term = type;
        o.rows = 43;
        o.cols = 80;
        o.guard = false;
        std::string err;
        EXPECT_EQ(Terminal::open(mem_, o, &err), nullptr);
        for (int i = 0; i < 4; ++i) {
            struct sigaction now {};
            sigaction(sigs[i], nullptr, &now);
            EXPECT_EQ(now.sa_handler, before[i].sa_handler) << "signal " << sigs[i];
        }
        const int fd = ::dup(0);
        ::close(fd);
        EXPECT_EQ(fd, next_fd) << "a descriptor was left open";
    }
}

TEST_F(HostPresenter, ClosedInputEndsTheWait)
{
    open();
    ::close(keys_[1]);
    keys_[1] = ::open("/dev/null", O_WRONLY);
    EXPECT_THROW(term_->read_key(), TerminalGone);
}

// The terminal is put back however the program ends: a child process opens a pseudo-terminal,
// ends in one of the ways below, and the parent checks the terminal modes and what was written.
TEST(HostTerminalRestore, EveryWayOut)
{
    enum How { SIGNAL_TERM, SIGNAL_INT, SIGNAL_HUP, EXIT_CALL, DESTRUCTOR };
    const struct {
        const char* name;
        How how;
    } cases[] = {{"SIGTERM", SIGNAL_TERM},
                 {"SIGINT", SIGNAL_INT},
                 {"SIGHUP", SIGNAL_HUP},
                 {"exit()", EXIT_CALL},
                 {"destructor", DESTRUCTOR}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int master = -1, slave = -1;
        winsize ws{};
        ws.ws_row = 43;
        ws.ws_col = 80;
        ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, &ws), 0);
        termios before{};
        ASSERT_EQ(tcgetattr(slave, &before), 0);
        ASSERT_TRUE(before.c_lflag & ICANON);
        fflush(nullptr);
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::close(master);
            dup2(slave, 2);  // standard error on the same terminal, as in a real run
            FILE* out = fdopen(dup(slave), "w");
            TextMemory mem;
            TerminalOptions o;
            o.in_fd = slave;
            o.out = out;
            o.term = "xterm-256color";
            std::string err;
            auto t = Terminal::open(mem, o, &err);
            if (!t) _exit(90);
            termios during{};
            tcgetattr(slave, &during);
            if (during.c_lflag & (ICANON | ECHO)) _exit(91);
            std::fprintf(stderr, "library noise\n");  // held back while the screen is up
            switch (c.how) {
                case SIGNAL_TERM: raise(SIGTERM); break;
                case SIGNAL_INT: raise(SIGINT); break;
                case SIGNAL_HUP: raise(SIGHUP); break;
                case EXIT_CALL: std::exit(3);
                case DESTRUCTOR: t.reset(); _exit(4);
            }
            _exit(92);
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        SCOPED_TRACE("status " + std::to_string(status));
        switch (c.how) {
            case SIGNAL_TERM:
                EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
                break;
            case SIGNAL_INT: EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT); break;
            case SIGNAL_HUP: EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGHUP); break;
            case EXIT_CALL: EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3); break;
            case DESTRUCTOR: EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 4); break;
        }
        termios after{};
        ASSERT_EQ(tcgetattr(slave, &after), 0);
        EXPECT_TRUE(after.c_lflag & ICANON);
        EXPECT_TRUE(after.c_lflag & ECHO);
        EXPECT_TRUE(after.c_lflag & ISIG);
        EXPECT_EQ(after.c_iflag, before.c_iflag);
        // what the child wrote ends with the cursor shown again and the normal screen back;
        // it passes to this side of the pty on the kernel's own time, so it is read until the
        // last end of the terminal is closed (EIO), not just while it happens to be there
        ::close(slave);
        slave = -1;
        std::string got;
        char buf[4096];
        for (ssize_t n; (n = ::read(master, buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR);)
            if (n > 0) got.append(buf, static_cast<size_t>(n));
        EXPECT_NE(got.find("\x1b[?1036r"), std::string::npos);
        EXPECT_NE(got.find("\x1b[?12l\x1b[?25h"), std::string::npos);  // cnorm
        // what went to standard error comes after the screen is gone, not in the middle of it
        size_t noise = got.find("library noise");
        EXPECT_NE(noise, std::string::npos);
        EXPECT_GT(noise, got.find("\x1b[?1036r"));
        ::close(master);
    }
}

}  // namespace
}  // namespace host

namespace host {
namespace {

extern "C" void test_usr1_handler(int) {}

TEST(HostTerminalRestore, SignalDispositionsComeBackAsTheyWere)
{
    int master = -1, slave = -1;
    winsize ws{};
    ws.ws_row = 43;
    ws.ws_col = 80;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, &ws), 0);
    struct sigaction usr1 {
    }, usr2{}, before1{}, before2{};
    usr1.sa_handler = test_usr1_handler;
    sigemptyset(&usr1.sa_mask);
    usr2.sa_handler = SIG_IGN;
    sigemptyset(&usr2.sa_mask);
    sigaction(SIGUSR1, &usr1, &before1);
    sigaction(SIGUSR2, &usr2, &before2);
    struct sigaction int_before {
    }, term_before{};
    sigaction(SIGINT, nullptr, &int_before);
    sigaction(SIGTERM, nullptr, &term_before);
    {
        FILE* out = fdopen(dup(slave), "w");
        TextMemory mem;
        TerminalOptions o;
        o.in_fd = slave;
        o.out = out;
        o.term = "xterm-256color";
        std::string err;
        auto t = Terminal::open(mem, o, &err);
        ASSERT_NE(t, nullptr) << err;
        struct sigaction now {};
        sigaction(SIGUSR1, nullptr, &now);
        EXPECT_NE(now.sa_handler, test_usr1_handler);  // guarded while open
        sigaction(SIGUSR2, nullptr, &now);
        EXPECT_EQ(now.sa_handler, SIG_IGN);  // an ignored signal stays ignored
        t.reset();
        std::fclose(out);
    }
    struct sigaction after {};
    sigaction(SIGUSR1, nullptr, &after);
    EXPECT_EQ(after.sa_handler, test_usr1_handler);
    sigaction(SIGUSR2, nullptr, &after);
    EXPECT_EQ(after.sa_handler, SIG_IGN);
    // nor are the handlers ncurses sets on starting left behind
    sigaction(SIGINT, nullptr, &after);
    EXPECT_EQ(after.sa_handler, int_before.sa_handler);
    sigaction(SIGTERM, nullptr, &after);
    EXPECT_EQ(after.sa_handler, term_before.sa_handler);
    sigaction(SIGUSR1, &before1, nullptr);
    sigaction(SIGUSR2, &before2, nullptr);
    ::close(master);
    ::close(slave);
}

}  // namespace
}  // namespace host

namespace host {
namespace {

// A stop (SIGTSTP) gives the shell its terminal back; a continue takes it up again.
TEST(HostTerminalRestore, StopAndContinue)
{
    int master = -1, slave = -1;
    winsize ws{};
    ws.ws_row = 43;
    ws.ws_col = 80;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, &ws), 0);
    fflush(nullptr);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // A group of its own under this process is never orphaned, so a stop really stops it.
        setpgid(0, 0);
        ::close(master);
        FILE* out = fdopen(dup(slave), "w");
        TextMemory mem;
        TerminalOptions o;
        o.in_fd = slave;
        o.out = out;
        o.term = "xterm-256color";
        o.hold_stderr = false;
        std::string err;
        auto t = Terminal::open(mem, o, &err);
        if (!t) _exit(90);
        raise(SIGTSTP);  // stops here until the parent continues it
        termios back{};
        tcgetattr(slave, &back);
        t->flush();  // repaints after the stop
        _exit((back.c_lflag & (ICANON | ECHO)) ? 6 : 5);
    }
    int status = 0;
    // the child stops itself; if it does not within a minute (it hangs), it is ended and the
    // test fails
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    fcntl(master, F_SETFL, O_NONBLOCK);
    char buf[4096];
    pid_t got = 0;
    while (got == 0 && std::chrono::steady_clock::now() < limit) {
        while (::read(master, buf, sizeof buf) > 0) {}
        got = waitpid(pid, &status, WUNTRACED | WNOHANG);
        if (got == 0) usleep(10000);
    }
    if (got != pid) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        FAIL() << "the child did not stop";
    }
    ASSERT_TRUE(WIFSTOPPED(status));
    termios stopped{};
    ASSERT_EQ(tcgetattr(slave, &stopped), 0);
    EXPECT_TRUE(stopped.c_lflag & ICANON);  // the shell has a normal terminal
    EXPECT_TRUE(stopped.c_lflag & ECHO);
    kill(pid, SIGCONT);
    // the child writes its screen; read the pty meanwhile so that it never blocks
    const auto end_limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < end_limit) {
        while (::read(master, buf, sizeof buf) > 0) {}
        if (waitpid(pid, &status, WNOHANG) == pid) break;
        usleep(10000);
    }
    if (!WIFEXITED(status)) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 5);  // raw again after the continue
    ::close(master);
    ::close(slave);
}

}  // namespace
}  // namespace host
