#include "editor/host/pds/socket_console.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "editor/host/pds/wire.h"

namespace host {

SocketConsole::SocketConsole(std::string path) : path_(std::move(path)) { connect_now(); }

SocketConsole::~SocketConsole()
{
    if (fd_ >= 0)
        ::close(fd_);
}

void SocketConsole::connect_now()
{
    if (fd_ >= 0)
        return;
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
    fd_ = fd;
    error_.clear();
    have_ = 0;
    ack_ = false;
}

void SocketConsole::drop(const char* what)
{
    error_ = std::string(what) + " " + path_ + ": " + std::strerror(errno);
    ::close(fd_);
    fd_ = -1;
}

void SocketConsole::send(const uint8_t* msg, size_t len)
{
    while (fd_ >= 0 && len > 0) {
        ssize_t n = ::send(fd_, msg, len, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            drop("lost the console at");
            return;
        }
        msg += n;
        len -= static_cast<size_t>(n);
    }
}

void SocketConsole::lines(uint8_t data, uint8_t control)
{
    const uint8_t msg[3] = {wire::LINES, data, control};
    send(msg, sizeof msg);
}

void SocketConsole::mode(uint8_t value, uint8_t data, uint8_t control)
{
    take_in();  // notices a console that went away since the last byte
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (fd_ < 0) {
            connect_now();
            // A console that joins now learns where the lines stand, so that it neither takes
            // them for a strobe edge nor misses the next one.
            const uint8_t sync[3] = {wire::SYNC, data, control};
            send(sync, sizeof sync);
        }
        const uint8_t msg[2] = {wire::MODE, value};
        send(msg, sizeof msg);
        if (fd_ >= 0)
            return;
    }
}

void SocketConsole::take_in()
{
    uint8_t buf[256];
    while (fd_ >= 0) {
        ssize_t n = ::recv(fd_, buf, sizeof buf, MSG_DONTWAIT);
        if (n == 0) {
            errno = ECONNRESET;
            drop("the console closed the link at");
            return;
        }
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK)
                drop("lost the console at");
            return;
        }
        for (ssize_t i = 0; i < n; ++i) {
            partial_[have_++] = buf[i];
            if (have_ < 2)
                continue;
            have_ = 0;
            if (partial_[0] == wire::ACK)
                ack_ = partial_[1] != 0;
        }
    }
}

bool SocketConsole::ack()
{
    take_in();
    return ack_;
}

}  // namespace host
