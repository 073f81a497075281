/*
 * Converts between the editor's pattern model and the list, directory and packed patterns of a
 * module file, and handles the names of the info file. HH_PACK_PATTERNS and HH_PARSE_PATTERNS
 * mirror each other, so a change of layout in one needs the same in the other. Parsing fills a
 * separate HhPatterns, and HH_TAKE_PATTERNS puts that into the model as a second step, which lets
 * the caller check the rest of its file before anything is replaced.
 */
#include "editor/targets/gb/hh_module.h"

#include <algorithm>

#include "editor/core/crunch.h"

namespace targets {

namespace {

core::CrunchResult crunch(std::span<uint8_t> out, const core::pattern& p, int flag, bool real)
{
    return flag == HH_GBOY ? core::CRUNCH_GBOY_PATTERN(out, p, real)
                           : core::CRUNCH_PATTERN(out, p, real);
}

}  // namespace

// Low byte first, with no bounds check: the caller makes sure that at + 1 is inside f.
uint32_t HH_GET16(std::span<const uint8_t> f, size_t at) { return f[at] | f[at + 1] << 8; }

// Overwrites two bytes that must already exist; bits above the sixteenth are dropped, so callers
// check the range.
void HH_PUT16(std::vector<uint8_t>& out, size_t at, uint32_t v)
{
    out[at] = static_cast<uint8_t>(v);
    out[at + 1] = static_cast<uint8_t>(v >> 8);
}

HhPatternBlock HH_PACK_PATTERNS(const core::PatternModel& pm, int flag)
{
    HhPatternBlock b;
    for (int16_t e : pm.PATTLIST_ENTRIES())
        if (e < 0 || e > HH_LIST_MAX_ENTRY) {
            b.error = "Pattern " + std::to_string(e) +
                      " is in the pattern list:\nthis module plays patterns 0 to 254 only";
            return b;
        }
    for (int16_t e : pm.PATTLIST_ENTRIES()) b.list_and_dir.push_back(static_cast<uint8_t>(e));
    b.list_and_dir.push_back(0xFF);
    const uint32_t n = pm.NOPATT;
    // The directory follows the 0xFF and a two-byte count. A list of 3 entries takes 4 bytes, puts
    // the count at 4 and the directory at 6.
    const size_t dir = b.list_and_dir.size() + 2;
    b.list_and_dir.resize(dir + 2 * (n + 1));
    HH_PUT16(b.list_and_dir, dir - 2, n);
    // Offsets count from the directory's first byte, so the first pattern lies just behind its n +
    // 1 entries. Two patterns packing to 10 and 20 bytes give the entries 6, 16 and 36.
    uint32_t off = 2 * (n + 1), i = 0;
    // One buffer serves every pattern, with room for the larger of the two formats.
    std::vector<uint8_t> one(std::max(core::CRUNCH_ROOM(pm.PW_ON_LINE), core::GBOY_MAX_SIZE));
    for (const core::pattern* p = pm.PATT_ROOT.get(); p; p = p->next.get(), ++i) {
        // An offset past 16 bits would be stored cut short; the check after the loop reports it,
        // and also catches the last pattern pushing the end too far.
        if (off > 0xFFFF) break;
        HH_PUT16(b.list_and_dir, dir + 2 * i, off);
        const core::CrunchResult r = crunch(one, *p, flag, true);
        if (!r.ok()) {
            b.error = "Pattern " + std::to_string(i) +
                      " cannot be packed: " + core::crunch_error_text(r.error);
            return b;
        }
        b.data.insert(b.data.end(), one.begin(), one.begin() + r.size);
        off += r.size;
    }
    if (off > 0xFFFF) {
        b.error = "The patterns are too big for a module file";
        return b;
    }
    HH_PUT16(b.list_and_dir, dir + 2 * n, off);
    b.ok = true;
    return b;
}

bool HH_PARSE_PATTERNS(std::span<const uint8_t> file, size_t list_at, size_t dir_at,
                       size_t data_end, int flag, int channels, HhPatterns& out, std::string& why)
{
    const size_t size = file.size();
    HhPatterns m;
    size_t at = list_at;
    while (at < size && file[at] != 0xFF) m.list.push_back(file[at++]);
    if (at >= size) {
        why = "pattern list without its end";
        return false;
    }
    if (m.list.size() > static_cast<size_t>(core::PATTLIST_MAX)) {
        why = "pattern list too long";
        return false;
    }
    if (dir_at != at + 3) {
        why = "pattern directory not after the list";
        return false;
    }
    // Passing this makes the count at dir_at - 2 readable.
    if (dir_at > size) {
        why = "pattern directory outside the file";
        return false;
    }
    const size_t n = HH_GET16(file, dir_at - 2);
    // The count is checked before the directory is read, since n + 1 entries of two bytes must
    // fit.
    if (n > static_cast<size_t>(core::MAX_PATTERNS) || dir_at + 2 * (n + 1) > size) {
        why = "pattern directory outside the file";
        return false;
    }
    std::vector<size_t> entry(n + 1);
    for (size_t i = 0; i <= n; ++i) entry[i] = HH_GET16(file, dir_at + 2 * i);
    if (entry[0] != 2 * (n + 1)) {
        why = "pattern directory does not begin its patterns";
        return false;
    }
    // Strictly rising offsets mean no pattern is empty and the lengths taken below cannot wrap.
    for (size_t i = 0; i < n; ++i)
        if (entry[i + 1] <= entry[i]) {
            why = "pattern directory out of order at pattern " + std::to_string(i);
            return false;
        }
    // As the offsets rise, placing the last one at data_end, inside the file, keeps every pattern
    // inside too.
    if (dir_at + entry[n] != data_end || data_end > size) {
        why = "patterns do not end where the patches begin";
        return false;
    }
    for (size_t i = 0; i < n; ++i) {
        const auto own = file.subspan(dir_at + entry[i], entry[i + 1] - entry[i]);
        auto p = std::make_unique<core::pattern>(channels);
        const core::UncrunchResult r = flag == HH_GBOY ? core::UNCRUNCH_GBOY_PATTERN(own, *p)
                                                       : core::UNCRUNCH_PATTERN(own, *p);
        // Leftover bytes are refused as well: a pattern that unpacks early was probably read in
        // the wrong format, hence the hint.
        if (!r.ok() || r.consumed != own.size()) {
            why =
                "pattern " + std::to_string(i) + ": " +
                (r.ok() ? "its bytes do not make one pattern" : core::crunch_error_text(r.error)) +
                (flag == HH_GBOY ? "\n(is it a module saved with \"Save module\"?)"
                                 : "\n(is it a module saved with \"Save Gameboy module\"?)");
            return false;
        }
        m.patterns.push_back(std::move(p));
    }
    out = std::move(m);
    return true;
}

// Uses up the patterns in m. The list goes in after the patterns, and an empty or refused one is
// replaced by the model's reset list.
void HH_TAKE_PATTERNS(core::PatternModel& pm, HhPatterns& m)
{
    pm.KILL_PATTERNS();
    for (auto& p : m.patterns) pm.ADD_PATTERN(std::move(p));
    if (pm.NOPATT == 0) pm.APPEND_NEW_PATTERN();
    if (m.list.empty() || !pm.SET_PATTLIST(m.list)) pm.RESET_PATTLIST();
}

std::string HH_NAME_FROM(std::span<const uint8_t> info, size_t& at)
{
    if (at >= info.size()) return {};
    const auto begin = info.begin() + static_cast<ptrdiff_t>(at);
    const auto nul = std::find(begin, info.end(), uint8_t{0});
    std::string name(begin, begin + std::min<ptrdiff_t>(nul - begin, HH_NAME_MAX));
    // Moves past the whole name even when it was cut: a name of 100 characters keeps 79 and
    // advances at by 101. With no NUL, at stops at the end, and later calls return empty names.
    at = nul == info.end() ? info.size() : static_cast<size_t>(nul - info.begin()) + 1;
    return name;
}

void HH_ADD_NAME(std::vector<uint8_t>& out, const std::string& s)
{
    // A NUL inside the name ends it, or the reader would take the rest for the next name. find
    // gives npos when there is none, which min ignores.
    const size_t n = std::min({s.find('\0'), s.size(), HH_NAME_MAX});
    out.insert(out.end(), s.begin(), s.begin() + static_cast<ptrdiff_t>(n));
    out.push_back(0);
}

}  // namespace targets
