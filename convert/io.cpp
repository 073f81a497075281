#include "convert/io.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>

namespace cnvt {

namespace fs = std::filesystem;

// ---- Temporaries removed on a signal ---------------------------------------------------------

namespace {

// The handler may only make async-signal-safe calls, hence plain arrays.
constexpr int kTemporaries = 8;
char g_temporary[kTemporaries][PATH_MAX];
volatile sig_atomic_t g_temporary_set[kTemporaries];
constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

void remove_temporaries_and_stop(int sig)
{
    for (int i = 0; i < kTemporaries; ++i)
        if (g_temporary_set[i]) ::unlink(g_temporary[i]);
    for (int i = 0; i < kTemporaries; ++i)
        if (g_temporary_set[i]) ::rmdir(g_temporary[i]);
    ::signal(sig, SIG_DFL);
    ::raise(sig);
}

}  // namespace

void note_temporary(const std::string& path, bool set)
{
    for (int i = 0; i < kTemporaries; ++i) {
        if (set && !g_temporary_set[i] && path.size() < PATH_MAX) {
            std::memcpy(g_temporary[i], path.c_str(), path.size() + 1);
            g_temporary_set[i] = 1;
            return;
        }
        if (!set && g_temporary_set[i] && path == g_temporary[i]) {
            g_temporary_set[i] = 0;
            return;
        }
    }
}

void remove_temporaries_on_signal()
{
    for (int sig : kStopSignals) {
        struct sigaction now {
        }, was{};
        ::sigaction(sig, nullptr, &was);
        if (was.sa_handler == SIG_IGN) continue;
        now.sa_handler = remove_temporaries_and_stop;
        sigemptyset(&now.sa_mask);
        ::sigaction(sig, &now, nullptr);
    }
}

// ---- InFile ---------------------------------------------------------------------------------

InFile::~InFile() { close(); }

bool InFile::open(const std::string& path)
{
    close();
    // Non-blocking so that opening a FIFO cannot wait for a writer; it is refused below anyway.
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !(S_ISREG(st.st_mode) || S_ISBLK(st.st_mode))) {
        ::close(fd);
        return false;
    }
    int fl = ::fcntl(fd, F_GETFL);
    if (fl >= 0) ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
    std::uint64_t size = static_cast<std::uint64_t>(st.st_size);
    if (S_ISBLK(st.st_mode)) {
        off_t end = ::lseek(fd, 0, SEEK_END);
        if (end < 0 || ::lseek(fd, 0, SEEK_SET) != 0) {
            ::close(fd);
            return false;
        }
        size = static_cast<std::uint64_t>(end);
    }
    f_ = ::fdopen(fd, "rb");
    if (!f_) {
        ::close(fd);
        return false;
    }
    std::setvbuf(f_, nullptr, _IOFBF, 1 << 16);
    size_ = size;
    pos_ = 0;
    good_ = true;
    return true;
}

void InFile::close()
{
    if (f_) std::fclose(f_);
    f_ = nullptr;
    size_ = pos_ = 0;
    good_ = true;
}

bool InFile::seek(std::uint64_t pos)
{
    if (!f_ || pos > size_ || pos > static_cast<std::uint64_t>(LLONG_MAX)) {
        good_ = false;
        return false;
    }
    if (pos != pos_ && ::fseeko(f_, static_cast<off_t>(pos), SEEK_SET) != 0) {
        good_ = false;
        return false;
    }
    pos_ = pos;
    return true;
}

bool InFile::skip(std::uint64_t n)
{
    if (n > remaining()) {
        good_ = false;
        return false;
    }
    return seek(pos_ + n);
}

std::size_t InFile::read_some(void* buf, std::size_t n)
{
    if (!f_) {
        good_ = false;
        return 0;
    }
    if (n > remaining()) n = static_cast<std::size_t>(remaining());
    if (n == 0) return 0;
    std::size_t got = std::fread(buf, 1, n, f_);
    pos_ += got;
    if (got < n) {
        // The file shrank under us, or a read error: resynchronise and report.
        good_ = false;
        std::clearerr(f_);
    }
    return got;
}

bool InFile::read(void* buf, std::size_t n)
{
    if (n > remaining()) {
        good_ = false;
        return false;
    }
    return read_some(buf, n) == n && good_;
}

bool InFile::u8(std::uint8_t& v) { return read(&v, 1); }

bool InFile::u16le(std::uint16_t& v)
{
    unsigned char b[2];
    if (!read(b, 2)) return false;
    v = static_cast<std::uint16_t>(b[0] | (b[1] << 8));
    return true;
}
bool InFile::u16be(std::uint16_t& v)
{
    unsigned char b[2];
    if (!read(b, 2)) return false;
    v = static_cast<std::uint16_t>((b[0] << 8) | b[1]);
    return true;
}
bool InFile::u24le(std::uint32_t& v)
{
    unsigned char b[3];
    if (!read(b, 3)) return false;
    v = b[0] | (b[1] << 8) | (std::uint32_t(b[2]) << 16);
    return true;
}
bool InFile::u24be(std::uint32_t& v)
{
    unsigned char b[3];
    if (!read(b, 3)) return false;
    v = (std::uint32_t(b[0]) << 16) | (b[1] << 8) | b[2];
    return true;
}
bool InFile::u32le(std::uint32_t& v)
{
    unsigned char b[4];
    if (!read(b, 4)) return false;
    v = b[0] | (b[1] << 8) | (std::uint32_t(b[2]) << 16) | (std::uint32_t(b[3]) << 24);
    return true;
}
bool InFile::u32be(std::uint32_t& v)
{
    unsigned char b[4];
    if (!read(b, 4)) return false;
    v = (std::uint32_t(b[0]) << 24) | (std::uint32_t(b[1]) << 16) | (b[2] << 8) | b[3];
    return true;
}
bool InFile::text(std::string& s, std::size_t n)
{
    s.assign(n, '\0');
    if (!read(s.data(), n)) {
        s.clear();
        return false;
    }
    return true;
}

// ---- ChunkWalk ------------------------------------------------------------------------------

int ChunkWalk::next()
{
    if (started_) {
        const std::uint64_t n = body + size + (size & 1);
        if (n > f_.size() || !f_.seek(n)) return 0;
    }
    started_ = true;
    f_.clear();
    if (f_.remaining() < 8) return 0;
    if (!f_.read(id, 4)) return -1;
    if (big_ ? !f_.u32be(size) : !f_.u32le(size)) return -1;
    body = f_.tell();
    avail = size < f_.remaining() ? size : f_.remaining();
    return 1;
}

bool ChunkWalk::is(const char* id4) const { return std::memcmp(id, id4, 4) == 0; }

// ---- OutFile --------------------------------------------------------------------------------

namespace {
constexpr std::size_t kOutBuffer = 1 << 16;

// The destination with symlinks followed, also a dangling one (its target is then created).
std::string resolve_target(const std::string& path)
{
    std::error_code ec;
    fs::path p(path);
    for (int hops = 0; hops < 40; ++hops) {
        if (!fs::is_symlink(fs::symlink_status(p, ec))) break;
        fs::path t = fs::read_symlink(p, ec);
        if (ec) break;
        p = t.is_absolute() ? t : p.parent_path() / t;
    }
    return p.string();
}
}  // namespace

OutFile::~OutFile() { discard(); }

int OutFile::create(const std::string& path)
{
    discard();
    path_ = path;
    target_ = resolve_target(path);
    good_ = true;
    written_ = 0;
    buf_.clear();
    buf_.reserve(kOutBuffer);

    struct stat st {};
    bool exists = ::stat(target_.c_str(), &st) == 0;
    if (exists && S_ISDIR(st.st_mode)) return 1;
    if (exists && (S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode) || S_ISBLK(st.st_mode))) {
        // Written in place; a FIFO without a reader fails at once instead of blocking.
        int fd = ::open(target_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) return 1;
        int fl = ::fcntl(fd, F_GETFL);
        if (fl >= 0) ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
        fd_ = fd;
        in_place_ = true;
        return 0;
    }
    fs::path t(target_);
    fs::path dir = t.parent_path();
    if (dir.empty()) dir = ".";
    std::string name = t.filename().string();
    if (name.empty()) return 1;
    std::string tmpl = (dir / ("." + name + ".XXXXXX")).string();
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    int fd = ::mkstemp(buf.data());
    if (fd < 0) return 1;
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    // A replaced file keeps its permissions; a new one gets the usual 0666 less the umask.
    mode_t mode;
    if (exists) {
        mode = st.st_mode & 07777;
    } else {
        mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    ::fchmod(fd, mode);
    fd_ = fd;
    temp_ = buf.data();
    note_temporary(temp_, true);
    in_place_ = false;
    return 0;
}

bool OutFile::flush()
{
    std::size_t done = 0;
    while (good_ && done < buf_.size()) {
        ssize_t n = ::write(fd_, buf_.data() + done, buf_.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            good_ = false;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    buf_.clear();
    return good_;
}

int OutFile::write(const void* data, std::size_t n)
{
    if (fd_ < 0 || !good_) return 7;
    const unsigned char* p = static_cast<const unsigned char*>(data);
    written_ += n;
    if (buf_.size() + n > kOutBuffer) {
        if (!flush()) return 7;
        if (n >= kOutBuffer) {
            buf_.assign(p, p + n);
            bool ok = flush();
            buf_.reserve(kOutBuffer);
            return ok ? 0 : 7;
        }
    }
    buf_.insert(buf_.end(), p, p + n);
    return 0;
}

int OutFile::put8(std::uint32_t v)
{
    unsigned char b = v & 0xFF;
    return write(&b, 1);
}
int OutFile::put16le(std::uint32_t v)
{
    unsigned char b[2] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8)};
    return write(b, 2);
}
int OutFile::put16be(std::uint32_t v)
{
    unsigned char b[2] = {static_cast<unsigned char>(v >> 8), static_cast<unsigned char>(v)};
    return write(b, 2);
}
int OutFile::put24le(std::uint32_t v)
{
    unsigned char b[3] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
                          static_cast<unsigned char>(v >> 16)};
    return write(b, 3);
}
int OutFile::put24be(std::uint32_t v)
{
    unsigned char b[3] = {static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 8),
                          static_cast<unsigned char>(v)};
    return write(b, 3);
}
int OutFile::put32le(std::uint32_t v)
{
    unsigned char b[4] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
                          static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 24)};
    return write(b, 4);
}
int OutFile::put32be(std::uint32_t v)
{
    unsigned char b[4] = {static_cast<unsigned char>(v >> 24), static_cast<unsigned char>(v >> 16),
                          static_cast<unsigned char>(v >> 8), static_cast<unsigned char>(v)};
    return write(b, 4);
}
int OutFile::zeros(std::size_t n)
{
    static const unsigned char z[256] = {};
    while (n > 0) {
        std::size_t k = n < sizeof z ? n : sizeof z;
        if (write(z, k) != 0) return 7;
        n -= k;
    }
    return 0;
}
int OutFile::field(const std::string& s, std::size_t n)
{
    std::size_t k = s.size() < n ? s.size() : n;
    if (write(s.data(), k) != 0) return 7;
    return zeros(n - k);
}

int OutFile::commit()
{
    if (fd_ < 0) return 7;
    bool ok = good_ && flush();
    if (::close(fd_) != 0) ok = false;
    fd_ = -1;
    if (ok && !in_place_) {
        if (std::rename(temp_.c_str(), target_.c_str()) != 0) ok = false;
    }
    if (!ok && !in_place_ && !temp_.empty()) ::unlink(temp_.c_str());
    if (!temp_.empty()) note_temporary(temp_, false);
    temp_.clear();
    good_ = ok;
    return ok ? 0 : 7;
}

void OutFile::discard()
{
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!in_place_ && !temp_.empty()) ::unlink(temp_.c_str());
    if (!temp_.empty()) note_temporary(temp_, false);
    temp_.clear();
    buf_.clear();
    in_place_ = false;
}

}  // namespace cnvt
