/*
 * Turns a pattern model and its patches into a Sound Blaster module image, and a module file back
 * into pattern list, patterns and patches. A patch record holds 16 register bytes and no name, so
 * SB_INFO_FILE writes the names separately, the module's first, and SB_PARSE_MODULE matches them
 * to patches by order alone.
 */
#include "editor/targets/sb/sb_module.h"

#include <algorithm>
#include <cstring>

#include "editor/core/crunch.h"

namespace targets {

namespace {

// Low byte first: 0x34, 0x12 reads as 0x1234. There is no bounds check, so the caller must know
// that at + 1 is inside the file.
uint32_t get16(std::span<const uint8_t> f, size_t at) { return f[at] | f[at + 1] << 8; }

constexpr drivers::ImageLayout SB_LAYOUT{SB_MAGIC, "Soundblaster", SB_PLIST, true, 16};

std::string name_from(std::span<const uint8_t> info, size_t& at)
{
    const auto begin = info.begin() + static_cast<ptrdiff_t>(at);
    const auto nul = std::find(begin, info.end(), uint8_t{0});
    std::string name(begin, begin + std::min<ptrdiff_t>(nul - begin, SB_NAME_MAX));
    // Steps past the terminator even when the name was cut to SB_NAME_MAX, so the next name still
    // starts in the right place.
    at = nul == info.end() ? info.size() : static_cast<size_t>(nul - info.begin()) + 1;
    return name;
}

}  // namespace

SbImage SB_MAKE_MOD(drivers::Segment& seg, int type, int pattern, const core::PatternModel& pm,
                    const std::vector<sb_patch>& patches)
{
    const SbImage r = drivers::make_model_image(seg, SB_LAYOUT, type, pattern, pm, patches.size());
    if (!r.ok) return r;
    uint32_t pos = r.ptch;
    for (const sb_patch& p : patches) {
        std::memcpy(seg.data() + pos, p.regs.data(), 16);
        pos += 16;
    }
    return r;
}

bool SB_PARSE_MODULE(std::span<const uint8_t> file, const std::vector<uint8_t>* info, int channels,
                     SbLoaded& out, std::string& error)
{
    auto bad = [&](const std::string& why) {
        error = "Error: damaged Soundblaster module\n(" + why + ")";
        return false;
    };
    if (file.size() > SB_MODBUF_SIZE) {
        error = TXT_MODULE_TOO_BIG;
        return false;
    }
    if (file.size() < 16 || std::memcmp(file.data(), SB_MAGIC, 8) != 0)
        return bad("no Soundblaster module header");
    const size_t size = file.size();
    const size_t plist = get16(file, 8), pdir = get16(file, 10), ptch = get16(file, 12);
    const size_t numptch = get16(file, 14);

    // Everything is gathered here and moved to out at the end, so a damaged file leaves the
    // caller's module untouched.
    SbLoaded m;
    if (plist < 16 || plist >= size) return bad("pattern list outside the file");
    size_t at = plist;
    while (at < size && file[at] != 0xFF) m.list.push_back(file[at++]);
    if (at >= size) return bad("pattern list without its end");
    if (m.list.size() > static_cast<size_t>(core::PATTLIST_MAX))
        return bad("pattern list too long");
    // The pattern count is the word just before the directory, hence at least 2.
    if (pdir < 2 || pdir > size) return bad("pattern directory outside the file");
    const size_t npatt = get16(file, pdir - 2);
    if (npatt > static_cast<size_t>(core::MAX_PATTERNS) || pdir + 2 * npatt > size)
        return bad("pattern directory outside the file");
    for (size_t i = 0; i < npatt; ++i) {
        // Entries count from the directory, not from the file's start: with pdir 100, an entry of
        // 40 means offset 140.
        const size_t off = pdir + get16(file, pdir + 2 * i);
        if (off >= size) return bad("pattern " + std::to_string(i) + " outside the file");
        auto p = std::make_unique<core::pattern>(channels);
        const core::UncrunchResult r = core::UNCRUNCH_PATTERN(file.subspan(off), *p);
        if (!r.ok())
            return bad("pattern " + std::to_string(i) + ": " + core::crunch_error_text(r.error));
        m.patterns.push_back(std::move(p));
    }
    // A module without patches may give any patch offset (converted modules point past the end).
    if (numptch > 0 && ptch + 16 * numptch > size) return bad("patches outside the file");
    m.patches.resize(numptch);
    for (size_t i = 0; i < numptch; ++i)
        std::memcpy(m.patches[i].regs.data(), file.data() + ptch + 16 * i, 16);
    if (info) {
        std::span<const uint8_t> in(*info);
        size_t pos = 0;
        m.modname = name_from(in, pos);
        for (sb_patch& p : m.patches) {
            // A short info file leaves the remaining patches without a name from it.
            if (pos >= in.size()) break;
            p.name = name_from(in, pos);
        }
    }
    out = std::move(m);
    return true;
}

std::vector<uint8_t> SB_INFO_FILE(const std::string& modname, const std::vector<sb_patch>& patches)
{
    std::vector<uint8_t> out;
    auto add = [&](const std::string& s) {
        // Stops at an embedded zero, which would otherwise read back as an extra name and shift
        // all that follow.
        const size_t n = std::min({s.find('\0'), s.size(), SB_NAME_MAX});
        out.insert(out.end(), s.begin(), s.begin() + static_cast<ptrdiff_t>(n));
        out.push_back(0);
    };
    add(modname);
    for (const sb_patch& p : patches) add(p.name);
    return out;
}

}  // namespace targets
