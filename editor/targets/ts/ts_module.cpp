/*
 * Builds and reads Talisand module files around the shared pattern packing. TS_MODULE_FILE puts
 * the header, the packed pattern block and the patches together, while TS_INFO_FILE writes the
 * names that the module itself has no room for. TS_PARSE_MODULE takes both back, checking the
 * header before it follows an offset. The flag picks the packed format and is not stored in the
 * header, so the caller must load with the one used for saving.
 */
#include "editor/targets/ts/ts_module.h"

#include <cstring>

namespace targets {

TsModuleFile TS_MODULE_FILE(const core::PatternModel& pm, const std::vector<ts_patch>& patches,
                            int flag)
{
    TsModuleFile f;
    if (patches.size() > static_cast<size_t>(TS_MAX_PATCHES)) {
        f.error = "The module has " + std::to_string(patches.size()) + " patches:\nat most " +
                  std::to_string(TS_MAX_PATCHES) + " can be saved";
        return f;
    }
    HhPatternBlock b = HH_PACK_PATTERNS(pm, flag);
    if (!b.ok) {
        f.error = b.error;
        return f;
    }
    // Skips the list, its 0xFF and the two-byte count, less one. With one list entry that is 16 +
    // 1 + 2 = 19 for a directory at 20.
    const size_t pdir = TS_PLIST + pm.PATTLEN + 2;
    const size_t ptch = TS_PLIST + b.size() - 1;
    // pdir never exceeds ptch, so this one check keeps both within their 16-bit fields.
    if (ptch > 0xFFFF) {
        f.error = "The module is too big for a Talisand module file";
        return f;
    }
    std::vector<uint8_t>& out = f.bytes;
    out.assign(TS_MAGIC, TS_MAGIC + 8);
    out.resize(TS_PLIST);
    // plist holds the block's own offset, unlike pdir and ptch, which are one less than theirs.
    HH_PUT16(out, 8, TS_PLIST);
    HH_PUT16(out, 10, static_cast<uint32_t>(pdir));
    HH_PUT16(out, 12, static_cast<uint32_t>(ptch));
    HH_PUT16(out, 14, static_cast<uint32_t>(patches.size()));
    out.insert(out.end(), b.list_and_dir.begin(), b.list_and_dir.end());
    out.insert(out.end(), b.data.begin(), b.data.end());
    for (const ts_patch& p : patches)
        out.insert(out.end(), {p.vol, p.flags, p.att, p.dec, p.sus, p.rel});
    f.pdir = static_cast<uint16_t>(pdir);
    f.ptch = static_cast<uint16_t>(ptch);
    f.numptch = static_cast<uint16_t>(patches.size());
    f.ok = true;
    return f;
}

// A patch without a name still gets an entry, because the reader matches names to patches by
// position alone.
std::vector<uint8_t> TS_INFO_FILE(const std::string& modname, const std::vector<ts_patch>& patches)
{
    std::vector<uint8_t> out;
    HH_ADD_NAME(out, modname);
    for (const ts_patch& p : patches) HH_ADD_NAME(out, p.name);
    return out;
}

bool TS_PARSE_MODULE(std::span<const uint8_t> file, const std::vector<uint8_t>* info, int flag,
                     TsLoaded& out, std::string& error)
{
    // why may be error itself: the new text is complete before it is assigned.
    auto bad = [&](const std::string& why) {
        error = "Error: damaged Talisand module\n(" + why + ")";
        return false;
    };
    if (file.size() < TS_PLIST || std::memcmp(file.data(), TS_MAGIC, 8) != 0)
        return bad("no Talisand module header");
    if (file.size() > TS_FILE_MAX) return bad("larger than a Talisand module can be");
    const size_t plist = HH_GET16(file, 8), pdir = HH_GET16(file, 10), ptch = HH_GET16(file, 12);
    const size_t numptch = HH_GET16(file, 14);
    if (plist != TS_PLIST) return bad("pattern list not after the header");
    if (numptch > static_cast<size_t>(TS_MAX_PATCHES))
        return bad(std::to_string(numptch) + " patches, more than " +
                   std::to_string(TS_MAX_PATCHES));
    // With ptch 43, two patches need 44 + 12 = 56 bytes; a longer file is accepted.
    if (ptch + 1 + 6 * numptch > file.size()) return bad("patches outside the file");
    TsLoaded m;
    if (!HH_PARSE_PATTERNS(file, plist, pdir + 1, ptch + 1, flag, 4, m.patt, error))
        return bad(error);
    const uint8_t* at = file.data() + ptch + 1;
    for (size_t i = 0; i < numptch; ++i, at += 6) {
        ts_patch p;
        p.vol = at[0], p.flags = at[1], p.att = at[2], p.dec = at[3], p.sus = at[4], p.rel = at[5];
        m.patches.push_back(p);
    }
    if (info) {
        std::span<const uint8_t> in(*info);
        size_t pos = 0;
        m.modname = HH_NAME_FROM(in, pos);
        // If the names run out early, the remaining patches keep their default name.
        for (ts_patch& p : m.patches)
            if (pos < in.size()) p.name = HH_NAME_FROM(in, pos);
    }
    // Results are gathered in m and handed over only here, so a failed parse leaves out untouched.
    out = std::move(m);
    return true;
}

}  // namespace targets
