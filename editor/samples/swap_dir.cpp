#include "editor/samples/swap_dir.h"

#include <fcntl.h>
#include <linux/limits.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include "tools/common/safe_file.h"

namespace samples {

namespace {

// The folders a signal handler removes. It may only make async-signal-safe calls, so the folders
// are kept in plain arrays with an open descriptor each, and their files are listed with the
// getdents64 system call instead of readdir.
constexpr int MAX_FOLDERS = 32;
struct Entry {
    volatile sig_atomic_t used = 0;
    int dirfd = -1;
    char path[PATH_MAX] = {};
};
Entry g_folders[MAX_FOLDERS];

constexpr int STOP_SIGNALS[] = {SIGHUP,  SIGINT,  SIGQUIT, SIGTERM, SIGPIPE, SIGALRM, SIGUSR1,
                                SIGUSR2, SIGSEGV, SIGBUS,  SIGFPE,  SIGILL,  SIGABRT};

struct linux_dirent64 {
    uint64_t d_ino;
    int64_t d_off;
    unsigned short d_reclen;
    unsigned char d_type;
    char d_name[];
};

void clear_folder(Entry& e)
{
    if (!e.used) return;
    e.used = 0;
    alignas(8) char buf[4096];
    for (int round = 0; round < 64; ++round) {
        if (::lseek(e.dirfd, 0, SEEK_SET) < 0) break;
        bool any = false;
        for (;;) {
            const long n = ::syscall(SYS_getdents64, e.dirfd, buf, sizeof buf);
            if (n <= 0) break;
            for (long at = 0; at < n;) {
                auto* d = reinterpret_cast<linux_dirent64*>(buf + at);
                at += d->d_reclen;
                if (std::strcmp(d->d_name, ".") == 0 || std::strcmp(d->d_name, "..") == 0) continue;
                if (::unlinkat(e.dirfd, d->d_name, 0) == 0) any = true;
            }
        }
        if (!any) break;
    }
    ::rmdir(e.path);
}

// The clean-up of the program's one handler of the ending signals (safefile): it then passes
// the signal on to what it did before (a handler of the program's own) or ends the program.
void clear_folders(int)
{
    for (Entry& e : g_folders) clear_folder(e);
}

// Puts the handler on every stop signal where it is not already (it may have been taken off
// since): signals ignored by the user's shell (nohup) stay ignored.
bool install_handlers() { return safefile::add_stop_cleanup(clear_folders, STOP_SIGNALS); }

// Blocks the stop signals while the list of folders changes.
class HoldSignals {
public:
    HoldSignals()
    {
        sigset_t set;
        sigemptyset(&set);
        for (int sig : STOP_SIGNALS) sigaddset(&set, sig);
        ::pthread_sigmask(SIG_BLOCK, &set, &old_);
    }
    ~HoldSignals() { ::pthread_sigmask(SIG_SETMASK, &old_, nullptr); }

private:
    sigset_t old_;
};

}  // namespace

SwapFolder::SwapFolder(std::string parent) : parent(std::move(parent)) {}

SwapFolder::~SwapFolder() { remove_all(); }

int SwapFolder::create(std::string& name)
{
    if (path_.empty()) {
        std::error_code ec;
        std::string base =
            parent.empty() ? std::filesystem::temp_directory_path(ec).string() : parent;
        if (base.empty()) base = "/tmp";
        std::string tmpl = base + "/trako-swap-XXXXXX";
        if (tmpl.size() >= PATH_MAX) return -1;
        HoldSignals hold;
        int slot = -1;
        for (int i = 0; i < MAX_FOLDERS; ++i)
            if (!g_folders[i].used) {
                slot = i;
                break;
            }
        if (slot < 0) return -1;
        if (!::mkdtemp(tmpl.data())) return -1;  // made with mode 0700
        const int dirfd = ::open(tmpl.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dirfd < 0) {
            ::rmdir(tmpl.c_str());
            return -1;
        }
        Entry& e = g_folders[slot];
        e.dirfd = dirfd;
        std::memcpy(e.path, tmpl.c_str(), tmpl.size() + 1);
        e.used = 1;
        path_ = tmpl;
        entry_ = slot;
    }
    {
        HoldSignals hold;
        if (!install_handlers()) return -1;
    }
    std::string tmpl = path_ + "/swap-XXXXXX";
    const int fd = ::mkstemp(tmpl.data());
    if (fd < 0) return -1;
    name = tmpl;
    return fd;
}

void SwapFolder::remove(const std::string& name) { ::unlink(name.c_str()); }

void SwapFolder::remove_all()
{
    if (path_.empty()) return;
    {
        HoldSignals hold;
        Entry& e = g_folders[entry_];
        e.used = 0;
        ::close(e.dirfd);
        e.dirfd = -1;
    }
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
    path_.clear();
    entry_ = -1;
}

}  // namespace samples
