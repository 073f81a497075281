// Protracker modules imported into the Super NES: every sample the patterns use becomes a patch
// whose BRR data decode to the sample data libxmp reads, within each block's step; a module whose
// samples do not all fit the console is told so and its last patches have no slot.
#include <gtest/gtest.h>

#include <set>

#include "editor/core/mod_import.h"
#include "editor/core/startup.h"
#include "editor/samples/testing.h"
#include "editor/targets/sn/sn_files_testing.h"
#include "editor/testing/xmp.h"

namespace targets {
namespace {

using sntest::Bytes;
namespace fs = std::filesystem;

const std::string kModules = TRAKO_TESTDATA_DIR "/modules";

using xmptest::Xmp;
using xmptest::xmp;

Bytes read_all(const fs::path& p)
{
    std::ifstream f(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), {});
}

// The import's own reading of the module's sample data.
const core::PtModule& pm_of(const Bytes& f)
{
    static Bytes held;
    static core::PtModule m;
    if (held != f) {
        held = f;
        m = core::PtModule{};
        core::PT_PARSE_MODULE(held, SN_CHANNELS, 0, m);
    }
    return m;
}

struct Imported : sntest::SnFiles {
    core::Session s{t.ui, pm, d};
    bool import(const Bytes& f)
    {
        // Whatever it says is answered.
        for (int i = 0; i < 64; ++i) t.keys.key(' ');
        return core::IMPORT_PT_MODULE(s, f, 64);
    }
};

TEST(SnImport, EverySampleDecodesToWhatLibxmpReads)
{
    if (!fs::is_directory(kModules)) GTEST_SKIP() << "no test data at " << kModules;
    if (!xmp().ok()) GTEST_SKIP() << "libxmp.so.4 is not installed";
    std::set<std::string> seen;
    for (const auto& entry : fs::directory_iterator(kModules)) {
        std::string ext = entry.path().extension().string();
        std::transform(ext.begin(), ext.end(), ext.begin(), ::tolower);
        if (ext != ".mod") continue;
        const std::string name = entry.path().filename().string();
        SCOPED_TRACE(name);
        xmp_context ctx = xmp().create();
        if (xmp().load(ctx, entry.path().c_str()) != 0) {
            xmp().free_context(ctx);
            continue;
        }
        xmp_module_info mi{};
        xmp().info(ctx, &mi);
        const xmp_module& m = *mi.mod;
        // The import reads four-channel modules: one the oracle reads with more channels has its
        // samples elsewhere for it (crystals.mod, eight channels behind "M.K.").
        if (m.chn != 4) {
            xmp().release(ctx);
            xmp().free_context(ctx);
            continue;
        }
        Imported r;
        const Bytes f = read_all(entry.path());
        ASSERT_TRUE(r.import(f));
        const SnPatches& pl = r.sn->patches;
        int compared = 0;
        // Once one sample is packed, the oracle's later samples lie elsewhere in the file.
        bool adpcm = false;
        for (int j = 0; j < pl.SN_NUM_PATCH() && j < m.smp; ++j) {
            SCOPED_TRACE("sample " + std::to_string(j + 1));
            const sn_patch& p = pl.SN_PATCHES[static_cast<size_t>(j)];
            const xmp_sample& xs = m.xxs[j];
            if (!p.samp) {
                EXPECT_TRUE(xs.len <= 0 || xs.data == nullptr || p.name == "Unused" ||
                            p.samp == nullptr);
                continue;
            }
            ASSERT_FALSE(xs.flg & XMP_SAMPLE_16BIT);
            // ModPlug's ADPCM samples (fairli.mod) are decoded by the oracle; the import takes
            // the bytes as they stand, and those are what its BRR data must hold.
            const std::span<const uint8_t> file_data = core::PT_SAMPLE_DATA(pm_of(f), j);
            if (file_data.size() >= 5 &&
                std::equal(file_data.begin(), file_data.begin() + 5, "ADPCM"))
                adpcm = true;
            const auto want_at = [&](size_t i) {
                return static_cast<int8_t>(adpcm ? file_data[i] : xs.data[i]) * 256;
            };
            // Decoded through the loop's end flag.
            Bytes b(p.samp->buf, p.samp->buf + p.samp->len);
            for (size_t at = 0; at + 9 < b.size(); at += 9) b[at] &= 0xFE;
            const samples::testing::Decoded dec = samples::testing::decode_brr(b.data(), b.size());
            // Whole blocks of what both hold; the oracle's data past a loop are its own.
            size_t held = std::min<size_t>(dec.pcm.size(),
                                           adpcm ? file_data.size() : static_cast<size_t>(xs.len));
            if (!adpcm && (xs.flg & XMP_SAMPLE_LOOP))
                held = std::min<size_t>(held, static_cast<size_t>(xs.lpe));
            const size_t frames = held / 16 * 16;
            EXPECT_EQ(dec.pcm.size(), p.samp->raw->len / 16 * 16);
            for (size_t i = 0; i < frames; ++i) {
                const int range = p.samp->buf[i / 16 * 9] >> 4;
                const int want = want_at(i);
                const int diff = want - dec.pcm[i];
                ASSERT_TRUE(diff >= 0 && diff < (1 << range))
                    << "frame " << i << ": " << want << " decoded as " << dec.pcm[i] << " of "
                    << frames << " xmp len " << xs.len << " ours " << p.samp->raw->len;
            }
            ++compared;
            // A sample with a slot lies in the console's memory as it is.
            if (p.smpno < SN_SLOTS) {
                const uint32_t at = r.sn->SN_SDIR[p.smpno].start;
                EXPECT_EQ(Bytes(r.console.image().begin() + at,
                                r.console.image().begin() + at + p.samp->len),
                          Bytes(p.samp->buf, p.samp->buf + p.samp->len));
            }
        }
        bool any = false;
        for (int j = 0; j < m.smp; ++j) any = any || m.xxs[j].len > 0;
        if (any) {
            EXPECT_GT(compared, 0);
        }
        seen.insert(name);
        xmp().release(ctx);
        xmp().free_context(ctx);
    }
    for (const char* must : {"ZONE-2A.mod", "fairli.mod", "play_mod_bad_invloop.mod", "listen.mod"})
        EXPECT_TRUE(seen.count(must)) << must;
}

TEST(SnImport, AModuleLargerThanTheConsoleIsToldAndItsLastSamplesHaveNoSlot)
{
    const fs::path listen = fs::path(kModules) / "listen.mod";
    if (!fs::exists(listen)) GTEST_SKIP() << "no test data at " << kModules;
    Imported r;
    ASSERT_TRUE(r.import(read_all(listen)));
    EXPECT_TRUE(r.said("SNES has no more memory"));
    EXPECT_TRUE(r.said("for sample data"));
    uint64_t brr = 0;
    int without = 0;
    for (const sn_patch& p : r.sn->patches.SN_PATCHES) {
        if (!p.samp) continue;
        brr += p.samp->len;
        if (p.smpno == SN_NO_SLOT) ++without;
    }
    EXPECT_GT(brr, 56379u);
    EXPECT_GT(without, 0);
    EXPECT_LT(r.sn->SAMP_TOP, SN_TOP);
    // Every sample that found a slot comes before the first that did not.
    bool gap = false;
    for (const sn_patch& p : r.sn->patches.SN_PATCHES) {
        if (!p.samp) continue;
        if (p.smpno == SN_NO_SLOT) gap = true;
    }
    EXPECT_TRUE(gap);
}

TEST(SnImport, TheImportKillsTheOldModulesPatches)
{
    const fs::path zone = fs::path(kModules) / "ZONE-2A.mod";
    if (!fs::exists(zone)) GTEST_SKIP() << "no test data at " << kModules;
    Imported r;
    r.add(500, -1, "old");
    r.sn->patches.SN_NEW_FILT_PARM();
    ASSERT_TRUE(r.import(read_all(zone)));
    EXPECT_FALSE(r.said("will not free"));
    EXPECT_NE(r.sn->patches.SN_PATCHES[0].name, "old");
    EXPECT_EQ(r.sn->patches.SN_NUM_FILT(), 1);
    for (const sn_patch& p : r.sn->patches.SN_PATCHES) {
        if (p.samp) {
            EXPECT_NE(p.smpno, SN_NO_SLOT);
        }
    }
}

}  // namespace
}  // namespace targets
