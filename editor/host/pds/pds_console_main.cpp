// pds-console: the console end of the PDS link, for the editor's emulated parallel card.
//
// It listens on a Unix socket (the path the editor is given in TRAKO_PDS), plays the console's
// side of the handshake, and logs every byte it receives, decoded for the target it was started
// for. It can be told to acknowledge late, never, or only part of the stream, to show what the
// editor does when the console misbehaves.
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "editor/host/pds/console.h"
#include "editor/host/pds/wire.h"
#include "editor/host/ports/clock.h"

namespace {

host::SteadyClock steady;

volatile sig_atomic_t stop_requested = 0;
void on_signal(int) { stop_requested = 1; }

// SIGINT and SIGTERM stay blocked except while waiting, so a signal is never lost between the
// test of stop_requested and the wait that follows it.
sigset_t wait_mask;

// poll() that a stop signal interrupts; timeout_ms < 0 waits for ever.
int wait_for(pollfd& p, int timeout_ms)
{
    timespec ts{timeout_ms / 1000, (timeout_ms % 1000) * 1'000'000L};
    return ::ppoll(&p, 1, timeout_ms < 0 ? nullptr : &ts, &wait_mask);
}

void usage(FILE* to)
{
    std::fputs(
        "usage: pds-console --socket PATH [options]\n"
        "Plays the console end of the PDS link for trako (run trako with TRAKO_PDS=PATH).\n"
        "\n"
        "  --socket PATH    Unix socket to listen on\n"
        "  --log FILE       log of every byte received and what it decodes to\n"
        "                   (default: standard output)\n"
        "  --dump FILE      also write the bytes received, as they are, to FILE\n"
        "  --model FILE     when the editor hangs up, write what the console then holds\n"
        "                   to FILE (decoders that keep a model: cv)\n"
        "  --decode NAME    decode the stream for a target (--decode list shows them;\n"
        "                   default raw)\n"
        "  --ack MODE       normal (default), late or never\n"
        "  --delay-ms N     with --ack late: the acknowledge comes N ms after the strobe\n"
        "                   (default 1500; the editor gives up after about one second)\n"
        "  --from K         the --ack mode starts at byte K (from 0); bytes before are\n"
        "                   acknowledged at once. '--ack never --from 10' takes 10 bytes\n"
        "  --until N        ... and ends before byte N\n"
        "  --once           serve one connection, then exit\n"
        "  --help           this text\n",
        to);
}

bool number(const char* s, uint64_t& out)
{
    if (!s || !*s) return false;
    char* end = nullptr;
    errno = 0;
    unsigned long long v = std::strtoull(s, &end, 10);
    if (errno || *end || *s == '-') return false;
    out = v;
    return true;
}

struct Options {
    std::string socket_path;
    std::string log_path;
    std::string dump_path;
    std::string model_path;
    std::string decoder = "raw";
    host::AckPolicy policy;
    bool once = false;
};

// 0 to go on, else the exit code.
int parse(int argc, char** argv, Options& o)
{
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&]() -> const char* {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "pds-console: %s needs a value\n", a.c_str());
                return nullptr;
            }
            return argv[++i];
        };
        uint64_t n = 0;
        const char* v = nullptr;
        if (a == "--help" || a == "-h") {
            usage(stdout);
            return -1;
        } else if (a == "--once") {
            o.once = true;
        } else if (a == "--socket" || a == "--log" || a == "--dump" || a == "--decode" ||
                   a == "--ack" || a == "--model") {
            if (!(v = value())) return 2;
            if (a == "--socket")
                o.socket_path = v;
            else if (a == "--log")
                o.log_path = v;
            else if (a == "--dump")
                o.dump_path = v;
            else if (a == "--model")
                o.model_path = v;
            else if (a == "--decode")
                o.decoder = v;
            else if (!std::strcmp(v, "normal"))
                o.policy.mode = host::AckPolicy::normal;
            else if (!std::strcmp(v, "late"))
                o.policy.mode = host::AckPolicy::late;
            else if (!std::strcmp(v, "never"))
                o.policy.mode = host::AckPolicy::never;
            else {
                std::fprintf(stderr, "pds-console: --ack takes normal, late or never, not '%s'\n",
                             v);
                return 2;
            }
        } else if (a == "--delay-ms" || a == "--from" || a == "--until") {
            if (!(v = value())) return 2;
            if (!number(v, n) || (a == "--delay-ms" && n > 3'600'000)) {
                std::fprintf(stderr, "pds-console: %s takes a number, not '%s'\n", a.c_str(), v);
                return 2;
            }
            if (a == "--delay-ms")
                o.policy.delay_us = n * 1000;
            else if (a == "--from")
                o.policy.from = n;
            else
                o.policy.until = n;
        } else {
            std::fprintf(stderr, "pds-console: unknown argument '%s'\n", a.c_str());
            usage(stderr);
            return 2;
        }
    }
    if (o.decoder == "list") {
        for (const host::DecoderInfo& d : host::decoders())
            std::printf("%-8s %s\n", d.name, d.what);
        return -1;
    }
    if (!host::make_decoder(o.decoder)) {
        std::fprintf(stderr, "pds-console: no decoder '%s' (--decode list shows them)\n",
                     o.decoder.c_str());
        return 2;
    }
    if (o.socket_path.empty()) {
        std::fprintf(stderr, "pds-console: --socket PATH is needed\n");
        usage(stderr);
        return 2;
    }
    return 0;
}

int listen_on(const std::string& path)
{
    sockaddr_un addr{};
    if (path.size() >= sizeof addr.sun_path) {
        std::fprintf(stderr, "pds-console: socket path too long: %s\n", path.c_str());
        return -1;
    }
    struct stat st;
    if (::lstat(path.c_str(), &st) == 0) {
        // Only a socket left by an earlier run is replaced; anything else is someone's file.
        if (!S_ISSOCK(st.st_mode)) {
            std::fprintf(stderr, "pds-console: %s exists and is not a socket\n", path.c_str());
            return -1;
        }
        ::unlink(path.c_str());
    }
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        std::perror("pds-console: socket");
        return -1;
    }
    // Bound and listening under a side name first, then renamed: whoever sees the socket can
    // connect at once.
    const std::string side = path + ".new";
    if (side.size() >= sizeof addr.sun_path) {
        std::fprintf(stderr, "pds-console: socket path too long: %s\n", path.c_str());
        ::close(fd);
        return -1;
    }
    if (::lstat(side.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) ::unlink(side.c_str());
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, side.c_str(), side.size() + 1);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(fd, 1) != 0 || ::rename(side.c_str(), path.c_str()) != 0) {
        std::fprintf(stderr, "pds-console: cannot listen on %s: %s\n", path.c_str(),
                     std::strerror(errno));
        ::unlink(side.c_str());
        ::close(fd);
        return -1;
    }
    return fd;
}

bool send_all(int fd, const uint8_t* p, size_t n)
{
    while (n > 0) {
        ssize_t k = ::send(fd, p, n, MSG_NOSIGNAL);
        if (k < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += k;
        n -= static_cast<size_t>(k);
    }
    return true;
}

class Server {
public:
    Server(const Options& o, FILE* log, FILE* dump) : o_(o), log_(log), dump_(dump) {}

    // Serves one connection until the card hangs up. False on a write error of the log.
    bool serve(int fd)
    {
        host::ConsoleSide side(o_.policy, host::make_decoder(o_.decoder));
        side.log = [this](const std::string& line) { std::fprintf(log_, "%s\n", line.c_str()); };
        std::fprintf(log_, "connected\n");
        uint8_t msg[3];
        int have = 0;
        size_t dumped = 0;
        uint64_t last_active = 0;
        uint64_t promised = 0;  // the card may take the bytes numbered below this itself
        bool ok = true;
        bool closed = !answer(fd, side, promised, true);
        while (!stop_requested && !closed) {
            int timeout = -1;
            if (side.next_due_us() != UINT64_MAX) {
                uint64_t now = steady.now_us();
                uint64_t due = side.next_due_us();
                timeout = due <= now ? 0 : static_cast<int>((due - now + 999) / 1000);
            }
            pollfd p{fd, POLLIN, 0};
            // While bytes are coming, the next one follows within microseconds of the acknowledge:
            // look for it without sleeping for a little while, so that the link is not held up
            // by the wake-up of a sleeping process.
            // A late acknowledge that falls due ends the look.
            int r = 0;
            uint64_t t;
            while ((t = steady.now_us()) - last_active < SPIN_US && t < side.next_due_us() &&
                   !stop_requested && (r = ::poll(&p, 1, 0)) == 0) {}
            if (r == 0) {
                // Going to sleep: what was logged is written out first.
                if (!flush(side, dumped)) {
                    ok = false;
                    break;
                }
                r = wait_for(p, timeout);
            }
            if (r < 0 && errno != EINTR) break;
            bool moved = side.advance(steady.now_us());
            if (r > 0) {
                uint8_t buf[4096];
                ssize_t n = ::recv(fd, buf, sizeof buf, 0);
                if (n <= 0) {
                    if (n < 0 && errno == EINTR) continue;
                    closed = true;
                } else {
                    for (ssize_t i = 0; i < n; ++i) {
                        msg[have++] = buf[i];
                        if (have < host::wire::length(msg[0])) continue;
                        have = 0;
                        const uint64_t now = steady.now_us();
                        if (msg[0] == host::wire::LINES)
                            moved |= side.lines(msg[1], msg[2], now);
                        else if (msg[0] == host::wire::TAKEN && side.received().size() < promised)
                            side.lines(msg[1], msg[2], now);  // the card acknowledged it itself
                        else if (msg[0] == host::wire::TAKEN)
                            moved |= side.lines(msg[1], msg[2], now);  // not promised: answered
                        else if (msg[0] == host::wire::SYNC)
                            moved |= side.sync(msg[2]);
                        else if (msg[0] == host::wire::MODE)
                            side.mode(msg[1]);
                        else
                            std::fprintf(log_, "unknown message %02X\n", msg[0]);
                    }
                }
            }
            if (!closed && !answer(fd, side, promised, moved)) closed = true;
            if (r > 0) last_active = steady.now_us();
        }
        ok &= flush(side, dumped);
        if (!o_.model_path.empty() && !write_model(side.decoder().model())) {
            std::fprintf(stderr, "pds-console: cannot write %s: %s\n", o_.model_path.c_str(),
                         std::strerror(errno));
            ok = false;
        }
        std::fprintf(log_, "closed after %zu bytes\n", side.received().size());
        ok &= std::fflush(log_) == 0;
        return ok;
    }

private:
    static constexpr uint64_t SPIN_US = 200;
    // The card is promised a window of bytes at a time, renewed when half of it is used.
    static constexpr uint64_t WINDOW = 1 << 16;

    // Tells the card where the acknowledge line stands when it moved (or when told to), and
    // promises it the next window when the card is about to run short. False when the card
    // cannot be told.
    static bool answer(int fd, const host::ConsoleSide& side, uint64_t& promised, bool moved)
    {
        const uint64_t n = side.received().size();
        const uint64_t want = std::min(side.prompt_until(), n + WINDOW);
        if (want > promised && (moved || promised <= n || want - promised >= WINDOW / 2))
            promised = want;
        else if (!moved)
            return true;
        uint8_t a[host::wire::ACK_LENGTH] = {host::wire::ACK, static_cast<uint8_t>(side.ack())};
        host::wire::put64(a + 2, n);
        host::wire::put64(a + 10, promised);
        return send_all(fd, a, sizeof a);
    }

    // Writes out the log and the bytes not yet dumped. False when a write failed.
    bool flush(const host::ConsoleSide& side, size_t& dumped)
    {
        bool ok = true;
        const auto& got = side.received();
        if (dump_ && got.size() > dumped) {
            ok &= std::fwrite(got.data() + dumped, 1, got.size() - dumped, dump_) ==
                  got.size() - dumped;
            ok &= std::fflush(dump_) == 0;
            dumped = got.size();
        }
        ok &= std::fflush(log_) == 0;
        return ok;
    }

    // The model file, written aside and renamed over the old one.
    bool write_model(const std::string& text)
    {
        const std::string side = o_.model_path + ".new";
        FILE* f = std::fopen(side.c_str(), "w");
        if (!f) return false;
        bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
        ok &= std::fclose(f) == 0;
        ok = ok && std::rename(side.c_str(), o_.model_path.c_str()) == 0;
        if (!ok) std::remove(side.c_str());
        return ok;
    }

    const Options& o_;
    FILE* log_;
    FILE* dump_;
};

}  // namespace

int main(int argc, char** argv)
{
    Options o;
    if (int r = parse(argc, argv, o)) return r < 0 ? 0 : r;

    FILE* log = stdout;
    if (!o.log_path.empty() && o.log_path != "-" && !(log = std::fopen(o.log_path.c_str(), "w"))) {
        std::fprintf(stderr, "pds-console: cannot write %s: %s\n", o.log_path.c_str(),
                     std::strerror(errno));
        return 1;
    }
    FILE* dump = nullptr;
    if (!o.dump_path.empty() && !(dump = std::fopen(o.dump_path.c_str(), "wb"))) {
        std::fprintf(stderr, "pds-console: cannot write %s: %s\n", o.dump_path.c_str(),
                     std::strerror(errno));
        return 1;
    }

    struct sigaction sa {};
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    signal(SIGPIPE, SIG_IGN);
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGTERM);
    sigprocmask(SIG_BLOCK, &stops, &wait_mask);
    sigdelset(&wait_mask, SIGINT);
    sigdelset(&wait_mask, SIGTERM);

    int lfd = listen_on(o.socket_path);
    if (lfd < 0) return 1;
    std::fprintf(stderr, "pds-console: listening on %s\n", o.socket_path.c_str());

    Server server(o, log, dump);
    int rc = 0;
    while (!stop_requested) {
        pollfd p{lfd, POLLIN, 0};
        int r = wait_for(p, -1);
        if (r < 0 && errno != EINTR) {
            std::perror("pds-console: waiting for the editor");
            rc = 1;
            break;
        }
        if (r <= 0) continue;  // a stop signal: look at stop_requested again
        int fd = ::accept4(lfd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == EAGAIN || errno == ECONNABORTED) continue;
            std::perror("pds-console: accept");
            rc = 1;
            break;
        }
        bool ok = server.serve(fd);
        ::close(fd);
        if (!ok) {
            std::fprintf(stderr, "pds-console: writing the log failed\n");
            rc = 1;
            break;
        }
        if (o.once) break;
    }
    ::close(lfd);
    ::unlink(o.socket_path.c_str());
    if (dump && std::fclose(dump) != 0) rc = 1;
    if (log != stdout && std::fclose(log) != 0) rc = 1;
    return rc;
}
