// The UltraSound target on a headless PC: set-up, notes and play with the position and meters
// the editor follows, card memory through new, deleted and loaded patches (against a model),
// module files with their samples, the module kill routine, and the target without a card.
#include "editor/targets/gu/gu_target.h"

#include <gtest/gtest.h>

#include <random>

#include "editor/core/mod_import.h"
#include "editor/core/startup.h"
#include "editor/targets/gu/gu_testing.h"

namespace targets {
namespace {

using namespace targets::testing;
namespace fs = std::filesystem;

// Each test gets its own PC with four 256 KB banks. Nothing is set up until the test calls
// start(), so a test can queue keys or add to the PC's state first.
struct GuTargetTest : ::testing::Test, GuFixture {
    GuTargetTest() = default;
};

// Init is checked through what it leaves in the dispatch and the pattern model, since the editor
// reads the column count, the path and the meters from there and not from the target.
TEST_F(GuTargetTest, InitSetsUpTheCardAndKillTakesItDown)
{
    ASSERT_TRUE(start());
    EXPECT_EQ(pm.PW_ON_LINE, 14);
    EXPECT_EQ(d.MOD_DIR, GU_MOD_PATH);
    EXPECT_EQ(d.TRACK_TARGET, 1);
    EXPECT_EQ(d.EQUI, gu->GU_EQUI.data());
    EXPECT_EQ(samples.SWAPPING, 1);
    EXPECT_EQ(gu->GU_CARD_USED, 2u);
    EXPECT_EQ(gu->GU_MEMSIZE, 1024u * 1024);
    ASSERT_NE(gu->driver(), nullptr);
    EXPECT_TRUE(gu->driver()->timer_running());
    // The image buffer already carries its eight magic bytes here, before anything has been built
    // to play.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(gu->GU_MOD().data()), 8), "VELKGrav");
    d.KILL_TARGET();
    EXPECT_EQ(gu->driver(), nullptr);
}

// The null makes gu_env leave ULTRASND out of the environment, and with it missing the set-up
// fails. The temporary folder is for the module file the test saves.
struct GuWithoutCard : ::testing::Test, GuFixture, InTempDir {
    GuWithoutCard() : GuFixture(nullptr) {}
};

TEST_F(GuWithoutCard, SaysSoAndStillLoadsAndSavesWithSamples)
{
    // The key must be queued before start(), because the failure message comes up during set-up
    // and waits for one.
    t.keys.key(' ');
    EXPECT_FALSE(start());
    EXPECT_TRUE(t.keys.seen[0].contains(TXT_GU_INIT_FAILED));
    EXPECT_EQ(pm.PW_ON_LINE, 14);
    ASSERT_TRUE(add("one", ramp(300, 1), 64, 10, 100));
    // The patch is made although its upload had nowhere to go: on_card stays false and the next
    // free unit does not move.
    EXPECT_FALSE(gu->GU_PATCHES[0].on_card);
    EXPECT_EQ(gu->GU_CARD_USED, 2u);
    ASSERT_TRUE(gu->GU_SAVE_MODULE("NOCARD.MOD"));
    const Bytes file = read_file("NOCARD.MOD");
    // Freeing the patches first means that the sample compared below can only have come out of the
    // file.
    gu->GU_KILL_PATCHES();
    ASSERT_TRUE(gu->GU_LOAD_MODULE(file, nullptr));
    ASSERT_EQ(gu->GU_NUM_PATCH(), 1);
    EXPECT_EQ(sample_of(gu->GU_PATCHES[0]), ramp(300, 1));
    t.keys.key(' ');
    EXPECT_FALSE(gu->GU_PLAY_MOD(GU_IMAGE_AUDITION, 0, 0));
    EXPECT_TRUE(t.keys.seen.back().contains(TXT_GU_UNAVAILABLE));
    // A refused play must leave the image type at -1, which is what PLAYING() looks at.
    EXPECT_FALSE(d.TARGET().PLAYING());
}

TEST_F(GuTargetTest, ATestedNoteReachesItsSlotSoundsAndShowsOnItsMeter)
{
    ASSERT_TRUE(start());
    Bytes square(64);
    // As signed bytes these are +96 and -96. The loop of 64 bytes set below covers the whole wave,
    // so the tone holds as long as the test listens.
    for (size_t i = 0; i < square.size(); ++i) square[i] = i < 32 ? 0x60 : 0xA0;
    ASSERT_TRUE(add("square", square, 64, 0, 64));
    ASSERT_TRUE(gu->GU_PLAY_MOD(GU_IMAGE_AUDITION, 0, 0));
    // The audition image plays without a sound of its own, so whatever is heard later comes from
    // the note sent to it.
    EXPECT_LT(rms(render(0.2)), 1.0);
    d.SEND_NOTE(3, 40, 1);
    // A slot packs the note in its low byte and the patch, counted from 1, in the next: 40 + 256 =
    // 296.
    EXPECT_EQ(incoming(3), 40u | 1u << 8);
    const auto sound = render(0.3);
    // Rendering runs the card's timer and so the replay, which takes the note and clears the slot.
    // Zero therefore means picked up, not lost.
    EXPECT_EQ(incoming(3), 0u);
    EXPECT_GT(rms(sound, 4410), 500.0);
    // a note with volume set shows on the meter of its voice: column 3 is voice 10
    gu->driver()->GU_PLAY_NOTE(3, 40 | 1 << 8, 12 | 200 << 8);
    render(0.2);
    d.TRACK_TARGET_REPLAY();
    EXPECT_EQ(d.TRK_PATNO, 0);
    EXPECT_GT(gu->GU_EQUI[13 - 3], 0);
    // Meter 3 belongs to column 10 (13 - 10), which got no note. A meter indexed by column instead
    // of voice would show up here.
    EXPECT_EQ(gu->GU_EQUI[3], 0);
    // a patch made after the image was built: the image is made again
    ASSERT_TRUE(add("second", square));
    d.SEND_NOTE(4, 37, 2);
    // Byte 14 of the image reads 2 now that both patches are in it. The note below is still
    // waiting in its slot, as nothing has been rendered since.
    EXPECT_EQ(gu->GU_MOD()[14], 2);
    EXPECT_EQ(incoming(4), 37u | 2u << 8);
}

TEST_F(GuTargetTest, PlayModuleIsFollowedAndStopSilences)
{
    ASSERT_TRUE(start());
    ASSERT_TRUE(add("loop", ramp(256, 3), 64, 0, 256));
    core::pattern* p0 = pm.FIND_PATTERN(0);
    core::pattern* p1 = pm.APPEND_NEW_PATTERN();
    for (core::pattern* p : {p0, p1}) {
        p->at(0, 0) = {1, 30, 15, 1};  // speed 1: a row a tick
        for (int ch = 1; ch < 14; ++ch) p->at(0, ch) = {1, uint8_t(30 + ch), 12, 64};
    }
    // The list becomes pattern 1, then pattern 0. With the order reversed, a position that
    // reported list entries instead of pattern numbers would fail below.
    pm.PATTLIST_SET(0, 1);
    pm.PATTLIST_INSERT(1, 0);
    d.PLAY_MOD(0);
    EXPECT_EQ(gu->playing_type(), GU_IMAGE_MODULE);
    render(0.5);
    d.TRACK_TARGET_REPLAY();
    EXPECT_EQ(d.TRK_PATNO, 1);
    // Half a second at 50 ticks and a row a tick is 25 rows. TRK_PATPOS counts down from 64, so
    // about 39 is expected, with two rows of slack.
    EXPECT_NEAR(d.TRK_PATPOS, 64 - 25, 2);
    render(1.0);
    d.TRACK_TARGET_REPLAY();
    // After 1.5 seconds about 75 rows have gone by: the 64 of pattern 1 and some 11 of pattern 0.
    EXPECT_EQ(d.TRK_PATNO, 0);
    EXPECT_GT(rms(render(0.1)), 100.0);
    d.STOP_MOD();
    EXPECT_EQ(gu->playing_type(), -1);
    // This stretch is thrown away so that the end of the sounding voices does not count in the
    // silence measured next.
    render(0.2);
    EXPECT_LT(rms(render(0.2)), 1.0);
}

TEST_F(GuTargetTest, PlayPatternAndDisabledChannels)
{
    ASSERT_TRUE(start());
    ASSERT_TRUE(add("loop", ramp(256, 3), 64, 0, 256));
    pm.APPEND_NEW_PATTERN()->at(0, 2) = {1, 40, 0, 0};
    d.TARGET().PLAY_PATTERN(1);
    EXPECT_EQ(gu->playing_type(), GU_IMAGE_PATTERN);
    EXPECT_EQ(gu->GU_MOD()[15], 1);
    EXPECT_GT(rms(render(0.3), 4410), 100.0);
    d.DISABLE_CHANNEL(2);
    // The mask runs against the column order, as the voices do: column 2 is bit 11, value 2048.
    EXPECT_EQ(gu->driver()->GU_CHANDIS().load(), 1u << (14 - 2 - 1));
    d.ENABLE_CHANNEL(2);
    EXPECT_EQ(gu->driver()->GU_CHANDIS().load(), 0u);
}

TEST_F(GuTargetTest, ModuleInfoGivesTheCardMemoryUsedAndFree)
{
    ASSERT_TRUE(start());
    ASSERT_TRUE(add("a", ramp(100000, 1)));  // 6,250 units from unit 2
    t.keys.key(' ');
    // The screen is kept to show that the box puts back what it covered.
    const std::string before = t.mem.dump();
    d.MODULE_INFO();
    const host::TextMemory& box = t.keys.seen.back();
    EXPECT_TRUE(box.contains("Module Info"));
    // 64 units of 16 bytes make 1k, so 6252 units show as 97k; the two units never given out count
    // as used. Free is 948,544 bytes, shown as 926k. Both are rounded down, so they add up to
    // 1023k and not 1024k.
    EXPECT_EQ(box.text(12, 27, 18), "GUS mem used : " + std::to_string(6252 / 64) + "k");
    EXPECT_EQ(box.text(13, 27, 19),
              "GUS mem free : " + std::to_string((1048576 - 16 * 6252) / 1024) + "k");
    EXPECT_EQ(t.mem.dump(), before);
}

// ---- card memory ----

struct GuSmallCard : ::testing::Test, GuFixture, InTempDir {
    // A single bank of 256 KB, 16,384 units, fills after a handful of samples, so the random steps
    // meet the refusal as well as the compaction.
    GuSmallCard() : GuFixture("240,1,1,5,7", 1) {}
};

TEST_F(GuSmallCard, RandomNewDeleteAndLoadStepsKeepTheCardInOrder)
{
    ASSERT_TRUE(start());
    ASSERT_EQ(gu->GU_MEMSIZE, 256u * 1024);
    // The fixed seed gives the same steps on each run, so a failing step number from the trace can
    // be reached again.
    std::mt19937 rng(21);
    int made = 0;
    for (int step = 0; step < 120; ++step) {
        SCOPED_TRACE(step);
        // 0 to 4 adds a patch and 5 to 7 deletes one. 8 and 9 save and reload, as does a delete
        // drawn while the list is empty.
        const int what = static_cast<int>(rng() % 10);
        if (what < 5) {
            // Lengths are even, 0 to 39,998, because the Protracker header counts words. A length
            // of 0 gives a patch without a sample, which the later steps must cope with too.
            const uint32_t len = 2 * (rng() % 20000);
            t.keys.key(' ');  // for a message, if one comes
            const uint32_t before = gu->GU_CARD_USED;
            const bool ok = add("s" + std::to_string(made++), ramp(len, uint8_t(step)));
            if (!ok) {
                EXPECT_TRUE(told(TXT_GU_PT_NO_ROOM));
                EXPECT_EQ(gu->GU_CARD_USED, before);
            }
            // No message came, so the queued key is still there. A fresh script drops it, and with
            // it the screens seen so far, which told() would otherwise still find.
            if (ok) t.keys = host::ScriptedKeys(&t.mem);
        } else if (what < 8 && gu->GU_NUM_PATCH() > 0) {
            const int n = static_cast<int>(rng() % static_cast<unsigned>(gu->GU_NUM_PATCH()));
            gu->GU_DELETE_PATCH(n);
        } else {
            ASSERT_TRUE(gu->GU_SAVE_MODULE("RANDOM.MOD"));
            const std::vector<Bytes> before = [&] {
                std::vector<Bytes> v;
                for (const gu_patch& p : gu->GU_PATCHES)
                    v.push_back(p.samp ? sample_of(p) : Bytes{});
                return v;
            }();
            const Bytes file = read_file("RANDOM.MOD");
            const Bytes info = read_file("RANDOM.INF");
            ASSERT_TRUE(gu->GU_LOAD_MODULE(file, &info));
            // The load went over a list that still held these patches, so an equal count shows
            // that it replaces them and does not append.
            ASSERT_EQ(static_cast<size_t>(gu->GU_NUM_PATCH()), before.size());
            for (size_t i = 0; i < before.size(); ++i) {
                const gu_patch& p = gu->GU_PATCHES[i];
                EXPECT_EQ(p.samp ? sample_of(p) : Bytes{}, before[i]) << i;
            }
        }
        check_card(*this);
        // A failed ASSERT inside check_card only leaves that function; without this the loop would
        // go on with a card already known to be wrong.
        if (HasFatalFailure()) return;
    }
}

TEST_F(GuSmallCard, DeletingFirstLastOnlyAndSamplelessPatches)
{
    ASSERT_TRUE(start());
    ASSERT_TRUE(add("a", ramp(1000, 1)));
    // A header of length 0 still takes a place in the list, so that patch numbers in the patterns
    // keep their meaning. The name it brings is replaced.
    ASSERT_TRUE(gu->GU_ADD_PT_PATCH(pt_header("empty", 0), {}, 1.0f));
    ASSERT_TRUE(add("b", ramp(2000, 2)));
    ASSERT_TRUE(add("c", ramp(3000, 3)));
    EXPECT_EQ(gu->GU_PATCHES[1].name, "Unused");
    EXPECT_EQ(gu->GU_PATCHES[1].samp, nullptr);
    const uint32_t used = gu->GU_CARD_USED;
    // one without a sample: the card stays as it is
    EXPECT_EQ(gu->GU_DELETE_PATCH(1), 0);
    EXPECT_EQ(gu->GU_CARD_USED, used);
    check_card(*this);
    // the first: the next becomes first, everything moves down
    EXPECT_EQ(gu->GU_DELETE_PATCH(0), 0);
    EXPECT_EQ(gu->GU_PATCHES[0].name, "b");
    EXPECT_EQ(gu->GU_PATCHES[0].gstrt, 2);
    check_card(*this);
    // the last: its predecessor
    EXPECT_EQ(gu->GU_DELETE_PATCH(1), 0);
    check_card(*this);
    // the only one: none left, the card empty
    EXPECT_EQ(gu->GU_DELETE_PATCH(0), -1);
    EXPECT_EQ(gu->GU_CARD_USED, 2u);
    // Deleting a patch frees its sample in the store as well, so the store's list is empty along
    // with the card.
    EXPECT_EQ(samples.SMP_ROOT, nullptr);
}

TEST_F(GuTargetTest, FilledCardMovesASampleToTheNextBankAndRefusesWhatNoLongerFits)
{
    // A second PC with two banks is used here; the fixture's own is never started.
    GuFixture f("240,1,1,5,7", 2);  // 512 KB
    ASSERT_TRUE(f.start());
    // 60,000 bytes each: four fill 240,000 of the first bank's 262,144; the fifth moves on
    for (int i = 0; i < 8; ++i) {
        ASSERT_TRUE(f.add("s" + std::to_string(i), ramp(60000, uint8_t(i)))) << i;
        check_card(f);
    }
    // Each sample takes 3750 units, so four end at unit 15,002. The fifth would run to 18,752,
    // across the bank end at 16,384, and starts there instead. The eighth ends at 31,384, and a
    // ninth would need 35,134 of 32,768 units.
    EXPECT_EQ(f.gu->GU_PATCHES[4].gstrt, 16384);
    f.t.keys.key(' ');
    const uint32_t used = f.gu->GU_CARD_USED;
    EXPECT_FALSE(f.add("too much", ramp(60000, 9)));
    EXPECT_TRUE(f.told(TXT_GU_PT_NO_ROOM));
    EXPECT_EQ(f.gu->GU_NUM_PATCH(), 8);
    EXPECT_EQ(f.gu->GU_CARD_USED, used);
    // deleting the first moves everything down, the fifth back into the first bank
    f.gu->GU_DELETE_PATCH(0);
    check_card(f);
    // The former fifth patch is now index 3 and fits behind three others, at unit 2 + 3 * 3750 =
    // 11,252.
    EXPECT_LT(f.gu->GU_PATCHES[3].gstrt, 16384);
}

TEST_F(GuTargetTest, ThePatchCountStopsAt255)
{
    ASSERT_TRUE(start());
    // Blank patches have no sample, so neither card nor sample memory can run out before the count
    // does.
    for (int i = 0; i < 255; ++i) ASSERT_TRUE(gu->GU_EMPTY_PATCH() >= 0);
    t.keys.key(' ');
    EXPECT_EQ(gu->GU_EMPTY_PATCH(), -1);
    EXPECT_TRUE(told(TXT_GU_TOO_MANY_PATCHES));
    EXPECT_EQ(gu->GU_NUM_PATCH(), 255);
}

// ---- module files ----

struct GuFiles : GuTargetTest, InTempDir {};

TEST_F(GuFiles, SaveAndReloadKeepEverythingAndTheCardHoldsTheSamples)
{
    ASSERT_TRUE(start());
    pm.MODNAME = "Round trip";
    // 70,000 bytes is more than 16 bits can hold, so a length or position cut to a word would
    // show.
    ASSERT_TRUE(add("lead", ramp(70000, 5), 40, 1000, 20000));
    ASSERT_TRUE(gu->GU_ADD_PT_PATCH(pt_header("", 0), {}, 1.0f));
    ASSERT_TRUE(add("bass", ramp(333 * 2, 9)));
    gu->GU_PATCHES[2].flags |= GU_BIT_BIDI;
    pm.FIND_PATTERN(0)->at(3, 13) = {3, 44, 12, 20};
    pm.APPEND_NEW_PATTERN()->at(63, 0) = {1, 20, 0, 0};
    pm.PATTLIST_INSERT(1, 1);
    pm.PATTLIST_INSERT(2, 0);
    ASSERT_TRUE(gu->GU_SAVE_MODULE("SONG.MOD"));
    // (the save put each sample's file position into its record)
    std::vector<std::array<uint8_t, 32>> records;
    for (const gu_patch& p : gu->GU_PATCHES) records.push_back(GU_PATCH_RECORD(p));
    // The patch between them has no sample and takes no room in the file, so the third sample lies
    // directly behind the first, without padding.
    EXPECT_EQ(gu->GU_PATCHES[2].file_position(), gu->GU_PATCHES[0].file_position() + 70000);
    const Bytes file = read_file("SONG.MOD"), info = read_file("SONG.INF");
    EXPECT_EQ(info, GU_INFO_FILE("Round trip", gu->GU_PATCHES));

    // The second round loads without the info file. Names and the module name come only from
    // there: patch names are then blank and MODNAME keeps what it had.
    for (const Bytes* inf : {&info, static_cast<const Bytes*>(nullptr)}) {
        SCOPED_TRACE(inf ? "with .INF" : "without .INF");
        gu->GU_KILL_PATCHES();
        pm.KILL_PATTERNS();
        pm.MODNAME = "before";
        ASSERT_TRUE(gu->GU_LOAD_MODULE(file, inf));
        EXPECT_EQ(pm.MODNAME, inf ? "Round trip" : "before");
        ASSERT_EQ(pm.PATTLEN, 3);
        EXPECT_EQ(pm.PATTLIST[1], 1);
        EXPECT_EQ(pm.FIND_PATTERN(0)->at(3, 13), (core::pattern_word{3, 44, 12, 20}));
        EXPECT_EQ(pm.FIND_PATTERN(1)->at(63, 0), (core::pattern_word{1, 20, 0, 0}));
        ASSERT_EQ(gu->GU_NUM_PATCH(), 3);
        for (size_t i = 0; i < 3; ++i) {
            std::array<uint8_t, 32> rec = GU_PATCH_RECORD(gu->GU_PATCHES[i]);
            EXPECT_EQ(rec, records[i]) << i;
        }
        EXPECT_EQ(gu->GU_PATCHES[0].name, inf ? "lead" : "");
        EXPECT_EQ(gu->GU_PATCHES[2].name, inf ? "bass" : "");
        EXPECT_EQ(sample_of(gu->GU_PATCHES[0]), ramp(70000, 5));
        EXPECT_EQ(gu->GU_PATCHES[0].samp->rep, 1000u);
        EXPECT_EQ(gu->GU_PATCHES[0].samp->rlen, 20000u);
        check_card(*this);
    }
    // saved again, byte for byte the same
    ASSERT_TRUE(gu->GU_LOAD_MODULE(file, &info));
    ASSERT_TRUE(gu->GU_SAVE_MODULE("AGAIN.MOD"));
    EXPECT_EQ(read_file("AGAIN.MOD"), file);
}

TEST_F(GuFiles, SampleWithoutRoomOnLoadIsKeptSavedAndSilent)
{
    GuFixture small("240,1,1,5,7", 1);
    ASSERT_TRUE(start());
    // Three samples of 6250 units fit the 1 MB card. On the small one two end at unit 12,502 and
    // the third would need up to 18,752 of 16,384.
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(add("big" + std::to_string(i), ramp(100000, 1)));
    ASSERT_TRUE(gu->GU_SAVE_MODULE("BIG.MOD"));
    const Bytes file = read_file("BIG.MOD");
    ASSERT_TRUE(small.start());
    small.t.keys.key(' ');
    // A sample that finds no room on the card does not fail the load; the user is told and the
    // patch stays in the list.
    ASSERT_TRUE(small.gu->GU_LOAD_MODULE(file, nullptr));
    EXPECT_TRUE(small.told("does not have enough"));
    ASSERT_EQ(small.gu->GU_NUM_PATCH(), 3);
    EXPECT_TRUE(small.gu->GU_PATCHES[1].on_card);
    EXPECT_FALSE(small.gu->GU_PATCHES[2].on_card);
    check_card(small);
    ASSERT_TRUE(small.gu->GU_PLAY_MOD(GU_IMAGE_AUDITION, 0, 0));
    const drivers::Segment& img = small.gu->GU_MOD();
    const uint16_t ptch = drivers::rd16(img, drivers::hdr_ptch);
    // Patch records are 32 bytes, so 64 is the third one, and its length word at offset 10 is 0:
    // the image must not point a voice at card memory the sample never reached.
    EXPECT_EQ(drivers::rd16(img, static_cast<uint16_t>(ptch + 64 + 10)), 0);  // glen 0
    ASSERT_TRUE(small.gu->GU_SAVE_MODULE("KEPT.MOD"));
    // Saving takes the data and length from the store, not from the card, so the silent patch is
    // written in full and the file matches byte for byte.
    EXPECT_EQ(read_file("KEPT.MOD"), file);
}

TEST_F(GuFiles, FailedLoadChangesNothingAndFailedSaveSaysSo)
{
    ASSERT_TRUE(start());
    ASSERT_TRUE(add("keep", ramp(100, 1)));
    pm.FIND_PATTERN(0)->at(0, 0) = {1, 30, 0, 0};
    // The magic is right and the rest is not, so the load gets past the first check and must
    // refuse before it touches patches, patterns or card.
    Bytes junk(GU_MAGIC, GU_MAGIC + 8);
    junk.resize(40, 0xEE);
    t.keys.key(' ');
    EXPECT_FALSE(gu->GU_LOAD_MODULE(junk, nullptr));
    EXPECT_EQ(gu->GU_NUM_PATCH(), 1);
    EXPECT_EQ(pm.FIND_PATTERN(0)->at(0, 0).note, 30);
    check_card(*this);
    // A folder of that name makes opening the file fail. /dev/full below can be opened but takes
    // no data, which covers an error that only shows when writing.
    fs::create_directory("DIR.MOD");
    t.keys.key(' ');
    EXPECT_FALSE(gu->GU_SAVE_MODULE("DIR.MOD"));
    EXPECT_TRUE(told(TXT_GU_SAVE_FAILED));
    t.keys.key(' ');
    EXPECT_FALSE(gu->GU_SAVE_MODULE("/dev/full"));
}

TEST_F(GuFiles, DroppingTheModuleFreesPatchesAndSamplesAndEmptiesTheCard)
{
    core::Session s{t.ui, pm, d};
    ASSERT_TRUE(start());
    ASSERT_TRUE(add("a", ramp(5000, 1)));
    ASSERT_TRUE(add("b", ramp(5000, 2)));
    // Playing first gives the drop something to stop; the type of -1 at the end shows that it did.
    ASSERT_TRUE(gu->GU_PLAY_MOD(GU_IMAGE_AUDITION, 0, 0));
    EXPECT_TRUE(s.KILL_MODULE());
    EXPECT_EQ(gu->GU_NUM_PATCH(), 0);
    EXPECT_EQ(gu->GU_CARD_USED, 2u);
    EXPECT_EQ(samples.SMP_ROOT, nullptr);
    EXPECT_EQ(gu->playing_type(), -1);
}

// ---- Protracker samples ----

TEST_F(GuTargetTest, ProtrackerSamplesLoopWithinTheSampleAndVolumesSaturate)
{
    ASSERT_TRUE(start());
    struct Case {
        uint32_t bytes, held, loop_start, loop_len;
        uint8_t vol;
        float vscale;
        uint32_t want_len, want_rep, want_rlen;
        uint8_t want_flags, want_vol;
    };
    // Loop lengths are in bytes, so 2 is the single word that means no loop. In the last two rows
    // 64 * 256 / 65 is 252, and 64 * 300 / 65 is 295, which must stop at 255 and not wrap to 39.
    const Case cases[] = {
        {1000, 1000, 100, 2, 64, 1.0f, 1000, 0, 0, 0, 64},        // one word: no loop
        {1000, 1000, 100, 400, 64, 1.0f, 1000, 100, 400, 8, 64},  // ends at start + length
        {1000, 1000, 900, 400, 64, 1.0f, 1000, 900, 100, 8, 64},  // cut at the sample's end
        {1000, 600, 0, 1000, 64, 1.0f, 600, 0, 600, 8, 64},       // the file cuts it short
        {100, 100, 0, 0, 64, 256.0f / 65, 100, 0, 0, 0, 252},
        {100, 100, 0, 0, 64, 300.0f / 65, 100, 0, 0, 0, 255},  // saturates
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.loop_start);
        const Bytes h = pt_header("x", c.bytes, c.vol, c.loop_start, c.loop_len);
        const Bytes data = ramp(c.held, 4);
        ASSERT_TRUE(gu->GU_ADD_PT_PATCH(h, data, c.vscale));
        const gu_patch& p = gu->GU_PATCHES.back();
        EXPECT_EQ(p.length(), c.want_len);
        EXPECT_EQ(p.samp->rep, c.want_rep);
        EXPECT_EQ(p.samp->rlen, c.want_rlen);
        EXPECT_EQ(p.flags, c.want_flags);
        EXPECT_EQ(p.vol, c.want_vol);
        if (c.want_flags) {
            // For a looped patch glen is the loop's end, not the sample's, shifted up by 9: a loop
            // of 400 from 100 gives 500 * 512 = 256,000.
            EXPECT_EQ(p.glen, (c.want_rep + c.want_rlen) << 9);
        }
        EXPECT_EQ(card(p.gstrt, c.want_len), Bytes(data.begin(), data.begin() + c.want_len));
    }
    // The patches of all the cases are still in the list, so this also shows that no later upload
    // overwrote an earlier one.
    check_card(*this);
}

}  // namespace
}  // namespace targets
