// Patches of sample files (raw, unsigned, 8SVX made by sox, BRR taken as it is), of Protracker
// samples, and patch banks with and without their .PIN.
#include <gtest/gtest.h>

#include <cstdlib>

#include "editor/samples/brr.h"
#include "editor/samples/testing.h"
#include "editor/targets/sn/sn_bank.h"
#include "editor/targets/sn/sn_files_testing.h"
#include "editor/targets/sn/sn_module.h"

namespace targets {
namespace {

using sntest::Bytes;
using sntest::SnFiles;
namespace fs = std::filesystem;

// Kept apart from ::testing::Test so that a test can also create a second editor as a plain local
// object, as the bank tests do with "other". The constructor points the sample path at the rig's
// own folder, so bare file names typed at the requester are found there.
struct NewPatchRig : SnFiles {
    NewPatchRig() { t.ui.paths.NEW_PATH("smp_path", dir.c_str()); }
    // The requester: the name typed; then the type menu's entry (0: none asked).
    void pick(const std::string& name, int type_entry = 0)
    {
        // Keys are only queued here, so pick has to come before the call that reads them. The
        // first menu entry needs no Down: type_entry 2 sends one Down and then Enter.
        t.keys.type(name).key(ui::K_ENTER);
        if (type_entry > 0) {
            for (int i = 1; i < type_entry; ++i) t.keys.ext(ui::S_DOWN);
            t.keys.key(ui::K_ENTER);
        }
    }
    Bytes noise(size_t n)
    {
        Bytes b(n);
        for (uint8_t& x : b) x = static_cast<uint8_t>(rng());
        return b;
    }
    // What MAKEBRR makes of signed 8-bit data.
    Bytes brr_of(const Bytes& pcm)
    {
        // Length and buffer come first, then the data, then the two conversions. The result is
        // copied out before KILL_SAMPLE, and the scratch sample does not stay in the store.
        samples::sample* s = store.NEW_SAMPLE(nullptr, samples::raw_signed, 8);
        s->len = static_cast<uint32_t>(pcm.size());
        store.ALLOC_BUF(s, s->len);
        std::copy(pcm.begin(), pcm.end(), s->buf);
        store.MAKERAW(s);
        store.MAKEBRR(s);
        Bytes b(s->buf, s->buf + s->len);
        store.KILL_SAMPLE(s);
        return b;
    }
    const sn_patch& patch(int i) const { return sn->patches.SN_PATCHES[static_cast<size_t>(i)]; }
    Bytes data(int i) const
    {
        // The patch must have a sample; callers check samp first where it may be null.
        const samples::sample* s = patch(i).samp;
        return Bytes(s->buf, s->buf + s->len);
    }
};

struct SnNewPatch : ::testing::Test, NewPatchRig {};

TEST_F(SnNewPatch, ARawSampleBecomesANewPatchWithTheDefaultsAndASideFile)
{
    const Bytes pcm = noise(1000);
    write("DRUM.RAW", pcm);
    pick("DRUM.RAW", 1);
    ASSERT_TRUE(sn->SN_NEW_PATCH(nullptr));
    // An empty queue shows that the requester and the menu took exactly the keys expected and that
    // no further dialogue swallowed or lacked one.
    EXPECT_TRUE(t.keys.empty());
    ASSERT_EQ(sn->patches.SN_NUM_PATCH(), 1);
    const sn_patch& p = patch(0);
    EXPECT_EQ(p.lvol, 0xFF);
    EXPECT_EQ(p.rvol, 0xFF);
    EXPECT_EQ(p.vol, 127);
    EXPECT_EQ(p.ad, 0xEF);
    EXPECT_EQ(p.sr, 0xE0);
    EXPECT_EQ(p.name, "Unnamed");
    EXPECT_EQ(p.smpno, 0);
    EXPECT_EQ(data(0), brr_of(pcm));
    EXPECT_EQ(file("DRUM.BRR"), data(0));
    // The new patch's number is queued in PTC_ROOT.
    EXPECT_EQ(d.PTC_ROOT.front(), 0);
    // The console got it.
    EXPECT_EQ(Bytes(console.image().begin() + sn->SN_SDIR[0].start,
                    console.image().begin() + sn->SN_SDIR[0].start + p.samp->len),
              data(0));
}

TEST_F(SnNewPatch, UnsignedDataAreMadeSignedFirst)
{
    Bytes pcm = noise(320);
    write("U.RAW", pcm);
    pick("U.RAW", 2);
    ASSERT_TRUE(sn->SN_NEW_PATCH(nullptr));
    // Flipping the top bit maps unsigned to signed: 0x00 becomes 0x80, which is -128, and 0x80
    // becomes 0.
    for (uint8_t& x : pcm) x ^= 0x80;
    EXPECT_EQ(data(0), brr_of(pcm));
}

TEST_F(SnNewPatch, AnIffSampleMadeBySox)
{
    if (std::system("command -v sox >/dev/null 2>&1") != 0) GTEST_SKIP() << "sox is not installed";
    // The same noise goes through sox and straight through brr_of, so equal blocks prove that the
    // file's header was skipped and its data read whole.
    const Bytes pcm = noise(4000);
    write("n.raw", pcm);
    const std::string cmd = "sox -t raw -r 8000 -e signed -b 8 -c 1 '" + path("n.raw") +
                            "' -t 8svx '" + path("N.IFF") + "' 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    // No type entry is queued, since the format is recognised without the menu; a menu would find
    // no key.
    pick("N.IFF");
    ASSERT_TRUE(sn->SN_NEW_PATCH(nullptr));
    EXPECT_EQ(data(0), brr_of(pcm));
    EXPECT_EQ(file("N.BRR"), data(0));
}

TEST_F(SnNewPatch, ABrrFileIsTakenAsItIsWithNoSideFile)
{
    // 160 samples at 16 to a block give 10 blocks of 9 bytes and the closing byte, 91 in all. Byte
    // 36 is the header of block 4, so the loop flagged there spans 5 blocks, or 45 bytes.
    Bytes brr = brr_of(noise(160));
    brr[9 * 4] |= samples::BRR_LOOP | samples::BRR_END;  // a loop over blocks 0-4
    write("X.BRR", brr);
    pick("X.BRR");
    ASSERT_TRUE(sn->SN_NEW_PATCH(nullptr));
    EXPECT_EQ(data(0), brr);
    EXPECT_EQ(patch(0).samp->rep, 0u);
    EXPECT_EQ(patch(0).samp->rlen, 45u);
    // The one file is X.BRR itself, so nothing was written beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
    // Not whole blocks and a closing byte: refused.
    brr.pop_back();
    write("Y.BRR", brr);
    pick("Y.BRR");
    // The space answers the error dialogue. The tests queue one for each message they expect.
    t.keys.key(' ');
    EXPECT_FALSE(sn->SN_NEW_PATCH(nullptr));
    EXPECT_TRUE(said("Not a BRR sample"));
    EXPECT_EQ(sn->patches.SN_NUM_PATCH(), 1);
}

TEST_F(SnNewPatch, SamplesThatMakeNoPatch)
{
    write("EMPTY.RAW", {});
    pick("EMPTY.RAW", 1);
    t.keys.key(' ');
    EXPECT_FALSE(sn->SN_NEW_PATCH(nullptr));
    EXPECT_TRUE(said("holds no data"));
    // Escaped at the requester, or at the type menu.
    t.keys.key(ui::K_ESC);
    EXPECT_FALSE(sn->SN_NEW_PATCH(nullptr));
    write("A.RAW", noise(100));
    // Enter accepts the name, Esc leaves the type menu, and the space closes the message that
    // follows.
    t.keys.type("A.RAW").key(ui::K_ENTER).key(ui::K_ESC).key(' ');
    EXPECT_FALSE(sn->SN_NEW_PATCH(nullptr));
    EXPECT_TRUE(said("Unknown sample type"));
    // Larger than the pool.
    write("HUGE.RAW", Bytes(samples::SAMPLE_POOL_SIZE + 10));
    pick("HUGE.RAW", 1);
    t.keys.key(' ');
    EXPECT_FALSE(sn->SN_NEW_PATCH(nullptr));
    EXPECT_TRUE(said("Not enough memory to load sample"));
    EXPECT_EQ(sn->patches.SN_NUM_PATCH(), 0);
    // A failed load must also leave no half-made sample in the store.
    EXPECT_EQ(store.SMP_ROOT, nullptr);
    EXPECT_TRUE(t.keys.empty());
    // The three files are the inputs EMPTY.RAW, A.RAW and HUGE.RAW, so no failed load left a side
    // file.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 3);
}

TEST_F(SnNewPatch, LoadingIntoAPatchReplacesItsSampleAndKeepsItsSettings)
{
    write("A.RAW", noise(800));
    pick("A.RAW", 1);
    ASSERT_TRUE(sn->SN_NEW_PATCH(nullptr));
    sn->patches.SN_PATCHES[0].vol = 33;
    sn->patches.SN_PATCHES[0].name = "mine";
    const Bytes b = noise(480);
    write("B.RAW", b);
    // Cleared so that the entry checked below can only come from the second load.
    d.PTC_ROOT.clear();
    pick("B.RAW", 1);
    ASSERT_TRUE(sn->SN_NEW_PATCH(&sn->patches.SN_PATCHES[0]));
    EXPECT_EQ(sn->patches.SN_NUM_PATCH(), 1);
    EXPECT_EQ(patch(0).vol, 33);
    EXPECT_EQ(patch(0).name, "mine");
    EXPECT_EQ(data(0), brr_of(b));
    EXPECT_EQ(patch(0).smpno, 0);
    // The new sample takes the place of the old one in console memory: the used area ends right
    // behind it, with nothing left over from the 800-sample one.
    EXPECT_EQ(sn->SAMP_TOP - sn->SN_SDIR[0].start, patch(0).samp->len);
    EXPECT_EQ(d.PTC_ROOT.front(), 0);
    // A load that fails keeps the old sample.
    const samples::sample* before = patch(0).samp;
    // NONE.RAW does not exist, so the load fails before the patch's sample is given up.
    pick("NONE.RAW", 1);
    t.keys.key(' ');
    EXPECT_FALSE(sn->SN_NEW_PATCH(&sn->patches.SN_PATCHES[0]));
    EXPECT_EQ(patch(0).samp, before);
}

TEST_F(SnNewPatch, ASideFileNeverGoesOverItsInputAndAFailedOneIsSaid)
{
    // A folder of the side file's name makes that write fail. The patch is still made, and only
    // the message tells of the failure.
    fs::create_directory(path("S.BRR"));
    write("S.RAW", noise(100));
    pick("S.RAW", 1);
    t.keys.key(' ');
    ASSERT_TRUE(sn->SN_NEW_PATCH(nullptr));
    EXPECT_TRUE(said("The BRR data were not saved"));
    EXPECT_TRUE(fs::is_directory(path("S.BRR")));
}

// ---- Protracker samples ----

Bytes pt_header(const std::string& name, int words, int volume, int loop, int loop_words)
{
    // A 30-byte sample header: the name in the first 22 bytes, padded with zeros, then big-endian
    // 16-bit values that count words of two bytes. A length of 320 words is stored as 1, 64 and
    // means 640 bytes of data.
    Bytes h(30, 0);
    std::copy(name.begin(), name.begin() + static_cast<long>(std::min<size_t>(name.size(), 22)),
              h.begin());
    h[22] = static_cast<uint8_t>(words >> 8);
    h[23] = static_cast<uint8_t>(words);
    h[24] = 5;  // fine tune: not the volume
    h[25] = static_cast<uint8_t>(volume);
    h[26] = static_cast<uint8_t>(loop >> 8);
    h[27] = static_cast<uint8_t>(loop);
    h[28] = static_cast<uint8_t>(loop_words >> 8);
    h[29] = static_cast<uint8_t>(loop_words);
    return h;
}

TEST_F(SnNewPatch, ProtrackerSamples)
{
    const Bytes pcm = noise(640);
    // Name cut at 21, volume scaled and cut, loop in words.
    ASSERT_EQ(sn->SN_ADD_PT_PATCH(pt_header("twenty-two characters", 320, 64, 16, 160), pcm, 1.5f),
              1);
    const sn_patch& p = patch(0);
    EXPECT_EQ(p.name, "twenty-two characters");
    // 64 scaled by 1.5 is 96.
    EXPECT_EQ(p.vol, 96);
    EXPECT_EQ(p.lvol, 0xFF);
    EXPECT_EQ(p.ad, 0xEF);
    EXPECT_EQ(p.sr, 0xE0);
    // The same blocks as the PCM coded alone, but for the loop's flags.
    Bytes coded = brr_of(pcm);
    // The loop starts at word 16, which is sample 32 or block 2, at byte 18. It runs 160 words,
    // which is 320 samples or 20 blocks, 180 bytes. Its last block therefore has its header at 18
    // + 180 - 9 = 189, and the flags go there.
    coded[18 + 180 - 9] |= samples::BRR_LOOP | samples::BRR_END;
    EXPECT_EQ(data(0), coded);
    EXPECT_EQ(p.samp->rep, 18u);
    EXPECT_EQ(p.samp->rlen, 180u);
    // Length 0: "Unused"; a loop of one word is none; vol clamps to 127.
    ASSERT_EQ(sn->SN_ADD_PT_PATCH(pt_header("gone", 0, 64, 0, 0), {}, 1.0f), 1);
    EXPECT_EQ(patch(1).name, "Unused");
    EXPECT_EQ(patch(1).samp, nullptr);
    ASSERT_EQ(sn->SN_ADD_PT_PATCH(pt_header("x", 100, 64, 10, 1), Bytes(200), 3.0f), 1);
    EXPECT_EQ(patch(2).samp->rlen, 0u);
    // 64 scaled by 3 would be 192, beyond the highest level.
    EXPECT_EQ(patch(2).vol, 127);
    // Cut short by the end of the file: the bytes there.
    const Bytes part = noise(100);
    // The header promises 1000 words, or 2000 bytes, but only 100 bytes follow.
    ASSERT_EQ(sn->SN_ADD_PT_PATCH(pt_header("cut", 1000, 10, 0, 0), part, 1.0f), 1);
    EXPECT_EQ(data(3), brr_of(part));
    EXPECT_TRUE(t.keys.empty());
}

// ---- banks ----

struct SnBankFiles : SnNewPatch {
    // The mix that the bank tests share: a loop inside the sample, a patch without a sample, a
    // sample without a loop, and a loop from the very start. The empty patch comes second, so its
    // zero entry lies between real ones.
    void four()
    {
        add(64, 16, "looped");
        add(0, -1, "empty");
        add(200, -1, "plain");
        add(100, 0);
    }
};

TEST_F(SnBankFiles, GoldenBytes)
{
    add(32, 16, "ab");
    add(0, -1, "c");
    Bytes bank, pin;
    std::string error;
    ASSERT_TRUE(SN_BANK_FILES(sn->patches, store, bank, pin, error));
    // The count 2, then the entry 8, 17 for the looped sample, as two entries take 8 bytes and the
    // loop starts one block of 9 later. The empty patch has 0, 0. The 19 bytes that follow are two
    // blocks and the closing byte.
    Bytes want = {2, 8, 0, 17, 0, 0, 0, 0, 0};
    want.insert(want.end(), patch(0).samp->buf, patch(0).samp->buf + 19);
    EXPECT_EQ(bank, want);
    Bytes rec(20, 0);
    const auto form = SN_CONSOLE_FORM(patch(0));
    std::copy(form.begin(), form.end(), rec.begin() + 4);
    // Loop start 9 and length 9 as 32-bit little-endian values, then "ab" with its NUL. The empty
    // patch has no record, only its name.
    rec.insert(rec.end(), {9, 0, 0, 0, 9, 0, 0, 0, 'a', 'b', 0, 'c', 0});
    EXPECT_EQ(pin, rec);
}

TEST_F(SnBankFiles, RoundTripWithAndWithoutPin)
{
    four();
    ASSERT_TRUE(sn->SN_SAVE_PATCHBANK(path("B.bnk")));
    for (bool with_pin : {true, false}) {
        SCOPED_TRACE(with_pin ? "with .PIN" : "without");
        NewPatchRig other;
        // A patch that is already there shows that loading appends: the bank's patch i arrives at
        // i + 1.
        other.add(30, -1, "stays");
        fs::copy(path("B.bnk"), other.path("B.bnk"));
        if (with_pin) fs::copy(path("B.PIN"), other.path("B.PIN"));
        // Only the load without a ".PIN" opens a dialogue. A space queued in the other case would
        // be left over and fail the check for an empty queue.
        if (!with_pin) other.t.keys.key(' ');
        ASSERT_TRUE(other.sn->SN_LOAD_PATCHBANK(other.path("B.bnk")));
        EXPECT_EQ(other.said("Patch names will not be loaded"), !with_pin);
        EXPECT_TRUE(other.t.keys.empty());
        ASSERT_EQ(other.sn->patches.SN_NUM_PATCH(), 5);
        EXPECT_EQ(other.patch(0).name, "stays");
        for (int i = 0; i < 4; ++i) {
            SCOPED_TRACE(i);
            const sn_patch& a = patch(i);
            const sn_patch& b = other.patch(i + 1);
            // Has to be an ASSERT, since the code below reads through both pointers once a.samp is
            // known to be set.
            ASSERT_EQ(b.samp != nullptr, a.samp != nullptr);
            if (with_pin) {
                EXPECT_EQ(b.name, a.name);
            } else {
                EXPECT_EQ(b.name, "Unnamed");
            }
            if (!a.samp) continue;
            EXPECT_EQ(other.data(i + 1), data(i));
            EXPECT_EQ(b.samp->rep, a.samp->rep);
            // Holds in both rounds, so the loop also survives without the ".PIN", from the bank
            // alone.
            EXPECT_EQ(b.samp->rlen, a.samp->rlen);
            EXPECT_NE(b.smpno, SN_NO_SLOT);
            if (with_pin) {
                EXPECT_EQ(b.lvol, a.lvol);
                EXPECT_EQ(b.ad, a.ad);
                EXPECT_EQ(b.sr, a.sr);
                EXPECT_EQ(b.vol, a.vol);
            } else {
                EXPECT_EQ(b.lvol, 0xFF);
                EXPECT_EQ(b.vol, 127);
                EXPECT_EQ(b.ad, 0xEF);
                EXPECT_EQ(b.sr, 0xE0);
            }
        }
        EXPECT_EQ(other.d.PTC_ROOT.size(), 4u);  // every new patch goes to the console
    }
}

TEST_F(SnBankFiles, APinThatDoesNotFitCountsAsMissing)
{
    four();
    ASSERT_TRUE(sn->SN_SAVE_PATCHBANK(path("B.bnk")));
    const Bytes pin = file("B.PIN");
    // Nothing at all, less than one record, and everything but the last name's NUL. In the last
    // case the first three patches read well, yet patch 0 must still be "Unnamed": the file counts
    // as a whole or not at all.
    for (size_t len : {size_t{0}, size_t{10}, pin.size() - 1}) {
        SCOPED_TRACE(len);
        NewPatchRig other;
        fs::copy(path("B.bnk"), other.path("B.bnk"));
        other.write("B.PIN", Bytes(pin.begin(), pin.begin() + static_cast<long>(len)));
        other.t.keys.key(' ');
        ASSERT_TRUE(other.sn->SN_LOAD_PATCHBANK(other.path("B.bnk")));
        EXPECT_TRUE(other.said("Patch names will not be loaded"));
        EXPECT_EQ(other.patch(0).name, "Unnamed");
    }
    // A loop past its sample.
    Bytes bad = pin;
    // Byte 20 is the low byte of the first patch's loop start, right behind its record. 0xF0 makes
    // the start 240, which lies far beyond its 37 bytes and is no multiple of 9 either.
    bad[20] = 0xF0;
    NewPatchRig other;
    fs::copy(path("B.bnk"), other.path("B.bnk"));
    other.write("B.PIN", bad);
    other.t.keys.key(' ');
    ASSERT_TRUE(other.sn->SN_LOAD_PATCHBANK(other.path("B.bnk")));
    EXPECT_TRUE(other.said("Patch names will not be loaded"));
}

TEST_F(SnBankFiles, EveryPrefixOfABankIsRefusedUnlessItEndsOnWholeBlocks)
{
    four();
    Bytes bank, pin;
    std::string error;
    ASSERT_TRUE(SN_BANK_FILES(sn->patches, store, bank, pin, error));
    // Only the last sample runs to the end of the file, so only a cut inside it can go unnoticed.
    // The earlier ones end where the next begins.
    const size_t last_start = bank.size() - patch(3).samp->len;
    for (size_t len = 0; len < bank.size(); ++len) {
        const Bytes cut(bank.begin(), bank.begin() + static_cast<long>(len));
        // Ten bytes of the last sample, for example, are one block and one more byte. They pass
        // only if that byte, really the next block's header, equals the closing byte.
        const bool whole = len > last_start && (len - last_start) % samples::BRR_BLOCK == 1 &&
                           cut.back() == samples::BRR_END;
        SnBank b;
        // The full ".PIN" is passed each time and may not fit the cut bank, which must not change
        // the verdict on the bank.
        ASSERT_EQ(SN_PARSE_BANK(cut, &pin, b), whole) << len;
    }
    // Through the editor: said, nothing added.
    write("C.bnk", Bytes(bank.begin(), bank.begin() + 30));
    // The 30 bytes hold the count, the four entries and 13 bytes of the first sample, so the later
    // entries point past the end.
    t.keys.key(' ');
    EXPECT_FALSE(sn->SN_LOAD_PATCHBANK(path("C.bnk")));
    EXPECT_TRUE(said("The patch bank is damaged"));
    EXPECT_EQ(sn->patches.SN_NUM_PATCH(), 4);
    t.keys.key(' ');
    EXPECT_FALSE(sn->SN_LOAD_PATCHBANK(path("NONE.bnk")));
    EXPECT_TRUE(said("Unable to open patch bank"));
    t.keys.key(' ');
    // The folder does not exist, so writing the bank file itself fails.
    EXPECT_FALSE(sn->SN_SAVE_PATCHBANK("/nonexistent-folder/x.bnk"));
    EXPECT_TRUE(said("Unable to create patch bank"));
}

}  // namespace
}  // namespace targets
