/*
 * Saves files through an output object that is opened, written and then committed, and opens
 * regular files for reading without waiting on a FIFO. A save can mix direct writes with a stdio
 * stream whose callback writes into the same output, so the stream is flushed before each direct
 * write and closed before the commit. A write error inside the callback is remembered until commit
 * turns it into a failed save. The free memory figures are taken from /proc/meminfo.
 */
#include "editor/host/files/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace host {

namespace {

std::string cannot_write(const std::string& path, int err)
{
    if (err == EISDIR) return "Cannot write " + path + ": it is a directory";
    return "Cannot write " + path + ": " + std::strerror(err ? err : EIO);
}

}  // namespace

bool save_file(const std::string& path, std::span<const uint8_t> data, std::string& error,
               const SaveOptions& options)
{
    SaveFile f;
    if (f.open(path, options) && f.write(data.data(), data.size()) && f.commit()) return true;
    error = f.error();
    return false;
}

bool read_file(const std::string& path, std::vector<uint8_t>& out, size_t max, bool* too_large)
{
    return safefile::read_whole(path, out, max, too_large);
}

std::FILE* open_regular(const std::string& path)
{
    // O_NONBLOCK keeps the open of a FIFO without a writer from waiting. The type is then checked
    // on the descriptor, not the path, so the file judged is the one opened, and the flag is taken
    // off again before stdio gets it.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat st {};
    const int fl = ::fcntl(fd, F_GETFL);
    std::FILE* f = nullptr;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && fl >= 0 &&
        ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK) == 0)
        f = ::fdopen(fd, "rb");
    // Once fdopen succeeds the descriptor belongs to the stream, so it is closed here only on
    // failure.
    if (!f) ::close(fd);
    return f;
}

// ---- SaveFile ----

SaveFile::~SaveFile() { discard(); }

bool SaveFile::open(const std::string& path, const SaveOptions& options)
{
    discard();
    path_ = path;
    stream_failed_ = false;
    return f_.open(path, options);
}

bool SaveFile::write(const void* data, size_t n)
{
    // What the stream holds was written before: it goes first.
    if (stream_ && std::fflush(stream_) != 0) return false;
    return f_.write(data, n);
}

bool SaveFile::write_at(uint64_t offset, const void* data, size_t n)
{
    if (stream_ && std::fflush(stream_) != 0) return false;
    return f_.write_at(offset, data, n);
}

std::FILE* SaveFile::stream()
{
    if (stream_ || !f_.is_open()) return stream_;
    cookie_io_functions_t io{};
    io.write = [](void* self, const char* buf, size_t n) -> ssize_t {
        auto* s = static_cast<SaveFile*>(self);
        if (s->f_.write(buf, n)) return static_cast<ssize_t>(n);
        s->stream_failed_ = true;
        errno = s->f_.error_number();
        return -1;
    };
    // The stream holds this object's address. It has no close callback, so fclose flushes into f_
    // but leaves it open for commit or discard to finish.
    stream_ = ::fopencookie(this, "wb", io);
    return stream_;
}

bool SaveFile::commit()
{
    bool ok = true;
    if (stream_) {
        ok = std::fclose(stream_) == 0 && !stream_failed_;
        stream_ = nullptr;
    }
    if (!ok) {
        f_.discard();
        return false;
    }
    return f_.commit();
}

void SaveFile::discard()
{
    if (stream_) std::fclose(stream_);
    stream_ = nullptr;
    f_.discard();
}

std::string SaveFile::error() const { return cannot_write(path_, f_.error_number()); }

// ---- memory ----

bool memory_figures(uint64_t& available_kib, uint64_t& swap_free_kib)
{
    std::string text;
    if (!safefile::read_whole("/proc/meminfo", text, 1 << 20)) return false;
    bool have_avail = false;
    // A host that lists no SwapFree line counts as having none; available_kib is written only when
    // its line is found.
    swap_free_kib = 0;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(at, end - at);
        unsigned long long v = 0;
        if (std::sscanf(line.c_str(), "MemAvailable: %llu", &v) == 1) {
            available_kib = v;
            have_avail = true;
        } else if (std::sscanf(line.c_str(), "SwapFree: %llu", &v) == 1) {
            swap_free_kib = v;
        }
        at = end + 1;
    }
    return have_avail;
}

}  // namespace host
