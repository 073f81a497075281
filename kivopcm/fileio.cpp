/*
 * Answers whether a path can take output: links are resolved first, and only a missing target
 * passes without a permission check.
 */
#include "kivopcm/fileio.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace kivopcm {

bool writable_or_absent(const std::string& path)
{
    const std::string target = resolve_links(path);
    struct stat st {};
    if (::stat(target.c_str(), &st) != 0) return errno == ENOENT;
    if (S_ISDIR(st.st_mode)) return false;
    return ::access(target.c_str(), W_OK) == 0;
}

}  // namespace kivopcm
