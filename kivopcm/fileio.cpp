#include "kivopcm/fileio.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace kivopcm {

namespace {

// The temporary files being written, so that a run stopped by a signal (Ctrl-C, a kill, a closed
// terminal or pipe) removes them too. The handler may only make async-signal-safe calls, hence
// plain arrays.
constexpr int kPending = 4;
char g_pending[kPending][PATH_MAX];
volatile sig_atomic_t g_pending_set[kPending];
constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

void remove_pending_and_stop(int sig)
{
    for (int i = 0; i < kPending; ++i)
        if (g_pending_set[i]) unlink(g_pending[i]);
    signal(sig, SIG_DFL);
    raise(sig);
}

void catch_stop_signals()
{
    static bool done = false;
    if (done) return;
    done = true;
    for (int sig : kStopSignals) {
        struct sigaction now {
        }, was{};
        sigaction(sig, nullptr, &was);
        if (was.sa_handler == SIG_IGN)
            continue;  // ignored by whoever started us (nohup): leave it so
        now.sa_handler = remove_pending_and_stop;
        sigemptyset(&now.sa_mask);
        sigaction(sig, &now, nullptr);
    }
}

void note_pending(const char* name, bool set)
{
    for (int i = 0; i < kPending; ++i) {
        if (set && !g_pending_set[i] && std::strlen(name) < PATH_MAX) {
            std::strcpy(g_pending[i], name);
            g_pending_set[i] = 1;
            return;
        }
        if (!set && g_pending_set[i] && std::strcmp(g_pending[i], name) == 0) {
            g_pending_set[i] = 0;
            return;
        }
    }
}

}  // namespace

InputFile::~InputFile() { close(); }

bool InputFile::open(const std::string& path)
{
    close();
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st;
    if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        ::close(fd);
        return false;
    }
    fd_ = fd;
    dev_ = st.st_dev;
    ino_ = st.st_ino;
    pos_ = len_ = 0;
    eof_ = false;
    return true;
}

void InputFile::close()
{
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

long InputFile::read(void* out, size_t n)
{
    auto* dst = static_cast<unsigned char*>(out);
    size_t done = 0;
    while (done < n) {
        if (pos_ == len_) {
            if (eof_ || fd_ < 0) break;
            ssize_t got;
            do got = ::read(fd_, buf_, sizeof buf_);
            while (got < 0 && errno == EINTR);
            if (got < 0) return -1;
            if (got == 0) {
                eof_ = true;
                break;
            }
            pos_ = 0;
            len_ = static_cast<size_t>(got);
        }
        size_t take = std::min(n - done, len_ - pos_);
        std::memcpy(dst + done, buf_ + pos_, take);
        pos_ += take;
        done += take;
    }
    return static_cast<long>(done);
}

bool InputFile::same_file(const std::string& path) const
{
    struct stat st;
    return fd_ >= 0 && stat(path.c_str(), &st) == 0 && st.st_dev == dev_ && st.st_ino == ino_;
}

std::string resolve_links(const std::string& path)
{
    std::string p = path;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st;
        if (lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return p;
        std::vector<char> link(static_cast<size_t>(st.st_size > 0 ? st.st_size : 255) + 2);
        ssize_t n = readlink(p.c_str(), link.data(), link.size() - 1);
        if (n < 0) return p;
        std::string to(link.data(), static_cast<size_t>(n));
        if (!to.empty() && to[0] != '/') {
            size_t slash = p.rfind('/');
            if (slash != std::string::npos) to = p.substr(0, slash + 1) + to;
        }
        p = to;
    }
    return p;
}

bool writable_or_absent(const std::string& path)
{
    std::string target = resolve_links(path);
    struct stat st;
    if (stat(target.c_str(), &st) != 0) return errno == ENOENT;
    if (S_ISDIR(st.st_mode)) return false;
    return access(target.c_str(), W_OK) == 0;
}

OutputFile::~OutputFile() { discard(); }

bool OutputFile::fail(int err)
{
    if (!failed_) err_ = std::strerror(err);
    failed_ = true;
    return false;
}

bool OutputFile::open(const std::string& path)
{
    discard();
    failed_ = closed_ = in_place_ = false;
    err_.clear();
    len_ = 0;
    target_ = resolve_links(path);
    struct stat st;
    bool exists = stat(target_.c_str(), &st) == 0;
    if (exists && S_ISDIR(st.st_mode)) return fail(EISDIR);
    if (exists && (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode) || S_ISFIFO(st.st_mode))) {
        fd_ = ::open(target_.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd_ < 0) return fail(errno);
        in_place_ = true;
        return true;
    }
    size_t slash = target_.rfind('/');
    std::string dir = slash == std::string::npos ? std::string() : target_.substr(0, slash + 1);
    std::string base = slash == std::string::npos ? target_ : target_.substr(slash + 1);
    std::string tmpl = dir + "." + base + ".XXXXXX";
    std::vector<char> name(tmpl.begin(), tmpl.end());
    name.push_back('\0');
    catch_stop_signals();
    // No signal may come between creating the file and noting it down.
    sigset_t stops, was;
    sigemptyset(&stops);
    for (int sig : kStopSignals) sigaddset(&stops, sig);
    sigprocmask(SIG_BLOCK, &stops, &was);
    fd_ = mkostemp(name.data(), O_CLOEXEC);
    const int made = errno;
    if (fd_ >= 0) note_pending(name.data(), true);
    sigprocmask(SIG_SETMASK, &was, nullptr);
    if (fd_ < 0) return fail(made);
    temp_ = name.data();
    // The new file gets the old one's permissions, or the usual ones for a new file.
    mode_t mode;
    if (exists) {
        // The replacement keeps the old file's owner and group where we may give them (as root);
        // set-id bits go only with the owner that had them.
        mode = st.st_mode & 07777;
        if (fchown(fd_, st.st_uid, st.st_gid) != 0) mode &= 0777;
    } else {
        mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    if (fchmod(fd_, mode) != 0) {
        int e = errno;
        discard();
        return fail(e);
    }
    return true;
}

bool OutputFile::flush()
{
    size_t done = 0;
    while (done < len_) {
        ssize_t n = ::write(fd_, buf_ + done, len_ - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            len_ = 0;
            return fail(n < 0 ? errno : ENOSPC);
        }
        done += static_cast<size_t>(n);
    }
    len_ = 0;
    return true;
}

bool OutputFile::write(const void* data, size_t n)
{
    if (failed_ || fd_ < 0) return false;
    const char* src = static_cast<const char*>(data);
    while (n > 0) {
        if (len_ == sizeof buf_ && !flush()) return false;
        size_t take = std::min(n, sizeof buf_ - len_);
        std::memcpy(buf_ + len_, src, take);
        len_ += take;
        src += take;
        n -= take;
    }
    return true;
}

bool OutputFile::close_file()
{
    if (closed_) return !failed_;
    if (fd_ < 0) return false;
    bool ok = !failed_ && flush();
    if (ok && !in_place_ && fsync(fd_) != 0 && errno != EINVAL && errno != EROFS) ok = fail(errno);
    if (::close(fd_) != 0 && ok) ok = fail(errno);
    fd_ = -1;
    closed_ = true;
    return ok;
}

bool OutputFile::commit()
{
    if (!close_file()) return false;
    if (in_place_) return true;
    if (temp_.empty()) return false;
    if (rename(temp_.c_str(), target_.c_str()) != 0) return fail(errno);
    note_pending(temp_.c_str(), false);
    temp_.clear();
    return true;
}

void OutputFile::discard()
{
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!temp_.empty()) {
        unlink(temp_.c_str());
        note_pending(temp_.c_str(), false);
    }
    temp_.clear();
}

}  // namespace kivopcm
