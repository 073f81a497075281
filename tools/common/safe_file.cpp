#include "tools/common/safe_file.h"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <mutex>
#include <vector>

namespace safefile {

namespace {

// ---- temporaries removed by a signal ----

// The handler may only make async-signal-safe calls, hence a plain table. A slot is taken by
// compare-and-swap (a render thread saves beside the main thread) and named before it is marked
// in use, so the handler sees only whole names.
constexpr int kSlots = static_cast<int>(kMaxTemporaries);
enum : int { kFree = 0, kTaken = 1, kInUse = 2 };
// How much of a temporary file is written before it is handed to the disk.
constexpr std::uint64_t kWriteBehind = 8 << 20;
char g_names[kSlots][PATH_MAX];
std::atomic<int> g_used[kSlots];
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler reads the table");
constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

// The signals held back while a quick save's temporary file exists.
constexpr int kEndingSignals[] = {SIGHUP,  SIGINT,  SIGQUIT, SIGTERM, SIGPIPE,   SIGALRM,
                                  SIGUSR1, SIGUSR2, SIGXFSZ, SIGXCPU, SIGVTALRM, SIGPROF};

void remove_noted(int)
{
    for (int i = 0; i < kSlots; ++i)
        if (g_used[i].load() == kInUse) ::unlink(g_names[i]);
    for (int i = 0; i < kSlots; ++i)
        if (g_used[i].load() == kInUse) ::rmdir(g_names[i]);
}

// ---- the one handler of the ending signals ----

// Every signal a clean-up may ask for: they are blocked while the handler runs, so that one
// clean-up is not cut short by another signal.
constexpr int kHandledSignals[] = {SIGHUP,  SIGINT,  SIGQUIT, SIGTERM, SIGPIPE, SIGALRM, SIGUSR1,
                                   SIGUSR2, SIGSEGV, SIGBUS,  SIGFPE,  SIGILL,  SIGABRT};
constexpr int kMaxCleanups = 8;
struct Cleanup {
    std::atomic<StopCleanup> fn{nullptr};   // set last, cleared first
    std::atomic<std::uint64_t> signals{0};  // bit n: signal n
    std::atomic<bool> ending_only{false};
};
Cleanup g_cleanups[kMaxCleanups];
static_assert(std::atomic<StopCleanup>::is_always_lock_free &&
                  std::atomic<std::uint64_t>::is_always_lock_free,
              "the signal handler reads the clean-ups");
// What each signal did before the handler was put on it, and whether the handler has passed the
// signal on to that since.
struct sigaction g_before[NSIG];
volatile sig_atomic_t g_passed[NSIG];
std::mutex g_cleanups_lock;  // adding and removing (never the handler)

bool runs_function(const struct sigaction& sa)
{
    return (sa.sa_flags & SA_SIGINFO) || (sa.sa_handler != SIG_DFL && sa.sa_handler != SIG_IGN);
}

extern "C" void on_ending_signal(int sig)
{
    const int saved = errno;
    const bool known = sig > 0 && sig < NSIG && sig < 64;
    // A handler found before ours gets the signal after the clean-ups. One that passes it on in
    // turn to what it found, which was ours, brings it back here: it then ends the program.
    const bool pass = known && !g_passed[sig] && runs_function(g_before[sig]);
    for (int i = kMaxCleanups - 1; i >= 0; --i) {
        const StopCleanup fn = g_cleanups[i].fn.load();
        if (!fn || !known || !((g_cleanups[i].signals.load() >> sig) & 1)) continue;
        if (pass && g_cleanups[i].ending_only.load()) continue;
        fn(sig);
    }
    if (pass) {
        g_passed[sig] = 1;
        ::sigaction(sig, &g_before[sig], nullptr);
    } else {
        ::signal(sig, SIG_DFL);
    }
    // Blocked while this runs: it arrives there as the handler returns.
    ::raise(sig);
    errno = saved;
}

bool is_ours(const struct sigaction& sa)
{
    return !(sa.sa_flags & SA_SIGINFO) && sa.sa_handler == on_ending_signal;
}

void put_handler(int sig, bool ending_only)
{
    if (sig <= 0 || sig >= NSIG || sig >= 64) return;
    struct sigaction now {};
    if (::sigaction(sig, nullptr, &now) != 0 || is_ours(now)) return;
    // A signal ignored by whoever started the program (nohup) stays ignored.
    if (!(now.sa_flags & SA_SIGINFO) && now.sa_handler == SIG_IGN) return;
    if (ending_only && runs_function(now)) return;
    g_before[sig] = now;
    g_passed[sig] = 0;
    struct sigaction sa {};
    sa.sa_handler = on_ending_signal;
    sigemptyset(&sa.sa_mask);
    for (int s : kHandledSignals) sigaddset(&sa.sa_mask, s);
    ::sigaction(sig, &sa, nullptr);
}

sigset_t stop_set()
{
    sigset_t s;
    sigemptyset(&s);
    for (int sig : kStopSignals) sigaddset(&s, sig);
    return s;
}

std::string dir_of(const std::string& path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string base_of(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string describe(const std::string& what, int err)
{
    return what + (err ? std::string(": ") + std::strerror(err) : std::string());
}

bool write_all(int fd, const unsigned char* p, size_t n, int& err)
{
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
            err = w < 0 ? errno : ENOSPC;
            return false;
        }
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

// A name for the temporary beside target that nobody else is using: created with O_EXCL.
int create_temporary(const std::string& target, mode_t mode, std::string& name)
{
    static std::atomic<unsigned> counter{0};
    static const char digits[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    const std::string stem = dir_of(target) + "/." + base_of(target) + ".";
    struct timespec ts {};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    unsigned long x = static_cast<unsigned long>(ts.tv_nsec) ^
                      (static_cast<unsigned long>(::getpid()) << 16) ^ counter.fetch_add(7919);
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string n = stem;
        for (int i = 0; i < 6; ++i) {
            x = x * 6364136223846793005ul + 1442695040888963407ul;
            n += digits[(x >> 33) % 36];
        }
        const int fd = ::open(n.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, mode);
        if (fd >= 0) {
            name = n;
            return fd;
        }
        if (errno != EEXIST) return -1;
    }
    errno = EEXIST;
    return -1;
}

// False when the name is too long or the table is full: nothing is noted then.
bool register_temporary(const std::string& name)
{
    if (name.size() >= PATH_MAX) return false;
    for (int i = 0; i < kSlots; ++i) {
        int expected = kFree;
        if (g_used[i].compare_exchange_strong(expected, kTaken)) {
            std::memcpy(g_names[i], name.c_str(), name.size() + 1);
            g_used[i].store(kInUse);
            return true;
        }
    }
    return false;
}

void unregister_temporary(const std::string& name)
{
    for (int i = 0; i < kSlots; ++i) {
        if (g_used[i].load() == kInUse && name == g_names[i]) {
            g_used[i].store(kFree);
            return;
        }
    }
}

}  // namespace

bool note_temporary(const std::string& path, bool set)
{
    const sigset_t stops = stop_set();
    sigset_t was;
    ::pthread_sigmask(SIG_BLOCK, &stops, &was);
    bool ok = true;
    if (set)
        ok = register_temporary(path);
    else
        unregister_temporary(path);
    ::pthread_sigmask(SIG_SETMASK, &was, nullptr);
    return ok;
}

void remove_temporaries_on_signal()
{
    // Only where the signal ends the program: one the program handles itself lets it finish its
    // saves or drop them.
    add_stop_cleanup(remove_noted, kStopSignals, true);
}

bool add_stop_cleanup(StopCleanup fn, std::span<const int> signals, bool ending_only)
{
    std::uint64_t bits = 0;
    sigset_t block, was;
    sigemptyset(&block);
    for (int sig : signals)
        if (sig > 0 && sig < NSIG && sig < 64) {
            bits |= std::uint64_t{1} << sig;
            sigaddset(&block, sig);
        }
    std::lock_guard<std::mutex> hold(g_cleanups_lock);
    ::pthread_sigmask(SIG_BLOCK, &block, &was);
    Cleanup* slot = nullptr;
    for (Cleanup& c : g_cleanups)
        if (c.fn.load() == fn) slot = &c;
    if (slot) {
        slot->signals.fetch_or(bits);
    } else {
        for (Cleanup& c : g_cleanups)
            if (!slot && !c.fn.load()) slot = &c;
        if (slot) {
            slot->signals.store(bits);
            slot->ending_only.store(ending_only);
            slot->fn.store(fn);
        }
    }
    if (slot)
        for (int sig : signals) put_handler(sig, ending_only);
    ::pthread_sigmask(SIG_SETMASK, &was, nullptr);
    return slot != nullptr;
}

void remove_stop_cleanup(StopCleanup fn)
{
    std::lock_guard<std::mutex> hold(g_cleanups_lock);
    for (Cleanup& c : g_cleanups)
        if (c.fn.load() == fn) {
            c.fn.store(nullptr);
            c.signals.store(0);
        }
}

bool has_stop_cleanups(int sig)
{
    if (sig <= 0 || sig >= NSIG || sig >= 64) return false;
    struct sigaction now {};
    if (::sigaction(sig, nullptr, &now) != 0 || !is_ours(now)) return false;
    std::lock_guard<std::mutex> hold(g_cleanups_lock);
    for (const Cleanup& c : g_cleanups)
        if (c.fn.load() && ((c.signals.load() >> sig) & 1)) return true;
    return false;
}

// ---- names ----

std::string resolve_links(const std::string& path)
{
    std::string cur = path;
    for (int depth = 0; depth < 40; ++depth) {
        struct stat st {};
        if (::lstat(cur.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return cur;
        std::vector<char> link(static_cast<size_t>(st.st_size > 0 ? st.st_size : PATH_MAX) + 2);
        const ssize_t n = ::readlink(cur.c_str(), link.data(), link.size() - 1);
        if (n < 0) return cur;
        const std::string to(link.data(), static_cast<size_t>(n));
        cur = !to.empty() && to[0] == '/' ? to : dir_of(cur) + "/" + to;
    }
    return cur;  // a loop: the open reports it
}

bool same_file(const struct stat& st, const std::string& path)
{
    struct stat other {};
    if (::stat(path.c_str(), &other) != 0) return false;
    return other.st_dev == st.st_dev && other.st_ino == st.st_ino;
}

int finish_report(FILE* out, FILE* err, const char* program, int code)
{
    if (std::fflush(out) == 0 && !std::ferror(out)) return code;
    std::fprintf(err, "%s: error writing the standard output\n", program);
    return 1;
}

// ---- OutputFile ----

OutputFile::~OutputFile() { discard(); }

bool OutputFile::fail(const std::string& what, int err)
{
    if (!failed_) {
        err_ = describe(what, err);
        errno_ = err;
    }
    failed_ = true;
    return false;
}

bool OutputFile::open(const std::string& path, const SaveOptions& options)
{
    discard();
    failed_ = closed_ = in_place_ = false;
    errno_ = 0;
    err_.clear();
    len_ = 0;
    written_ = flushed_ = queued_ = 0;
    target_ = resolve_links(path);
    struct stat st {};
    const bool exists = ::stat(target_.c_str(), &st) == 0;
    if (!exists && errno != ENOENT) return fail(path, errno);  // a link loop, a search denied
    if (exists && S_ISDIR(st.st_mode)) return fail(path, EISDIR);
    if (base_of(target_).empty()) return fail(path, ENOENT);
    if (exists && !S_ISREG(st.st_mode)) {
        // A device, FIFO or socket: there is nothing to replace, write straight into it. Opened
        // without blocking first when a FIFO nobody reads must fail at once (ENXIO).
        const int flags = O_WRONLY | O_CLOEXEC | O_NOCTTY;
        fd_ = ::open(target_.c_str(), options.wait_for_reader ? flags : flags | O_NONBLOCK);
        if (fd_ < 0) return fail(path, errno);
        if (!options.wait_for_reader) {
            const int fl = ::fcntl(fd_, F_GETFL);
            if (fl < 0 || ::fcntl(fd_, F_SETFL, fl & ~O_NONBLOCK) != 0) return fail(path, errno);
        }
        in_place_ = true;
        return true;
    }

    sigset_t block;
    sigemptyset(&block);
    if (options.hold_signals) {
        for (int sig : kEndingSignals) sigaddset(&block, sig);
        holding_ = ::pthread_sigmask(SIG_BLOCK, &block, &held_) == 0;
    } else {
        // Blocked while the file is created and noted, so no interruption leaves it unnoted.
        remove_temporaries_on_signal();
        block = stop_set();
        ::pthread_sigmask(SIG_BLOCK, &block, &held_);
    }
    // A new file gets the usual mode (0666 less the umask, applied by the kernel); a replacement
    // starts private and takes the old file's mode below.
    std::string temp;
    fd_ = create_temporary(target_, exists ? 0600 : 0666, temp);
    int made = errno;
    bool noted = true;
    if (fd_ >= 0) temp_ = temp;
    if (fd_ >= 0 && !options.hold_signals) noted = register_temporary(temp_);
    if (!options.hold_signals) ::pthread_sigmask(SIG_SETMASK, &held_, nullptr);
    if (!noted) {
        // More saves at once than the handler can clean up after: this one is refused rather
        // than left for a signal to strand.
        ::close(fd_);
        fd_ = -1;
        ::unlink(temp_.c_str());
        temp_.clear();
        made = EMFILE;
    }
    if (fd_ < 0) {
        release_temporary();
        return fail(path, made);
    }
    if (exists) {
        // The owner and group go with the file where we may give them (as root, or a group of
        // ours); set-id bits go only with the owner that had them.
        mode_t mode = st.st_mode & 07777;
        struct stat mine {};
        if (::fstat(fd_, &mine) == 0 && (mine.st_uid != st.st_uid || mine.st_gid != st.st_gid) &&
            ::fchown(fd_, st.st_uid, st.st_gid) != 0) {
            if (::fchown(fd_, static_cast<uid_t>(-1), st.st_gid) != 0 || mine.st_uid != st.st_uid)
                mode &= 0777;
        }
        if (::fchmod(fd_, mode) != 0) {
            const int e = errno;
            discard();
            return fail(path, e);
        }
    }
    return true;
}

bool OutputFile::flush()
{
    if (len_ == 0) return true;
    const size_t n = len_;
    len_ = 0;
    return put_out(buf_.get(), n);
}

bool OutputFile::put_out(const unsigned char* p, size_t n)
{
    int err = 0;
    if (!write_all(fd_, p, n, err)) return fail(target_, err);
    flushed_ += n;
    // A large temporary starts on its way to the disk while the rest is written, so that the
    // sync at the end has little left to wait for.
    if (!in_place_ && flushed_ - queued_ >= kWriteBehind) {
        ::sync_file_range(fd_, static_cast<off_t>(queued_), static_cast<off_t>(flushed_ - queued_),
                          SYNC_FILE_RANGE_WRITE);
        queued_ = flushed_;
    }
    return true;
}

bool OutputFile::write(const void* data, size_t n)
{
    if (failed_) return false;
    if (fd_ < 0 || closed_) return fail(target_, EBADF);
    auto* src = static_cast<const unsigned char*>(data);
    written_ += n;
    if (!buf_) buf_ = std::make_unique<unsigned char[]>(kBlock);
    while (n > 0) {
        if (len_ == 0 && n >= kBlock) {
            // A large block goes straight out.
            return put_out(src, n);
        }
        const size_t take = std::min(n, kBlock - len_);
        std::memcpy(buf_.get() + len_, src, take);
        len_ += take;
        src += take;
        n -= take;
        if (len_ == kBlock && !flush()) return false;
    }
    return true;
}

bool OutputFile::write_at(std::uint64_t offset, const void* data, size_t n)
{
    if (failed_) return false;
    if (fd_ < 0 || closed_ || in_place_) return fail(target_, in_place_ ? ESPIPE : EBADF);
    if (!flush()) return false;
    auto* p = static_cast<const unsigned char*>(data);
    while (n > 0) {
        const ssize_t w = ::pwrite(fd_, p, n, static_cast<off_t>(offset));
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return fail(target_, w < 0 ? errno : ENOSPC);
        p += w;
        n -= static_cast<size_t>(w);
        offset += static_cast<std::uint64_t>(w);
    }
    return true;
}

bool OutputFile::close_file()
{
    if (closed_) return !failed_;
    if (fd_ < 0) return fail(target_, EBADF);
    bool ok = !failed_ && flush();
    // The data reaches the disk before the name does, so a crash cannot leave an empty file.
    if (ok && !in_place_ && ::fsync(fd_) != 0 && errno != EINVAL && errno != EROFS)
        ok = fail(target_, errno);
    const int fd = fd_;
    fd_ = -1;
    closed_ = true;
    if (::close(fd) != 0 && ok) ok = fail(target_, errno);
    return ok;
}

bool OutputFile::commit()
{
    bool ok = close_file();
    if (!in_place_ && !temp_.empty()) {
        if (ok && ::rename(temp_.c_str(), target_.c_str()) != 0) ok = fail(target_, errno);
        if (ok) {
            // Make the rename itself durable; a folder that cannot be synced is no failure.
            const int dir = ::open(dir_of(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (dir >= 0) {
                ::fsync(dir);
                ::close(dir);
            }
        } else {
            ::unlink(temp_.c_str());
        }
        release_temporary();
    } else if (!in_place_) {
        ok = false;
    }
    return ok;
}

void OutputFile::release_temporary()
{
    if (!temp_.empty() && !holding_) note_temporary(temp_, false);
    temp_.clear();
    if (holding_) {
        holding_ = false;
        ::pthread_sigmask(SIG_SETMASK, &held_, nullptr);
    }
}

void OutputFile::discard()
{
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    len_ = 0;
    if (!temp_.empty()) ::unlink(temp_.c_str());
    release_temporary();
}

// ---- InputFile ----

InputFile::~InputFile() { close(); }

void InputFile::close()
{
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    pos_ = len_ = 0;
    pos_file_ = size_ = 0;
    eof_ = false;
}

bool InputFile::open(const std::string& path, Accept accept)
{
    close();
    err_.clear();
    int flags = O_RDONLY | O_CLOEXEC;
    if (accept != Accept::anything) flags |= O_NONBLOCK;  // a FIFO must not make us wait
    fd_ = ::open(path.c_str(), flags);
    if (fd_ < 0) {
        err_ = std::strerror(errno);
        return false;
    }
    auto refuse = [&](const std::string& why) {
        err_ = why;
        close();
        return false;
    };
    if (::fstat(fd_, &st_) != 0) return refuse(std::strerror(errno));
    if (S_ISDIR(st_.st_mode)) return refuse(std::strerror(EISDIR));
    const bool regular = S_ISREG(st_.st_mode);
    if (accept == Accept::regular && !regular) return refuse("not a regular file");
    if (accept == Accept::seekable && !regular && !S_ISBLK(st_.st_mode))
        return refuse("not a regular file");
    if (flags & O_NONBLOCK) ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
    size_ = regular ? static_cast<std::uint64_t>(st_.st_size) : 0;
    if (S_ISBLK(st_.st_mode)) {
        const off_t end = ::lseek(fd_, 0, SEEK_END);
        if (end < 0 || ::lseek(fd_, 0, SEEK_SET) != 0) return refuse(std::strerror(errno));
        size_ = static_cast<std::uint64_t>(end);
    }
    return true;
}

bool InputFile::fill()
{
    pos_ = len_ = 0;
    if (eof_ || fd_ < 0) return false;
    if (!buf_) buf_ = std::make_unique<unsigned char[]>(kBlock);
    for (;;) {
        const ssize_t got = ::read(fd_, buf_.get(), kBlock);
        if (got > 0) {
            len_ = static_cast<size_t>(got);
            pos_file_ += len_;
            return true;
        }
        if (got == 0) {
            eof_ = true;
            return false;
        }
        if (errno == EINTR) continue;
        err_ = std::strerror(errno);
        return false;
    }
}

long InputFile::read_direct(unsigned char* dst, size_t n)
{
    size_t done = 0;
    while (done < n) {
        const ssize_t got = ::read(fd_, dst + done, n - done);
        if (got > 0) {
            done += static_cast<size_t>(got);
            pos_file_ += static_cast<std::uint64_t>(got);
            continue;
        }
        if (got == 0) {
            eof_ = true;
            break;
        }
        if (errno == EINTR) continue;
        err_ = std::strerror(errno);
        return -1;
    }
    return static_cast<long>(done);
}

long InputFile::read(void* out, size_t n)
{
    auto* dst = static_cast<unsigned char*>(out);
    size_t done = 0;
    while (done < n) {
        if (pos_ == len_) {
            if (eof_ || fd_ < 0) break;
            if (n - done >= kBlock) {
                // A large request skips the buffer.
                pos_ = len_ = 0;
                const long got = read_direct(dst + done, n - done);
                if (got < 0) return -1;
                done += static_cast<size_t>(got);
                break;
            }
            if (!fill()) {
                if (!eof_) return -1;
                break;
            }
        }
        const size_t take = std::min(n - done, len_ - pos_);
        std::memcpy(dst + done, buf_.get() + pos_, take);
        pos_ += take;
        done += take;
    }
    return static_cast<long>(done);
}

int InputFile::get()
{
    if (pos_ == len_ && !fill()) return eof_ ? -1 : -2;
    return buf_[pos_++];
}

long long InputFile::skip(unsigned long long n)
{
    unsigned long long done = 0;
    while (done < n) {
        if (pos_ == len_ && !fill()) {
            if (!eof_) return -1;
            break;
        }
        const size_t take =
            static_cast<size_t>(std::min<unsigned long long>(n - done, len_ - pos_));
        pos_ += take;
        done += take;
    }
    return static_cast<long long>(done);
}

bool InputFile::seek(std::uint64_t pos)
{
    if (fd_ < 0) return false;
    const std::uint64_t start = pos_file_ - len_;
    if (pos >= start && pos <= pos_file_ && len_ > 0) {
        pos_ = static_cast<size_t>(pos - start);
        return true;
    }
    if (pos > static_cast<std::uint64_t>(LLONG_MAX) ||
        ::lseek(fd_, static_cast<off_t>(pos), SEEK_SET) < 0) {
        err_ = std::strerror(errno ? errno : EINVAL);
        return false;
    }
    pos_ = len_ = 0;
    pos_file_ = pos;
    eof_ = false;
    return true;
}

bool InputFile::same_file(const std::string& path) const
{
    return fd_ >= 0 && safefile::same_file(st_, path);
}

// ---- whole files ----

namespace {

template <class Bytes>
bool read_whole_into(const std::string& path, Bytes& out, size_t max, bool* too_large)
{
    if (too_large) *too_large = false;
    InputFile in;
    if (!in.open(path, Accept::regular)) return false;
    if (in.size() > max) {
        if (too_large) *too_large = true;
        return false;
    }
    // A file of the kernel's (/proc) says 0 and has more: read to the end, bounded by max. One
    // byte more than max shows a file that is too large; no bound at all has no such byte.
    const size_t cap = max == SIZE_MAX ? max : max + 1;
    Bytes data;
    data.resize(static_cast<size_t>(in.size()) + 1);
    size_t have = 0;
    for (;;) {
        if (have == data.size()) {
            if (data.size() > max) {
                if (too_large) *too_large = true;
                return false;
            }
            data.resize(std::min(cap, std::max<size_t>(data.size() * 2, kBlock)));
        }
        const long got = in.read(data.data() + have, data.size() - have);
        if (got < 0) return false;
        if (got == 0) break;
        have += static_cast<size_t>(got);
    }
    if (have > max) {
        if (too_large) *too_large = true;
        return false;
    }
    data.resize(have);
    out = std::move(data);
    return true;
}

}  // namespace

bool read_whole(const std::string& path, std::string& out, size_t max, bool* too_large)
{
    return read_whole_into(path, out, max, too_large);
}

bool read_whole(const std::string& path, std::vector<std::uint8_t>& out, size_t max,
                bool* too_large)
{
    return read_whole_into(path, out, max, too_large);
}

bool save_whole(const std::string& path, const void* data, size_t n, const SaveOptions& options,
                std::string& error)
{
    OutputFile f;
    if (f.open(path, options) && f.write(data, n) && f.commit()) return true;
    error = f.error();
    return false;
}

}  // namespace safefile
