/*
 * Lays out the editor's patterns and patches as the image the card plays and as the module file,
 * and reads that file back. The shared model builder writes header, list and patterns; GU_MAKE_MOD
 * then fills in the patch records, and GU_MODULE_BYTES appends the samples. Both walk the patches
 * in the same order and count the same p.length(), so the positions in the records match where the
 * data land. The reader finds samples by adding up lengths, not by those positions, and takes
 * names only from the info file.
 */
#include "editor/targets/gu/gu_module.h"

#include <algorithm>
#include <cstring>

#include "editor/core/crunch.h"
#include "editor/samples/sample_store.h"

namespace targets {

namespace {

// Low byte first. It checks no bounds, so the caller must know that at + 1 lies inside f.
uint32_t get16(std::span<const uint8_t> f, size_t at) { return f[at] | f[at + 1] << 8; }

GuImage refuse(std::string why)
{
    GuImage r;
    r.error = std::move(why);
    return r;
}

constexpr drivers::ImageLayout GU_LAYOUT{GU_MAGIC, "UltraSound", GU_PLIST, false, GU_RECORD_BYTES};

std::string name_from(std::span<const uint8_t> info, size_t& at)
{
    const auto begin = info.begin() + static_cast<ptrdiff_t>(at);
    const auto nul = std::find(begin, info.end(), uint8_t{0});
    std::string name(begin, begin + std::min<ptrdiff_t>(nul - begin, GU_NAME_MAX));
    // Steps past the whole name even when only GU_NAME_MAX characters were kept, so the next name
    // starts in the right place. A last name without its zero ends the input.
    at = nul == info.end() ? info.size() : static_cast<size_t>(nul - info.begin()) + 1;
    return name;
}

}  // namespace

GuImage GU_MAKE_MOD(drivers::Segment& seg, int type, int pattern, const core::PatternModel& pm,
                    std::vector<gu_patch>& patches, bool for_play)
{
    if (patches.size() > static_cast<size_t>(GU_MAX_PATCHES))
        return refuse(TXT_GU_TOO_MANY_PATCHES);
    const GuImage r = drivers::make_model_image(seg, GU_LAYOUT, type, pattern, pm, patches.size());
    // A refusal returns before any patch's file position has changed.
    if (!r.ok) return r;
    uint64_t f = r.size;
    uint32_t pos = r.ptch;
    for (gu_patch& p : patches) {
        if (p.samp) {
            // Sample data start right behind the image: with ptch 29 and one record, the first
            // sample lies at 61. A patch without a sample takes no room and keeps its old
            // position.
            p.set_file_position(static_cast<uint32_t>(f));
            f += p.length();
        }
        const auto rec = GU_PATCH_RECORD(p, for_play && !p.on_card);
        std::memcpy(seg.data() + pos, rec.data(), rec.size());
        pos += GU_RECORD_BYTES;
    }
    return r;
}

GuModuleFile GU_MODULE_BYTES(const core::PatternModel& pm, std::vector<gu_patch>& patches,
                             samples::SampleStore& store)
{
    GuModuleFile out;
    // Built in a buffer of its own: the card's image may be playing.
    auto image = std::make_unique<drivers::Segment>();
    const GuImage r = GU_MAKE_MOD(*image, GU_IMAGE_MODULE, 0, pm, patches, false);
    if (!r.ok) {
        out.error = r.error;
        return out;
    }
    out.bytes.assign(image->begin(), image->begin() + r.size);
    for (const gu_patch& p : patches) {
        if (!p.samp) continue;
        // The store must make the sample available before buf is read. One failure drops the bytes
        // gathered so far, so no partial file is handed out.
        if (!store.AVAIL_SAMPLE(p.samp)) {
            out.error = "The sample of " + p.name + " cannot be read back";
            out.bytes.clear();
            return out;
        }
        out.bytes.insert(out.bytes.end(), p.samp->buf, p.samp->buf + p.length());
    }
    out.ok = true;
    return out;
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
    // Between the list's 0xFF and the directory there must be room for the two-byte count: a
    // one-entry list has its 0xFF at 16, so pdir is at least 19.
    if (pdir < at + 1 + 2 || pdir > ptch) return bad("pattern directory outside the image");
    const size_t npatt = get16(image, pdir - 2);
    if (npatt > static_cast<size_t>(core::MAX_PATTERNS) || pdir + 2 * npatt > ptch)
        return bad("pattern directory outside the image");
    for (size_t i = 0; i < npatt; ++i) {
        const size_t off = pdir + get16(image, pdir + 2 * i);
        if (off >= ptch) return bad("pattern " + std::to_string(i) + " outside the image");
        auto p = std::make_unique<core::pattern>(channels);
        // The input ends at ptch, so damaged pattern data cannot be read on into the patch
        // records.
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
        // f never exceeds file.size(), so the subtraction cannot wrap, as f + len might.
        if (len > file.size() - f)
            return bad("sample " + std::to_string(i + 1) + " outside the file");
        // A view into file, not a copy: the file's bytes must outlive out.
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

// grep and glen are positions shifted left by 9, and glen is an end, not a length. Length 1000,
// grep at 100 and glen at 600 give rep 100 and rlen 500 when looping, 900 when not.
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
        // Cut at an embedded zero too, since name_from would take the rest for the next patch's
        // name. An empty name still writes its zero, which keeps the later names in step.
        const size_t n = std::min({s.find('\0'), s.size(), GU_NAME_MAX});
        out.insert(out.end(), s.begin(), s.begin() + static_cast<ptrdiff_t>(n));
        out.push_back(0);
    };
    add(modname);
    for (const gu_patch& p : patches) add(p.name);
    return out;
}

}  // namespace targets
