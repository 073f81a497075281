#include "editor/core/config.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "editor/ui/filereq.h"
#include "editor/ui/ui.h"

namespace core {

namespace fs = std::filesystem;

bool LOAD_CONFIG(ui::RememberedPaths& paths, const std::string& file)
{
    // Only a regular file: a FIFO of that name would block the start-up.
    std::error_code ec;
    if (!fs::is_regular_file(file, ec)) return false;
    FILE* f = std::fopen(file.c_str(), "rb");
    if (!f) return false;
    char magic[sizeof CONFIG_MAGIC];
    bool ok = std::fread(magic, 1, sizeof magic, f) == sizeof magic &&
              std::memcmp(magic, CONFIG_MAGIC, sizeof magic) == 0;
    if (ok) ok = paths.LOAD_PATHS(f);
    std::fclose(f);
    return ok;
}

namespace {

bool write_all(FILE* f, const ui::RememberedPaths& paths)
{
    return std::fwrite(CONFIG_MAGIC, 1, sizeof CONFIG_MAGIC, f) == sizeof CONFIG_MAGIC &&
           paths.SAVE_PATHS(f) && std::fflush(f) == 0;
}

// Writes straight into a device or FIFO, which cannot be replaced by a rename. A FIFO that
// nobody reads fails at once instead of holding up the exit.
bool write_in_place(const ui::RememberedPaths& paths, const std::string& file)
{
    const int fd = ::open(file.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    const int fl = ::fcntl(fd, F_GETFL);
    if (fl < 0 || ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK) < 0) {
        ::close(fd);
        return false;
    }
    FILE* f = ::fdopen(fd, "wb");
    if (!f) {
        ::close(fd);
        return false;
    }
    bool ok = write_all(f, paths);
    ok = std::fclose(f) == 0 && ok;
    return ok;
}

// Holds back the signals that end the program while a temporary file exists: ended between
// creating it and the rename (a closed terminal sends SIGHUP while the shut-down saves), the
// program would leave it behind. What arrived meanwhile is delivered when the hold ends, once
// the temporary is renamed or removed.
class HoldEndingSignals {
public:
    HoldEndingSignals()
    {
        sigset_t ending;
        sigemptyset(&ending);
        for (int sig : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE, SIGALRM, SIGUSR1, SIGUSR2,
                        SIGXFSZ, SIGXCPU, SIGVTALRM, SIGPROF})
            sigaddset(&ending, sig);
        held_ = ::pthread_sigmask(SIG_BLOCK, &ending, &before_) == 0;
    }
    ~HoldEndingSignals()
    {
        if (held_) ::pthread_sigmask(SIG_SETMASK, &before_, nullptr);
    }
    HoldEndingSignals(const HoldEndingSignals&) = delete;
    HoldEndingSignals& operator=(const HoldEndingSignals&) = delete;

private:
    sigset_t before_{};
    bool held_ = false;
};

}  // namespace

void (*CONFIG_SAVE_POINT)() = nullptr;

bool WRITE_CONFIG(const ui::RememberedPaths& paths, const std::string& file)
{
    std::error_code ec;
    // A symlink is followed, so that the file it names is replaced and the link stays.
    fs::path dest = file;
    if (fs::is_symlink(dest, ec)) {
        fs::path target = fs::read_symlink(dest, ec);
        if (ec) return false;
        dest = target.is_absolute() ? target : dest.parent_path() / target;
    }
    const fs::file_status st = fs::status(dest, ec);
    if (fs::exists(st) && !fs::is_regular_file(st) && !fs::is_directory(st))
        return write_in_place(paths, dest.string());

    mode_t mode = 0644;
    struct stat old {};
    if (::stat(dest.c_str(), &old) == 0 && S_ISREG(old.st_mode)) mode = old.st_mode & 07777;

    fs::path dir = dest.parent_path();
    std::string tmpl = ((dir.empty() ? fs::path(".") : dir) / (".trako.cfg.XXXXXX")).string();
    const HoldEndingSignals hold;
    int fd = ::mkstemp(tmpl.data());
    if (fd < 0) return false;
    ::fchmod(fd, mode);
    FILE* f = ::fdopen(fd, "wb");
    if (!f) {
        ::close(fd);
        ::unlink(tmpl.c_str());
        return false;
    }
    bool ok = write_all(f, paths) && ::fsync(fd) == 0;
    if (CONFIG_SAVE_POINT) CONFIG_SAVE_POINT();
    ok = std::fclose(f) == 0 && ok;
    ok = ok && std::rename(tmpl.c_str(), dest.c_str()) == 0;
    if (!ok) ::unlink(tmpl.c_str());
    return ok;
}

bool SAVE_CONFIG(const ui::RememberedPaths& paths, ui::Ui& ui, const std::string& file)
{
    if (!paths.PATHS_CHANGED) return true;
    if (WRITE_CONFIG(paths, file)) return true;
    ui.DIALOGUE("Can't save config");
    return false;
}

}  // namespace core
