// The UltraSound module image byte for byte, its patch records, and the module file reader's
// checks against damaged files.
#include "editor/targets/gu/gu_module.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "editor/core/crunch.h"
#include "editor/samples/sample_store.h"
#include "editor/ui/testing.h"

namespace targets {
namespace {

using Bytes = std::vector<uint8_t>;

// Each test starts from a 14-column model with one blank pattern and a fresh list. The helpers
// spell out the expected bytes by hand, so the layout is checked against plain numbers and not
// against the builder's own arithmetic.
struct GuModuleTest : ::testing::Test {
    ui::TestUi t;
    core::PatternModel pm{t.ui};
    std::unique_ptr<drivers::Segment> seg = std::make_unique<drivers::Segment>();
    GuModuleTest()
    {
        pm.SET_CHANNELS(14);
        pm.CREATE_PATTERNS();
        pm.RESET_PATTLIST();
    }
    Bytes image(uint32_t n) const { return Bytes(seg->begin(), seg->begin() + n); }
    // 8 bytes of magic, three 16-bit offsets and the count byte make 15, which is why the list
    // starts at 15.
    static Bytes header(uint16_t pdir, uint16_t ptch, uint8_t numptch)
    {
        Bytes b(GU_MAGIC, GU_MAGIC + 8);
        for (uint16_t v : {uint16_t{15}, pdir, ptch}) {
            b.push_back(static_cast<uint8_t>(v));
            b.push_back(static_cast<uint8_t>(v >> 8));
        }
        b.push_back(numptch);
        return b;
    }
    static void add16(Bytes& b, uint32_t v)
    {
        b.push_back(static_cast<uint8_t>(v));
        b.push_back(static_cast<uint8_t>(v >> 8));
    }
    // Low half first: 70000 (0x11170) becomes 70 11 01 00.
    static void add32(Bytes& b, uint32_t v)
    {
        add16(b, v & 0xFFFF);
        add16(b, v >> 16);
    }
    // Uses the editor's own cruncher, so a comparison with it shows where the packed bytes lie,
    // not that the packing is right. The audition test writes the packed bytes out by hand.
    static Bytes crunched(const core::pattern& p)
    {
        Bytes b(4096);
        const core::CrunchResult r = core::CRUNCH_PATTERN(b, p, true);
        b.resize(r.size);
        return b;
    }
};

// Sets the patch fields directly, without GU_PACK_PATCH, so the record tests don't depend on it.
// The patch points at s, which must outlive it. The loop start is 16 whatever the length, and a
// 10-byte sample's record is expected to carry it unclamped.
gu_patch with_sample(samples::sample& s, uint32_t len, uint16_t gstrt)
{
    gu_patch p;
    s.len = len;
    p.samp = &s;
    p.set_length(len);
    p.gstrt = gstrt;
    p.glen = len << 9;
    p.vol = 200;
    p.flags = GU_BIT_LOOP;
    p.grep = 16 << 9;
    p.on_card = true;
    return p;
}

// The first sample is 70000 bytes long, so the second one's file position no longer fits in 16
// bits and both halves of the offset are put to use.
TEST_F(GuModuleTest, WholeModuleWithASamplePast64KInTheFile)
{
    samples::sample a, b;
    std::vector<gu_patch> patches;
    patches.push_back(with_sample(a, 70000, 2));
    patches.push_back(gu_patch{});  // no sample: no place in the file
    patches.push_back(with_sample(b, 10, 4377));
    pm.FIND_PATTERN(0)->at(5, 13) = {1, 40, 12, 32};
    const GuImage r = GU_MAKE_MOD(*seg, GU_IMAGE_MODULE, 0, pm, patches, false);
    ASSERT_TRUE(r.ok) << r.error;

    const Bytes pat = crunched(*pm.FIND_PATTERN(0));
    // 15 header bytes, one list entry, its 0xFF and the two-byte count put the directory at 19.
    // Its single entry takes two more bytes before the pattern.
    const uint16_t pdir = 15 + 1 + 1 + 2, ptch = static_cast<uint16_t>(pdir + 2 + pat.size());
    Bytes want = header(pdir, ptch, 3);
    want.insert(want.end(), {0x00, 0xFF});
    add16(want, 1);  // patterns
    add16(want, 2);  // pattern 0 right behind the directory
    want.insert(want.end(), pat.begin(), pat.end());
    // The patch without a sample has a record but no data, so three records are counted here and
    // only the first sample lies between f0 and f2.
    const uint32_t f0 = ptch + 3 * 32, f2 = f0 + 70000;
    // loffs, hoffs (f = hoffs x 16 + loffs), llen, hlen, gstrt, glen, grep, vol, flags, kludge
    auto record = [&](uint32_t f, uint32_t len, uint16_t gstrt, uint32_t glen, uint32_t grep,
                      uint8_t vol, uint8_t flags) {
        add16(want, f & 0xFFFF);
        // hoffs counts units of 16 bytes, so each full 64 KB adds 65536 / 16 = 4096.
        add16(want, (f >> 16) * 4096);
        add32(want, len);
        add16(want, gstrt);
        add32(want, glen);
        add32(want, grep);
        want.push_back(vol);
        want.push_back(flags);
        // The named fields take 20 bytes; 12 zeros fill the record up to 32.
        want.insert(want.end(), 12, 0);
    };
    record(f0, 70000, 2, 70000 << 9, 16 << 9, 200, 8);
    // GU_MAKE_MOD gives a position only to patches with a sample, so this one keeps its initial 0.
    record(0, 0, 0, 0, 0, 0, 0);
    record(f2, 10, 4377, 10 << 9, 16 << 9, 200, 8);
    EXPECT_EQ(r.size, want.size());
    EXPECT_EQ(image(r.size), want);
    EXPECT_EQ(patches[2].file_position(), f2);
    EXPECT_EQ(patches[2].hoffs, 4096);
}

TEST_F(GuModuleTest, ModuleWithoutPatchesEndsAtItsPatchOffset)
{
    std::vector<gu_patch> none;
    const GuImage r = GU_MAKE_MOD(*seg, GU_IMAGE_MODULE, 0, pm, none, false);
    ASSERT_TRUE(r.ok);
    // ptch is written even when no record follows it; the zero count at byte 14 tells the reader
    // so.
    EXPECT_EQ(r.size, r.ptch);
    EXPECT_EQ((*seg)[14], 0);
}

TEST_F(GuModuleTest, AuditionImageCoversFourteenColumnsOfBlankSlots)
{
    samples::sample a;
    std::vector<gu_patch> patches{with_sample(a, 100, 2)};
    patches[0].on_card = false;  // its sample found no room: it plays silent
    const GuImage r = GU_MAKE_MOD(*seg, GU_IMAGE_AUDITION, 0, pm, patches, true);
    ASSERT_TRUE(r.ok);
    // The directory at 19 has one two-byte entry and the blank pattern packs into 8 bytes, so the
    // records start at 29.
    Bytes want = header(19, 29, 1);
    want.insert(want.end(), {0x00, 0xFF, 0x01, 0x00, 0x02, 0x00});
    // 896 slots: three runs of 255, then 131
    want.insert(want.end(), {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 131});
    const uint32_t f = 29 + 32;
    add16(want, f);
    add16(want, 0);
    add32(want, 100);
    add16(want, 2);
    // Only the end, the loop start and the flags are zeroed in a silent record; length, card
    // address and volume stay as they were.
    add32(want, 0);  // silent: end 0
    add32(want, 0);  // no loop
    want.push_back(200);
    want.push_back(0);
    want.insert(want.end(), 12, 0);
    EXPECT_EQ(image(r.size), want);
}

TEST_F(GuModuleTest, SinglePatternImageHasItsDataRightBehindItsEntry)
{
    pm.APPEND_NEW_PATTERN();
    core::pattern* p2 = pm.APPEND_NEW_PATTERN();
    p2->at(0, 0) = {1, 30, 0, 0};
    std::vector<gu_patch> none;
    const GuImage r = GU_MAKE_MOD(*seg, GU_IMAGE_PATTERN, 2, pm, none, true);
    ASSERT_TRUE(r.ok);
    Bytes want = header(19, static_cast<uint16_t>(25 + crunched(*p2).size()), 0);
    // Pattern 2 keeps its number, so the directory has three entries, with 0 for the two left out.
    // Its offset is 6, the size of that directory, which puts ptch at 19 + 6 = 25 plus the packed
    // size.
    want.insert(want.end(), {0x02, 0xFF, 0x03, 0x00, 0, 0, 0, 0, 6, 0});
    const Bytes pat = crunched(*p2);
    want.insert(want.end(), pat.begin(), pat.end());
    EXPECT_EQ(image(r.size), want);
}

TEST_F(GuModuleTest, RefusesWhatTheImageCannotHoldAndWritesNothing)
{
    // A fill value the builder would not leave at the start of an image, so a write made before a
    // refusal shows up.
    std::memset(seg->data(), 0xAA, seg->size());
    std::vector<gu_patch> many(256);
    GuImage r = GU_MAKE_MOD(*seg, GU_IMAGE_MODULE, 0, pm, many, false);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, TXT_GU_TOO_MANY_PATCHES);
    std::vector<gu_patch> none;
    // 255 is 0xFF, the byte that ends the list, so it cannot stand for a pattern.
    pm.PATTLIST_SET(0, 255);
    r = GU_MAKE_MOD(*seg, GU_IMAGE_MODULE, 0, pm, none, false);
    EXPECT_FALSE(r.ok);
    // Without this the bad list entry would still be there and could cause the next refusal in
    // place of the size.
    pm.RESET_PATTLIST();
    // patterns full of notes past 64 KB
    for (int i = 0; i < 30; ++i) {
        core::pattern* p = pm.APPEND_NEW_PATTERN();
        // Every slot holds a note, so there are no blank runs to shorten the patterns.
        for (int row = 0; row < 64; ++row)
            for (int ch = 0; ch < 14; ++ch) p->at(row, ch) = {1, uint8_t(1 + row), 1, uint8_t(ch)};
    }
    r = GU_MAKE_MOD(*seg, GU_IMAGE_MODULE, 0, pm, none, false);
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.error.find("too big"), std::string::npos);
    EXPECT_EQ((*seg)[0], 0xAA);
    EXPECT_EQ((*seg)[65535], 0xAA);
}

TEST_F(GuModuleTest, ReaderTakesBackWhatWasBuiltWithItsSamples)
{
    samples::sample a, b;
    std::vector<gu_patch> patches{with_sample(a, 40, 2), gu_patch{}, with_sample(b, 3, 5)};
    patches[0].name = "first";
    patches[2].flags = 0;
    pm.FIND_PATTERN(0)->at(1, 2) = {2, 50, 3, 4};
    const GuImage r = GU_MAKE_MOD(*seg, GU_IMAGE_MODULE, 0, pm, patches, false);
    ASSERT_TRUE(r.ok);
    Bytes file = image(r.size);
    // The samples here have no data of their own, so the file's tail is put together by hand in
    // patch order, with nothing for the middle patch.
    const Bytes d0(40, 7), d2{1, 2, 3};
    file.insert(file.end(), d0.begin(), d0.end());
    file.insert(file.end(), d2.begin(), d2.end());
    const Bytes info = GU_INFO_FILE("Song", patches);

    GuLoaded m;
    std::string error;
    ASSERT_TRUE(GU_PARSE_MODULE(file, &info, 14, m, error)) << error;
    ASSERT_EQ(m.patches.size(), 3u);
    EXPECT_EQ(m.modname, "Song");
    EXPECT_EQ(m.patches[0].name, "first");
    EXPECT_EQ(m.patches[1].name, "");
    EXPECT_EQ(Bytes(m.data[0].begin(), m.data[0].end()), d0);
    EXPECT_TRUE(m.data[1].empty());
    EXPECT_EQ(Bytes(m.data[2].begin(), m.data[2].end()), d2);
    // Comparing whole records covers the file positions as well, so the reader must keep them as
    // stored.
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ(GU_PATCH_RECORD(m.patches[i]), GU_PATCH_RECORD(patches[i])) << i;
    EXPECT_EQ(m.patterns[0]->at(1, 2), (core::pattern_word{2, 50, 3, 4}));
    // without an info file: no names at all
    ASSERT_TRUE(GU_PARSE_MODULE(file, nullptr, 14, m, error));
    // m still held the names of the first load; a successful parse replaces it whole, so none of
    // them remain.
    EXPECT_FALSE(m.modname);
    EXPECT_EQ(m.patches[0].name, "");
}

TEST_F(GuModuleTest, DamagedFilesAreRefused)
{
    samples::sample a;
    std::vector<gu_patch> patches{with_sample(a, 40, 2)};
    const GuImage r = GU_MAKE_MOD(*seg, GU_IMAGE_MODULE, 0, pm, patches, false);
    ASSERT_TRUE(r.ok);
    Bytes good = image(r.size);
    // The 40 bytes of the one sample, which make the undamaged file complete.
    good.insert(good.end(), 40, 1);
    struct Case {
        const char* what;
        std::function<void(Bytes&)> damage;
    };
    // Offsets follow the layout with a one-entry list: 8 plist, 10 pdir, 12 ptch, 14 the record
    // count, 16 the list's 0xFF, 17 the pattern count, 19 the first directory entry.
    const Case cases[] = {
        {"cut in the header", [](Bytes& f) { f.resize(12); }},
        {"wrong magic", [](Bytes& f) { f[4] = 'S'; }},
        {"sample data cut", [](Bytes& f) { f.pop_back(); }},
        {"records cut", [&](Bytes& f) { f.resize(r.size - 1); }},
        {"list start before the header end", [](Bytes& f) { f[8] = 3; }},
        {"list without end", [](Bytes& f) { f[16] = 0; }},
        {"directory outside", [](Bytes& f) { f[10] = 0xF0; }},
        {"pattern count too large", [](Bytes& f) { f[17] = 0x40; }},
        {"pattern offset outside", [](Bytes& f) { f[19] = 0xF0; }},
        {"patch records past 64 KB",
         [](Bytes& f) {
             // ptch becomes 0xFFF0 = 65520, and one 32-byte record ends at 65552, past the 65536
             // the buffer holds.
             f[12] = 0xF0;
             f[13] = 0xFF;
         }},
        {"record count past the file", [](Bytes& f) { f[14] = 9; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes f = good;
        c.damage(f);
        GuLoaded m;
        // A mark that must survive: a refused file may not change the caller's result. Which
        // message comes back is left open, only that there is one.
        m.modname = "untouched";
        std::string error;
        EXPECT_FALSE(GU_PARSE_MODULE(f, nullptr, 14, m, error));
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(m.modname, "untouched");
    }
}

TEST(GuPatch, PackKeepsTheEndRuleAndUnpackReadsTheSample)
{
    samples::sample s;
    s.len = 1000;
    s.rep = 100;
    s.rlen = 200;
    gu_patch p;
    p.samp = &s;
    p.vol = 17;
    p.flags = GU_BIT_LOOP | GU_BIT_BIDI;
    gu_edpatch e;
    GU_UNPACK_PATCH(p, e);
    EXPECT_EQ(e.slen, 1000u);
    EXPECT_EQ(e.srep, 100u);
    EXPECT_EQ(e.srlen, 200u);
    EXPECT_EQ(e.vol, 17);
    GU_PACK_PATCH(e, p);
    // The stored end is start plus length, 100 + 200 = 300, not the loop length.
    EXPECT_EQ(p.glen, 300u << 9);
    EXPECT_EQ(p.grep, 100u << 9);
    EXPECT_EQ(p.length(), 1000u);
    // a zero loop length plays to the end and clears the looping bit
    e.srlen = 0;
    GU_PACK_PATCH(e, p);
    EXPECT_EQ(p.glen, 1000u << 9);
    // Only the looping bit is dropped; the bidirectional bit stays.
    EXPECT_EQ(p.flags, GU_BIT_BIDI);
    // the looping bit off: to the end as well
    e.srlen = 50;
    e.flags = 0;
    GU_PACK_PATCH(e, p);
    EXPECT_EQ(p.glen, 1000u << 9);
    // The loop length still reaches the sample although the patch doesn't loop and glen ignores
    // it.
    EXPECT_EQ(s.rlen, 50u);
    // without a sample everything is zero
    gu_patch none;
    none.vol = 9;
    // e still holds the values of the patch before, so this also shows that unpacking overwrites
    // them with zeros.
    GU_UNPACK_PATCH(none, e);
    EXPECT_EQ(e.slen + e.srep + e.srlen, 0u);
    EXPECT_EQ(e.vol, 9);
}

TEST(GuPatch, LoopClampingGivesWayBothWaysAndEnds)
{
    struct Case {
        uint32_t slen, srep, srlen;
        bool start_changed;
        uint32_t want_rep, want_rlen;
    };
    // In the fourth case 10 + 0xFFFFFFFF wraps to 9 in 32 bits, so a check of the plain sum
    // against the length would let it through.
    const Case cases[] = {
        {1000, 900, 200, true, 900, 100},        // the start moved: the length gives way
        {1000, 900, 200, false, 800, 200},       // the length moved: the start gives way
        {1000, 5000, 10, true, 1000, 0},         // a start past the length ends there
        {1000, 10, 0xFFFFFFFF, false, 0, 1000},  // a length past it (stepped below 0) too
        {0, 3, 3, true, 0, 0},
    };
    for (const Case& c : cases) {
        gu_edpatch e;
        e.slen = c.slen;
        e.srep = c.srep;
        e.srlen = c.srlen;
        GU_CLAMP_LOOP(e, c.start_changed);
        EXPECT_EQ(e.srep, c.want_rep);
        EXPECT_EQ(e.srlen, c.want_rlen);
    }
}

TEST(GuPatch, LoadedLoopEndsWhereThePlayedPartEnds)
{
    gu_patch p;
    p.set_length(1000);
    p.grep = 100 << 9;
    p.glen = 600 << 9;
    p.flags = GU_BIT_LOOP;
    uint32_t rep = 0, rlen = 0;
    GU_LOADED_LOOP(p, rep, rlen);
    EXPECT_EQ(rep, 100u);
    // 600 is an end, so the loop from 100 is 500 long.
    EXPECT_EQ(rlen, 500u);
    // packing it again keeps the end where it was
    samples::sample s;
    s.len = 1000;
    s.rep = rep;
    s.rlen = rlen;
    p.samp = &s;
    gu_edpatch e;
    GU_UNPACK_PATCH(p, e);
    GU_PACK_PATCH(e, p);
    // Had the load taken 600 as the loop's length, packing would have moved the end to 700.
    EXPECT_EQ(p.glen, 600u << 9);
}

}  // namespace
}  // namespace targets
