/*
 * Framed bytes gather in held_ while put() counts down the current frame's length, and the frame's
 * last byte triggers flush(), which gives them to the sink function or writes them to a descriptor
 * opened on first use. Any open or write error ends in fail(), which closes the descriptor and
 * makes discarding() true for good. The frame counters keep running after that, but nothing more
 * is held.
 */
#include "editor/host/snes/link.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

namespace host {

namespace {

// A write to a pipe whose reader has gone raises SIGPIPE, which would end the editor. It is held
// back while the link writes, and one that a write raised is taken away before it is let through.
class SigpipeHeld {
public:
    SigpipeHeld()
    {
        sigemptyset(&pipe_);
        sigaddset(&pipe_, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe_, &old_);
        sigset_t pending;
        // Notes a SIGPIPE that was already waiting, so that the destructor does not swallow one
        // the link did not cause.
        sigpending(&pending);
        was_pending_ = sigismember(&pending, SIGPIPE) == 1;
    }
    ~SigpipeHeld()
    {
        if (raised_ && !was_pending_) {
            const timespec none{0, 0};
            // The zero timeout takes the pending signal without waiting. This has to come before
            // the old mask returns, or the signal would be delivered then.
            while (sigtimedwait(&pipe_, nullptr, &none) < 0 && errno == EINTR) {}
        }
        pthread_sigmask(SIG_SETMASK, &old_, nullptr);
    }
    void raised() { raised_ = true; }

private:
    sigset_t pipe_, old_;
    bool was_pending_ = false;
    bool raised_ = false;
};

int64_t now_ms()
{
    using namespace std::chrono;
    // The steady clock keeps a change of the system time from stretching or cutting short the
    // stall limit.
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

SnesLink::SnesLink() = default;

SnesLink::SnesLink(std::string path, SnesLinkOptions options)
    : path_(std::move(path)), options_(options)
{}

SnesLink::SnesLink(FrameSink sink) : sink_(std::move(sink)) {}

SnesLink::~SnesLink()
{
    // A frame cut short still goes out, so this must precede the close.
    flush();
    if (fd_ >= 0) ::close(fd_);
}

void SnesLink::put(uint8_t c) { put(std::span<const uint8_t>(&c, 1)); }

void SnesLink::put(std::span<const uint8_t> bytes)
{
    while (!bytes.empty()) {
        size_t take = 1;
        if (length_bytes_ < 2) {
            // Low byte first: 0x2C then 0x01 gives 0x2C | 0x100 = 300, and left_ starts at 300.
            length_ |= static_cast<uint32_t>(bytes[0]) << (8 * length_bytes_);
            if (++length_bytes_ == 2) left_ = length_;
        } else {
            take = std::min<size_t>(left_, bytes.size());
            left_ -= static_cast<uint32_t>(take);
        }
        if (!discarding()) held_.insert(held_.end(), bytes.begin(), bytes.begin() + take);
        bytes = bytes.subspan(take);
        // Tested after the length bytes too, so a frame of length 0 is complete at its second
        // byte.
        if (length_bytes_ == 2 && left_ == 0) frame_done();
    }
}

void SnesLink::frame_done()
{
    length_bytes_ = 0;
    length_ = 0;
    flush();
}

void SnesLink::flush()
{
    if (held_.empty()) return;
    if (sink_) {
        sink_(held_);
        delivered_ += held_.size();
    } else if (!discarding() && (fd_ >= 0 || open_sink())) {
        write_all(held_.data(), held_.size());
    }
    held_.clear();
}

bool SnesLink::open_sink()
{
    struct stat st {};
    // A path that does not exist yet counts as no FIFO, so O_CREAT makes it a plain file.
    const bool fifo = ::stat(path_.c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
    // Never blocking: a FIFO without a reader fails at once instead of waiting for one.
    const int flags =
        O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | (fifo ? 0 : O_APPEND | O_CREAT);
    fd_ = ::open(path_.c_str(), flags, 0644);
    if (fd_ >= 0) return true;
    // ENXIO is how a non-blocking open for writing reports a FIFO without a reader.
    if (errno == ENXIO)
        fail(TXT_SNES_LINK_NO_READER);
    else
        fail(TXT_SNES_LINK_CANNOT_WRITE, std::strerror(errno));
    return false;
}

bool SnesLink::write_all(const uint8_t* p, size_t n)
{
    SigpipeHeld held;
    int64_t last_progress = now_ms();
    while (n > 0) {
        // A write may take only part of the data; the loop goes on from there, and each byte taken
        // restarts the stall limit.
        const ssize_t k = ::write(fd_, p, n);
        if (k > 0) {
            p += k;
            n -= static_cast<size_t>(k);
            delivered_ += static_cast<uint64_t>(k);
            last_progress = now_ms();
            continue;
        }
        if (k < 0 && errno == EINTR) continue;
        if (k < 0 && errno == EAGAIN) {
            // The reader is behind: wait for room, but not for ever.
            const int64_t left = last_progress + options_.stall_ms - now_ms();
            // With stall_ms 5000 and 1200 ms since the last progress, poll waits at most 3800 ms.
            pollfd pf{fd_, POLLOUT, 0};
            const int r = left > 0 ? ::poll(&pf, 1, static_cast<int>(left)) : 0;
            // poll also returns above 0 for an error or hang-up; the next write then reports
            // which.
            if (r > 0 || (r < 0 && errno == EINTR)) continue;
            fail(TXT_SNES_LINK_STALLED);
            return false;
        }
        if (k < 0 && errno == EPIPE) {
            held.raised();
            fail(TXT_SNES_LINK_NO_READER);
        } else {
            fail(TXT_SNES_LINK_CANNOT_WRITE, k < 0 ? std::strerror(errno) : "nothing written");
        }
        return false;
    }
    return true;
}

void SnesLink::fail(const char* first_line, const std::string& detail)
{
    failed_ = true;
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    // write_all() points into held_, so it must return right after calling this.
    held_.clear();
    failure_ = std::string(first_line) + "\n" + path_ + (detail.empty() ? "" : ": " + detail) +
               "\n" + TXT_SNES_LINK_DISCARDED;
    if (notice_ && !told_) {
        told_ = true;
        notice_(failure_);
    }
}

void SnesLink::set_notice(Notice notice)
{
    notice_ = std::move(notice);
    // Tells a failure that happened while no notice was set.
    if (notice_ && failed_ && !told_) {
        told_ = true;
        notice_(failure_);
    }
}

std::unique_ptr<SnesLink> snes_link_from_env()
{
    const char* path = std::getenv("TRAKO_SNES_LINK");
    if (!path || !*path) return std::make_unique<SnesLink>();
    return std::make_unique<SnesLink>(path);
}

}  // namespace host
