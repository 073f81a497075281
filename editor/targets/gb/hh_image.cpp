#include "editor/targets/gb/hh_image.h"

#include <cstring>
#include <memory>
#include <vector>

#include "editor/core/crunch.h"
#include "editor/targets/gb/hh_module.h"

namespace targets {

namespace {

void put16(drivers::Segment& s, uint32_t at, uint32_t v)
{
    s[at & 0xFFFF] = static_cast<uint8_t>(v);
    s[(at + 1) & 0xFFFF] = static_cast<uint8_t>(v >> 8);
}

HhImage refuse(std::string why)
{
    HhImage r;
    r.error = std::move(why);
    return r;
}

constexpr char TXT_TOO_BIG[] = "Error: Module exceeds Gravis Ultrasound module buffer";

}  // namespace

HhImage HH_MAKE_MOD(drivers::Segment& img, int kind, int pattern, uint16_t plist,
                    const core::PatternModel& pm, const HhWiden& widen, const HhPatches& patches)
{
    std::vector<const core::pattern*> chain;
    for (const core::pattern* p = pm.PATT_ROOT.get(); p; p = p->next.get()) chain.push_back(p);
    std::vector<uint8_t> list;
    if (kind == HH_IMAGE_MODULE) {
        for (int16_t e : pm.PATTLIST_ENTRIES()) {
            if (e < 0 || e > HH_LIST_MAX_ENTRY)
                return refuse("Pattern " + std::to_string(e) +
                              " is in the pattern list:\nthis module plays patterns 0 to 254 only");
            list.push_back(static_cast<uint8_t>(e));
        }
    } else if (kind == HH_IMAGE_PATTERN) {
        if (pattern < 0 || pattern >= static_cast<int>(chain.size()))
            return refuse("There is no pattern " + std::to_string(pattern));
        if (pattern > HH_LIST_MAX_ENTRY) return refuse("Patterns 0 to 254 only can be played");
        list.push_back(static_cast<uint8_t>(pattern));
    } else {
        list.push_back(0);
    }

    auto out = std::make_unique<drivers::Segment>();
    drivers::Segment& s = *out;
    s.fill(0);
    std::memcpy(s.data(), "VELKGrav", 8);
    uint32_t pos = plist;
    for (uint8_t e : list) s[pos++] = e;
    s[pos++] = 0xFF;
    // The patterns the image holds: all of them, one empty one, or those up to the one played
    // (the entries in front of it empty).
    const uint32_t n = kind == HH_IMAGE_MODULE    ? static_cast<uint32_t>(chain.size())
                       : kind == HH_IMAGE_PATTERN ? static_cast<uint32_t>(pattern) + 1
                                                  : 1;
    put16(s, pos, n);
    pos += 2;
    const uint32_t pdir = pos;
    pos += 2 * n;
    core::pattern wide(HH_IMAGE_COLUMNS);
    for (uint32_t i = 0; i < n; ++i) {
        put16(s, pdir + 2 * i, pos - pdir);
        const bool real = kind == HH_IMAGE_MODULE || (kind == HH_IMAGE_PATTERN && i == n - 1);
        if (!real && kind == HH_IMAGE_PATTERN) {
            put16(s, pdir + 2 * i, 0);
            continue;
        }
        wide.pw.assign(wide.pw.size(), core::pattern_word{});
        if (real) widen(*chain[kind == HH_IMAGE_MODULE ? i : static_cast<uint32_t>(pattern)], wide);
        const core::CrunchResult r =
            core::CRUNCH_PATTERN(std::span<uint8_t>(s.data() + pos, s.size() - pos), wide, true);
        if (r.error == core::CrunchError::output_full) return refuse(TXT_TOO_BIG);
        if (!r.ok())
            return refuse(std::string("A pattern cannot be packed: ") +
                          core::crunch_error_text(r.error));
        pos += r.size;
    }
    if (pos > 0xFFFF) return refuse(TXT_TOO_BIG);
    put16(s, drivers::hdr_plist, plist);
    put16(s, drivers::hdr_pdir, pdir);
    put16(s, drivers::hdr_ptch, pos);
    std::string error;
    const std::optional<uint32_t> end = patches(s, pos, error);
    if (!end) return refuse(error);
    HhImage r;
    r.ok = true;
    r.size = *end;
    r.pdir = static_cast<uint16_t>(pdir);
    r.ptch = static_cast<uint16_t>(pos);
    img = s;
    return r;
}

}  // namespace targets
