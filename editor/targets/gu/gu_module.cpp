#include "editor/targets/gu/gu_module.h"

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

GuImage refuse(std::string why)
{
    GuImage r;
    r.error = std::move(why);
    return r;
}

uint32_t empty_runs_size(uint32_t n) { return 2 * (n / 255 + (n % 255 != 0 ? 1 : 0)); }

std::string name_from(std::span<const uint8_t> info, size_t& at)
{
    const auto begin = info.begin() + static_cast<ptrdiff_t>(at);
    const auto nul = std::find(begin, info.end(), uint8_t{0});
    std::string name(begin, begin + std::min<ptrdiff_t>(nul - begin, GU_NAME_MAX));
    at = nul == info.end() ? info.size() : static_cast<size_t>(nul - info.begin()) + 1;
    return name;
}

}  // namespace

GuImage GU_MAKE_MOD(drivers::Segment& seg, int type, int pattern, const core::PatternModel& pm,
                    std::vector<gu_patch>& patches, bool for_play)
{
    // ---- measure ----
    if (patches.size() > static_cast<size_t>(GU_MAX_PATCHES))
        return refuse(TXT_GU_TOO_MANY_PATCHES);
    const uint32_t npatt = pm.NOPATT;
    uint32_t list_len = 1;
    const core::pattern* single = nullptr;
    if (type == GU_IMAGE_MODULE) {
        list_len = pm.PATTLEN;
        for (int16_t e : pm.PATTLIST_ENTRIES())
            if (e < 0 || e > GU_LIST_MAX_ENTRY)
                return refuse(
                    "Pattern " + std::to_string(e) +
                    " is in the pattern list:\nUltraSound modules play patterns 0 to 254 only");
    } else if (type == GU_IMAGE_PATTERN) {
        single = pm.FIND_PATTERN(pattern);
        if (!single) return refuse("There is no pattern " + std::to_string(pattern));
        if (pattern > GU_LIST_MAX_ENTRY)
            return refuse("UltraSound modules play patterns 0 to 254 only");
    } else if (type != GU_IMAGE_AUDITION) {
        return refuse("Unknown module image type " + std::to_string(type));
    }
    const uint32_t pdir = GU_PLIST + list_len + 1 + 2;
    uint32_t data = 0;
    if (type == GU_IMAGE_MODULE) {
        data = 2 * npatt;
        for (const core::pattern* p = pm.PATT_ROOT.get(); p; p = p->next.get()) {
            const core::CrunchResult r = core::CRUNCH_PATTERN({}, *p, false);
            if (!r.ok())
                return refuse(std::string("A pattern cannot be packed: ") +
                              core::crunch_error_text(r.error));
            data += r.size;
        }
    } else if (type == GU_IMAGE_AUDITION) {
        data = 2 + empty_runs_size(static_cast<uint32_t>(pm.PW_ON_LINE) * core::LINES_IN_PATTERN);
    } else {
        const core::CrunchResult r = core::CRUNCH_PATTERN({}, *single, false);
        if (!r.ok())
            return refuse(std::string("The pattern cannot be packed: ") +
                          core::crunch_error_text(r.error));
        data = 2 * static_cast<uint32_t>(pattern) + 2 + r.size;
    }
    const uint32_t ptch = pdir + data;
    const uint64_t size = ptch + uint64_t{GU_RECORD_BYTES} * patches.size();
    if (ptch > 0xFFFF || size > GU_MODBUF_SIZE)
        return refuse("The module is too big for the UltraSound:\n" + std::to_string(size) +
                      " bytes, at most " + std::to_string(GU_MODBUF_SIZE));

    // ---- write ----
    std::memcpy(seg.data(), GU_MAGIC, 8);
    put16(seg, 8, GU_PLIST);
    put16(seg, 10, pdir);
    put16(seg, 12, ptch);
    seg[14] = static_cast<uint8_t>(patches.size());
    uint32_t pos = GU_PLIST;
    if (type == GU_IMAGE_MODULE)
        for (int16_t e : pm.PATTLIST_ENTRIES()) seg[pos++] = static_cast<uint8_t>(e);
    else
        seg[pos++] = static_cast<uint8_t>(type == GU_IMAGE_PATTERN ? pattern : 0);
    seg[pos++] = 0xFF;
    put16(seg, pos, npatt);
    pos = pdir;
    if (type == GU_IMAGE_MODULE) {
        pos += 2 * npatt;
        uint32_t i = 0;
        for (const core::pattern* p = pm.PATT_ROOT.get(); p; p = p->next.get(), ++i) {
            put16(seg, pdir + 2 * i, pos - pdir);
            const core::CrunchResult r = core::CRUNCH_PATTERN(
                std::span<uint8_t>(seg.data() + pos, GU_MODBUF_SIZE - pos), *p, true);
            pos += r.size;
        }
    } else if (type == GU_IMAGE_AUDITION) {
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
        for (int i = 0; i < pattern; ++i) put16(seg, pdir + 2 * static_cast<uint32_t>(i), 0);
        put16(seg, pdir + 2 * static_cast<uint32_t>(pattern),
              2 * static_cast<uint32_t>(pattern) + 2);
        pos += 2 * static_cast<uint32_t>(pattern) + 2;
        const core::CrunchResult r = core::CRUNCH_PATTERN(
            std::span<uint8_t>(seg.data() + pos, GU_MODBUF_SIZE - pos), *single, true);
        pos += r.size;
    }
    uint64_t f = size;
    for (gu_patch& p : patches) {
        if (p.samp) {
            p.set_file_position(static_cast<uint32_t>(f));
            f += p.length();
        }
        const auto rec = GU_PATCH_RECORD(p, for_play && !p.on_card);
        std::memcpy(seg.data() + pos, rec.data(), rec.size());
        pos += GU_RECORD_BYTES;
    }
    GuImage r;
    r.ok = true;
    r.size = pos;
    r.pdir = static_cast<uint16_t>(pdir);
    r.ptch = static_cast<uint16_t>(ptch);
    r.numptch = static_cast<uint16_t>(patches.size());
    return r;
}

bool GU_PARSE_MODULE(std::span<const uint8_t> file, const std::vector<uint8_t>* info, int channels,
                     GuLoaded& out, std::string& error)
{
    auto bad = [&](const std::string& why) {
        error = "Error: damaged UltraSound module\n(" + why + ")";
        return false;
    };
    if (file.size() < GU_PLIST || std::memcmp(file.data(), GU_MAGIC, 8) != 0)
        return bad("no UltraSound module header");
    const size_t plist = get16(file, 8), pdir = get16(file, 10), ptch = get16(file, 12);
    const size_t numptch = file[14];
    const size_t size = ptch + GU_RECORD_BYTES * numptch;
    if (size > GU_MODBUF_SIZE) {
        error = TXT_GU_MODULE_TOO_BIG;
        return false;
    }
    if (size > file.size()) return bad("patch records outside the file");
    const std::span<const uint8_t> image = file.first(size);

    GuLoaded m;
    m.image_size = static_cast<uint32_t>(size);
    if (plist < GU_PLIST || plist >= ptch) return bad("pattern list outside the image");
    size_t at = plist;
    while (at < ptch && image[at] != 0xFF) m.list.push_back(image[at++]);
    if (at >= ptch) return bad("pattern list without its end");
    if (m.list.size() > static_cast<size_t>(core::PATTLIST_MAX))
        return bad("pattern list too long");
    if (pdir < at + 1 + 2 || pdir > ptch) return bad("pattern directory outside the image");
    const size_t npatt = get16(image, pdir - 2);
    if (npatt > static_cast<size_t>(core::MAX_PATTERNS) || pdir + 2 * npatt > ptch)
        return bad("pattern directory outside the image");
    for (size_t i = 0; i < npatt; ++i) {
        const size_t off = pdir + get16(image, pdir + 2 * i);
        if (off >= ptch) return bad("pattern " + std::to_string(i) + " outside the image");
        auto p = std::make_unique<core::pattern>(channels);
        const core::UncrunchResult r = core::UNCRUNCH_PATTERN(image.subspan(off, ptch - off), *p);
        if (!r.ok())
            return bad("pattern " + std::to_string(i) + ": " + core::crunch_error_text(r.error));
        m.patterns.push_back(std::move(p));
    }
    m.patches.resize(numptch);
    m.data.resize(numptch);
    size_t f = size;
    for (size_t i = 0; i < numptch; ++i) {
        gu_patch& p = m.patches[i];
        GU_SET_RECORD(p, image.subspan(ptch + GU_RECORD_BYTES * i, GU_RECORD_BYTES));
        const size_t len = p.length();
        if (len > file.size() - f)
            return bad("sample " + std::to_string(i + 1) + " outside the file");
        m.data[i] = file.subspan(f, len);
        f += len;
    }
    if (info) {
        std::span<const uint8_t> in(*info);
        size_t pos = 0;
        m.modname = name_from(in, pos);
        for (gu_patch& p : m.patches) {
            if (pos >= in.size()) break;
            p.name = name_from(in, pos);
        }
    }
    out = std::move(m);
    return true;
}

void GU_LOADED_LOOP(const gu_patch& p, uint32_t& rep, uint32_t& rlen)
{
    const uint32_t len = p.length();
    rep = std::min(p.grep >> 9, len);
    const uint32_t end = (p.flags & GU_BIT_LOOP) ? std::min(p.glen >> 9, len) : len;
    rlen = end > rep ? end - rep : 0;
}

std::vector<uint8_t> GU_INFO_FILE(const std::string& modname, const std::vector<gu_patch>& patches)
{
    std::vector<uint8_t> out;
    auto add = [&](const std::string& s) {
        const size_t n = std::min({s.find('\0'), s.size(), GU_NAME_MAX});
        out.insert(out.end(), s.begin(), s.begin() + static_cast<ptrdiff_t>(n));
        out.push_back(0);
    };
    add(modname);
    for (const gu_patch& p : patches) add(p.name);
    return out;
}

}  // namespace targets
