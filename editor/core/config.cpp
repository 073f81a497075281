#include "editor/core/config.h"

#include <cstdio>
#include <cstring>

#include "editor/host/files/files.h"
#include "editor/ui/filereq.h"
#include "editor/ui/ui.h"

namespace core {

bool LOAD_CONFIG(ui::RememberedPaths& paths, const std::string& file)
{
    // Only a regular file: a FIFO of that name would block the start-up.
    FILE* f = host::open_regular(file);
    if (!f) return false;
    char magic[sizeof CONFIG_MAGIC];
    bool ok = std::fread(magic, 1, sizeof magic, f) == sizeof magic &&
              std::memcmp(magic, CONFIG_MAGIC, sizeof magic) == 0;
    if (ok) ok = paths.LOAD_PATHS(f);
    std::fclose(f);
    return ok;
}

void (*CONFIG_SAVE_POINT)() = nullptr;

bool WRITE_CONFIG(const ui::RememberedPaths& paths, const std::string& file)
{
    // A save of the editor's: a symlink chain is followed and kept, a device or FIFO is written
    // in place (one nobody reads fails at once instead of holding up the exit), and the signals
    // that end the program wait while the temporary exists.
    host::SaveFile out;
    bool ok = out.open(file);
    FILE* f = ok ? out.stream() : nullptr;
    ok = f && std::fwrite(CONFIG_MAGIC, 1, sizeof CONFIG_MAGIC, f) == sizeof CONFIG_MAGIC &&
         paths.SAVE_PATHS(f) && std::fflush(f) == 0;
    if (CONFIG_SAVE_POINT) CONFIG_SAVE_POINT();
    return ok && out.commit();
}

bool SAVE_CONFIG(const ui::RememberedPaths& paths, ui::Ui& ui, const std::string& file)
{
    if (!paths.PATHS_CHANGED) return true;
    if (WRITE_CONFIG(paths, file)) return true;
    ui.DIALOGUE("Can't save config");
    return false;
}

}  // namespace core
