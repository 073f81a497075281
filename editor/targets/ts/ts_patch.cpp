/*
 * Copies a patch between the list's record and the panel's fixed buffer, cutting the name at its
 * first NUL or after 79 characters.
 */
#include "editor/targets/ts/ts_patch.h"

#include <algorithm>
#include <cstring>

namespace targets {

void TS_UNPACK_PATCH(const ts_patch& p, ts_edpatch& e)
{
    // Without a NUL, find gives npos and the other two bounds decide.
    const size_t n = std::min({p.name.size(), p.name.find('\0'), TS_NAME_MAX});
    std::memcpy(e.name, p.name.data(), n);
    e.name[n] = 0;
    e.vol = p.vol, e.flags = p.flags, e.att = p.att, e.dec = p.dec, e.sus = p.sus, e.rel = p.rel;
}

void TS_PACK_PATCH(const ts_edpatch& e, ts_patch& p)
{
    p.name.assign(e.name, strnlen(e.name, TS_NAME_MAX));
    p.vol = e.vol, p.flags = e.flags, p.att = e.att, p.dec = e.dec, p.sus = e.sus, p.rel = e.rel;
}

}  // namespace targets
