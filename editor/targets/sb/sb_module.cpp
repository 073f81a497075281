#include "editor/targets/sb/sb_module.h"

#include <algorithm>
#include <cstring>

#include "editor/core/crunch.h"

namespace targets {

namespace {

void put16(drivers::Segment& s, uint32_t at, uint32_t v)
{
    s[at & 0xFFFF] = static_cast<uint8_t>(v);
    s[(at + 1) & 0xFFFF] = static_cast<uint8_t>(v >> 8);
}

uint32_t get16(std::span<const uint8_t> f, size_t at) { return f[at] | f[at + 1] << 8; }

SbImage refuse(std::string why)
{
    SbImage r;
    r.error = std::move(why);
    return r;
}

// Runs of blank slots covering n slots, as the audition image holds them.
uint32_t empty_runs_size(uint32_t n) { return 2 * (n / 255 + (n % 255 != 0 ? 1 : 0)); }

std::string name_from(std::span<const uint8_t> info, size_t& at)
{
    const auto begin = info.begin() + static_cast<ptrdiff_t>(at);
    const auto nul = std::find(begin, info.end(), uint8_t{0});
    std::string name(begin, begin + std::min<ptrdiff_t>(nul - begin, SB_NAME_MAX));
    at = nul == info.end() ? info.size() : static_cast<size_t>(nul - info.begin()) + 1;
    return name;
}

}  // namespace

SbImage SB_MAKE_MOD(drivers::Segment& seg, int type, int pattern, const core::PatternModel& pm,
                    const std::vector<sb_patch>& patches)
{
    // ---- measure ----
    const uint32_t npatt = pm.NOPATT;
    uint32_t list_len = 1;
    const core::pattern* single = nullptr;
    if (type == SB_IMAGE_MODULE) {
        list_len = pm.PATTLEN;
        for (int16_t e : pm.PATTLIST_ENTRIES())
            if (e < 0 || e > SB_LIST_MAX_ENTRY)
                return refuse(
                    "Pattern " + std::to_string(e) +
                    " is in the pattern list:\nSoundblaster modules play patterns 0 to 254 only");
    } else if (type == SB_IMAGE_PATTERN) {
        single = pm.FIND_PATTERN(pattern);
        if (!single) return refuse("There is no pattern " + std::to_string(pattern));
        if (pattern > SB_LIST_MAX_ENTRY)
            return refuse("Soundblaster modules play patterns 0 to 254 only");
    } else if (type != SB_IMAGE_AUDITION) {
        return refuse("Unknown module image type " + std::to_string(type));
    }
    const uint32_t pdir = SB_PLIST + list_len + 1 + 2;
    uint32_t data = 0;
    if (type == SB_IMAGE_MODULE) {
        data = 2 * npatt;
        for (const core::pattern* p = pm.PATT_ROOT.get(); p; p = p->next.get()) {
            const core::CrunchResult r = core::CRUNCH_PATTERN({}, *p, false);
            if (!r.ok())
                return refuse(std::string("A pattern cannot be packed: ") +
                              core::crunch_error_text(r.error));
            data += r.size;
        }
    } else if (type == SB_IMAGE_AUDITION) {
        data = 2 + empty_runs_size(static_cast<uint32_t>(pm.PW_ON_LINE) * core::LINES_IN_PATTERN);
    } else {
        const core::CrunchResult r = core::CRUNCH_PATTERN({}, *single, false);
        if (!r.ok())
            return refuse(std::string("The pattern cannot be packed: ") +
                          core::crunch_error_text(r.error));
        data = 2 * static_cast<uint32_t>(pattern) + 2 + r.size;
    }
    const uint32_t ptch = pdir + data;
    const uint64_t size = ptch + 16ull * patches.size();
    if (ptch > 0xFFFF || size > SB_MODBUF_SIZE || patches.size() > 0xFFFF)
        return refuse("The module is too big for the Soundblaster:\n" + std::to_string(size) +
                      " bytes, at most " + std::to_string(SB_MODBUF_SIZE));

    // ---- write ----
    std::memcpy(seg.data(), SB_MAGIC, 8);
    put16(seg, 8, SB_PLIST);
    put16(seg, 10, pdir);
    put16(seg, 12, ptch);
    put16(seg, 14, static_cast<uint32_t>(patches.size()));
    uint32_t pos = SB_PLIST;
    if (type == SB_IMAGE_MODULE)
        for (int16_t e : pm.PATTLIST_ENTRIES()) seg[pos++] = static_cast<uint8_t>(e);
    else
        seg[pos++] = static_cast<uint8_t>(type == SB_IMAGE_PATTERN ? pattern : 0);
    seg[pos++] = 0xFF;
    put16(seg, pos, npatt);
    pos = pdir;
    if (type == SB_IMAGE_MODULE) {
        pos += 2 * npatt;
        uint32_t i = 0;
        for (const core::pattern* p = pm.PATT_ROOT.get(); p; p = p->next.get(), ++i) {
            put16(seg, pdir + 2 * i, pos - pdir);
            const core::CrunchResult r = core::CRUNCH_PATTERN(
                std::span<uint8_t>(seg.data() + pos, SB_MODBUF_SIZE - pos), *p, true);
            pos += r.size;
        }
    } else if (type == SB_IMAGE_AUDITION) {
        put16(seg, pdir, 2);
        pos += 2;
        uint32_t left = static_cast<uint32_t>(pm.PW_ON_LINE) * core::LINES_IN_PATTERN;
        while (left >= 256) {
            seg[pos++] = 0xFF;
            seg[pos++] = 0xFF;
            left -= 255;
        }
        if (left > 0) {
            seg[pos++] = 0xFF;
            seg[pos++] = static_cast<uint8_t>(left);
        }
    } else {
        // The entries in front of the pattern's own are not used; they are cleared.
        for (int i = 0; i < pattern; ++i) put16(seg, pdir + 2 * static_cast<uint32_t>(i), 0);
        put16(seg, pdir + 2 * static_cast<uint32_t>(pattern),
              2 * static_cast<uint32_t>(pattern) + 2);
        pos += 2 * static_cast<uint32_t>(pattern) + 2;
        const core::CrunchResult r = core::CRUNCH_PATTERN(
            std::span<uint8_t>(seg.data() + pos, SB_MODBUF_SIZE - pos), *single, true);
        pos += r.size;
    }
    for (const sb_patch& p : patches) {
        std::memcpy(seg.data() + pos, p.regs.data(), 16);
        pos += 16;
    }
    SbImage r;
    r.ok = true;
    r.size = pos;
    r.pdir = static_cast<uint16_t>(pdir);
    r.ptch = static_cast<uint16_t>(ptch);
    r.numptch = static_cast<uint16_t>(patches.size());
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

    SbLoaded m;
    if (plist < 16 || plist >= size) return bad("pattern list outside the file");
    size_t at = plist;
    while (at < size && file[at] != 0xFF) m.list.push_back(file[at++]);
    if (at >= size) return bad("pattern list without its end");
    if (m.list.size() > static_cast<size_t>(core::PATTLIST_MAX))
        return bad("pattern list too long");
    if (pdir < 2 || pdir > size) return bad("pattern directory outside the file");
    const size_t npatt = get16(file, pdir - 2);
    if (npatt > static_cast<size_t>(core::MAX_PATTERNS) || pdir + 2 * npatt > size)
        return bad("pattern directory outside the file");
    for (size_t i = 0; i < npatt; ++i) {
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
        const size_t n = std::min({s.find('\0'), s.size(), SB_NAME_MAX});
        out.insert(out.end(), s.begin(), s.begin() + static_cast<ptrdiff_t>(n));
        out.push_back(0);
    };
    add(modname);
    for (const sb_patch& p : patches) add(p.name);
    return out;
}

}  // namespace targets
