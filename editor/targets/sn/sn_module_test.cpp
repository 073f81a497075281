// The Super NES module file: golden bytes, round trips, every prefix refused with no change, the
// refusals of a save, and the patch edit form.
#include <gtest/gtest.h>

#include <functional>

#include "editor/samples/brr.h"
#include "editor/targets/sn/sn_files_testing.h"
#include "editor/targets/sn/sn_module.h"

namespace targets {
namespace {

using sntest::Bytes;
using sntest::SnFiles;
namespace fs = std::filesystem;

// A test body reaches the editor's members directly through SnFiles, and a separate SnFiles object
// beside it serves as a second, independent editor.
struct SnModule : ::testing::Test, SnFiles {
    // A module of two patterns crunched to 44 and 56 bytes, the list 0 1 0.
    void two_patterns()
    {
        pm.KILL_PATTERNS();
        // The fixed seed matters: other patterns would crunch to other sizes, and the offsets
        // written out in the tests would no longer hold.
        std::mt19937 g(7);
        pm.ADD_PATTERN(sntest::filled_pattern(10, g));
        pm.ADD_PATTERN(sntest::filled_pattern(13, g));
        ASSERT_TRUE(pm.SET_PATTLIST(std::vector<int16_t>{0, 1, 0}));
    }
    // Builds the bytes in memory without touching the disk. A failed build is reported with its
    // reason and gives back an empty vector.
    Bytes module(bool with_patches = true)
    {
        Bytes f;
        uint64_t total = 0;
        std::string error;
        EXPECT_TRUE(SN_MODULE_FILE(pm, sn->patches, store, with_patches, f, total, error)) << error;
        return f;
    }
    // Decodes by itself and not through sn_get16, so an error in that helper could not cancel
    // itself out in the comparison.
    static uint32_t at16(const Bytes& f, size_t at) { return f[at] | f[at + 1] << 8; }
};

TEST_F(SnModule, HeaderOfThreeEntriesTwoPatternsTwoPatchesOneFilterOneEcho)
{
    two_patterns();
    // The literal offsets below rest on these two sizes, so a change in the crunching shows up
    // here first.
    ASSERT_EQ(sntest::crunched(*pm.FIND_PATTERN(0)).size(), 44u);
    ASSERT_EQ(sntest::crunched(*pm.FIND_PATTERN(1)).size(), 56u);
    add(0, -1, "a");
    add(0, -1, "b");
    // A new editor already has one filter and one echo record, and both are part of the expected
    // size.
    ASSERT_EQ(sn->patches.SN_NUM_FILT(), 1);
    ASSERT_EQ(sn->patches.SN_NUM_ECHO(), 1);
    const Bytes f = module();
    ASSERT_EQ(f.size(), 154u + 1 + 8);
    EXPECT_EQ(Bytes(f.begin(), f.begin() + 8), Bytes(SN_MAGIC, SN_MAGIC + 8));
    // Each offset follows from the one before: 20 + 3 entries + 0xFF = 24, + 4 directory bytes +
    // 44 + 56 = 128, + 2 * 6 = 140, + 8 = 148, + 6 = 154.
    const uint32_t want[] = {20, 24, 128, 140, 148, 154};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(at16(f, 8 + 2 * i), want[i]) << i;
    EXPECT_EQ(Bytes(f.begin() + 20, f.begin() + 24), (Bytes{0, 1, 0, 0xFF}));
    EXPECT_EQ(at16(f, 24), 4u);
    // Counted from pdir: 4 directory bytes and the 44 of the first pattern. In the file that is 24
    // + 48 = 72, where the second pattern is compared.
    EXPECT_EQ(at16(f, 26), 48u);
    EXPECT_EQ(Bytes(f.begin() + 28, f.begin() + 72), sntest::crunched(*pm.FIND_PATTERN(0)));
    EXPECT_EQ(Bytes(f.begin() + 72, f.begin() + 128), sntest::crunched(*pm.FIND_PATTERN(1)));
    for (int k = 0; k < 2; ++k) {
        auto form = SN_CONSOLE_FORM(sn->patches.SN_PATCHES[static_cast<size_t>(k)]);
        form[4] = static_cast<uint8_t>(k);  // its list index, not its slot
        EXPECT_EQ(Bytes(f.begin() + 128 + 6 * k, f.begin() + 134 + 6 * k),
                  Bytes(form.begin(), form.end()));
    }
    EXPECT_EQ(Bytes(f.begin() + 140, f.begin() + 148), (Bytes{127, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(Bytes(f.begin() + 148, f.begin() + 154), Bytes(6, 0));
    // The count 2, then a (0, 0) pair for each patch, since neither has a sample.
    EXPECT_EQ(Bytes(f.begin() + 154, f.end()), (Bytes{2, 0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST_F(SnModule, SampleDirectoryAndDataWithAndWithoutSamples)
{
    // One blank pattern (6 bytes crunched), list 0; patches: 32 frames looped from 16, none, 48.
    add(32, 16);
    add(0);
    add(48);
    const sn_patch& a = sn->patches.SN_PATCHES[0];
    const sn_patch& c = sn->patches.SN_PATCHES[2];
    // A block of 16 frames takes 9 bytes and one closing byte follows: 2 * 9 + 1 = 19 for 32
    // frames, 3 * 9 + 1 = 28 for 48. A loop from frame 16 starts one block in, at byte 9.
    ASSERT_EQ(a.samp->len, 19u);
    ASSERT_EQ(a.samp->rep, 9u);
    ASSERT_EQ(c.samp->len, 28u);
    const Bytes f = module();
    const size_t sdir = at16(f, 18);
    // Header 20, list 1 + 1, directory 2, pattern 6, three patches 18, filter 8, echo 6: 62 in
    // all.
    EXPECT_EQ(sdir, 20u + 2 + 2 + 6 + 18 + 8 + 6);
    // 13 bytes: the count and three entries of 4.
    const Bytes dir(f.begin() + static_cast<long>(sdir), f.begin() + static_cast<long>(sdir) + 13);
    // a: (12, 12 + 9); none: (0, 0); c: (12 + 19, 12 + 19).
    EXPECT_EQ(dir, (Bytes{3, 12, 0, 21, 0, 0, 0, 0, 0, 31, 0, 31, 0}));
    Bytes data(a.samp->buf, a.samp->buf + 19);
    data.insert(data.end(), c.samp->buf, c.samp->buf + 28);
    EXPECT_EQ(Bytes(f.begin() + static_cast<long>(sdir) + 13, f.end()), data);
    // Note data: the same without the BRR bytes.
    const Bytes n = module(false);
    // Leaving out the samples must not alter the directory, which still holds their offsets.
    EXPECT_EQ(n, Bytes(f.begin(), f.begin() + static_cast<long>(sdir) + 13));
}

TEST_F(SnModule, SaveWritesModuleAndInfoAndWarnsAboveC000)
{
    add(100, -1, "first");
    add(0);  // no name: an empty one in the info file
    pm.MODNAME = "Song";
    ASSERT_TRUE(sn->SN_SAVE_MODULE(path("S.MOD"), 1));
    EXPECT_EQ(file("S.MOD"), module());
    // The unnamed second patch shows as the lone NUL at the end.
    EXPECT_EQ(file("S.INF"), (Bytes{'S', 'o', 'n', 'g', 0, 'f', 'i', 'r', 's', 't', 0, 0}));
    EXPECT_FALSE(said("Warning"));
    // Past 0xC000 it is said, with the size, and saved anyway.
    for (int i = 0; i < 6; ++i) add(16 * 1000);
    // Queued beforehand to answer the warning dialogue. The check for an empty queue at the end
    // shows that the dialogue really took it.
    t.keys.key(' ');
    ASSERT_TRUE(sn->SN_SAVE_MODULE(path("B.MOD"), 1));
    const std::string size = std::to_string(file("B.MOD").size());
    EXPECT_TRUE(said("Warning:")) << size;
    EXPECT_TRUE(said("Module size = " + size));
    EXPECT_TRUE(t.keys.empty());
}

TEST_F(SnModule, SavesThatDoNotFitAreRefusedAndNothingIsWritten)
{
    struct Case {
        const char* what;
        std::function<void(SnFiles&)> make;
        const char* said;
    };
    const Case cases[] = {
        {"256 patches",
         [](SnFiles& m) {
             for (int i = 0; i < 256; ++i) m.add(0);
         },
         "at most 255 patches"},
        {"list entry 255",
         [](SnFiles& m) {
             while (m.pm.NOPATT < 256) m.pm.APPEND_NEW_PATTERN();
             // The loop before this makes pattern 255 exist, so the refusal comes from the file
             // format, where the byte 0xFF ends the list, and not from a missing pattern.
             m.pm.PATTLIST_SET(0, 255);
         },
         "pattern 255"},
        {"offsets past 16 bits",
         [](SnFiles& m) {
             std::mt19937 g(3);
             // Forty patterns pass 65535 once they average a little over 1,600 crunched bytes
             // each.
             for (int i = 0; i < 40; ++i) m.pm.ADD_PATTERN(sntest::filled_pattern(500, g));
         },
         "do not fit 16 bits"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh editor and directory for each case, so neither patches nor files carry over from
        // the one before.
        SnFiles m;
        c.make(m);
        m.t.keys.key(' ');
        EXPECT_FALSE(m.sn->SN_SAVE_MODULE(m.path("X.MOD"), 1));
        EXPECT_TRUE(m.said(c.said));
        // Both files must be absent: the build fails before the first of them is opened.
        EXPECT_FALSE(fs::exists(m.path("X.MOD")));
        EXPECT_FALSE(fs::exists(m.path("X.INF")));
    }
}

TEST_F(SnModule, AWriteThatFailsIsSaid)
{
    add(50);
    t.keys.key(' ');
    // On Linux this device can be opened but refuses the data with a disk-full error, so the
    // failure comes while writing.
    EXPECT_FALSE(sn->SN_SAVE_MODULE("/dev/full", 1));
    EXPECT_TRUE(said("Errm?! - Unable to create module"));
    // A directory under the module's name makes the opening itself fail, and it has to be there
    // still afterwards.
    fs::create_directory(path("D.MOD"));
    t.keys.key(' ');
    EXPECT_FALSE(sn->SN_SAVE_MODULE(path("D.MOD"), 1));
    EXPECT_TRUE(fs::is_directory(path("D.MOD")));
}

// Everything a module holds, after a save and a load into another editor.
TEST_F(SnModule, RoundTripWithAndWithoutInfo)
{
    two_patterns();
    // The four patches cover a loop from the middle, no sample at all, a sample without a loop and
    // a loop from byte 0.
    add(64, 16, "looped");
    add(0, -1, "empty");
    add(200, -1, "plain");
    add(100, 0, "from the start");
    // Added behind the default record, so the loaded lists must hold two entries with these values
    // at index 1.
    sn->patches.SN_NEW_FILT_PARM().coef = {1, 2, 3, 4, 5, 6, 7, 8};
    sn->patches.SN_NEW_ECHO_PARM() = {9, 8, 7, 6, 5, 4};
    pm.MODNAME = "Round";
    ASSERT_TRUE(sn->SN_SAVE_MODULE(path("R.MOD"), 1));
    const Bytes f = file("R.MOD");
    for (bool with_info : {true, false}) {
        SCOPED_TRACE(with_info ? "with info" : "without");
        SnFiles other;
        other.pm.MODNAME = "Before";
        // A patch with a sample that the load has to clear away; the slot count further down would
        // be 4 if it stayed.
        other.add(30, -1, "goes");
        const Bytes info = file("R.INF");
        ASSERT_TRUE(other.sn->SN_LOAD_MODULE(f, with_info ? &info : nullptr));
        EXPECT_EQ(other.pm.MODNAME, with_info ? "Round" : "Before");
        ASSERT_EQ(other.pm.NOPATT, 2);
        for (int i = 0; i < 2; ++i) EXPECT_EQ(other.pm.FIND_PATTERN(i)->pw, pm.FIND_PATTERN(i)->pw);
        EXPECT_EQ(std::vector<int16_t>(other.pm.PATTLIST_ENTRIES().begin(),
                                       other.pm.PATTLIST_ENTRIES().end()),
                  (std::vector<int16_t>{0, 1, 0}));
        ASSERT_EQ(other.sn->patches.SN_NUM_PATCH(), 4);
        for (int i = 0; i < 4; ++i) {
            SCOPED_TRACE(i);
            const sn_patch& a = sn->patches.SN_PATCHES[static_cast<size_t>(i)];
            const sn_patch& b = other.sn->patches.SN_PATCHES[static_cast<size_t>(i)];
            EXPECT_EQ(b.lvol, a.lvol);
            EXPECT_EQ(b.rvol, a.rvol);
            EXPECT_EQ(b.ad, a.ad);
            EXPECT_EQ(b.sr, a.sr);
            EXPECT_EQ(b.vol, a.vol);
            // The module file itself has no names, so without the info file every patch gets the
            // placeholder.
            EXPECT_EQ(b.name, with_info ? a.name : std::optional<std::string>("No names!"));
            // Stops the test on a mismatch, because the lines below go through both pointers.
            ASSERT_EQ(b.samp != nullptr, a.samp != nullptr);
            if (!a.samp) {
                EXPECT_EQ(b.smpno, SN_NO_SLOT);
                continue;
            }
            EXPECT_EQ(Bytes(b.samp->buf, b.samp->buf + b.samp->len),
                      Bytes(a.samp->buf, a.samp->buf + a.samp->len));
            EXPECT_EQ(b.samp->rep, a.samp->rep);
            EXPECT_EQ(b.samp->rlen, a.samp->rlen);
            EXPECT_NE(b.smpno, SN_NO_SLOT);
        }
        EXPECT_EQ(other.sn->patches.SN_NUM_FILT(), 2);
        EXPECT_EQ(other.sn->patches.FP_LIST[1].coef,
                  (std::array<uint8_t, 8>{1, 2, 3, 4, 5, 6, 7, 8}));
        EXPECT_EQ(other.sn->patches.SN_NUM_ECHO(), 2);
        EXPECT_EQ(other.sn->patches.EP_LIST[1].delay, 9);
        EXPECT_EQ(other.sn->patches.EP_LIST[1].filt, 4);
        // The old module's sample left the store and the console's slots.
        int used = 0;
        // A start of 0 marks a free slot. Three of the four loaded patches have a sample, hence 3.
        for (const auto& e : other.sn->SN_SDIR) used += e.start != 0;
        EXPECT_EQ(used, 3);
        // Saved again, byte for byte the same.
        ASSERT_TRUE(other.sn->SN_SAVE_MODULE(other.path("A.MOD"), 1));
        // Holds in both rounds, even with different names: those go to the info file, and the
        // patch records carry list indexes, not slots.
        EXPECT_EQ(other.file("A.MOD"), f);
    }
}

// Cut anywhere, a module is refused and the editor's module stays; only a cut where the samples
// begin (note data) or on whole blocks and a closing byte in the last sample is taken.
TEST_F(SnModule, EveryPrefixIsRefusedWithNoChangeUnlessItEndsOnWholeBlocks)
{
    two_patterns();
    add(40, 16, "one");
    add(0, -1, "two");
    add(33, -1, "three");
    const Bytes f = module();
    const size_t sdir = at16(f, 18);
    // Behind the count byte and three directory entries of 4 bytes. A file cut exactly here is
    // note data.
    const size_t data_at = sdir + 1 + 4 * 3;
    // The last sample in the file belongs to the third patch, as the second has none.
    const size_t last_start = f.size() - sn->patches.SN_PATCHES[2].samp->len;

    SnFiles other;
    std::mt19937 g(5);
    other.pm.KILL_PATTERNS();
    other.pm.ADD_PATTERN(sntest::filled_pattern(30, g));
    other.add(50, -1, "kept");
    const Bytes kept = other.file("none");
    // Condenses pattern count, patch count, one note and one patch name into a string, so that a
    // refused load which changed one of them shows.
    auto state = [&] {
        std::string s = std::to_string(other.pm.NOPATT) + "/" +
                        std::to_string(other.sn->patches.SN_NUM_PATCH()) + "/" +
                        std::to_string(other.pm.FIND_PATTERN(0)->pw[3].note) + "/" +
                        *other.sn->patches.SN_PATCHES[0].name;
        return s;
    };
    const std::string before = state();
    int taken = 0;
    for (size_t len = 0; len < f.size(); ++len) {
        const Bytes cut(f.begin(), f.begin() + static_cast<long>(len));
        // The last sample has no stored length, so a cut at 9n + 1 bytes ending in the closing
        // value looks like a shorter whole sample. A cut in the first sample is refused, because
        // the second one then starts past the end.
        const bool whole = len > last_start && (len - last_start) % samples::BRR_BLOCK == 1 &&
                           cut.back() == samples::BRR_END;
        const bool ok = len == data_at || whole;
        SnLoaded m;
        std::string error;
        ASSERT_EQ(SN_PARSE_MODULE(cut, nullptr, SN_CHANNELS, m, error), ok) << "length " << len;
        // Accepted cuts are only parsed and not loaded into the other editor, so its state stays
        // comparable for the lengths that follow.
        if (ok) {
            ++taken;
            continue;
        }
        EXPECT_FALSE(error.empty());
        // Through the target: said, and nothing changed.
        other.t.keys.key(' ');
        ASSERT_FALSE(other.sn->SN_LOAD_MODULE(cut, nullptr)) << len;
        ASSERT_EQ(state(), before) << len;
    }
    // The cut at data_at is sure to be taken; whether others are depends on the bytes of the last
    // sample.
    EXPECT_GE(taken, 1);
    EXPECT_TRUE(other.t.keys.empty());
    // Note data load as patches without samples.
    SnLoaded m;
    std::string error;
    ASSERT_TRUE(SN_PARSE_MODULE(Bytes(f.begin(), f.begin() + static_cast<long>(data_at)), nullptr,
                                SN_CHANNELS, m, error));
    for (const auto& b : m.brr) EXPECT_TRUE(b.empty());
}

TEST_F(SnModule, DamagedTablesAreRefused)
{
    two_patterns();
    add(40, 16);
    add(33);
    const Bytes good = module();
    const size_t sdir = at16(good, 18);
    struct Case {
        const char* what;
        std::function<void(Bytes&)> spoil;
    };
    // Fixed positions: 8 is the low byte of plist, 10 of pdir, 14 of fparm; 20 to 23 are the list
    // and its end; 24 and 26 are the two directory entries. From sdir on come the count, the first
    // start at + 1, its loop at + 3 and the second start at + 5. With two patches a start must be
    // at least 8, so both 4 and 1 are too low, and 0xF0 = 240 is past the 104 bytes of the pattern
    // section.
    const Case cases[] = {
        {"plist not 20", [](Bytes& f) { f[8] = 21; }},
        {"pdir before plist", [](Bytes& f) { f[10] = 19; }},
        {"patch table not whole records", [](Bytes& f) { f[14]++; }},
        {"list without its end", [](Bytes& f) { f[23] = 0; }},
        {"end mark inside the list", [](Bytes& f) { f[21] = 0xFF; }},
        {"odd first directory entry", [](Bytes& f) { f[24] = 3; }},
        {"directory past the patterns", [](Bytes& f) { f[26] = 0xF0; }},
        {"count not the patch count", [sdir](Bytes& f) { f[sdir] = 3; }},
        {"sample start inside the directory", [sdir](Bytes& f) { f[sdir + 1] = 4; }},
        {"loop before its start", [sdir](Bytes& f) { f[sdir + 3] = 0; }},
        {"loop off a block", [sdir](Bytes& f) { f[sdir + 3]++; }},
        {"starts out of order", [sdir](Bytes& f) { f[sdir + 5] = 1; }},
        {"no closing byte", [](Bytes& f) { f.back() = 0x33; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case starts from the good bytes, so exactly one thing is wrong at a time.
        Bytes f = good;
        c.spoil(f);
        SnLoaded m;
        std::string error;
        EXPECT_FALSE(SN_PARSE_MODULE(f, nullptr, SN_CHANNELS, m, error));
        // The word is common to all four messages the parser can give.
        EXPECT_TRUE(error.find("damaged") != std::string::npos) << error;
    }
}

TEST_F(SnModule, ALoadEndsTheLoopAtTheFirstLoopBlockAndNamesStopAtTheirField)
{
    // 96 frames looped from 32 to the end: blocks 0-5, the loop 18..54, the flags at 45.
    add(96, 32, "x");
    sn->patches.SN_PATCHES[0].samp->rlen = 0;  // the file does not say; the flags do
    const Bytes f = module();
    Bytes info = {'M', 0};
    // Longer than a name may be: the parser has to stop at 79 characters.
    info.insert(info.end(), 200, 'n');
    info.push_back(0);
    SnLoaded m;
    std::string error;
    ASSERT_TRUE(SN_PARSE_MODULE(f, &info, SN_CHANNELS, m, error)) << error;
    EXPECT_EQ(m.rep[0], 18u);
    // Six blocks are 54 bytes without the closing one, and 54 - 18 = 36.
    EXPECT_EQ(m.rlen[0], 36u);
    EXPECT_EQ(*m.patches[0].name, std::string(79, 'n'));
    EXPECT_EQ(m.patches[0].smpno, SN_NO_SLOT);
}

TEST_F(SnModule, KillingThePatchesFreesSamplesSlotsAndResetsTheLists)
{
    add(100);
    add(50);
    sn->patches.SN_NEW_FILT_PARM();
    sn->patches.SN_NEW_ECHO_PARM();
    sn->SN_KILL_PATCHES();
    EXPECT_EQ(sn->patches.SN_NUM_PATCH(), 0);
    // The lists go back to a single default record each, not to empty.
    EXPECT_EQ(sn->patches.SN_NUM_FILT(), 1);
    EXPECT_EQ(sn->patches.FP_LIST[0].coef[0], 127);
    EXPECT_EQ(sn->patches.SN_NUM_ECHO(), 1);
    EXPECT_EQ(store.SMP_ROOT, nullptr);
    for (const auto& e : sn->SN_SDIR) EXPECT_EQ(e.start, 0u);
    // With every sample gone the top of the used sample memory is back at its bottom.
    EXPECT_EQ(sn->SAMP_TOP, sn->SAMP_BOT);
    EXPECT_EQ(d.INTERNAL_UPDATE, 1);
}

TEST_F(SnModule, ModuleInfoBox)
{
    two_patterns();
    add(100);
    add(0);
    // The box waits for a key, so one has to be queued before the call or there is nothing to end
    // it.
    t.keys.key(' ');
    sn->SN_MODULE_INFO();
    ASSERT_EQ(t.keys.seen.size(), 1u);
    // The screen as it was when the key was read; after the call the box is already gone, so the
    // live screen could not be used.
    const host::TextMemory& s = t.keys.seen[0];
    EXPECT_TRUE(s.text(10, 25, 30).find("Module Info") != std::string::npos);
    // Compares the box's own sum with the size of a really built file, which catches the two
    // drifting apart.
    const size_t total = module().size();
    const std::string lines[] = {"Patterns : 3",
                                 "Patches  : 2",
                                 "Samples  : 1",
                                 "Size of pattern data : 100",
                                 "Size of sample data  : 55",
                                 "Total module size : " + std::to_string(total),
                                 "(SPC mem used upto : " + [&] {
                                     char b[16];
                                     std::snprintf(b, sizeof b, "%x)", sn->SAMP_TOP);
                                     return std::string(b);
                                 }()};
    // Seven lines from row 11 at column 27, just as the box places them.
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(s.text(11 + i, 27, static_cast<int>(lines[i].size())), lines[i]) << i;
    // What was behind it is back.
    EXPECT_FALSE(t.mem.contains("Module Info"));
}

// ---- the edit form ----

TEST(SnEditForm, PackAndUnpackOverEveryEnvelopeValue)
{
    // All 16 * 8 * 8 * 32 = 32768 combinations, so a field spilling into its neighbour's bits
    // cannot go unnoticed.
    for (int ar = 0; ar < 16; ++ar)
        for (int dr = 0; dr < 8; ++dr)
            for (int sl = 0; sl < 8; ++sl)
                for (int sr = 0; sr < 32; ++sr) {
                    sn_epatch ep;
                    ep.ar = static_cast<uint8_t>(ar);
                    ep.dr = static_cast<uint8_t>(dr);
                    ep.sl = static_cast<uint8_t>(sl);
                    ep.sr = static_cast<uint8_t>(sr);
                    ep.lvol = 1;
                    ep.rvol = 2;
                    ep.vol = 3;
                    sn_patch p;
                    SN_PACK_SETTINGS(ep, p);
                    // Bit 7 is set in every packed value, dr sits in bits 4 to 6 and ar in the low
                    // four. The other byte has sl in its top three bits and sr in the low five.
                    ASSERT_EQ(p.ad, 0x80 | dr << 4 | ar);
                    ASSERT_EQ(p.sr, sl << 5 | sr);
                    sn_epatch back;
                    SN_UNPACK_PATCH(p, back);
                    ASSERT_EQ(back.ar, ar);
                    ASSERT_EQ(back.dr, dr);
                    ASSERT_EQ(back.sl, sl);
                    ASSERT_EQ(back.sr, sr);
                    ASSERT_EQ(back.vol, 3);
                }
    sn_epatch ep;
    ep.ar = 15;
    ep.dr = 6;
    ep.sl = 7;
    ep.sr = 0;
    ep.vol = 200;  // past the top: 127
    sn_patch p;
    SN_PACK_SETTINGS(ep, p);
    // 0x80 + (6 << 4) + 15 = 0xEF, and 7 << 5 = 0xE0 with sr at 0.
    EXPECT_EQ(p.ad, 0xEF);
    EXPECT_EQ(p.sr, 0xE0);
    EXPECT_EQ(p.vol, 127);
    sn_epatch u;
    SN_UNPACK_PATCH(SN_EMPTY_PATCH("x"), u);
    EXPECT_STREQ(u.name, "x");
    EXPECT_EQ(u.slen, 0u);
    sn_patch unnamed;
    SN_UNPACK_PATCH(unnamed, u);
    EXPECT_STREQ(u.name, "Unnamed");
}

TEST(SnEditForm, EnvelopeTexts)
{
    // The tables are runs of fixed-width entries, six characters each and three in SLRATIO, so an
    // entry is found by index times width and compared by length.
    EXPECT_EQ(std::string(ARTIME, 6), " 4.1 s");
    EXPECT_EQ(std::string(ARTIME + 15 * 6, 6), "  0 ms");
    EXPECT_EQ(std::string(DRTIME + 7 * 6, 6), " 37 ms");
    EXPECT_EQ(std::string(SLRATIO + 7 * 3, 3), " 1 ");
    EXPECT_EQ(std::string(SRTIME, 6), "  \xEC   ");
    EXPECT_EQ(std::string(SRTIME + 6, 6), " 38 s ");
    EXPECT_EQ(std::string(SRTIME + 31 * 6, 6), " 18 ms");
}

TEST(SnEditForm, EmptyPatch)
{
    const sn_patch p = SN_EMPTY_PATCH("Unused");
    EXPECT_EQ(p.name, "Unused");
    EXPECT_EQ(p.samp, nullptr);
    EXPECT_EQ(p.smpno, 0xFF);
    EXPECT_EQ(p.resend, 0);
    // Or-ing the four fields checks in one go that each of them is 0.
    EXPECT_EQ(p.lvol | p.rvol | p.vol | p.sr, 0);
    // The same value that packing ar = 0 and dr = 0 gives, with just bit 7 set.
    EXPECT_EQ(p.ad, 0x80);
}

}  // namespace
}  // namespace targets
