/*
 * Converts a patch between its packed register bytes, the panel's form with one byte per field,
 * and patch files. SB_UNPACK_PATCH and SB_PACK_PATCH are inverses for the bits that have a field;
 * the spare bytes from SB_KLUDGE on have none, and packing leaves them as they were. SB_PATCH_FILE
 * writes the layout that SB_PARSE_PATCH reads back, while SBI files are only read.
 */
#include "editor/targets/sb/sb_patch.h"

#include <algorithm>
#include <cstring>

namespace targets {

void SB_UNPACK_PATCH(const sb_patch& p, sb_edpatch& e)
{
    // The cut leaves room for the NUL: e.name has SB_NAME_MAX + 1 characters.
    const size_t n = std::min(p.name.size(), SB_NAME_MAX);
    std::memcpy(e.name, p.name.data(), n);
    e.name[n] = 0;
    for (int op = 0; op < 2; ++op) {
        const uint8_t avek = p.regs[SB_AVEK_MUL + op], ksl = p.regs[SB_KSL_TL + op];
        const uint8_t ad = p.regs[SB_ATT_DEC + op], sr = p.regs[SB_SUS_REL + op];
        // 0xA5, for example, gives AM 1, vibrato 0, EG 1, KSR 0 and multiple 5.
        e.am[op] = avek >> 7 & 1;
        e.vib[op] = avek >> 6 & 1;
        e.eg[op] = avek >> 5 & 1;
        e.ksr[op] = avek >> 4 & 1;
        e.mul[op] = avek & 0x0F;
        e.ksl[op] = ksl >> 6;
        e.tl[op] = ksl & 0x3F;
        e.att[op] = ad >> 4;
        e.dec[op] = ad & 0x0F;
        e.sus[op] = sr >> 4;
        e.rel[op] = sr & 0x0F;
        e.wave[op] = p.regs[SB_WAVE + op] & 3;
    }
    e.fb = p.regs[SB_FB_CONN] >> 1 & 7;
    e.conn = p.regs[SB_FB_CONN] & 1;
}

// The masks keep a value that is too large from spilling into its neighbour: a multiple of 0x1F
// would otherwise switch KSR on.
void SB_PACK_PATCH(const sb_edpatch& e, sb_patch& p)
{
    for (int op = 0; op < 2; ++op) {
        p.regs[SB_AVEK_MUL + op] =
            static_cast<uint8_t>((e.am[op] & 1) << 7 | (e.vib[op] & 1) << 6 | (e.eg[op] & 1) << 5 |
                                 (e.ksr[op] & 1) << 4 | (e.mul[op] & 0x0F));
        p.regs[SB_KSL_TL + op] = static_cast<uint8_t>((e.ksl[op] & 3) << 6 | (e.tl[op] & 0x3F));
        p.regs[SB_ATT_DEC + op] =
            static_cast<uint8_t>((e.att[op] & 0x0F) << 4 | (e.dec[op] & 0x0F));
        p.regs[SB_SUS_REL + op] =
            static_cast<uint8_t>((e.sus[op] & 0x0F) << 4 | (e.rel[op] & 0x0F));
        p.regs[SB_WAVE + op] = e.wave[op] & 3;
    }
    p.regs[SB_FB_CONN] = static_cast<uint8_t>((e.fb & 7) << 1 | (e.conn & 1));
    p.name.assign(e.name, strnlen(e.name, SB_NAME_MAX));
}

std::vector<uint8_t> SB_PATCH_FILE(const sb_patch& p)
{
    std::vector<uint8_t> out(SB_PATCH_MAGIC, SB_PATCH_MAGIC + 8);
    out.push_back(SB_PATCH_TYPE);
    // Cut at an embedded NUL too, since the reader would end the name there and take the rest for
    // register bytes. Without one, find gives npos and the limit wins.
    const std::string name = p.name.substr(0, std::min(p.name.find('\0'), SB_NAME_MAX));
    out.insert(out.end(), name.begin(), name.end());
    out.push_back(0);
    out.insert(out.end(), p.regs.begin(), p.regs.begin() + SB_PATCH_FILE_REGS);
    return out;
}

std::string AFTER_PATH(const std::string& path)
{
    const size_t at = path.find_last_of("/\\:");
    return at == std::string::npos ? path : path.substr(at + 1);
}

bool SB_PARSE_PATCH(std::span<const uint8_t> file, const std::string& file_name, sb_patch& out,
                    std::string& error)
{
    if (file.size() >= 4 && std::memcmp(file.data(), SBI_MAGIC, 4) == 0) {
        if (file.size() < SBI_MIN_SIZE) {
            error = TXT_PATCH_SHORT;
            return false;
        }
        // Starts from out, so the spare bytes, which no file carries, keep their values, and a
        // refused file changes nothing.
        sb_patch p = out;
        std::copy(file.begin() + 36, file.begin() + 44, p.regs.begin() + SB_AVEK_MUL);
        // The SBI file has the waves before the feedback byte, the record has them behind it, so
        // these three are placed one by one.
        p.regs[SB_WAVE] = file[44];
        p.regs[SB_WAVE + 1] = file[45];
        p.regs[SB_FB_CONN] = file[46];
        p.name = AFTER_PATH(file_name).substr(0, SB_NAME_MAX);
        out = std::move(p);
        return true;
    }
    if (file.size() < 8 || std::memcmp(file.data(), SB_PATCH_MAGIC, 8) != 0) {
        error = TXT_UNKNOWN_PATCH;
        return false;
    }
    if (file.size() < 9) {
        error = TXT_PATCH_SHORT;
        return false;
    }
    if (file[8] != SB_PATCH_TYPE) {
        error = TXT_NOT_SB_PATCH;
        return false;
    }
    const auto name_begin = file.begin() + 9;
    const auto nul = std::find(name_begin, file.end(), uint8_t{0});
    // Bytes behind the registers are accepted and ignored.
    if (nul == file.end() || file.end() - (nul + 1) < SB_PATCH_FILE_REGS) {
        error = TXT_PATCH_SHORT;
        return false;
    }
    sb_patch p = out;
    // A name longer than the patch panel holds is kept to its first characters.
    p.name.assign(name_begin, name_begin + std::min<ptrdiff_t>(nul - name_begin, SB_NAME_MAX));
    std::copy(nul + 1, nul + 1 + SB_PATCH_FILE_REGS, p.regs.begin());
    out = std::move(p);
    return true;
}

}  // namespace targets
