/*
 * Converts between the editor's patterns and patches and the bytes of a Gameboy module file with
 * its info file. Saving works out every offset first, then appends the blocks in that same order;
 * loading checks the offsets against each other and the file size before it reads the blocks.
 * Pattern packing and unpacking are left to HH_PACK_PATTERNS and HH_PARSE_PATTERNS, which must be
 * given the same flag for one file.
 */
#include "editor/targets/gb/gb_module.h"

#include <cstring>

namespace targets {

GbModuleFile GB_MODULE_FILE(const core::PatternModel& pm, const GbPatches& g, int flag)
{
    GbModuleFile f;
    const size_t records = g.p12.size() + g.p3.size() + g.p4.size();
    if (records > GB_MAX_RECORDS) {
        f.error = "The module has " + std::to_string(records) + " patches:\nat most " +
                  std::to_string(GB_MAX_RECORDS) + " can be saved";
        return f;
    }
    if (g.waves.size() > GB_MAX_WAVES) {
        f.error = "The module has more than 256 waveforms";
        return f;
    }
    HhPatternBlock b = HH_PACK_PATTERNS(pm, flag);
    if (!b.ok) {
        f.error = b.error;
        return f;
    }
    const size_t pdir = GB_PLIST + pm.PATTLEN + 2;  // the list, its 0xFF and N, less one
    // With two list entries and one pattern of 30 packed bytes the block is 39 bytes long, so ptch
    // is 20 + 39 - 1 = 58.
    const size_t ptch = GB_PLIST + b.size() - 1;
    const size_t ptch3 = ptch + 4 * g.p12.size();
    const size_t waves = ptch3 + 4 * g.p3.size();
    // The extra 1 is there because ptch4 is the true place of the count byte: one waveform after
    // waves = 62 fills 63 to 78, and the count is at 79.
    const size_t ptch4 = waves + 16 * g.waves.size() + 1;
    // The offsets only rise, so testing the last one covers them all before they are narrowed to
    // 16 bits.
    if (ptch4 > 0xFFFF) {
        f.error = "The module is too big for a Gameboy module file";
        return f;
    }
    std::vector<uint8_t>& out = f.bytes;
    out.assign(GB_MAGIC, GB_MAGIC + 8);
    // Makes room for the six offsets, which HH_PUT16 then stores in place.
    out.resize(GB_PLIST);
    HH_PUT16(out, 8, GB_PLIST);
    HH_PUT16(out, 10, static_cast<uint32_t>(pdir));
    HH_PUT16(out, 12, static_cast<uint32_t>(ptch));
    HH_PUT16(out, 14, static_cast<uint32_t>(ptch3));
    HH_PUT16(out, 16, static_cast<uint32_t>(waves));
    HH_PUT16(out, 18, static_cast<uint32_t>(ptch4));
    out.insert(out.end(), b.list_and_dir.begin(), b.list_and_dir.end());
    out.insert(out.end(), b.data.begin(), b.data.end());
    for (const gb_patch& p : g.p12) out.insert(out.end(), {p.sweep, p.wave_sl, p.env, p.stereo});
    for (const gb_patch_3& p : g.p3) out.insert(out.end(), {p.sndlen, p.level, p.wave, p.stereo});
    for (const gb_wave& w : g.waves) out.insert(out.end(), w.dat.begin(), w.dat.end());
    // One byte is enough, as the check on records has kept the total to 255.
    out.push_back(static_cast<uint8_t>(g.p4.size()));
    for (const gb_patch_4& p : g.p4) out.insert(out.end(), {p.sndlen, p.env});
    f.pdir = static_cast<uint16_t>(pdir);
    f.ptch = static_cast<uint16_t>(ptch);
    f.ptch3 = static_cast<uint16_t>(ptch3);
    f.waves = static_cast<uint16_t>(waves);
    f.ptch4 = static_cast<uint16_t>(ptch4);
    f.ok = true;
    return f;
}

// The names carry no count or kind; their order alone ties them to the patches, and
// GB_PARSE_MODULE reads them in the same order.
std::vector<uint8_t> GB_INFO_FILE(const std::string& modname, const GbPatches& g)
{
    std::vector<uint8_t> out;
    HH_ADD_NAME(out, modname);
    for (const gb_patch& p : g.p12) HH_ADD_NAME(out, p.name);
    for (const gb_patch_3& p : g.p3) HH_ADD_NAME(out, p.name);
    for (const gb_patch_4& p : g.p4) HH_ADD_NAME(out, p.name);
    return out;
}

bool GB_PARSE_MODULE(std::span<const uint8_t> file, const std::vector<uint8_t>* info, int flag,
                     GbLoaded& out, std::string& error)
{
    // why may be error itself, as with the pattern parser's message; the new text is complete
    // before it is assigned.
    auto bad = [&](const std::string& why) {
        error = "Error: damaged Gameboy module\n(" + why + ")";
        return false;
    };
    // The size test comes first, so the magic and the six offsets are read inside the file.
    if (file.size() < GB_PLIST || std::memcmp(file.data(), GB_MAGIC, 8) != 0)
        return bad("no Gameboy module header");
    if (file.size() > GB_FILE_MAX) return bad("larger than a Gameboy module can be");
    const size_t plist = HH_GET16(file, 8), pdir = HH_GET16(file, 10), ptch = HH_GET16(file, 12);
    const size_t ptch3 = HH_GET16(file, 14), waves = HH_GET16(file, 16);
    const size_t ptch4 = HH_GET16(file, 18);
    if (plist != GB_PLIST) return bad("pattern list not after the header");
    // The order is compared before subtracting, since an unsigned difference would wrap to a huge
    // value.
    if (ptch3 < ptch || (ptch3 - ptch) % 4 != 0) return bad("pulse patches out of place");
    if (waves < ptch3 || (waves - ptch3) % 4 != 0) return bad("wave patches out of place");
    // Whole waveforms plus the one-byte shift of ptch4 leave a remainder of 1: 79 - 62 = 17.
    if (ptch4 <= waves || (ptch4 - waves) % 16 != 1) return bad("waveforms out of place");
    GbLoaded m;
    if (!HH_PARSE_PATTERNS(file, plist, pdir + 1, ptch + 1, flag, 4, m.patt, error))
        return bad(error);
    const size_t n12 = (ptch3 - ptch) / 4, n3 = (waves - ptch3) / 4, nw = (ptch4 - waves) / 16;
    // ptch4 is the highest offset, so once it lies inside the file the patch and waveform blocks
    // before it do too.
    if (ptch4 >= file.size()) return bad("noise patches outside the file");
    const size_t n4 = file[ptch4];
    if (ptch4 + 1 + 2 * n4 > file.size()) return bad("noise patches outside the file");
    if (n12 + n3 + n4 > GB_MAX_RECORDS)
        return bad(std::to_string(n12 + n3 + n4) + " patches, more than " +
                   std::to_string(GB_MAX_RECORDS));
    if (nw > GB_MAX_WAVES) return bad("more than 256 waveforms");
    GbPatches& g = m.patches;
    // Runs on through pulse patches, wave patches and waveforms without being set again, as these
    // blocks touch. It ends on the count byte, which the noise patches then skip.
    const uint8_t* at = file.data() + ptch + 1;
    for (size_t i = 0; i < n12; ++i, at += 4) {
        gb_patch p;
        p.sweep = at[0], p.wave_sl = at[1], p.env = at[2], p.stereo = at[3];
        g.p12.push_back(p);
    }
    for (size_t i = 0; i < n3; ++i, at += 4) {
        gb_patch_3 p;
        p.sndlen = at[0], p.level = at[1], p.wave = at[2], p.stereo = at[3];
        g.p3.push_back(p);
    }
    for (size_t i = 0; i < nw; ++i, at += 16) {
        gb_wave w;
        std::memcpy(w.dat.data(), at, 16);
        g.waves.push_back(w);
    }
    at = file.data() + ptch4 + 1;
    for (size_t i = 0; i < n4; ++i, at += 2) {
        gb_patch_4 p;
        p.sndlen = at[0], p.env = at[1];
        g.p4.push_back(p);
    }
    if (info) {
        std::span<const uint8_t> in(*info);
        size_t pos = 0;
        m.modname = HH_NAME_FROM(in, pos);
        // Once the info file is used up, the remaining patches keep their default names.
        auto name = [&](std::string& to) {
            if (pos < in.size()) to = HH_NAME_FROM(in, pos);
        };
        for (gb_patch& p : g.p12) name(p.name);
        for (gb_patch_3& p : g.p3) name(p.name);
        for (gb_patch_4& p : g.p4) name(p.name);
    }
    // Everything was built in m, so an earlier return leaves out as it was.
    out = std::move(m);
    return true;
}

}  // namespace targets
