/*
 * Writes the pattern model and its patches as module and info file bytes, and reads such bytes
 * back into a CvLoaded. Writer and reader follow one sequence of offsets, list, patterns and
 * patches, so a change on one side needs the same change on the other. The reader works out the
 * list and pattern sizes from the three offsets before it indexes into either. Names travel in the
 * info file and are matched to patches by order alone.
 */
#include "editor/targets/cv/cv_module.h"

#include <algorithm>

namespace targets {

void REAL_LONG(uint32_t x, uint8_t* out)
{
    out[0] = static_cast<uint8_t>(x >> 24);
    out[1] = static_cast<uint8_t>(x >> 16);
    out[2] = static_cast<uint8_t>(x >> 8);
    out[3] = static_cast<uint8_t>(x);
}

uint32_t UNREAL_LONG(const uint8_t* in)
{
    // Each byte is widened before its shift: a plain uint8_t would become a signed int, and a top
    // byte of 0x80 or more would reach the sign bit.
    return static_cast<uint32_t>(in[0]) << 24 | static_cast<uint32_t>(in[1]) << 16 |
           static_cast<uint32_t>(in[2]) << 8 | in[3];
}

namespace {

void put16(std::vector<uint8_t>& f, int v)
{
    f.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
    f.push_back(static_cast<uint8_t>(v & 0xFF));
}

void put_name(std::vector<uint8_t>& f, const std::string& name)
{
    // A longer name is cut but still gets its NUL, the only thing that tells the reader where the
    // next name starts.
    const size_t n = std::min(name.size(), CV_NAME_MAX);
    f.insert(f.end(), name.begin(), name.begin() + static_cast<long>(n));
    f.push_back(0);
}

// Names of the info file one after another; past its end every name is "Unnamed".
class NameReader {
public:
    explicit NameReader(const std::vector<uint8_t>* info) : info_(info) {}
    std::string next()
    {
        // No info file and an empty one both end here. A stored empty name does not: it comes back
        // as "".
        if (!info_ || pos_ >= info_->size()) return CV_UNNAMED;
        const auto begin = info_->begin() + static_cast<long>(pos_);
        const auto nul = std::find(begin, info_->end(), 0);
        const size_t len = static_cast<size_t>(nul - begin);
        // Steps by the full stored length, not the cut one, so the name after an overlong one is
        // still found. If the last NUL is missing, pos_ lands one past the end and the test above
        // catches it.
        pos_ += len + 1;
        return std::string(begin, begin + static_cast<long>(std::min(len, CV_NAME_MAX)));
    }

private:
    const std::vector<uint8_t>* info_;
    size_t pos_ = 0;
};

}  // namespace

void CV_PUT_PATTERN(const core::pattern& p, std::vector<uint8_t>& out)
{
    for (int line = 0; line < core::LINES_IN_PATTERN; ++line)
        for (int ch = 0; ch < CV_PATTERN_CHANNELS; ++ch) {
            const core::pattern_word w = ch < p.channels ? p.at(line, ch) : core::pattern_word{};
            out.insert(out.end(), {w.inst, w.note, w.fx, w.fxdata});
        }
}

std::vector<uint8_t> CV_MODULE_FILE(const core::PatternModel& pm,
                                    const std::vector<cv_patch>& patches)
{
    const uint32_t pattlist = CV_HEADER_SIZE;
    // The extra entry is the end mark: three entries give 20 + 2 * 4 = 28, and two patterns then
    // put instblk at 28 + 3072 = 3100. PATTLEN and NOPATT must agree with the list and chain
    // written below, or the offsets miss their data.
    const uint32_t pattdata = pattlist + 2u * (pm.PATTLEN + 1u);
    const uint32_t instblk = pattdata + pm.NOPATT * static_cast<uint32_t>(CV_PATTERN_BYTES);
    std::vector<uint8_t> f(CV_HEADER_SIZE);
    std::copy(CV_MAGIC, CV_MAGIC + 8, f.begin());
    REAL_LONG(pattlist, &f[8]);
    REAL_LONG(pattdata, &f[12]);
    REAL_LONG(instblk, &f[16]);
    f.reserve(instblk + patches.size() * CV_PATCH_BYTES);
    for (int16_t e : pm.PATTLIST_ENTRIES()) put16(f, e);
    put16(f, 0xFFFF);
    for (const core::pattern* p = pm.PATT_ROOT.get(); p; p = p->next.get()) CV_PUT_PATTERN(*p, f);
    for (const cv_patch& p : patches) {
        const auto r = p.regs();
        f.insert(f.end(), r.begin(), r.end());
    }
    return f;
}

std::vector<uint8_t> CV_INFO_FILE(const std::string& modname, const std::vector<cv_patch>& patches)
{
    std::vector<uint8_t> f;
    put_name(f, modname);
    for (const cv_patch& p : patches) put_name(f, p.name);
    return f;
}

bool CV_PARSE_MODULE(std::span<const uint8_t> body, const std::vector<uint8_t>* info, CvLoaded& out,
                     std::string& error)
{
    CvLoaded m;
    NameReader names(info);
    if (info) m.modname = names.next();

    if (body.size() < 12) {
        error = TXT_CV_MODULE_SHORT;
        return false;
    }
    const uint32_t pattlist = UNREAL_LONG(&body[0]);
    const uint32_t pattdata = UNREAL_LONG(&body[4]);
    const uint32_t instblk = UNREAL_LONG(&body[8]);
    // Only the distances between the offsets say anything: the list and the patterns follow the
    // header directly.
    if (pattdata < pattlist || instblk < pattdata || (pattdata - pattlist) % 2 != 0 ||
        pattdata - pattlist < 2) {
        error = TXT_CV_MODULE_BAD;
        return false;
    }
    const uint64_t list_bytes = pattdata - pattlist;
    const uint64_t pattern_bytes = instblk - pattdata;
    // Takes off the end mark: 8 bytes hold 3 entries. The test for less than 2 bytes above keeps
    // this from wrapping.
    const uint64_t entries = list_bytes / 2 - 1;
    if (entries > static_cast<uint64_t>(core::PATTLIST_MAX)) {
        error = TXT_CV_LIST_LONG;
        return false;
    }
    if (pattern_bytes % CV_PATTERN_BYTES != 0) {
        error = TXT_CV_MODULE_BAD;
        return false;
    }
    const uint64_t npatt = pattern_bytes / CV_PATTERN_BYTES;
    if (npatt > static_cast<uint64_t>(core::MAX_PATTERNS)) {
        error = TXT_CV_MODULE_BAD;
        return false;
    }
    size_t pos = 12;
    // Covers the list and the patterns at once, so the two loops below index without checks of
    // their own. The body has at least 12 bytes here, so the subtraction cannot wrap.
    if (body.size() - pos < list_bytes + pattern_bytes) {
        error = TXT_CV_MODULE_SHORT;
        return false;
    }
    for (uint64_t i = 0; i < entries; ++i, pos += 2) {
        const int v = body[pos] << 8 | body[pos + 1];
        // Pattern numbers are 15-bit; a 0xFFFF before the end would cut the list short.
        if (v > core::MAX_PATTERNS) {
            error = TXT_CV_LIST_ENTRY;
            return false;
        }
        m.list.push_back(static_cast<int16_t>(v));
    }
    pos += 2;  // the stored terminator
    for (uint64_t n = 0; n < npatt; ++n) {
        auto p = std::make_unique<core::pattern>(CV_PATTERN_CHANNELS);
        for (core::pattern_word& w : p->pw) {
            w = {body[pos], body[pos + 1], body[pos + 2], body[pos + 3]};
            pos += 4;
        }
        m.patterns.push_back(std::move(p));
    }
    // Whole patch records to the end; a part record is dropped.
    while (body.size() - pos >= CV_PATCH_BYTES) {
        cv_patch p;
        p.set_regs(std::span<const uint8_t, CV_PATCH_BYTES>(&body[pos], CV_PATCH_BYTES));
        pos += CV_PATCH_BYTES;
        // One name is drawn per patch, which keeps the two files in step.
        p.name = names.next();
        m.patches.push_back(std::move(p));
    }
    out = std::move(m);
    return true;
}

}  // namespace targets
