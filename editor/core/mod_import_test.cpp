/*
 * Checks the module import first on small files built in memory and then on real modules, with
 * libxmp as the oracle. PtBuilder writes the bytes of a module, the Import fixture supplies a
 * session whose targets write to one shared log, and each test compares the resulting patterns,
 * order list, messages and logged calls with what the file should give. A test calls use() before
 * an import, because that puts a recognisable old module in place and empties the log.
 */
#include "editor/core/mod_import.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "editor/core/log_target.h"
#include "editor/core/module_files.h"
#include "editor/core/startup.h"
#include "editor/testing/xmp.h"
#include "editor/ui/testing.h"

namespace core {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using Log = std::vector<std::string>;

const std::string kModules = TRAKO_TESTDATA_DIR "/modules";

// The shared test data lies beside the checkout; where it is absent these tests say so and skip.
#define REQUIRE_TEST_MODULES() \
    if (!fs::is_directory(kModules)) GTEST_SKIP() << "no test data at " << kModules

// A target that logs every sample handed to it: number, name, data size and volume factor.
class PtTarget : public LogTarget {
public:
    using LogTarget::LogTarget;
    bool makes_patches = true;
    // Sample numbers start at 0, so -1 matches none and lets them all succeed.
    int fail_at = -1;  // the sample whose patch cannot be made
    std::vector<Bytes> data;

    std::optional<bool> ADD_PT_PATCH(const PtSample& s) override
    {
        // Returns before logging, so a target that makes no patches leaves no ADD_PT_PATCH entry
        // in the log.
        if (!makes_patches) return std::nullopt;
        const char* n = reinterpret_cast<const char*>(s.header.data());
        char buf[32];
        std::snprintf(buf, sizeof buf, "%.2f", s.vscale);
        // A name that fills all 22 bytes has no terminating zero, so the search is bounded by the
        // field.
        add("ADD_PT_PATCH " + std::to_string(s.number) + " " +
            std::string(n, std::find(n, n + 22, '\0')) + " " + std::to_string(s.data.size()) + " " +
            buf);
        // The span views the file's bytes, often a temporary passed to the import, so the data is
        // copied for checks made after the call.
        data.emplace_back(s.data.begin(), s.data.end());
        return s.number != fail_at;
    }
};

// A Protracker module put together cell by cell. Sample j's data is its length in bytes of
// the value j + 1.
struct PtBuilder {
    std::string name = "synthetic";
    int length = 1;
    // With the defaults the highest order is 0, so build() writes exactly one pattern.
    std::array<uint8_t, 128> orders{};
    // Lengths are in words as in the file: 3 here means 6 bytes of data.
    std::array<uint16_t, 31> sample_words{};
    std::vector<Bytes> patterns;

    // Patterns are added blank up to pat. The order table is not touched, so a test that needs
    // pattern 5 in the file must also name 5 or higher in orders.
    void cell(int pat, int row, int ch, int sample, int period, int fx, int fxdata)
    {
        while (static_cast<int>(patterns.size()) <= pat) patterns.emplace_back(1024, 0);
        // Cells lie row by row, four bytes each: row 1, channel 1 starts at byte 20.
        uint8_t* b = patterns[pat].data() + (row * 4 + ch) * 4;
        // The sample number is split over two bytes and the period's top bits share the first.
        // Sample 17 with period 428 (0x1AC) gives 0x11, 0xAC and 0x10 plus the effect.
        b[0] = static_cast<uint8_t>((sample & 0xF0) | ((period >> 8) & 0x0F));
        b[1] = static_cast<uint8_t>(period & 0xFF);
        b[2] = static_cast<uint8_t>(((sample & 0x0F) << 4) | (fx & 0x0F));
        b[3] = static_cast<uint8_t>(fxdata);
    }
    Bytes build() const
    {
        Bytes f(1084, 0);
        std::copy(name.begin(), name.begin() + std::min<size_t>(name.size(), 20), f.begin());
        for (int j = 0; j < 31; ++j) {
            uint8_t* h = f.data() + 20 + j * 30;
            const std::string n = "smp" + std::to_string(j + 1);
            std::copy(n.begin(), n.end(), h);
            h[22] = static_cast<uint8_t>(sample_words[j] >> 8);
            h[23] = static_cast<uint8_t>(sample_words[j]);
            // Volume 64 in the header; the length before it is big-endian and the fine tune byte
            // stays 0.
            h[25] = 64;
        }
        f[950] = static_cast<uint8_t>(length);
        f[951] = 127;
        std::copy(orders.begin(), orders.end(), f.begin() + 952);
        std::copy_n("M.K.", 4, f.begin() + 1080);
        // The count follows the whole order table and not the song length. Patterns named there
        // but not filled in are written blank, and patterns above the highest order are left out.
        const int stored = *std::max_element(orders.begin(), orders.end()) + 1;
        for (int p = 0; p < stored; ++p) {
            if (p < static_cast<int>(patterns.size()))
                f.insert(f.end(), patterns[p].begin(), patterns[p].end());
            else
                f.insert(f.end(), 1024, 0);
        }
        // Each sample has its own fill value, so a start that is off by some bytes shows up as
        // wrong contents and not only as a wrong size.
        for (int j = 0; j < 31; ++j)
            f.insert(f.end(), 2u * sample_words[j], static_cast<uint8_t>(j + 1));
        return f;
    }
};

// The members are built in the order they are declared, and later ones take earlier ones in their
// constructors, so the order must be kept.
struct Import : ::testing::Test {
    ui::TestUi t;
    PatternModel pm{t.ui};
    SamplePool samples;
    Dispatch d{pm, t.ui, samples};
    Session s{t.ui, pm, d};
    Log log;
    std::array<PtTarget*, MOD_TYPE_COUNT> tg{};

    Import()
    {
        // The dispatcher takes ownership of the targets; tg keeps plain pointers to them, indexed
        // by type, so that tests can change their settings and read their data.
        for (int i = 0; i < MOD_TYPE_COUNT; ++i)
            tg[i] = static_cast<PtTarget*>(
                &d.ADD_TARGET(std::make_unique<PtTarget>(static_cast<mod_type>(i), log)));
    }
    // The target of the run, with a module of one marked pattern.
    PtTarget& use(mod_type type, int channels)
    {
        pm.MOD_TYPE = type;
        pm.SET_CHANNELS(channels);
        pm.KILL_PATTERNS();
        pm.RESET_PATTLIST();
        // Note 99 marks the old module: a test that still finds it in pattern 0 knows that nothing
        // was replaced.
        pm.APPEND_NEW_PATTERN()->at(0, 0).note = 99;
        pm.MODNAME = "Old";
        // Cleared last, so that calls made while setting up do not count as calls of the import.
        log.clear();
        tg[type]->data.clear();
        return *tg[type];
    }
    std::string last_screen() const { return t.keys.seen.empty() ? "" : t.keys.seen.back().dump(); }
    std::vector<int16_t> list() const
    {
        auto e = pm.PATTLIST_ENTRIES();
        return {e.begin(), e.end()};
    }
};

// ---- the Part's cases on small modules ----

TEST(PtFreq, TableEndsAndMisses)
{
    EXPECT_EQ(FIND_PT_FREQ(856), 1);
    EXPECT_EQ(FIND_PT_FREQ(428), 13);
    EXPECT_EQ(FIND_PT_FREQ(113), 36);
    EXPECT_EQ(FIND_PT_FREQ(0), 0);
    // 857 misses the first entry by one, and 1712 is twice 856, an octave below the table; neither
    // is rounded to a neighbour.
    EXPECT_EQ(FIND_PT_FREQ(857), 0);
    EXPECT_EQ(FIND_PT_FREQ(1712), 0);
}

TEST_F(Import, CellsBecomePatternWordsWithTheTargetsTransposition)
{
    PtBuilder b;
    // The first 20 characters end after five of the x's; the tab and the newline among them become
    // spaces, which gives the name expected below.
    b.name = "synthetic\tname\nxxxxxxxx";  // cut to 20, control characters blanked
    b.cell(0, 0, 0, 17, 0, 0, 0);          // sample, no period
    b.cell(0, 1, 1, 3, 428, 0xC, 32);      // C-2
    b.cell(0, 2, 2, 0, 856, 0xF, 6);       // lowest of the table
    // Sample 31 is 0x1F, so it needs both halves of the split number, and 113 is the last entry of
    // the table.
    b.cell(0, 3, 3, 31, 113, 0x3, 0);      // highest
    b.cell(0, 4, 0, 1, 0, 0xE, 0x91);
    const Bytes f = b.build();
    struct Case {
        mod_type type;
        int channels;
        int c2;
    };
    // Period 428 is place 13, plus 12 is 25; only the mt_gravis target transposes, by -6, to 19.
    for (const Case& c : {Case{mt_sblast, 9, 25}, Case{mt_gravis, 14, 19},
                          Case{mt_corvalane, 6, 25}, Case{mt_gboy, 4, 25}, Case{mt_tals, 4, 25}}) {
        use(c.type, c.channels);
        ASSERT_TRUE(IMPORT_PT_MODULE(s, f, 64));
        ASSERT_EQ(pm.NOPATT, 1);
        const pattern& p = *pm.FIND_PATTERN(0);
        ASSERT_EQ(p.channels, c.channels);
        EXPECT_EQ(p.at(0, 0), (pattern_word{17, 0, 0, 0}));
        // The range asked for is 64, a factor of 65/65, so the volume 32 comes through unchanged.
        EXPECT_EQ(p.at(1, 1), (pattern_word{3, static_cast<uint8_t>(c.c2), 12, 32}));
        EXPECT_EQ(p.at(2, 2).note, c.c2 - 12);
        // Period 113 is place 36, 23 places above 428: note 48 where C-2 is 25.
        EXPECT_EQ(p.at(3, 3), (pattern_word{31, static_cast<uint8_t>(c.c2 + 23), 3, 0}));
        EXPECT_EQ(p.at(4, 0), (pattern_word{1, 0, 14, 0x91}));
        // channels past the fourth stay blank
        for (int row = 0; row < 64; ++row)
            for (int ch = 4; ch < c.channels; ++ch) EXPECT_TRUE(PW_BLANK(p.at(row, ch)));
        EXPECT_EQ(pm.MODNAME, "synthetic name xxxxx");
        EXPECT_EQ(list(), (std::vector<int16_t>{0}));
        EXPECT_TRUE(t.keys.empty());  // no message
    }
}

TEST_F(Import, VolumeSetIsRescaledAndSaturates)
{
    PtBuilder b;
    b.cell(0, 0, 0, 1, 0, 0xC, 64);
    b.cell(0, 1, 0, 1, 0, 0xC, 32);
    b.cell(0, 2, 0, 1, 0, 0xC, 255);
    b.cell(0, 3, 0, 1, 0, 0xA, 64);  // other effects keep their data
    const Bytes f = b.build();
    struct Case {
        int maxvol;
        std::array<int, 3> want;
        const char* vscale;
    };
    // The factor is (maxvol + 1) / 65 after maxvol is held to 0 to 255. So 1000 acts as 255 and
    // takes 64 to 252, while -5 acts as 0, where only 255 leaves something: 255/65 is 3.9, cut to
    // 3.
    for (const Case& c : {Case{64, {64, 32, 255}, "1.00"}, Case{63, {63, 31, 251}, "0.98"},
                          Case{127, {126, 63, 255}, "1.97"}, Case{1000, {252, 126, 255}, "3.94"},
                          Case{-5, {0, 0, 3}, "0.02"}}) {
        use(mt_sblast, 9);
        ASSERT_TRUE(IMPORT_PT_MODULE(s, f, c.maxvol));
        const pattern& p = *pm.FIND_PATTERN(0);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(p.at(i, 0).fxdata, c.want[i]) << c.maxvol << " " << i;
        EXPECT_EQ(p.at(3, 0).fxdata, 64);
        // The same factor reaches the target with the sample. The size is 0 because the builder
        // was given no sample length.
        EXPECT_EQ(log.back(), std::string("SBla ADD_PT_PATCH 0 smp1 0 ") + c.vscale);
    }
}

TEST_F(Import, OrderListAndPatternsPastTheSongLength)
{
    PtBuilder b;
    b.length = 3;
    b.orders[0] = 0;
    b.orders[1] = 5;
    b.orders[2] = 2;
    // Entry 7 makes eight patterns. An import that looked only at the three entries played would
    // stop after pattern 5 and take patterns 6 and 7 for sample data.
    b.orders[3] = 7;  // past the song length: stored, so imported
    for (int p = 0; p < 8; ++p) b.cell(p, 63, 3, 0, 0, 0xF, p + 1);
    // The highest sample used is now 2, so two samples are handed over, although sample 1 appears
    // in no cell.
    b.cell(7, 0, 0, 2, 0, 0, 0);
    b.sample_words[0] = 3;
    b.sample_words[1] = 5;
    use(mt_sblast, 9);
    ASSERT_TRUE(IMPORT_PT_MODULE(s, b.build(), 64));
    EXPECT_EQ(pm.NOPATT, 8);
    for (int p = 0; p < 8; ++p) EXPECT_EQ(pm.FIND_PATTERN(p)->at(63, 3).fxdata, p + 1);
    // The old patches are dropped before the first new one arrives, and the fourth order entry is
    // not part of the list.
    EXPECT_EQ(list(), (std::vector<int16_t>{0, 5, 2}));
    // the sample data behind the last stored pattern reaches the target
    EXPECT_EQ(log, (Log{"SBla KILL_PATCHES", "SBla ADD_PT_PATCH 0 smp1 6 1.00",
                        "SBla ADD_PT_PATCH 1 smp2 10 1.00"}));
    EXPECT_EQ(tg[mt_sblast]->data[0], Bytes(6, 1));
    // The second sample starts 6 bytes in, behind the first; a wrong start would mix in the value
    // 1.
    EXPECT_EQ(tg[mt_sblast]->data[1], Bytes(10, 2));
}

TEST_F(Import, SongLengthIsHeldToTheOrderTable)
{
    struct Case {
        int length;
        size_t want;
    };
    // Length 0 leaves an empty list, which the import replaces by the reset list with its single
    // entry 0. Lengths above 128 would run past the table into the format tag and are cut.
    for (const Case& c : {Case{0, 1}, Case{1, 1}, Case{128, 128}, Case{200, 128}, Case{255, 128}}) {
        PtBuilder b;
        b.length = c.length;
        // The highest entry is 2, so three patterns are stored whatever the length says.
        for (int i = 0; i < 128; ++i) b.orders[i] = static_cast<uint8_t>(i % 3);
        use(mt_sblast, 9);
        ASSERT_TRUE(IMPORT_PT_MODULE(s, b.build(), 64));
        EXPECT_EQ(list().size(), c.want) << c.length;
        EXPECT_EQ(pm.NOPATT, 3);
        if (c.length == 0) {
            EXPECT_EQ(list(), (std::vector<int16_t>{0}));
        }
    }
}

TEST_F(Import, InvalidPeriodsGiveOneMessageWithTheirCount)
{
    PtBuilder b;
    for (int row = 0; row < 64; ++row)
        for (int ch = 0; ch < 4; ++ch)
            b.cell(0, row, ch, 1, 850, 0, 0);  // finetuned: not in the table
    // Overwrites one of the 256 bad cells, which leaves 255 to be counted and one with a proper
    // note.
    b.cell(0, 5, 1, 1, 428, 0, 0);
    use(mt_sblast, 9);
    // One key is queued to answer the one message; the empty queue checked after the import shows
    // that it was read.
    t.keys.key(' ');
    ASSERT_TRUE(IMPORT_PT_MODULE(s, b.build(), 64));
    EXPECT_TRUE(t.keys.empty());
    EXPECT_NE(last_screen().find("Invalid frequency"), std::string::npos);
    EXPECT_NE(last_screen().find("255 cells were imported without a note"), std::string::npos);
    const pattern& p = *pm.FIND_PATTERN(0);
    // A cell with an unknown period loses only its note; the sample number stays.
    EXPECT_EQ(p.at(0, 0), (pattern_word{1, 0, 0, 0}));
    EXPECT_EQ(p.at(5, 1).note, 25);
}

TEST_F(Import, ShortFilesKeepTheCompletedPatterns)
{
    PtBuilder b;
    b.length = 3;
    b.orders = {0, 1, 2};
    for (int p = 0; p < 3; ++p) b.cell(p, 0, 0, 4, 428, 0, 0);
    // 100 words are 200 bytes, the size expected from the complete file.
    b.sample_words[3] = 100;
    const Bytes full = b.build();
    struct Case {
        size_t size;
        int patterns;
        size_t sample_bytes;
    };
    // The complete file has 1084 + 3072 + 200 bytes. Cutting 50 shortens only the sample; cutting
    // one byte into the last pattern drops that whole pattern and leaves no sample data.
    for (const Case& c :
         {Case{full.size(), 3, 200}, Case{full.size() - 50, 3, 150}, Case{1084 + 3 * 1024, 3, 0},
          Case{1084 + 3 * 1024 - 1, 2, 0}, Case{1084 + 1024 + 3, 1, 0}}) {
        use(mt_sblast, 9);
        ASSERT_TRUE(IMPORT_PT_MODULE(s, std::span(full).first(c.size), 64)) << c.size;
        EXPECT_EQ(pm.NOPATT, c.patterns) << c.size;
        // patches are still requested for the samples used
        EXPECT_EQ(log.size(), 5u) << c.size;
        EXPECT_EQ(log.back(),
                  "SBla ADD_PT_PATCH 3 smp4 " + std::to_string(c.sample_bytes) + " 1.00");
        // The order list is not trimmed to the patterns that survived, so it may name patterns
        // that are not there.
        EXPECT_EQ(list(), (std::vector<int16_t>{0, 1, 2}));
    }
    // the header alone: no pattern, so no sample is used; the list stays as the file gives it
    use(mt_sblast, 9);
    // Exactly the header is still accepted; the limit is tested from the other side, with 1083
    // bytes, in the next test.
    ASSERT_TRUE(IMPORT_PT_MODULE(s, std::span(full).first(1084), 64));
    EXPECT_EQ(pm.NOPATT, 0);
    EXPECT_EQ(log, Log{"SBla KILL_PATCHES"});
    EXPECT_EQ(list(), (std::vector<int16_t>{0, 1, 2}));
}

TEST_F(Import, AFileShorterThanTheHeaderChangesNothing)
{
    const Bytes f = PtBuilder().build();
    for (size_t n : {size_t{0}, size_t{20}, size_t{950}, size_t{1083}}) {
        use(mt_sblast, 9);
        t.keys.key(' ');
        EXPECT_FALSE(IMPORT_PT_MODULE(s, std::span(f).first(n), 64));
        EXPECT_NE(last_screen().find("That is not a Protracker module"), std::string::npos);
        EXPECT_EQ(pm.NOPATT, 1);
        EXPECT_EQ(pm.FIND_PATTERN(0)->at(0, 0).note, 99);
        EXPECT_EQ(pm.MODNAME, "Old");
        // An empty log shows that the target was not asked to free its patches, so the refusal
        // came before the old module was dropped.
        EXPECT_TRUE(log.empty());
    }
}

TEST_F(Import, SampleHandOverStopsOnFailureAndIsCappedAt31)
{
    PtBuilder b;
    // 0xF5 is 245, far beyond the 31 headers; without the cap the import would read headers that
    // do not exist.
    b.cell(0, 0, 0, 0xF5, 0, 0, 0);  // a sample number past 31 from the high nibble
    PtTarget& sb = use(mt_sblast, 9);
    ASSERT_TRUE(IMPORT_PT_MODULE(s, b.build(), 64));
    // One KILL_PATCHES and then the 31 samples, numbered 0 to 30.
    EXPECT_EQ(log.size(), 1u + 31u);
    EXPECT_EQ(log.back(), "SBla ADD_PT_PATCH 30 smp31 0 1.00");

    b = PtBuilder();
    b.cell(0, 0, 0, 9, 0, 0, 0);
    // Sample number 2 is logged and then fails, so numbers 3 to 8 are not offered although the
    // pattern uses sample 9.
    sb.fail_at = 2;
    use(mt_sblast, 9);
    ASSERT_TRUE(IMPORT_PT_MODULE(s, b.build(), 64));
    EXPECT_EQ(log, (Log{"SBla KILL_PATCHES", "SBla ADD_PT_PATCH 0 smp1 0 1.00",
                        "SBla ADD_PT_PATCH 1 smp2 0 1.00", "SBla ADD_PT_PATCH 2 smp3 0 1.00"}));
    sb.fail_at = -1;

    // a target that makes no patches of samples says so once; the patterns are imported
    sb.makes_patches = false;
    // use() does not reset the switches of a target, which is why fail_at is put back by hand
    // above.
    use(mt_sblast, 9);
    t.keys.key(' ');
    ASSERT_TRUE(IMPORT_PT_MODULE(s, b.build(), 64));
    EXPECT_NE(last_screen().find("Patches will not be loaded"), std::string::npos);
    EXPECT_EQ(pm.FIND_PATTERN(0)->at(0, 0).inst, 9);
    EXPECT_TRUE(t.keys.empty());

    // a target that keeps its patches warns before they are replaced
    PtTarget& gu = use(mt_gravis, 14);
    // With offers false the target answers KILL_PATCHES with false. The import tells the user and
    // goes on with the new module.
    gu.offers = false;
    t.keys.key(' ');
    ASSERT_TRUE(IMPORT_PT_MODULE(s, b.build(), 64));
    EXPECT_TRUE(t.keys.empty());
    EXPECT_NE(t.keys.seen.back().dump().find("will not free"), std::string::npos);
}

TEST_F(Import, ThroughTheLoadMenuAsAUserDoesIt)
{
    PtBuilder b;
    b.cell(0, 0, 0, 1, 428, 0xC, 64);
    // The process number in the name keeps test runs at the same time from sharing a directory.
    const fs::path dir = fs::temp_directory_path() / ("trako-import-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    {
        const Bytes f = b.build();
        // The stream is a temporary that closes at the end of the statement, so the file is
        // completely written before it is loaded.
        std::ofstream(dir / "song.mod", std::ios::binary)
            .write(reinterpret_cast<const char*>(f.data()), static_cast<std::streamsize>(f.size()));
    }
    use(mt_sblast, 9);
    ModuleFiles files(s);
    // The first Enter answers the load menu; then 63 is typed as the volume range and confirmed.
    t.keys.key(ui::K_ENTER).type("63").key(ui::K_ENTER);
    EXPECT_EQ(files.LOAD_MODULE_FILE((dir / "song.mod").string()), 1);
    EXPECT_TRUE(t.keys.seen.front().contains("Load module as"));
    EXPECT_TRUE(t.keys.seen.back().contains("Scale volumes to"));
    // Volume 64 times 64/65 is 63.02, stored as 63.
    EXPECT_EQ(pm.FIND_PATTERN(0)->at(0, 0), (pattern_word{1, 25, 12, 63}));
    EXPECT_EQ(d.PATT_CHANGED + d.PTCH_CHANGED + d.PLST_CHANGED, 3);
    fs::remove_all(dir);
}

// ---- real modules against libxmp ----

using xmptest::Xmp;
using xmptest::xmp;

// A file that cannot be opened gives an empty result, not an error.
Bytes read_file(const fs::path& p)
{
    std::ifstream f(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), {});
}

// The effects that the oracle rewrites when their data is 0 (it drops the "continue" forms).
bool oracle_rewrites(const pattern_word& w)
{
    return w.fxdata == 0 && (w.fx == 1 || w.fx == 2 || w.fx == 5 || w.fx == 6 || w.fx == 10);
}

struct Compared {
    int cells = 0, notes = 0, invalid = 0, allowed = 0;
    // 1000 stands for no note compared yet. Both notes are single bytes, so a real difference lies
    // between -255 and 255 and cannot be mistaken for it.
    int offset = 1000;
};

// Compares the imported module with the oracle's reading of the same file.
Compared compare(const PatternModel& pm, const xmp_module& m, const std::string& name)
{
    Compared c;
    EXPECT_EQ(pm.NOPATT, m.pat) << name;
    const auto list = pm.PATTLIST_ENTRIES();
    EXPECT_EQ(static_cast<int>(list.size()), m.len) << name;
    // A failed EXPECT does not stop the function, so the loops run to the shorter of the two
    // counts to keep the indexes valid.
    for (int i = 0; i < std::min<int>(m.len, static_cast<int>(list.size())); ++i)
        EXPECT_EQ(list[i], m.xxo[i]) << name << " order " << i;
    for (int pat = 0; pat < std::min<int>(m.pat, pm.NOPATT); ++pat) {
        const pattern& p = *pm.FIND_PATTERN(pat);
        const xmp_pattern& xp = *m.xxp[pat];
        for (int ch = 0; ch < 4; ++ch) {
            // The oracle keeps tracks in a list of their own, and a pattern names the track of
            // each channel by its index.
            const xmp_track& tr = *m.xxt[xp.index[ch]];
            for (int row = 0; row < std::min(tr.rows, 64); ++row) {
                const xmp_event& e = tr.event[row];
                const pattern_word& w = p.at(row, ch);
                const std::string where = name + " pattern " + std::to_string(pat) + " row " +
                                          std::to_string(row) + " channel " + std::to_string(ch);
                ++c.cells;
                EXPECT_EQ(w.inst, e.ins) << where;
                // Where the oracle has no note the import must have none either. A note that only
                // the oracle has is counted, and the caller checks that sum against the parser's
                // own count.
                if (e.note == 0) {
                    EXPECT_EQ(w.note, 0) << where;
                } else if (w.note == 0) {
                    ++c.invalid;  // a period outside the three octaves of fine tune 0
                } else {
                    ++c.notes;
                    // The two number their notes from different bases, so the first pair sets the
                    // distance and each later pair must keep it.
                    if (c.offset == 1000) c.offset = w.note - e.note;
                    EXPECT_EQ(w.note - e.note, c.offset) << where;
                }
                // Sample and note are already compared at this point; only the effect and its data
                // are let through.
                if (oracle_rewrites(w)) {
                    ++c.allowed;
                    continue;
                }
                EXPECT_EQ(w.fx, e.fxt) << where;
                EXPECT_EQ(w.fxdata, e.fxp) << where;
            }
        }
    }
    return c;
}

TEST_F(Import, RealModulesMatchLibxmp)
{
    REQUIRE_TEST_MODULES();
    if (!xmp().ok()) GTEST_SKIP() << "libxmp.so.4 is not installed";
    std::set<std::string> compared;
    int total_notes = 0;
    for (const auto& entry : fs::directory_iterator(kModules)) {
        std::string ext = entry.path().extension().string();
        // Lower case, so that names ending in .MOD are taken too.
        std::transform(ext.begin(), ext.end(), ext.begin(), ::tolower);
        if (ext != ".mod") continue;
        const std::string name = entry.path().filename().string();
        xmp_context ctx = xmp().create();
        if (xmp().load(ctx, entry.path().c_str()) != 0) {
            xmp().free_context(ctx);
            continue;  // refused by the oracle: the broken-file test covers it
        }
        xmp_module_info mi{};
        xmp().info(ctx, &mi);
        // m refers to data held by the context, so the context is released only after the last
        // comparison.
        const xmp_module& m = *mi.mod;
        // The import expects four channels and 31 sample headers; modules with another layout
        // cannot agree with the oracle and are passed over.
        if (m.chn != 4 || std::string(m.type).find("15 instrument") != std::string::npos) {
            xmp().release(ctx);
            xmp().free_context(ctx);
            continue;
        }
        const Bytes f = read_file(entry.path());
        int sb_offset = 0;
        for (mod_type type : {mt_sblast, mt_gravis}) {
            use(type, type == mt_sblast ? 9 : 14);
            PtModule probe;
            // A separate parse finds out beforehand whether the import will show its message about
            // periods, so that a key is waiting for it.
            ASSERT_TRUE(PT_PARSE_MODULE(f, 4, 0, probe));
            if (probe.invalid_periods > 0) t.keys.key(' ');
            ASSERT_TRUE(IMPORT_PT_MODULE(s, f, 64)) << name;
            const Compared c = compare(pm, m, name);
            EXPECT_EQ(c.invalid, probe.invalid_periods) << name;
            if (c.invalid > 0) {
                const std::string want =
                    std::to_string(c.invalid) + (c.invalid == 1 ? " cell was" : " cells were");
                EXPECT_NE(last_screen().find(want), std::string::npos) << name;
            }
            EXPECT_TRUE(t.keys.empty()) << name;
            total_notes += c.notes;
            if (type == mt_sblast) {
                sb_offset = c.offset;
            } else if (c.notes > 0) {
                // Period 428 gives 25 on one target and 19 on the other while the oracle's note
                // stays the same. Without any note the offset would still be 1000, hence the
                // condition.
                EXPECT_EQ(c.offset, sb_offset - 6) << name;  // the UltraSound's transposition
            }
            // every sample the patterns use reaches the target, with the data the oracle has
            const auto& handed = tg[type]->data;
            // use() emptied the data before this import, so the count is that of this module
            // alone.
            ASSERT_EQ(static_cast<int>(handed.size()), std::min(probe.max_inst, PT_SAMPLES))
                << name;
            // (a truncated file hands over what it holds of them)
            size_t left = probe.sample_data.size();
            // left is what remains of the sample data in the file. With 150 bytes left, a sample
            // of 200 is expected as 150 and those after it as empty.
            for (size_t j = 0; j < handed.size() && static_cast<int>(j) < m.smp; ++j) {
                const size_t want = std::min(static_cast<size_t>(m.xxs[j].len), left);
                EXPECT_EQ(handed[j].size(), want) << name << " sample " << j;
                left -= want;
            }
            // Printed for the first of the two targets only, so that each module gives one line.
            if (type == mt_sblast)
                std::printf("%s: %d cells, %d notes, %d outside the table, %d allowed rewrites\n",
                            name.c_str(), c.cells, c.notes, c.invalid, c.allowed);
        }
        compared.insert(name);
        xmp().release(ctx);
        xmp().free_context(ctx);
    }
    // Every 4-channel module of the test data (the oracle reads crystals.mod as an 8-channel
    // "Mod's Grave" module, so it is not one of them).
    EXPECT_GE(compared.size(), 9u);
    // Keeps the test from passing because hardly anything was compared; the notes of both targets
    // are counted.
    EXPECT_GT(total_notes, 10000);
}

TEST_F(Import, BrokenAndForeignFilesNeverCrash)
{
    REQUIRE_TEST_MODULES();
    for (const auto& entry : fs::directory_iterator(kModules)) {
        const Bytes f = read_file(entry.path());
        // 1100 bytes end 16 bytes into the first pattern, which is one row: the header is accepted
        // but no pattern is complete.
        for (size_t n : {f.size(), f.size() / 2, std::min<size_t>(f.size(), 1100)}) {
            use(mt_sblast, 9);
            // How many messages a foreign file brings is not known beforehand, so more than one
            // key is queued and the rest is read away at the end of the round.
            for (int i = 0; i < 4; ++i) t.keys.key(' ');
            const bool ok = IMPORT_PT_MODULE(s, std::span(f).first(n), 64);
            if (n < PT_HEADER_SIZE) {
                EXPECT_FALSE(ok) << entry.path();
                // Below the header size the old module with its marked note must still be there.
                EXPECT_EQ(pm.FIND_PATTERN(0)->at(0, 0).note, 99);
            } else {
                EXPECT_TRUE(ok) << entry.path();
                EXPECT_LE(pm.PATTLEN, 128);
                // At most one KILL_PATCHES and 31 samples, whatever sample numbers the bytes
                // happen to contain.
                EXPECT_LE(log.size(), 32u);
            }
            for (int i = 0; i < 4 && !t.keys.empty(); ++i) t.keys.read_key();
        }
    }
    // the truncated Soundtracker module is shorter than a Protracker header
    use(mt_sblast, 9);
    t.keys.key(' ');
    EXPECT_FALSE(IMPORT_PT_MODULE(s, read_file(kModules + "/load_st_truncated.mod"), 64));
}

}  // namespace
}  // namespace core
