/*
 * Buffered reading and writing on plain descriptors, where a regular output file gets its final
 * name only when it is complete. OutputFile::open creates a hidden temporary file beside the
 * target, write collects bytes that flush passes on, and commit closes the file and renames it;
 * without commit, discard or the destructor removes it. InputFile refills one buffer through
 * fill() whenever read, get or skip has used it up. Failures come back as return values, with the
 * text kept in err_. The table of temporary names is shared by the whole process, including the
 * signal handler.
 */
#include "tools/rufex/tool_io.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

namespace tool_io {

namespace {

// Temporary files in flight, so that an interrupted run removes them too. Plain character
// arrays: the signal handler may only use async-signal-safe calls.
constexpr int kSlots = 4;
char g_temp_names[kSlots][PATH_MAX];
// Tells which slots hold a name. A handler can read this type without meeting a half-written
// value.
volatile sig_atomic_t g_temp_used[kSlots];

// Removes the registered files, then restores the default action and raises the signal again, so
// the process still ends by that signal and its parent can see so.
void on_fatal_signal(int sig)
{
    for (int i = 0; i < kSlots; ++i)
        if (g_temp_used[i]) unlink(g_temp_names[i]);
    signal(sig, SIG_DFL);
    raise(sig);
}

void install_handlers()
{
    static bool installed = false;
    if (installed) return;
    installed = true;
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
        struct sigaction sa {};
        sa.sa_handler = on_fatal_signal;
        sigemptyset(&sa.sa_mask);
        struct sigaction old {};
        sigaction(sig, nullptr, &old);
        if (old.sa_handler == SIG_IGN) continue;  // keep what the caller chose (nohup and the like)
        sigaction(sig, &sa, nullptr);
    }
}

// Returns the slot, or -1 if all slots are taken or the name is too long. The copy takes size + 1
// bytes, so a name of PATH_MAX characters no longer fits.
int register_temp(const std::string& name)
{
    if (name.size() >= PATH_MAX) return -1;
    for (int i = 0; i < kSlots; ++i) {
        if (!g_temp_used[i]) {
            std::memcpy(g_temp_names[i], name.c_str(), name.size() + 1);
            g_temp_used[i] = 1;
            return i;
        }
    }
    return -1;
}

// Only the flag is cleared; the characters stay until the slot is used again.
void unregister_temp(const std::string& name)
{
    for (int i = 0; i < kSlots; ++i)
        if (g_temp_used[i] && name == g_temp_names[i]) g_temp_used[i] = 0;
}

// "a/b.raw" gives "a", "b.raw" gives "." and "/b.raw" gives "/", so the result can always be
// followed by a slash and a name.
std::string dir_of(const std::string& path)
{
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string base_of(const std::string& path)
{
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

// ---- InputFile ----

InputFile::~InputFile() { close(); }

void InputFile::close()
{
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

bool InputFile::open(const std::string& path, bool regular_only)
{
    close();
    pos_ = len_ = 0;
    eof_ = false;
    int flags = O_RDONLY | O_CLOEXEC;
    if (regular_only) flags |= O_NONBLOCK;  // a FIFO must not make us wait
    fd_ = ::open(path.c_str(), flags);
    if (fd_ < 0) {
        err_ = std::strerror(errno);
        return false;
    }
    // Examines the open descriptor and not the path, so the file checked is the one that will be
    // read. Directories need the test below because opening one for reading succeeds.
    if (fstat(fd_, &st_) != 0) {
        err_ = std::strerror(errno);
        close();
        return false;
    }
    if (S_ISDIR(st_.st_mode)) {
        err_ = std::strerror(EISDIR);
        close();
        return false;
    }
    if (regular_only && !S_ISREG(st_.st_mode)) {
        err_ = "not a regular file";
        close();
        return false;
    }
    if (regular_only) fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
    return true;
}

// Returns false both at the end and on an error; eof_ tells the callers which. Once set, it also
// prevents another read after the end.
bool InputFile::fill()
{
    pos_ = len_ = 0;
    if (eof_) return false;
    for (;;) {
        ssize_t got = ::read(fd_, buf_, sizeof buf_);
        if (got > 0) {
            len_ = static_cast<size_t>(got);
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

// A result below n means the input ended. An error gives -1 even if some bytes have already been
// copied.
long InputFile::read(void* out, size_t n)
{
    auto* dst = static_cast<unsigned char*>(out);
    size_t done = 0;
    while (done < n) {
        if (pos_ == len_ && !fill()) {
            if (!eof_) return -1;
            break;
        }
        size_t take = std::min(n - done, len_ - pos_);
        std::memcpy(dst + done, buf_ + pos_, take);
        pos_ += take;
        done += take;
    }
    return static_cast<long>(done);
}

// Gives the byte as 0 to 255, -1 at the end and -2 on a read error.
int InputFile::get()
{
    if (pos_ == len_ && !fill()) return eof_ ? -1 : -2;
    return buf_[pos_++];
}

// Reads and drops the bytes without seeking, so it works on pipes too. As with read, a smaller
// result means the input ended early.
long long InputFile::skip(unsigned long long n)
{
    unsigned long long done = 0;
    while (done < n) {
        if (pos_ == len_ && !fill()) {
            if (!eof_) return -1;
            break;
        }
        size_t take = static_cast<size_t>(std::min<unsigned long long>(n - done, len_ - pos_));
        pos_ += take;
        done += take;
    }
    return static_cast<long long>(done);
}

// ---- OutputFile ----

std::string resolve_links(const std::string& path)
{
    std::string cur = path;
    for (int depth = 0; depth < 40; ++depth) {
        struct stat st {};
        if (lstat(cur.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return cur;
        char link[PATH_MAX];
        ssize_t n = readlink(cur.c_str(), link, sizeof link - 1);
        if (n < 0) return cur;
        link[n] = '\0';
        // A relative link counts from the folder holding it: "x/l" pointing to "r.raw" becomes
        // "x/r.raw".
        if (link[0] == '/')
            cur = link;
        else
            cur = dir_of(cur) + "/" + link;
    }
    return cur;  // a loop: open() will report it
}

// Device and inode together identify a file, so other spellings and hard links are recognised. A
// path that cannot be examined counts as different.
bool same_file(const struct stat& st, const std::string& path)
{
    struct stat other {};
    if (stat(path.c_str(), &other) != 0) return false;
    return other.st_dev == st.st_dev && other.st_ino == st.st_ino;
}

// Buffered text may fail only when flushed, so the flush comes first; ferror adds failures from
// earlier writes. Either one replaces code by 1.
int finish_report(FILE* out, FILE* err, const char* program, int code)
{
    if (std::fflush(out) == 0 && !std::ferror(out)) return code;
    std::fprintf(err, "%s: error writing the standard output\n", program);
    return 1;
}

OutputFile::~OutputFile() { discard(); }

// Keeps the first message, since later errors are often consequences. It returns false so that
// callers can fail and return in one statement.
bool OutputFile::fail(const std::string& what, int err)
{
    failed_ = true;
    if (err_.empty()) err_ = what + (err ? std::string(": ") + std::strerror(err) : std::string());
    return false;
}

bool OutputFile::open(const std::string& path)
{
    discard();
    failed_ = false;
    closed_ = false;
    err_.clear();
    len_ = 0;
    target_ = resolve_links(path);
    struct stat st {};
    bool exists = stat(target_.c_str(), &st) == 0;
    if (!exists && errno != ENOENT) return fail(path, errno);  // a link loop, a search denied
    if (exists && S_ISDIR(st.st_mode)) return fail(path, EISDIR);
    if (exists && !S_ISREG(st.st_mode)) {
        // A device, FIFO or socket: there is nothing to replace, write straight into it.
        in_place_ = true;
        fd_ = ::open(target_.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
        if (fd_ < 0) return fail(path, errno);
        return true;
    }
    in_place_ = false;
    install_handlers();
    // The same folder means the same file system, which rename needs to replace the target in one
    // step.
    std::string temp = dir_of(target_) + "/." + base_of(target_) + ".XXXXXX";
    // Block the fatal signals while the name is created and registered, so that no interruption
    // can leave an unregistered temporary file behind.
    sigset_t block, old;
    sigemptyset(&block);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) sigaddset(&block, sig);
    sigprocmask(SIG_BLOCK, &block, &old);
    fd_ = mkostemp(temp.data(), O_CLOEXEC);
    // Saved at once, because the calls that follow may change errno.
    int err = errno;
    if (fd_ >= 0) register_temp(temp);
    sigprocmask(SIG_SETMASK, &old, nullptr);
    if (fd_ < 0) return fail(path, err);
    temp_ = temp;
    // The new file takes the old one's permissions, or the usual ones for a new file.
    mode_t mode;
    if (exists) {
        mode = st.st_mode & 07777;
        if (fchown(fd_, st.st_uid, st.st_gid) != 0)
            mode &= 0777;  // not ours to give: no set-id bits
    } else {
        // The mask can be read only by setting it, so it is put back immediately. A mask of 022
        // gives 0644.
        mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    // Comes after fchown, which can clear set-id bits, and widens the owner-only mode that
    // mkostemp gives.
    fchmod(fd_, mode);
    return true;
}

// write may accept only part of the data, so the loop goes on from done. After an error the rest
// of the buffer is dropped.
bool OutputFile::flush()
{
    size_t done = 0;
    while (done < len_) {
        ssize_t n = ::write(fd_, buf_ + done, len_ - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            len_ = 0;
            return fail(target_, errno);
        }
        done += static_cast<size_t>(n);
    }
    len_ = 0;
    return true;
}

// The buffer is flushed only when it is full and more data waits, so a true result does not yet
// mean the bytes reached the file; close_file reports what fails later.
bool OutputFile::write(const void* data, size_t n)
{
    if (failed_) return false;
    if (fd_ < 0) return fail(target_, EBADF);
    auto* src = static_cast<const unsigned char*>(data);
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

// A repeated call returns the outcome of the first. fd_ is cleared before closing, so discard
// cannot close the same descriptor again.
bool OutputFile::close_file()
{
    if (closed_) return !failed_;
    if (fd_ < 0) return fail(target_, EBADF);
    bool ok = !failed_ && flush();
    int fd = fd_;
    fd_ = -1;
    closed_ = true;
    if (::close(fd) != 0 && ok) ok = fail(target_, errno);
    return ok;
}

// The rename happens only after a successful flush and close. If any of these fails, the temporary
// file is removed and the old target stays as it was. Output written in place has no such step
// back.
bool OutputFile::commit()
{
    bool ok = close_file();
    if (ok && !in_place_ && rename(temp_.c_str(), target_.c_str()) != 0) ok = fail(target_, errno);
    if (!in_place_ && !temp_.empty()) {
        if (!ok) unlink(temp_.c_str());
        unregister_temp(temp_);
        temp_.clear();
    }
    return ok;
}

// After commit temp_ is empty and fd_ is -1, so the destructor leaves the finished file alone.
void OutputFile::discard()
{
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    len_ = 0;
    if (!temp_.empty()) {
        unlink(temp_.c_str());
        unregister_temp(temp_);
        temp_.clear();
    }
}

}  // namespace tool_io
