/*
 * Converts a patch between packed register bytes, one field per parameter for editing, and the
 * bytes of a patch file, and scales its volume. regs and set_regs hold the byte order that the
 * patch file functions and the module file both rely on.
 */
#include "editor/targets/cv/cv_patch.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace targets {

std::array<uint8_t, CV_PATCH_BYTES> cv_patch::regs() const
{
    std::array<uint8_t, CV_PATCH_BYTES> r{};
    auto out = r.begin();
    // The order of this list is the stored order, and set_regs must name the same groups in the
    // same order.
    for (const auto* a : {&dtmul, &totlev, &rsar, &amd1r, &d2r, &d1lrr})
        out = std::copy(a->begin(), a->end(), out);
    *out++ = fbalg;
    *out = lramsfms;
    return r;
}

void cv_patch::set_regs(std::span<const uint8_t, CV_PATCH_BYTES> r)
{
    auto in = r.begin();
    for (auto* a : {&dtmul, &totlev, &rsar, &amd1r, &d2r, &d1lrr}) {
        std::copy(in, in + CV_OPS, a->begin());
        in += CV_OPS;
    }
    fbalg = *in++;
    lramsfms = *in;
}

void CV_UNPACK_PATCH(const cv_patch& p, cv_edpatch& ep)
{
    // Clearing first puts NULs behind a shorter name, as the copy brings none.
    std::memset(ep.name, 0, sizeof ep.name);
    std::memcpy(ep.name, p.name.data(), std::min(p.name.size(), CV_NAME_MAX));
    for (int i = 0; i < CV_OPS; ++i) {
        ep.dt[i] = (p.dtmul[i] >> 4) & 7;
        ep.mul[i] = p.dtmul[i] & 0x0F;
        ep.totlev[i] = p.totlev[i];
        ep.rs[i] = p.rsar[i] >> 6;
        ep.ar[i] = p.rsar[i] & 0x1F;
        ep.am[i] = (p.amd1r[i] & 0x80) ? 1 : 0;
        ep.d1r[i] = p.amd1r[i] & 0x1F;
        ep.d2r[i] = p.d2r[i];
        ep.d1l[i] = p.d1lrr[i] >> 2;
        ep.rr[i] = p.d1lrr[i] & 3;
    }
    ep.fb = (p.fbalg >> 3) & 7;
    ep.alg = p.fbalg & 7;
    ep.lr = p.lramsfms >> 6;
    ep.ams = (p.lramsfms >> 4) & 3;
    ep.fms = p.lramsfms & 7;
}

// Fields are not masked, so each must be in range already: an ar of 32 would spill into bit 5.
// Register bits outside the fields are lost on the way through: amd1r 0xE5 unpacks to am 1 and d1r
// 5, and packs to 0x85.
void CV_PACK_PATCH(const cv_edpatch& ep, cv_patch& p)
{
    p.name.assign(ep.name, strnlen(ep.name, CV_NAME_MAX));
    auto b = [](int v) { return static_cast<uint8_t>(v & 0xFF); };
    for (int i = 0; i < CV_OPS; ++i) {
        p.dtmul[i] = b(ep.dt[i] << 4 | ep.mul[i]);
        p.totlev[i] = ep.totlev[i];
        p.rsar[i] = b(ep.rs[i] << 6 | ep.ar[i]);
        p.amd1r[i] = b(ep.am[i] << 7 | ep.d1r[i]);
        p.d2r[i] = ep.d2r[i];
        p.d1lrr[i] = b(ep.d1l[i] << 2 | ep.rr[i]);
    }
    p.fbalg = b(ep.fb << 3 | ep.alg);
    p.lramsfms = b(ep.lr << 6 | ep.ams << 4 | ep.fms);
}

void CV_SCALE_PATCH(cv_patch& p, int perc)
{
    const float factor = static_cast<float>(perc) / 100.0f;
    // The algorithm picks the operators to scale; a negative entry is an empty slot.
    for (int8_t op : VOL_OPS[p.fbalg & 7]) {
        if (op < 0) continue;
        uint8_t& lev = p.totlev[static_cast<size_t>(op)];
        // The level is an attenuation: the output is 127 less the level, scaled, and kept to
        // what the register can mean.
        const double out = std::trunc(static_cast<double>((127 - lev) * factor));
        // Level 27 at 50 percent: output 100 becomes 50, so level 77. At 200 percent the output
        // stops at 127, level 0. A level above 127 gives a negative output and ends as 127.
        lev = static_cast<uint8_t>(127 - static_cast<int>(std::clamp(out, 0.0, 127.0)));
    }
}

std::vector<uint8_t> CV_PATCH_FILE(const cv_patch& p)
{
    std::vector<uint8_t> f(CV_PATCH_MAGIC, CV_PATCH_MAGIC + 8);
    f.push_back(CV_PATCH_TYPE);
    const auto r = p.regs();
    f.insert(f.end(), r.begin(), r.end());
    const size_t n = std::min(p.name.size(), CV_NAME_MAX);
    f.insert(f.end(), p.name.begin(), p.name.begin() + static_cast<long>(n));
    f.push_back(0);
    return f;
}

std::string CV_NAME_OF(std::span<const uint8_t> field)
{
    const size_t n = std::min(field.size(), CV_NAME_MAX);
    // With no NUL in reach, the name is all of the n bytes.
    const auto end = std::find(field.begin(), field.begin() + static_cast<long>(n), 0);
    return std::string(field.begin(), end);
}

bool CV_PARSE_PATCH(std::span<const uint8_t> file, cv_patch& out, std::string& error)
{
    if (file.size() < 8 || std::memcmp(file.data(), CV_PATCH_MAGIC, 8) != 0) {
        error = TXT_NOT_VELK_PATCH;
        return false;
    }
    if (file.size() < CV_PATCH_HEADER) {
        error = TXT_CV_PATCH_SHORT;
        return false;
    }
    // Tested before the register length, so a short file of another type is reported by its type.
    if (file[8] != CV_PATCH_TYPE) {
        error = TXT_NOT_CV_PATCH;
        return false;
    }
    if (file.size() < CV_PATCH_HEADER + CV_PATCH_BYTES) {
        error = TXT_CV_PATCH_SHORT;
        return false;
    }
    out.set_regs(file.subspan<CV_PATCH_HEADER, CV_PATCH_BYTES>());
    // A file that ends right behind the registers gives an empty name.
    out.name = CV_NAME_OF(file.subspan(CV_PATCH_HEADER + CV_PATCH_BYTES));
    return true;
}

}  // namespace targets
