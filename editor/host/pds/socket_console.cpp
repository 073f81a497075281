#include "editor/host/pds/socket_console.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstring>

#include "editor/host/pds/wire.h"

namespace host {

namespace {

// What a console that stopped reading may leave queued here. Its promise bounds the bytes
// taken without an answer; this bounds line changes without edges.
constexpr size_t QUEUE_MAX = 1 << 20;
// Between bytes taken under the promise, the socket is looked at every so many bytes.
constexpr uint64_t LOOK_EVERY = 256;
constexpr int SOCKET_ROOM = 4 << 20;

}  // namespace

SocketConsole::SocketConsole(std::string path) : path_(std::move(path)) { connect_now(); }

SocketConsole::~SocketConsole()
{
    if (fd_ >= 0) ::close(fd_);
}

void SocketConsole::connect_now()
{
    if (fd_ >= 0) return;
    sockaddr_un addr{};
    if (path_.size() >= sizeof addr.sun_path) {
        error_ = "console socket path is too long: " + path_;
        return;
    }
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error_ = std::string("cannot make a socket: ") + std::strerror(errno);
        return;
    }
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path_.c_str(), path_.size() + 1);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        error_ = "cannot reach the console at " + path_ + ": " + std::strerror(errno);
        ::close(fd);
        return;
    }
    // Room on the socket lets the card run ahead of a console that is not scheduled for a
    // moment; a small send takes far more room than its bytes. The system may give less.
    const int room = SOCKET_ROOM;
    ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &room, sizeof room);
    fd_ = fd;
    error_.clear();
    have_ = 0;
    ack_ = false;
    out_.clear();
    out_head_ = 0;
    queued_ = sent_ = 0;
    local_pending_ = local_ack_ = false;
    strobe_ = false;
    edges_ = promise_ = overtaken_ = next_look_ = 0;
}

void SocketConsole::drop(const char* what)
{
    error_ = std::string(what) + " " + path_ + ": " + std::strerror(errno);
    ::close(fd_);
    fd_ = -1;
    out_.clear();
    out_head_ = 0;
    local_pending_ = local_ack_ = false;
}

void SocketConsole::queue(uint8_t kind, uint8_t a, uint8_t b)
{
    if (fd_ < 0) return;
    if (out_.size() - out_head_ > QUEUE_MAX) {
        errno = ENOBUFS;
        drop("the console stopped reading at");
        return;
    }
    out_.push_back(kind);
    out_.push_back(a);
    if (wire::length(kind) == 3) out_.push_back(b);
    queued_ += static_cast<uint64_t>(wire::length(kind));
}

void SocketConsole::flush()
{
    while (fd_ >= 0 && out_head_ < out_.size()) {
        ssize_t n = ::send(fd_, out_.data() + out_head_, out_.size() - out_head_,
                           MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK) drop("lost the console at");
            break;
        }
        out_head_ += static_cast<size_t>(n);
        sent_ += static_cast<uint64_t>(n);
    }
    if (out_head_ == out_.size()) {
        out_.clear();
        out_head_ = 0;
    }
    if (fd_ >= 0 && local_pending_ && sent_ >= local_at_) {
        ack_ = local_level_;
        local_pending_ = false;
        local_ack_ = true;
    }
}

void SocketConsole::lines(uint8_t data, uint8_t control)
{
    if (fd_ < 0) return;
    const bool strobe = control & 1;
    uint8_t kind = wire::LINES;
    if (strobe != strobe_) {
        if (edges_ >= promise_) take_in();  // a new promise may be waiting
        if (fd_ < 0) return;
        strobe_ = strobe;
        kind = edges_ < promise_ ? wire::TAKEN : wire::LINES;
        ++edges_;
        if (kind == wire::TAKEN) {
            overtaken_ = edges_;
        } else {
            // The console answers this byte, and its answer stands for the ones before.
            local_pending_ = local_ack_ = false;
        }
    }
    queue(kind, data, control);
    if (kind == wire::TAKEN) {
        // Acknowledged once the byte has left, as the console would at once on taking it.
        local_pending_ = true;
        local_level_ = strobe;
        local_at_ = queued_;
    }
    flush();
}

void SocketConsole::mode(uint8_t value, uint8_t data, uint8_t control)
{
    take_in();  // notices a console that went away since the last byte
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (fd_ < 0) {
            connect_now();
            // A console that joins now learns where the lines stand, so that it neither takes
            // them for a strobe edge nor misses the next one.
            strobe_ = control & 1;
            queue(wire::SYNC, data, control);
        }
        queue(wire::MODE, value, 0);
        flush();
        if (fd_ >= 0) return;
    }
}

void SocketConsole::take_in()
{
    uint8_t buf[1024];
    next_look_ = edges_ + LOOK_EVERY;
    while (fd_ >= 0) {
        ssize_t n = ::recv(fd_, buf, sizeof buf, MSG_DONTWAIT);
        if (n == 0) {
            errno = ECONNRESET;
            drop("the console closed the link at");
            return;
        }
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK) drop("lost the console at");
            return;
        }
        for (ssize_t i = 0; i < n; ++i) {
            if (have_ == 0 && buf[i] != wire::ACK) {
                errno = EPROTO;
                drop("what answers is not a pds-console of this build, at");
                return;
            }
            partial_[have_++] = buf[i];
            if (have_ < wire::ACK_LENGTH) continue;
            have_ = 0;
            const uint64_t count = wire::get64(partial_ + 2);
            promise_ = std::max(promise_, wire::get64(partial_ + 10));
            // An answer from before the console saw a byte taken here says nothing of it.
            if (count >= overtaken_) {
                ack_ = partial_[1] != 0;
                local_ack_ = false;
            }
        }
    }
}

bool SocketConsole::ack()
{
    flush();
    // After a byte taken under the promise nothing the console says can move the line, so the
    // socket is looked at only now and then, for the next promise.
    if (!local_ack_ || local_pending_ || edges_ >= next_look_) take_in();
    return ack_;
}

}  // namespace host
