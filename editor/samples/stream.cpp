#include "editor/samples/stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace samples {

namespace {
constexpr size_t READ_BUFFER = 64 * 1024;
}

FileStream::FileStream(int fd) : fd_(fd)
{
    struct stat st {};
    if (fd_ >= 0 && ::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode))
        size_ = static_cast<uint64_t>(st.st_size);
    if (fd_ >= 0) {
        const off_t at = ::lseek(fd_, 0, SEEK_CUR);
        if (at > 0) pos_ = static_cast<uint64_t>(at);
    }
}

FileStream::~FileStream() { close(); }

std::unique_ptr<FileStream> FileStream::open_read(const std::string& path)
{
    // Non-blocking, so that opening a FIFO does not wait for a writer; it is refused below.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return nullptr;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return std::make_unique<FileStream>(fd);
}

size_t FileStream::read(void* p, size_t n)
{
    auto* out = static_cast<uint8_t*>(p);
    size_t done = 0;
    while (done < n && fd_ >= 0) {
        if (rpos_ < rlen_) {
            const size_t k = std::min(n - done, rlen_ - rpos_);
            std::memcpy(out + done, rbuf_.data() + rpos_, k);
            rpos_ += k;
            done += k;
            continue;
        }
        // Large reads go straight to the caller; small ones are served from the buffer.
        const bool direct = n - done >= READ_BUFFER;
        if (!direct && rbuf_.size() < READ_BUFFER) rbuf_.resize(READ_BUFFER);
        uint8_t* into = direct ? out + done : rbuf_.data();
        const size_t want = direct ? n - done : READ_BUFFER;
        const ssize_t got = ::read(fd_, into, want);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            if (got < 0) failed_ = true;
            break;
        }
        if (direct)
            done += static_cast<size_t>(got);
        else {
            rpos_ = 0;
            rlen_ = static_cast<size_t>(got);
        }
    }
    pos_ += done;
    return done;
}

size_t FileStream::write(const void* p, size_t n)
{
    const auto* in = static_cast<const uint8_t*>(p);
    size_t done = 0;
    if (rpos_ < rlen_ && !seek(pos_)) return 0;  // drop what was read ahead
    while (done < n && fd_ >= 0) {
        const ssize_t put = ::write(fd_, in + done, n - done);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) {
            failed_ = true;
            break;
        }
        done += static_cast<size_t>(put);
    }
    pos_ += done;
    return done;
}

bool FileStream::seek(uint64_t pos)
{
    if (fd_ < 0) return false;
    if (::lseek(fd_, static_cast<off_t>(pos), SEEK_SET) < 0) return false;
    pos_ = pos;
    rpos_ = rlen_ = 0;
    return true;
}

bool FileStream::close()
{
    if (fd_ < 0) return !failed_;
    const int rc = ::close(fd_);
    fd_ = -1;
    if (rc != 0) failed_ = true;
    return !failed_;
}

size_t MemoryStream::read(void* p, size_t n)
{
    const size_t k = pos < data.size() ? std::min(n, data.size() - pos) : 0;
    if (k) std::memcpy(p, data.data() + pos, k);
    pos += k;
    return k;
}

size_t MemoryStream::write(const void* p, size_t n)
{
    if (data.size() < pos + n) data.resize(pos + n);
    if (n) std::memcpy(data.data() + pos, p, n);
    pos += n;
    return n;
}

}  // namespace samples
