/*
 * File reads go through in_ and file writes through fd_, but both record errors in failed_, which
 * is not reset here, so close() also reports earlier ones. The memory stream shares one pos
 * between reading and writing, so reading back written bytes needs pos moved back first.
 */
#include "editor/samples/stream.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace samples {

FileStream::~FileStream() { close(); }

std::unique_ptr<FileStream> FileStream::open_read(const std::string& path)
{
    std::unique_ptr<FileStream> f(new FileStream());
    if (!f->in_.open(path, host::Accept::regular)) return nullptr;
    return f;
}

size_t FileStream::read(void* p, size_t n)
{
    const long got = in_.is_open() ? in_.read(p, n) : -1;
    if (got < 0) {
        failed_ = true;
        return 0;
    }
    return static_cast<size_t>(got);
}

size_t FileStream::write(const void* p, size_t n)
{
    const auto* in = static_cast<const uint8_t*>(p);
    size_t done = 0;
    while (done < n && fd_ >= 0) {
        const ssize_t put = ::write(fd_, in + done, n - done);
        if (put < 0 && errno == EINTR) continue;
        // Zero counts as a failure too, since retrying without progress could loop forever.
        if (put <= 0) {
            failed_ = true;
            break;
        }
        done += static_cast<size_t>(put);
    }
    written_ += done;
    return done;
}

bool FileStream::close()
{
    in_.close();
    if (fd_ >= 0 && ::close(fd_) != 0) failed_ = true;
    // Lets the destructor call close() again without closing a reused descriptor number.
    fd_ = -1;
    return !failed_;
}

size_t MemoryStream::read(void* p, size_t n)
{
    // The test keeps the unsigned subtraction from wrapping when pos is past the end.
    const size_t k = pos < data.size() ? std::min(n, data.size() - pos) : 0;
    if (k) std::memcpy(p, data.data() + pos, k);
    pos += k;
    return k;
}

size_t MemoryStream::write(const void* p, size_t n)
{
    // Only grows: 10 bytes with pos 8 and n 5 become 13.
    if (data.size() < pos + n) data.resize(pos + n);
    if (n) std::memcpy(data.data() + pos, p, n);
    pos += n;
    return n;
}

}  // namespace samples
