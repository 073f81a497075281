// The tracker module readers against libxmp on real modules nobody here wrote: every file of the
// test data that detection gives to a module reader lists the same non-empty samples (names,
// lengths in bytes, loops) and extracts the same sample data. Broken files give an error or what
// is really there.

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>

#include "convert/formats.h"
#include "convert/test_util.h"
#include "editor/testing/xmp.h"

namespace cnvt::test {
namespace {

namespace fs = std::filesystem;

const std::string kModules = TRAKO_TESTDATA_DIR "/modules";

// The shared test data lies beside the checkout; where it is absent these tests say so and skip.
#define REQUIRE_TEST_MODULES() \
    if (!fs::is_directory(kModules)) GTEST_SKIP() << "no test data at " << kModules

using xmptest::Xmp;
using xmptest::xmp;

// One sample as the oracle sees it, in bytes, with its data as signed 16-bit values.
struct Sample {
    std::string name;
    std::uint64_t size = 0;
    bool loop = false;
    bool bidi = false;
    std::uint64_t loop_begin = 0, loop_end = 0;
    std::vector<std::int16_t> data;
};

std::string trim(std::string s)
{
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

// The name a reader keeps of a field of `width` bytes: width - 1 printable characters.
std::string kept_name(const char* name, std::size_t width)
{
    std::string s;
    for (std::size_t i = 0; i + 1 < width && name[i]; ++i) {
        unsigned char c = static_cast<unsigned char>(name[i]);
        s.push_back(c < 32 || c > 126 ? ' ' : static_cast<char>(c));
    }
    return trim(s);
}

// Width of the name field of each module format.
std::size_t name_width(int type)
{
    switch (type) {
        case ft_mod:
        case ft_mtm: return 22;
        case ft_669: return 12;
        case ft_s3m: return 28;
        default: return 32;  // ULT, FAR
    }
}

bool load_oracle(const std::string& path, int type, std::vector<Sample>& out)
{
    Xmp& x = xmp();
    xmp_context c = x.create();
    if (x.load(c, path.c_str()) != 0) {
        x.free_context(c);
        return false;
    }
    xmp_module_info mi;
    x.info(c, &mi);
    const xmp_module* m = mi.mod;
    for (int i = 0; i < m->smp; ++i) {
        const xmp_sample& s = m->xxs[i];
        if (s.len <= 0) continue;
        Sample o;
        const bool wide = s.flg & XMP_SAMPLE_16BIT;
        const std::uint64_t unit = wide ? 2 : 1;
        // These formats have one sample per instrument; the instrument holds the name.
        o.name = kept_name(i < m->ins ? m->xxi[i].name : s.name, name_width(type));
        o.size = unit * static_cast<std::uint64_t>(s.len);
        o.loop = s.flg & XMP_SAMPLE_LOOP;
        o.bidi = s.flg & XMP_SAMPLE_LOOP_BIDIR;
        o.loop_begin = unit * static_cast<std::uint64_t>(s.lps);
        o.loop_end = unit * static_cast<std::uint64_t>(s.lpe);
        for (int k = 0; s.data && k < s.len; ++k) {
            if (wide) {
                std::int16_t v;
                std::memcpy(&v, s.data + 2 * k, 2);
                o.data.push_back(v);
            } else {
                o.data.push_back(
                    static_cast<std::int16_t>(static_cast<std::int8_t>(s.data[k]) * 256));
            }
        }
        out.push_back(std::move(o));
    }
    x.release(c);
    x.free_context(c);
    return true;
}

// Our listing, with every wave extracted as signed data.
std::vector<Sample> load_ours(CNVTFile& f, const TempDir& tmp)
{
    std::vector<Sample> out;
    for (int i = 0; i < f.Waves(); ++i) {
        const WaveInfo& w = f.wave(i);
        Sample o;
        o.name = trim(w.name);
        o.size = w.size;
        o.loop = w.loop_mode & lm_loop;
        o.loop_begin = w.loop_begin;
        o.loop_end = w.loop_end;
        const std::string raw = tmp.path("wave.raw");
        EXPECT_EQ(f.Save_PCM(raw, i, (w.coding & c_16bit) | c_signed), 0) << "wave " << i;
        Bytes b = read_file(raw);
        if (w.coding & c_16bit) {
            for (std::size_t k = 0; k + 1 < b.size(); k += 2)
                o.data.push_back(static_cast<std::int16_t>(b[k] | (b[k + 1] << 8)));
        } else {
            for (std::uint8_t v : b)
                o.data.push_back(static_cast<std::int16_t>(static_cast<std::int8_t>(v) * 256));
        }
        out.push_back(std::move(o));
    }
    return out;
}

bool is_module(int type)
{
    return type == ft_mod || type == ft_mtm || type == ft_669 || type == ft_ult || type == ft_far ||
           type == ft_s3m || type == ft_dmf;
}

std::vector<std::string> module_files()
{
    std::vector<std::string> v;
    for (const auto& e : fs::directory_iterator(kModules)) v.push_back(e.path().string());
    std::sort(v.begin(), v.end());
    return v;
}

// Where the listing is meant to differ from libxmp's.
struct Allowance {
    bool data = true;  // compare the extracted data
    const char* why = "";
};
const std::map<std::string, Allowance> kAllowed = {
    // "M.K." means four channels to this reader; libxmp recognises the eight-channel patterns of
    // Mod's Grave by the file size. The sample data is then looked for behind four-channel
    // patterns,
    // so only the listing can agree.
    {"crystals.mod", {false, "M.K. read as 4 channels"}},
    // Its samples are packed in the 4-bit ADPCM of a later tracker (marked "ADPCM" before each),
    // which this reader does not know: it takes the packed bytes as they are, and the file, which
    // is shorter than its 8-bit samples would be, ends in the fourth one.
    {"fairli.mod", {false, "ADPCM-packed samples"}},
    // The same for the instruments of this one whose packing byte is 4.
    {"mm2flash.s3m", {false, "ADPCM-packed samples"}},
};

TEST(ModulesAgainstLibxmp, EveryRecognisedModuleListsAndExtractsLikeLibxmp)
{
    REQUIRE_TEST_MODULES();
    if (!xmp().ok()) GTEST_SKIP() << "libxmp is not installed";
    std::ostringstream sink;
    std::ostream* old_out = console().out;
    std::ostream* old_err = console().err;
    set_console(sink, sink);
    TempDir tmp;
    int compared = 0;
    std::set<int> types;
    for (const std::string& path : module_files()) {
        const std::string base = fs::path(path).filename().string();
        const int type = DetectType(path);
        if (!is_module(type)) continue;
        std::vector<Sample> oracle;
        if (!load_oracle(path, type, oracle)) continue;  // broken on purpose: see the next test
        SCOPED_TRACE(base);
        auto reader = GetFileType(path);
        ASSERT_EQ(reader->Open(path), 0);
        std::vector<Sample> ours = load_ours(*reader, tmp);
        reader->Close();
        auto allowed = kAllowed.find(base);
        const bool data = allowed == kAllowed.end() || allowed->second.data;
        // libxmp lists the samples of a truncated module at their full length (filling what is
        // missing); ours holds what the file holds: the waves behind the end are gone and the last
        // one is cut.
        const bool truncated = ours.size() < oracle.size() ||
                               (!ours.empty() && ours.back().size < oracle[ours.size() - 1].size);
        if (truncated) {
            ASSERT_LE(ours.size(), oracle.size());
        } else {
            ASSERT_EQ(ours.size(), oracle.size());
        }
        for (std::size_t i = 0; i < ours.size(); ++i) {
            SCOPED_TRACE("wave " + std::to_string(i));
            const Sample& a = ours[i];
            const Sample& b = oracle[i];
            const bool cut = truncated && i + 1 == ours.size() && a.size < b.size;
            EXPECT_EQ(a.name, b.name);
            if (cut) {
                EXPECT_LT(a.size, b.size);
            } else {
                EXPECT_EQ(a.size, b.size);
            }
            if (!cut) {
                EXPECT_EQ(a.loop, b.loop);
                if (a.loop && b.loop) {
                    EXPECT_EQ(a.loop_begin, b.loop_begin);
                    EXPECT_EQ(a.loop_end, b.loop_end);
                }
            }
            if (!data) continue;
            // For smooth playing libxmp copies the first samples of a loop over the four behind its
            // end; those are not the file's data.
            std::vector<std::int16_t> want(
                b.data.begin(), b.data.begin() + static_cast<std::ptrdiff_t>(
                                                     std::min(b.data.size(), a.data.size())));
            std::vector<std::int16_t> got(
                a.data.begin(), a.data.begin() + static_cast<std::ptrdiff_t>(want.size()));
            if (b.loop) {
                const std::size_t end = static_cast<std::size_t>(
                    b.loop_end * a.data.size() / std::max<std::uint64_t>(a.size, 1));
                for (std::size_t k = end; k < end + 4 && k < want.size(); ++k) want[k] = got[k];
            }
            auto miss = std::mismatch(got.begin(), got.end(), want.begin());
            EXPECT_TRUE(miss.first == got.end())
                << "sample " << (miss.first - got.begin()) << " of " << got.size() << " differs";
            EXPECT_EQ(got.size(), a.data.size());
        }
        ++compared;
        types.insert(type);
    }
    set_console(*old_out, *old_err);
    // The test data holds modules of all these formats; none may be lost to detection. (FROZEN.DMF
    // is not a Delusion module: it has no "DDMF" magic, and neither libxmp nor libopenmpt loads it.
    // Delusion modules are tested on synthetic files.)
    EXPECT_GE(compared, 15);
    EXPECT_EQ(types, (std::set<int>{ft_mod, ft_mtm, ft_669, ft_ult, ft_far, ft_s3m}));
}

}  // namespace
}  // namespace cnvt::test

namespace cnvt::test {
namespace {

// Every file of the test data, the broken ones too: an error, or waves that lie inside the file
// and convert cleanly.
TEST(ModulesBroken, EveryTestFileOpensOrFailsCleanly)
{
    REQUIRE_TEST_MODULES();
    std::ostringstream sink;
    std::ostream* old_out = console().out;
    std::ostream* old_err = console().err;
    set_console(sink, sink);
    TempDir tmp;
    for (const std::string& path : module_files()) {
        SCOPED_TRACE(path);
        const int type = DetectType(path);
        if (!is_module(type)) continue;
        auto reader = GetFileType(path);
        const int code = reader->Open(path);
        EXPECT_TRUE(code == e_ok || code == e_read || code == e_unsupported ||
                    code == e_compression)
            << code;
        if (code != e_ok) continue;
        const std::uint64_t size = fs::file_size(path);
        for (int i = 0; i < reader->Waves(); ++i) {
            const WaveInfo& w = reader->wave(i);
            EXPECT_LE(w.offset + w.size, size);
            EXPECT_LE(w.loop_begin, w.loop_end);
            EXPECT_LE(w.loop_end, w.size);
            EXPECT_EQ(reader->Save_PCM(tmp.path("w.raw"), i, w.coding), 0);
            EXPECT_EQ(read_file(tmp.path("w.raw")).size(), w.size);
        }
    }
    set_console(*old_out, *old_err);
}

// A truncated module keeps the waves that are there and says which one the file cuts.
TEST(ModulesBroken, TruncatedSampleDataIsReadAsFarAsItGoesAndReported)
{
    REQUIRE_TEST_MODULES();
    std::ostringstream out, err;
    std::ostream* old_out = console().out;
    std::ostream* old_err = console().err;
    set_console(out, err);
    auto reader = GetFileType(kModules + "/play_mod_bad_invloop.mod");
    ASSERT_EQ(reader->Open(kModules + "/play_mod_bad_invloop.mod"), 0);
    set_console(*old_out, *old_err);
    // "bad sample" claims 131070 bytes behind the 16 of the first; the file ends there.
    ASSERT_EQ(reader->Waves(), 1);
    EXPECT_EQ(reader->wave(0).size, 16u);
    EXPECT_NE(err.str().find("wave 2 (bad sample"), std::string::npos) << err.str();
    EXPECT_NE(err.str().find("holds 0 of 131070 bytes"), std::string::npos) << err.str();
}

// Every prefix (of the first 16 KB) of every recognised module, and the file with its size
// fields corrupted: never a crash, a hang or a read outside the file.
TEST(ModulesBroken, EveryPrefixOfEveryModule)
{
    REQUIRE_TEST_MODULES();
    for (const std::string& path : module_files()) {
        const int type = DetectType(path);
        if (!is_module(type)) continue;
        SCOPED_TRACE(path);
        Bytes b = read_file(path);
        if (b.size() > 16000) b.resize(16000);
        check_every_prefix(
            b, [type] { return MakeReader(type); }, true, 150);
    }
}

}  // namespace
}  // namespace cnvt::test

namespace cnvt::test {
namespace {

// Modules of 4, 6 and 8 channels built here (the test data has only four-channel MODs), with the
// highest order entry odd and even: libxmp finds the same sample data behind the patterns.
TEST(ModulesAgainstLibxmp, ChannelTagsOfSyntheticMods)
{
    if (!xmp().ok()) GTEST_SKIP() << "libxmp is not installed";
    TempDir tmp;
    struct Case {
        const char* tag;
        int pattern_bytes;  // per stored pattern
        bool pairs;         // the order list counts four-channel halves
    };
    const Case cases[] = {
        {"M.K.", 1024, false}, {"6CHN", 1536, false}, {"8CHN", 2048, false}, {"FLT8", 2048, true}};
    for (const Case& c : cases) {
        for (int highest : {0, 1, 6, 9}) {
            SCOPED_TRACE(std::string(c.tag) + " highest " + std::to_string(highest));
            Builder b;
            b.field("Synthetic", 20);
            const std::uint16_t words[3] = {300, 0, 77};
            for (int i = 0; i < 31; ++i) {
                const std::uint16_t w = i < 3 ? words[i] : 0;
                b.field(w ? "Sample " + std::to_string(i) : std::string(), 22)
                    .be16(w)
                    .u8(0)
                    .u8(64)
                    .be16(0)
                    .be16(0);
            }
            b.u8(2).u8(127);
            for (int i = 0; i < 128; ++i) b.u8(i == 1 ? highest : 0);
            b.str(c.tag);
            const int stored = c.pairs ? highest / 2 + 1 : highest + 1;
            b.zeros(static_cast<std::size_t>(stored) * c.pattern_bytes);
            for (int i = 0; i < 3; ++i)
                b.bytes(pattern_bytes(2u * words[i], static_cast<std::uint32_t>(i + 7)));
            const std::string path = tmp.path("synthetic.mod");
            write_file(path, b.data());
            std::vector<Sample> oracle;
            ASSERT_TRUE(load_oracle(path, ft_mod, oracle));
            auto reader = GetFileType(path);
            ASSERT_EQ(reader->Open(path), 0);
            std::vector<Sample> ours = load_ours(*reader, tmp);
            ASSERT_EQ(ours.size(), oracle.size());
            ASSERT_EQ(ours.size(), 2u);
            for (std::size_t i = 0; i < ours.size(); ++i) {
                EXPECT_EQ(ours[i].name, oracle[i].name);
                EXPECT_EQ(ours[i].size, oracle[i].size);
                EXPECT_TRUE(ours[i].data == oracle[i].data) << "wave " << i;
            }
        }
    }
}

// A Scream Tracker 3 module built here with an 8-bit and a 16-bit looped sample (the test data
// has 8-bit samples only): lengths and loop points count samples, as libxmp reads them.
TEST(ModulesAgainstLibxmp, SixteenBitScreamTrackerSamples)
{
    if (!xmp().ok()) GTEST_SKIP() << "libxmp is not installed";
    struct Ins {
        std::uint8_t flags;  // 1 loop, 4 16-bit
        std::uint32_t length, loop_begin, loop_end;
    };
    const Ins ins[] = {{1, 300, 20, 280}, {1 | 4, 200, 10, 150}, {4, 77, 0, 0}};
    const std::size_t count = std::size(ins);
    // Header, two orders, the pointers; an instrument every 5 paragraphs from 8 on, one empty
    // pattern, the sample data from paragraph 32 on.
    Bytes f(32 * 16, 0);
    Builder h;
    h.field("Synthetic", 28)
        .u8(0x1A)
        .u8(16)
        .le16(0)
        .le16(2)
        .le16(static_cast<std::uint32_t>(count))
        .le16(1);
    h.le16(0).le16(0x1320).le16(2).str("SCRM").u8(64).u8(6).u8(125).u8(0xB0).zeros(12);
    for (int c = 0; c < 32; ++c) h.u8(c < 4 ? c : 255);
    h.u8(0).u8(255);
    for (std::size_t i = 0; i < count; ++i) h.le16(static_cast<std::uint32_t>(8 + 5 * i));
    h.le16(24);  // the pattern
    std::copy(h.data().begin(), h.data().end(), f.begin());
    std::uint32_t para = 32;
    for (std::size_t i = 0; i < count; ++i) {
        Builder r;
        r.u8(1)
            .field("FILE", 12)
            .u8(0)
            .le16(para)
            .le32(ins[i].length)
            .le32(ins[i].loop_begin)
            .le32(ins[i].loop_end);
        r.u8(64)
            .u8(0)
            .u8(0)
            .u8(ins[i].flags)
            .le32(8363)
            .zeros(12)
            .field("Sample " + std::to_string(i), 28)
            .str("SCRS");
        std::copy(r.data().begin(), r.data().end(),
                  f.begin() + static_cast<std::ptrdiff_t>(16 * (8 + 5 * i)));
        const std::size_t bytes = ins[i].length * ((ins[i].flags & 4) ? 2 : 1);
        f.resize(16 * para);
        const Bytes d = pattern_bytes(bytes, static_cast<std::uint32_t>(i + 3));
        f.insert(f.end(), d.begin(), d.end());
        para += static_cast<std::uint32_t>((bytes + 15) / 16);
    }
    f.resize(16 * para);
    f[16 * 24] = 66;  // the empty pattern: its packed length, then 64 row ends
    TempDir tmp;
    const std::string path = tmp.path("synthetic.s3m");
    write_file(path, f);
    std::vector<Sample> oracle;
    ASSERT_TRUE(load_oracle(path, ft_s3m, oracle));
    auto reader = GetFileType(path);
    ASSERT_EQ(reader->Open(path), 0);
    std::vector<Sample> ours = load_ours(*reader, tmp);
    ASSERT_EQ(ours.size(), count);
    ASSERT_EQ(oracle.size(), count);
    for (std::size_t i = 0; i < count; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(ours[i].name, oracle[i].name);
        EXPECT_EQ(ours[i].size, oracle[i].size);
        EXPECT_EQ(ours[i].loop, oracle[i].loop);
        if (ours[i].loop) {
            EXPECT_EQ(ours[i].loop_begin, oracle[i].loop_begin);
            EXPECT_EQ(ours[i].loop_end, oracle[i].loop_end);
        }
        // libxmp copies the first samples of a loop over the ones behind its end; compare up to it.
        const std::size_t upto =
            oracle[i].loop
                ? static_cast<std::size_t>(oracle[i].loop_end / ((ins[i].flags & 4) ? 2 : 1))
                : ours[i].data.size();
        ASSERT_EQ(ours[i].data.size(), oracle[i].data.size());
        EXPECT_TRUE(std::equal(ours[i].data.begin(),
                               ours[i].data.begin() + static_cast<std::ptrdiff_t>(upto),
                               oracle[i].data.begin()));
    }
}

// The program end to end: -OUT extracts each wave of a module in its container's own sample
// format (MOD: signed 8-bit .SAM, 669: unsigned 8-bit .SND), numbered after the module's name.
TEST(ModulesProgram, OutExtractsEveryWave)
{
    REQUIRE_TEST_MODULES();
    if (!xmp().ok()) GTEST_SKIP() << "libxmp is not installed";
    TempDir tmp;
    struct Case {
        const char* file;
        const char* base;
        const char* ext;
        int type;
        std::uint8_t flip;  // unsigned output: back to signed for the comparison
    };
    for (const Case c : {Case{"ode2ptk.mod", "ODE2PT", "SAM", ft_mod, 0},
                         Case{"sonic_boom.669", "SONIC_", "SND", ft_669, 0x80}}) {
        SCOPED_TRACE(c.file);
        const std::string dir = tmp.path(c.base);
        const RunResult r = run_convert({kModules + "/" + c.file, dir, "-OUT"});
        EXPECT_EQ(r.code, 0);
        EXPECT_EQ(r.err, "");
        std::vector<Sample> oracle;
        ASSERT_TRUE(load_oracle(kModules + "/" + c.file, c.type, oracle));
        for (std::size_t i = 0; i < oracle.size(); ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "%s%02zu.%s", c.base, i, c.ext);
            SCOPED_TRACE(name);
            const Bytes got = read_file(dir + "/" + name);
            ASSERT_EQ(got.size(), oracle[i].size);
            std::size_t same = 0;
            for (std::size_t k = 0; k < got.size(); ++k)
                same += static_cast<std::int8_t>(got[k] ^ c.flip) * 256 == oracle[i].data[k];
            // All but the four samples behind a loop's end (see above).
            EXPECT_GE(same + (oracle[i].loop ? 4 : 0), got.size());
        }
        std::size_t lines = 0;
        for (std::size_t at = r.out.find("\tExtracting "); at != std::string::npos;
             at = r.out.find("\tExtracting ", at + 1))
            ++lines;
        EXPECT_EQ(lines, oracle.size());
    }
}

}  // namespace
}  // namespace cnvt::test

namespace cnvt::test {
namespace {

// The listing of a real module: names cut to 14 characters, sizes, loop marks and loop points.
TEST(ModulesProgram, ListingOfAModule)
{
    REQUIRE_TEST_MODULES();
    const RunResult r = run_convert({kModules + "/ode2ptk.mod"});
    EXPECT_EQ(r.code, 0);
    const std::string want =
        "  File    : ode2ptk.mod\n"
        "  Text    : Ode to Protracker\n"
        "  Source  : Protracker/Fastracker/Startracker Module\n"
        "\n"
        "    WaveSample      Size    Rate   Lo Root Hi   Ste 16B Loop   Begin   End\n"
        "    ------------------------------------------------------------------------\n"
        "    -<Asle/Lithium     152  22100  C0  C4  B8    -   -   -->      24     152\n"
        "    This MOD was m    3686  22100  C0  C4  B8    -   -   -- \n"
        "    to fuck as man    3316  22100  C0  C4  B8    -   -   -- \n"
        "    I got inspirat      16  22100  C0  C4  B8    -   -   -->       0      16\n"
        "    of a MOD by Ma     128  22100  C0  C4  B8    -   -   -->       0     128\n"
        "                        32  22100  C0  C4  B8    -   -   -->       0      32\n"
        "    smp by MadFrea     128  22100  C0  C4  B8    -   -   -->       0     128\n"
        "                        64  22100  C0  C4  B8    -   -   -->       0      64\n"
        "\n"
        "\t\t\t8 WaveSample(s) use 7522 Bytes\n";
    const std::size_t at = r.out.find("  File    :");
    ASSERT_NE(at, std::string::npos) << r.out;
    EXPECT_EQ(r.out.substr(at), want);
}

}  // namespace
}  // namespace cnvt::test
