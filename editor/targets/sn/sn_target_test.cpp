// The Super NES target: the golden frames of its commands, the layout of the console's memory as
// patterns and samples come and go, the refusals, and the Target side through the dispatch.
#include "editor/targets/sn/sn_target.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "editor/host/sound/pc.h"
#include "editor/link/pds_link.h"
#include "editor/samples/brr.h"
#include "editor/targets/registry.h"
#include "editor/targets/sn/sn_testing.h"

namespace targets {
namespace {

using sntest::Bytes;
using sntest::SnRig;

// Joins the parts with nothing between them, so nesting decides the meaning: frame(concat(...)) is
// one frame holding several commands, while concat({frame(...), frame(...)}) is several frames
// back to back.
Bytes concat(std::initializer_list<Bytes> parts)
{
    Bytes b;
    for (const Bytes& p : parts) b.insert(b.end(), p.begin(), p.end());
    return b;
}

// A frame: the length, low byte first, then the bytes.
Bytes frame(const Bytes& payload)
{
    // The count leaves out its own two bytes: a payload of 25 bytes starts 19 00. Only 16 bits are
    // kept, so a payload may not pass 65535 bytes.
    return concat(
        {{static_cast<uint8_t>(payload.size() & 0xFF), static_cast<uint8_t>(payload.size() >> 8)},
         payload});
}

// Searches each screen kept in keys.seen, not just the last one. A match does not tell how often
// the text appeared, so tests that want a message said once also check seen.size().
bool screen_said(const ui::TestUi& t, const std::string& text)
{
    return std::any_of(t.keys.seen.begin(), t.keys.seen.end(),
                       [&](const host::TextMemory& m) { return m.contains(text); });
}

// ---- golden frames ----

TEST(SnFrames, InitSendsTheModuleHeaderAndAsksForAnUpdate)
{
    // Building the rig already runs INIT_TARGET, so the first taken() returns what initialisation
    // sent.
    SnRig r;
    // 0x0019 is 25 bytes: five of command (0x0C, address 0x1000, length 0x0014) and 20 of header,
    // which are eight spaces and six words, low byte first. The words are offsets from 0x1000:
    // 0x0014 leads to the list at 0x1014, 0x0114 to the pattern directory at 0x1114, 0x0344 to the
    // sample directory at 0x1344.
    EXPECT_EQ(r.taken(), (Bytes{0x19, 0x00, 0x0C, 0x00, 0x10, 0x14, 0x00, ' ',  ' ',
                                ' ',  ' ',  ' ',  ' ',  ' ',  ' ',  0x14, 0x00, 0x14,
                                0x01, 0x14, 0x02, 0xD4, 0x02, 0x14, 0x03, 0x44, 0x03}));
    EXPECT_EQ(r.pm.PW_ON_LINE, 8);
    EXPECT_EQ(r.d.MOD_DIR, "#sn_mod_path");
    EXPECT_EQ(r.d.INTERNAL_UPDATE, 1);
    // the console starts empty: the first update sends every pattern and the list
    EXPECT_EQ(r.d.PATT_CHANGED, 1);
    EXPECT_EQ(r.d.PLST_CHANGED, 1);
    // The data area starts right behind the sample directory: 0x1344 + 1 count byte + 32 slots x 4
    // bytes = 0x13C5. With no pattern, reserve or sample yet, both tops sit there.
    EXPECT_EQ(r.sn->PDAT_TOP, 0x13C5u);
    EXPECT_EQ(r.sn->SAMP_TOP, 0x13C5u);
    ASSERT_EQ(r.sn->patches.SN_NUM_FILT(), 1);
    EXPECT_EQ(r.sn->patches.FP_LIST[0].coef, (std::array<uint8_t, 8>{127, 0, 0, 0, 0, 0, 0, 0}));
    ASSERT_EQ(r.sn->patches.SN_NUM_ECHO(), 1);
    const echo_parm& e = r.sn->patches.EP_LIST[0];
    // The fields are ORed together so that one comparison shows all six to be zero.
    EXPECT_EQ(e.delay | e.fb | e.mask | e.lvol | e.rvol | e.filt, 0);
}

TEST(SnFrames, CommandsAsTheyLeaveTheCache)
{
    struct Case {
        const char* what;
        void (*run)(SnTarget&);
        Bytes out;
    };
    // The moves wait in the cache until SN_FLUSH, so those cases flush themselves. The note, mask,
    // play and stop cases expect their frames without it, because those calls have to reach the
    // console at once.
    const Case cases[] = {
        {"a move up, copied from the top down",
         [](SnTarget& t) {
             // Source and target are given as last bytes when the copy runs downwards: 0x2000 +
             // 0x100 - 1 = 0x20FF and 0x30FF, with a final 1 for the direction. Starting at the
             // top keeps an overlapping block from overwriting bytes it has yet to read.
             t.SN_MOVEBLK(0x2000, 0x3000, 0x100);
             t.SN_FLUSH();
         },
         frame({0x0E, 0xFF, 0x20, 0x00, 0x01, 0xFF, 0x30, 0x01})},
        {"a move down, copied from the bottom up",
         [](SnTarget& t) {
             // Moving down, the first bytes are named instead and the direction is 0.
             t.SN_MOVEBLK(0x3000, 0x2000, 0x100);
             t.SN_FLUSH();
         },
         frame({0x0E, 0x00, 0x30, 0x00, 0x01, 0x00, 0x20, 0x00})},
        {"a move of nothing",
         [](SnTarget& t) {
             // The flush must find nothing to send: no frame at all, not one of length zero. A
             // downward copy would also have no last byte to name for a length of 0.
             t.SN_MOVEBLK(0x2000, 0x3000, 0);
             t.SN_FLUSH();
         },
         {}},
        {"a note",
         [](SnTarget& t) { t.SN_SEND_NOTE(1, 48, 2); },
         {0x06, 0x00, 0x0F, 0x01, 0x30, 0x02, 0x00, 0x00}},
        {"channel 9 has no bit, the mask goes all the same",
         [](SnTarget& t) { t.SN_ENABLE_CHANNEL(9); }, frame({0x10, 0xFF})},
        {"a channel off, on, and 9 off",
         [](SnTarget& t) {
             // The mask starts at 0xFF. Clearing bit 2 gives 0xFB, clearing bit 7 gives 0x7B,
             // setting bit 2 again gives 0x7F, and channel 9 changes no bit but still sends the
             // mask.
             t.SN_DISABLE_CHANNEL(2);
             t.SN_DISABLE_CHANNEL(7);
             t.SN_ENABLE_CHANNEL(2);
             t.SN_DISABLE_CHANNEL(9);
         },
         concat(
             {frame({0x10, 0xFB}), frame({0x10, 0x7B}), frame({0x10, 0x7F}), frame({0x10, 0x7F})})},
        {"play: the header's address, then the start, two frames",
         [](SnTarget& t) { t.SN_PLAY_MOD(); },
         concat({frame({0x0D, 0x00, 0x10}), frame({0x02, 0x00, 0x00})})},
        {"stop", [](SnTarget& t) { t.SN_STOP_MOD(); }, frame({0x03})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SnRig r;
        // Drops the header frame from initialisation, leaving only what the case sends.
        r.taken();
        c.run(*r.sn);
        EXPECT_EQ(r.taken(), c.out);
        EXPECT_FALSE(r.console.bad()) << r.console.error();
    }
}

TEST(SnFrames, PlayAndStopFollowTheConsole)
{
    SnRig r;
    EXPECT_FALSE(r.sn->PLAYING());
    r.d.PLAY_MOD(3);
    // SN_PLAYING is the editor's own record, while model().playing comes from the bytes the
    // console received. Checking both shows that the two stay in step.
    EXPECT_EQ(r.sn->SN_PLAYING, 1);
    EXPECT_TRUE(r.sn->PLAYING());
    EXPECT_TRUE(r.console.model().playing);
    r.d.STOP_MOD();
    EXPECT_EQ(r.sn->SN_PLAYING, 0);
    EXPECT_FALSE(r.console.model().playing);
}

TEST(SnFrames, AFrameHoldsAtMost65535Bytes)
{
    SnRig r;
    r.taken();
    // 0x03 is the one-byte stop command, so the stream may be cut at any byte without splitting a
    // command between frames.
    for (int i = 0; i < 65536 + 10; ++i) r.sn->SN_SENDBYTE(0x03);
    r.sn->SN_FLUSH();
    const Bytes b = r.taken();
    // 65546 bytes go out as a full frame of 65535 and a second one of 11, each with its two length
    // bytes.
    ASSERT_EQ(b.size(), 2u + 65535u + 2u + 11u);
    EXPECT_EQ(b[0], 0xFF);
    EXPECT_EQ(b[1], 0xFF);
    EXPECT_EQ(b[2 + 65535], 11);
    EXPECT_EQ(b[2 + 65535 + 1], 0);
    EXPECT_FALSE(r.console.bad()) << r.console.error();
    EXPECT_EQ(r.console.commands(), 1u + 65546u);  // the header's write first
}

// ---- patterns ----

TEST(SnPatterns, TheFirstPatternTakesAStepOfReserveAndAShrinkMovesWhatFollows)
{
    std::mt19937 rng(1);
    SnRig r;
    // 24 filled words take 4 bytes each and the 488 blank ones need two runs of 2 bytes: 96 + 4 =
    // 100.
    auto p100 = sntest::filled_pattern(24, rng);
    const Bytes c100 = sntest::crunched(*p100);
    ASSERT_EQ(c100.size(), 100u);
    r.taken();
    r.sn->SN_SEND_PATTERN(0, *p100);
    EXPECT_EQ(r.sn->SN_PDIR[0], 0x13C5u);
    // 0x13C5 + 100 = 0x1429.
    EXPECT_EQ(r.sn->PDAT_TOP, 0x1429u);
    // Room is taken in a step of 4096 bytes, of which the pattern uses 100. The samples therefore
    // begin at 0x23C5, and later patterns can grow into the reserve without moving them.
    EXPECT_EQ(r.sn->P_RESERVE, 3996u);
    EXPECT_EQ(r.sn->SAMP_BOT, 0x13C5u + 4096);
    EXPECT_EQ(r.sn->SAMP_TOP, 0x13C5u + 4096);
    // No sample to move: the write alone.
    EXPECT_EQ(r.taken(), frame(concat({{0x0C, 0xC5, 0x13, 100, 0x00}, c100})));

    // Pattern 1 above it, then pattern 0 again at 60 bytes: pattern 1 moves down by 40.
    auto blank = std::make_unique<core::pattern>(SN_CHANNELS);
    // A blank pattern is three runs of 2 bytes. Its 6 bytes come out of the reserve, 3996 - 6 =
    // 3990, so SAMP_BOT need not change.
    r.sn->SN_SEND_PATTERN(1, *blank);
    EXPECT_EQ(r.sn->SN_PDIR[1], 0x1429u);
    EXPECT_EQ(r.sn->P_RESERVE, 3990u);
    r.taken();
    auto p60 = sntest::filled_pattern(14, rng);
    const Bytes c60 = sntest::crunched(*p60);
    ASSERT_EQ(c60.size(), 60u);
    r.sn->SN_SEND_PATTERN(0, *p60);
    // One frame holds both commands: the 6 bytes of pattern 1 go from 0x1429 to 0x1401, bottom up,
    // then the 60 new bytes are written at 0x13C5. Moving first is what keeps the neighbour intact
    // when a pattern grows instead.
    EXPECT_EQ(r.taken(), frame(concat({{0x0E, 0x29, 0x14, 0x06, 0x00, 0x01, 0x14, 0x00},
                                       {0x0C, 0xC5, 0x13, 60, 0x00},
                                       c60})));
    EXPECT_EQ(r.sn->SN_PDIR[1], 0x1401u);
    EXPECT_EQ(r.sn->PDAT_TOP, 0x1407u);
    // The 40 bytes saved return to the reserve, 3990 + 40, and the samples stay where they are.
    EXPECT_EQ(r.sn->P_RESERVE, 4030u);
    EXPECT_EQ(r.sn->PATTERN_END(0), 0x1401u);

    // The directories decode to the placements once the update has gone.
    r.sn->SN_INTERNAL_UPDATE();
    const host::SnesModel m = r.console.model();
    EXPECT_EQ(m.pattern_addr[0], 0x13C5);
    EXPECT_EQ(m.pattern_addr[1], 0x1401);
    // Address 0 marks a pattern that has no place on the console.
    EXPECT_EQ(m.pattern_addr[2], 0);
}

TEST(SnPatterns, APatternEndsAtTheNextOneByAddressNotByNumber)
{
    // Patterns are placed in the order they are first sent: 5, 2, 7. Growing 5 moves 2 and 7;
    // growing 2 moves only 7; 0 and the others stay unplaced.
    std::mt19937 rng(2);
    SnRig r;
    auto small = sntest::filled_pattern(2, rng);  // 8 + 2 x 2 = 12 bytes
    ASSERT_EQ(sntest::crunched(*small).size(), 12u);
    r.sn->SN_SEND_PATTERN(5, *small);
    r.sn->SN_SEND_PATTERN(2, *small);
    r.sn->SN_SEND_PATTERN(7, *small);
    // Each pattern starts where the one sent before it ends, 12 bytes on: 0x13C5, 0x13D1, 0x13DD.
    EXPECT_EQ(r.sn->SN_PDIR[5], 0x13C5u);
    EXPECT_EQ(r.sn->SN_PDIR[2], 0x13D1u);
    EXPECT_EQ(r.sn->SN_PDIR[7], 0x13DDu);
    EXPECT_EQ(r.sn->PATTERN_END(2), 0x13DDu);    // by number, 2 would reach to 5 (below it)
    auto big = sntest::filled_pattern(10, rng);  // 40 + 2 x 2 = 44 bytes
    ASSERT_EQ(sntest::crunched(*big).size(), 44u);
    // Pattern 2 grows from 12 to 44 bytes, so pattern 7 above it goes up by 32 and pattern 5 below
    // it stays.
    r.sn->SN_SEND_PATTERN(2, *big);
    EXPECT_EQ(r.sn->SN_PDIR[5], 0x13C5u);
    EXPECT_EQ(r.sn->SN_PDIR[2], 0x13D1u);
    EXPECT_EQ(r.sn->SN_PDIR[7], 0x13D1u + 44);
    r.sn->SN_SEND_PATTERN(5, *big);
    EXPECT_EQ(r.sn->SN_PDIR[2], 0x13C5u + 44);
    EXPECT_EQ(r.sn->SN_PDIR[7], 0x13C5u + 88);
    // Two patterns of 44 bytes and pattern 7, still 12 bytes long.
    EXPECT_EQ(r.sn->PDAT_TOP, 0x13C5u + 88 + 12);
    r.sn->SN_INTERNAL_UPDATE();
    for (int n : {5, 2, 7}) {
        core::pattern back(SN_CHANNELS);
        const auto& img = r.console.image();
        // The decoder gets the image from the pattern's start onwards and no length, so the
        // crunched data itself must tell where the pattern ends.
        const auto res = core::UNCRUNCH_PATTERN(
            std::span<const uint8_t>(img).subspan(r.sn->SN_PDIR[static_cast<size_t>(n)]), back);
        ASSERT_TRUE(res.ok());
        // Pattern 7 was sent once and then moved twice, so equal words show that the moves carried
        // its bytes over undamaged.
        EXPECT_EQ(back.pw, (n == 7 ? *small : *big).pw) << "pattern " << n;
    }
    EXPECT_EQ(r.console.flagged(), 0u);
}

TEST(SnPatterns, GrowthNeverPushesTheSamplesPastTheTop)
{
    std::mt19937 rng(3);
    SnRig r;
    // Samples up to 10 bytes below the top, no reserve.
    samples::sample* s = r.store.NEW_SAMPLE(nullptr, samples::brr, 8);
    // Starting at 0x13C5, the sample ends at SN_TOP - 10.
    s->len = SN_TOP - 0x13C5 - 10;
    ASSERT_TRUE(r.store.ALLOC_BUF(s, s->len));
    std::fill(s->buf, s->buf + s->len, 0);
    s->buf[s->len - 1] = samples::BRR_END;
    ASSERT_EQ(r.sn->SN_SEND_SAMPLE(s), 0);
    auto p = sntest::filled_pattern(0, rng);  // 6 bytes: it fits in the room there is
    r.sn->SN_SEND_PATTERN(0, *p);
    EXPECT_EQ(r.sn->SN_PDIR[0], 0x13C5u);
    // The samples move up by 9: 6 bytes for the pattern and 3 of reserve. A full step of 4096 does
    // not fit, so the reserve takes what is left while SAMP_TOP stays strictly below SN_TOP.
    EXPECT_EQ(r.sn->SAMP_TOP, SN_TOP - 1);
    EXPECT_EQ(r.sn->P_RESERVE, 3u);
    // 20 more bytes do not: refused, said once for the run, nothing changed.
    const uint32_t top = r.sn->PDAT_TOP, stop = r.sn->SAMP_TOP;
    auto q = sntest::filled_pattern(6, rng);
    // One key answers one message. That the queue ends empty shows the message came, and
    // seen.size() shows that the second refusal was silent.
    r.t.keys.key(' ');
    r.sn->SN_SEND_PATTERN(0, *q);
    r.sn->SN_SEND_PATTERN(1, *q);
    EXPECT_TRUE(screen_said(r.t, "SNES has no more memory"));
    EXPECT_TRUE(r.t.keys.empty());
    EXPECT_EQ(r.t.keys.seen.size(), 1u);
    // A refusal has to come before any move or bookkeeping: both tops are unchanged and pattern 1
    // has no address.
    EXPECT_EQ(r.sn->PDAT_TOP, top);
    EXPECT_EQ(r.sn->SAMP_TOP, stop);
    EXPECT_EQ(r.sn->SN_PDIR[1], 0u);
    EXPECT_EQ(r.console.outside_bytes(), 0u);
    // The update ends the run: the next refusal is said again.
    r.sn->SN_INTERNAL_UPDATE();
    r.t.keys.key(' ');
    r.sn->SN_SEND_PATTERN(1, *q);
    EXPECT_EQ(r.t.keys.seen.size(), 2u);
}

// ---- samples ----

samples::sample* made_brr(samples::SampleStore& st, uint32_t len, uint8_t fill)
{
    // The buffer holds one repeated byte, not coded sound, so that a sample can be recognised in
    // the console's memory by its fill. EXPECT is used because gtest's ASSERT macros return
    // without a value and cannot stand in a function that returns one.
    samples::sample* s = st.NEW_SAMPLE(nullptr, samples::brr, 8);
    s->len = len;
    EXPECT_TRUE(st.ALLOC_BUF(s, len));
    std::fill(s->buf, s->buf + len, fill);
    return s;
}

TEST(SnSamples, DeletingTheMiddleOfThreeClosesTheGapAndTheNextFillsIt)
{
    SnRig r;
    // Lengths are whole BRR blocks of 9 bytes: 2, 3 and 4 blocks, placed at 0x13C5, 0x13D7 and
    // 0x13F2.
    samples::sample* a = made_brr(r.store, 18, 0xA0);
    samples::sample* b = made_brr(r.store, 27, 0xB0);
    samples::sample* c = made_brr(r.store, 36, 0xC0);
    // rep is an offset into the data, so the loop address is the start plus 9: 0x13F2 + 9 =
    // 0x13FB.
    c->rep = 9;
    EXPECT_EQ(r.sn->SN_SEND_SAMPLE(a), 0);
    EXPECT_EQ(r.sn->SN_SEND_SAMPLE(b), 1);
    EXPECT_EQ(r.sn->SN_SEND_SAMPLE(c), 2);
    EXPECT_EQ(r.sn->SN_SDIR[2].start, 0x13F2u);
    EXPECT_EQ(r.sn->SN_SDIR[2].loop, 0x13FBu);
    EXPECT_EQ(r.sn->SAMP_TOP, 0x1416u);
    r.taken();
    r.sn->SN_DELETE_SAMPLE(1);
    // Only the sample above the gap moves: 0x24 = 36 bytes from 0x13F2 down to 0x13D7.
    EXPECT_EQ(r.taken(), frame({0x0E, 0xF2, 0x13, 0x24, 0x00, 0xD7, 0x13, 0x00}));
    EXPECT_EQ(r.sn->SN_SDIR[1].start, 0u);
    EXPECT_EQ(r.sn->SN_SDIR[2].start, 0x13D7u);
    // The loop address is absolute, so it has to drop by the same 27 bytes as the start.
    EXPECT_EQ(r.sn->SN_SDIR[2].loop, 0x13E0u);
    EXPECT_EQ(r.sn->SAMP_TOP, 0x13FBu);
    samples::sample* e = made_brr(r.store, 9, 0xE0);
    // The lowest free slot is reused, and the data goes in slot order between samples 0 and 2, not
    // on top of them.
    EXPECT_EQ(r.sn->SN_SEND_SAMPLE(e), 1);
    // Sample 2 first moves up by 9, copied from its last byte 0x13FA to 0x1403 because the ranges
    // overlap. Only then is the new data written at 0x13D7, where it would otherwise destroy the
    // first block of sample 2.
    EXPECT_EQ(r.taken(), frame(concat({{0x0E, 0xFA, 0x13, 0x24, 0x00, 0x03, 0x14, 0x01},
                                       {0x0C, 0xD7, 0x13, 0x09, 0x00},
                                       Bytes(9, 0xE0)})));
    EXPECT_EQ(r.sn->SN_SDIR[1].start, 0x13D7u);
    EXPECT_EQ(r.sn->SN_SDIR[2].start, 0x13E0u);
    EXPECT_EQ(r.sn->SAMP_TOP, 0x1404u);
    const auto& img = r.console.image();
    EXPECT_EQ(img[0x13C5], 0xA0);
    EXPECT_EQ(img[0x13D7], 0xE0);
    EXPECT_EQ(img[0x13E0], 0xC0);
    EXPECT_EQ(img[0x1403], 0xC0);
    // Slots outside 0-31 (a patch without one) and free slots are left alone.
    r.taken();
    for (int k : {-1, 32, int{SN_NO_SLOT}, 5}) r.sn->SN_DELETE_SAMPLE(k);
    EXPECT_TRUE(r.taken().empty());
}

TEST(SnSamples, TheDirectoryGivesFreeSlotsAsAddressZero)
{
    SnRig r;
    samples::sample* a = made_brr(r.store, 9, 0x01);
    a->rep = 0;
    ASSERT_EQ(r.sn->SN_SEND_SAMPLE(a), 0);
    r.taken();
    r.sn->SN_SEND_SDIR();
    r.sn->SN_FLUSH();
    const Bytes b = r.taken();
    // Two length bytes, five of command, and 129 = 0x81 of directory: a count and 32 entries of
    // start and loop.
    ASSERT_EQ(b.size(), 2u + 5u + 129u);
    EXPECT_EQ(Bytes(b.begin() + 2, b.begin() + 7), (Bytes{0x0C, 0x44, 0x13, 0x81, 0x00}));
    EXPECT_EQ(b[7], 32);
    // slot 0: 0x13C5 - 0x1345 = 0x80, loop the same; slot 1: 0 - 0x1345 = 0xECBB
    EXPECT_EQ(Bytes(b.begin() + 8, b.begin() + 16),
              (Bytes{0x80, 0x00, 0x80, 0x00, 0xBB, 0xEC, 0xBB, 0xEC}));
    // Adding 0x1345 back to 0xECBB wraps round 16 bits to 0, so the console sees the other 31
    // slots as free.
    EXPECT_EQ(r.console.model().slots.size(), 1u);
}

TEST(SnSamples, TheReserveGoesWhenASampleWouldEndAtTheTop)
{
    std::mt19937 rng(4);
    struct Case {
        const char* what;
        uint32_t below_top;  // where the sample would end without the reserve, from the top
        int slot;
    };
    for (const Case& c : {Case{"ending exactly at the top", 0, 0},
                          Case{"ending past the top, within the reserve", 100, 0},
                          Case{"too long even without the reserve", 5000, -1}}) {
        SCOPED_TRACE(c.what);
        SnRig r;
        auto p = sntest::filled_pattern(24, rng);
        r.sn->SN_SEND_PATTERN(0, *p);  // reserve 3996, samples from 0x23C5
        // With the reserve in place the sample would end below_top bytes past SN_TOP. Giving up
        // the 3996 bytes saves the cases of 0 and 100, but 5000 is still 1004 too many. The case
        // of 0 shows that ending exactly at SN_TOP already counts as too far.
        const uint32_t len = SN_TOP - r.sn->SAMP_TOP + (c.below_top == 0 ? 0 : c.below_top);
        samples::sample* s = made_brr(r.store, len, 0);
        if (c.slot < 0) r.t.keys.key(' ');
        EXPECT_EQ(r.sn->SN_SEND_SAMPLE(s), c.slot);
        if (c.slot < 0) {
            EXPECT_TRUE(screen_said(r.t, "SNES has no more memory"));
            EXPECT_TRUE(screen_said(r.t, "for sample data"));
        } else {
            EXPECT_EQ(r.sn->P_RESERVE, 0u);
            // The reserve is given up whole, so the sample starts right behind the 100 bytes of
            // pattern data.
            EXPECT_EQ(r.sn->SN_SDIR[0].start, 0x1429u);
            EXPECT_LT(r.sn->SAMP_TOP, SN_TOP);
        }
        // Holds after a refusal as well: the samples begin exactly where the patterns and their
        // reserve end.
        EXPECT_EQ(r.sn->PDAT_TOP + r.sn->P_RESERVE, r.sn->SAMP_BOT);
        EXPECT_EQ(r.console.outside_bytes(), 0u);
    }
}

TEST(SnSamples, AllSlotsUsedGivesMinusOneWithoutAWord)
{
    SnRig r;
    for (int k = 0; k < SN_SLOTS; ++k)
        ASSERT_EQ(r.sn->SN_SEND_SAMPLE(made_brr(r.store, 9, 0x01)), k);
    // Running out of slots is told apart from running out of memory by its silence, so the caller
    // has to look at the -1.
    EXPECT_EQ(r.sn->SN_SEND_SAMPLE(made_brr(r.store, 9, 0x01)), -1);
    EXPECT_TRUE(r.t.keys.seen.empty());
}

TEST(SnSamples, AnUpdateResendsMarkedSamplesInTheirSlots)
{
    SnRig r;
    samples::sample* a = made_brr(r.store, 18, 0xA0);
    samples::sample* b = made_brr(r.store, 18, 0xB0);
    sn_patch pa, pb, none;
    pa.samp = a;
    pa.smpno = static_cast<uint8_t>(r.sn->SN_SEND_SAMPLE(a));
    pb.samp = b;
    pb.smpno = static_cast<uint8_t>(r.sn->SN_SEND_SAMPLE(b));
    none.resend = 1;  // no sample, no slot: nothing to send
    r.sn->patches.SN_ADD_PATCH(pa);
    r.sn->patches.SN_ADD_PATCH(pb);
    r.sn->patches.SN_ADD_PATCH(none);
    // a's data change at the same size, its loop moves; b grows by a block.
    std::fill(a->buf, a->buf + 18, 0xAA);
    // A changed loop point must reach the directory even though the sample keeps its size and
    // place.
    a->rep = 9;
    r.sn->patches.SN_PATCHES[0].resend = 1;
    ASSERT_TRUE(r.store.ALLOC_BUF(b, 27));
    b->len = 27;
    std::fill(b->buf, b->buf + 27, 0xBB);
    r.sn->patches.SN_PATCHES[1].resend = 1;
    // Playing beforehand makes the update stop the console and start it again.
    r.sn->SN_PLAY_MOD();
    r.log.clear();
    r.sn->SN_INTERNAL_UPDATE();
    // The mark is cleared on the patch without a sample too, so it is not looked at again on the
    // next update.
    for (const sn_patch& p : r.sn->patches.SN_PATCHES) EXPECT_EQ(p.resend, 0);
    EXPECT_EQ(r.sn->SN_SDIR[0].loop, 0x13C5u + 9);
    // Sample 1 grows in its own slot, so the number held by its patch stays valid.
    EXPECT_EQ(r.sn->SN_SDIR[1].start, 0x13C5u + 18);
    EXPECT_EQ(r.sn->SAMP_TOP, 0x13C5u + 18 + 27);
    EXPECT_EQ(r.sn->SN_PLAYING, 1);
    const host::SnesModel m = r.console.model();
    EXPECT_TRUE(m.playing);
    ASSERT_EQ(m.slots.size(), 2u);
    EXPECT_EQ(m.slots[0].brr, Bytes(18, 0xAA));
    EXPECT_EQ(m.slots[0].loop, 0x13C5 + 9);
    EXPECT_EQ(m.slots[1].start, 0x13C5 + 18);
    // The console was stopped for the update and started again after the header.
    const auto at = [&](const std::string& l) {
        // A line that is not in the log gives log.size(), so a missing stop fails the comparison
        // below.
        return std::find(r.log.begin(), r.log.end(), l) - r.log.begin();
    };
    EXPECT_LT(at("cmd 03 stop"), at("cmd 0D header 1000"));
}

TEST(SnSamples, AResentSampleThatNoLongerFitsLeavesItsPatchWithoutASlot)
{
    SnRig r;
    // Leaves 100 bytes free below SN_TOP; the 200 added later overrun it by 100.
    samples::sample* a = made_brr(r.store, SN_TOP - 0x13C5 - 100, 0x00);
    a->buf[a->len - 1] = samples::BRR_END;
    sn_patch p;
    p.samp = a;
    p.smpno = static_cast<uint8_t>(r.sn->SN_SEND_SAMPLE(a));
    ASSERT_EQ(p.smpno, 0);
    r.sn->patches.SN_ADD_PATCH(p);
    ASSERT_TRUE(r.store.ALLOC_BUF(a, a->len + 200));
    a->len += 200;
    r.sn->patches.SN_PATCHES[0].resend = 1;
    r.t.keys.key(' ');
    r.sn->SN_INTERNAL_UPDATE();
    EXPECT_TRUE(screen_said(r.t, "for sample data"));
    // The slot is now free for another sample, so the patch must let go of its number or it would
    // play whatever lands there next.
    EXPECT_EQ(r.sn->patches.SN_PATCHES[0].smpno, SN_NO_SLOT);
    EXPECT_EQ(r.sn->SN_SDIR[0].start, 0u);
    // The old copy is gone as well: the sample area is empty, not left with stale data.
    EXPECT_EQ(r.sn->SAMP_TOP, r.sn->SAMP_BOT);
    const host::SnesModel m = r.console.model();
    EXPECT_TRUE(m.slots.empty());
    // Byte 4 of a patch's console form is its sample slot, so the console's table has lost the
    // number too.
    EXPECT_EQ(m.patches[0][4], SN_NO_SLOT);
}

// ---- lists and patches ----

TEST(SnLists, TheListGoesAsBytesWithItsEnd)
{
    SnRig r;
    const int16_t list[] = {0, 3, 127, 3};
    ASSERT_TRUE(r.pm.SET_PATTLIST(list));
    r.taken();
    r.sn->SN_SEND_PLIST();
    // The 16-bit entries go as single bytes at 0x1014, followed by 0xFF, which makes five bytes
    // for four entries.
    EXPECT_EQ(r.taken(), frame({0x0C, 0x14, 0x10, 0x05, 0x00, 0, 3, 127, 3, 0xFF}));
    // Only two bytes are written. The rest of the longer list stays in memory, cut off by the new
    // 0xFF.
    r.sn->SN_SEND_SINGLE_PLIST(9);
    EXPECT_EQ(r.taken(), frame({0x0C, 0x14, 0x10, 0x02, 0x00, 9, 0xFF}));
}

TEST(SnLists, WhatTheConsoleCannotHoldIsRefusedWithAMessage)
{
    struct Case {
        const char* what;
        void (*run)(SnRig&);
        const char* said;
    };
    const Case cases[] = {
        {"a list of 256 entries",
         [](SnRig& r) {
             // The list has 256 bytes, 0x1014 to 0x1113, and the end mark needs one of them, which
             // leaves 255 entries.
             std::vector<int16_t> l(256, 1);
             ASSERT_TRUE(r.pm.SET_PATTLIST(l));
             r.sn->SN_SEND_PLIST();
         },
         "at most 255 entries"},
        {"a list naming pattern 128",
         [](SnRig& r) {
             const int16_t l[] = {0, 128};
             ASSERT_TRUE(r.pm.SET_PATTLIST(l));
             r.sn->SN_SEND_PLIST();
         },
         "pattern 128, and the Super NES holds 0 to 127"},
        {"a one-entry list of pattern 200", [](SnRig& r) { r.sn->SN_SEND_SINGLE_PLIST(200); },
         "pattern 200"},
        {"patterns 128 to 130, said once",
         [](SnRig& r) {
             core::pattern p(SN_CHANNELS);
             // Only the first refusal of the run is shown, so the message names 128 and not the
             // two after it.
             for (int n = 128; n <= 130; ++n) r.sn->SN_SEND_PATTERN(n, p);
         },
         "Pattern 128 cannot be sent"},
        {"patches 33 to 40 of a full list, said once",
         [](SnRig& r) {
             // The editor's list accepts 40 patches, but the console's table has room for 32.
             // Index 32 is the first refused and the message counts from one, hence 33.
             for (int i = 0; i < 40; ++i) r.sn->patches.SN_ADD_PATCH(sn_patch{});
             r.sn->SN_SENDPATCHES();
             r.sn->SN_SENDPATCH(35);
         },
         "Patch 33 cannot be sent"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new rig for each case, so that a message already said in one does not silence the
        // next.
        SnRig r;
        r.t.keys.key(' ');
        c.run(r);
        EXPECT_TRUE(screen_said(r.t, c.said));
        EXPECT_EQ(r.t.keys.seen.size(), 1u);
        EXPECT_EQ(r.console.outside_bytes(), 0u);
        const host::SnesModel m = r.console.model();
        // nothing went over the patch table's end or the list's room
        EXPECT_FALSE(r.console.written(0x12D4));
        // The last byte of the list's room, which only the end mark of a 255-entry list would
        // reach.
        EXPECT_FALSE(r.console.written(0x1113));
    }
}

TEST(SnPatches, ThePatchTableTakesTheSixByteForms)
{
    SnRig r;
    sn_patch a;
    a.lvol = 0x10;
    a.rvol = 0x20;
    a.ad = 0x8F;
    a.sr = 0x1F;
    a.smpno = 2;
    a.vol = 0x40;
    r.sn->patches.SN_ADD_PATCH(sn_patch{});
    r.sn->patches.SN_ADD_PATCH(a);
    EXPECT_EQ(SN_CONSOLE_FORM(a), (std::array<uint8_t, 6>{0x10, 0x20, 0x8F, 0x1F, 2, 0x40}));
    // A new patch carries 0xFF as its slot, the value for having no sample.
    EXPECT_EQ(SN_CONSOLE_FORM(sn_patch{}), (std::array<uint8_t, 6>{0, 0, 0x80, 0, 0xFF, 0}));
    r.taken();
    r.sn->SN_SENDPATCH(1);
    // Patch 1 lies six bytes into the table: 0x1214 + 6 = 0x121A.
    EXPECT_EQ(r.taken(), frame({0x0C, 0x1A, 0x12, 0x06, 0x00, 0x10, 0x20, 0x8F, 0x1F, 2, 0x40}));
    r.sn->SN_SENDPATCHES();
    EXPECT_EQ(r.taken().size(), 2u + 2 * 11u);  // both in one frame
    const host::SnesModel m = r.console.model();
    EXPECT_TRUE(m.patch_written[0]);
    EXPECT_EQ(m.patches[1], (std::array<uint8_t, 6>{0x10, 0x20, 0x8F, 0x1F, 2, 0x40}));
    EXPECT_TRUE(r.sn->PATCH_EXISTS(1));
    EXPECT_FALSE(r.sn->PATCH_EXISTS(2));
    EXPECT_FALSE(r.sn->PATCH_EXISTS(-1));
}

// ---- the Target side ----

TEST(SnTargetSide, TheRegistryHandsThePcsLinkAndTheExitEndsTheTarget)
{
    // Declared before the Pc because the link's callback holds a reference to it and must not
    // outlive it.
    Bytes got;
    host::PcOptions o;
    o.opl2 = false;
    o.snes_link = std::make_unique<host::SnesLink>(
        [&](std::span<const uint8_t> f) { got.insert(got.end(), f.begin(), f.end()); });
    // The options own the link through a unique_ptr, so they can only be moved in.
    host::Pc pc(std::move(o));
    ui::TestUi t;
    core::PatternModel pm{t.ui};
    samples::SampleStore store{t.ui};
    core::Dispatch d{pm, t.ui, store};
    pds::PdsLink pds{pc.board(), t.ui};
    pm.MOD_TYPE = core::mt_snes;
    ADD_ALL_TARGETS(d, Devices{pds, pc});
    ASSERT_TRUE(d.INIT_TARGET());
    // The 25-byte header write and its two length bytes, the same frame a bare target sends.
    EXPECT_EQ(got.size(), 27u);
    EXPECT_EQ(d.TARGET_STATUS(), 1);
    EXPECT_TRUE(d.TARGET().KILL_AT_EXIT());
    d.UPDATE_HAS_CHANGED();
    EXPECT_EQ(d.HAS_CHANGED, 1);
    d.KILL_TARGET();  // not this one's step
    d.SN_KILLSNES();
    // Neither way of ending the target sends the console anything more.
    EXPECT_EQ(got.size(), 27u);
}

TEST(SnTargetSide, UpdateTargetSendsPatternsListPatchesThenTheDirectories)
{
    std::mt19937 rng(5);
    SnRig r;
    // The rig has already created pattern 0, so the appended one is pattern 1. Different notes in
    // each would expose swapped data.
    r.pm.APPEND_NEW_PATTERN()->at(3, 2) = {1, 40, 0, 0};
    r.pm.FIND_PATTERN(0)->at(0, 0) = {2, 50, 0, 0};
    const int16_t list[] = {1, 0, 1};
    ASSERT_TRUE(r.pm.SET_PATTLIST(list));
    r.sn->patches.SN_ADD_PATCH(sn_patch{});
    // The patterns were edited directly in the model, so the test raises the change flags itself.
    r.d.PATT_CHANGED = 1;
    r.d.PLST_CHANGED = 1;
    r.d.PTCH_CHANGED = 1;
    r.d.CHANGE_PTCH(7);  // no such patch: dropped
    r.d.UPDATE_TARGET(core::UPD_ALL);
    EXPECT_EQ(r.d.INTERNAL_UPDATE, 0);
    EXPECT_EQ(r.d.PATT_CHANGED, 0);
    // The queue of changed patches is emptied, including the entry for patch 7, which does not
    // exist.
    EXPECT_TRUE(r.d.PTC_ROOT.empty());
    r.d.PLAY_MOD(0);
    const host::SnesModel m = r.console.model();
    EXPECT_TRUE(m.error.empty()) << m.error;
    EXPECT_EQ(m.list, (std::vector<int>{1, 0, 1}));
    ASSERT_EQ(m.patterns.size(), 2u);
    // Decoding the console's copy and comparing words checks the address, the crunching and the
    // directory together.
    for (const host::SnesModelPattern& p : m.patterns) {
        EXPECT_TRUE(p.error.empty()) << p.error;
        EXPECT_EQ(p.words.pw, r.pm.FIND_PATTERN(p.number)->pw) << "pattern " << p.number;
    }
    EXPECT_TRUE(m.patch_written[0]);
    EXPECT_TRUE(m.playing);
    EXPECT_EQ(m.header_commands, 2);
    EXPECT_EQ(r.console.flagged(), 0u);
    EXPECT_TRUE(m.problems.empty()) << m.problems;
}

TEST(SnTargetSide, TestPatchSendsTheDirectoriesBeforeItPlays)
{
    SnRig r;
    r.sn->patches.SN_ADD_PATCH(sn_patch{});
    r.d.CHANGE_PTCH(0);
    r.log.clear();
    // The z plays the note expected in the log below, and 27 (Escape) leaves the patch test, which
    // would otherwise go on waiting for keys.
    r.t.keys.type("z").key(27);
    r.d.TEST_PATCH(1);
    const auto at = [&](const std::string& prefix) {
        return std::find_if(r.log.begin(), r.log.end(),
                            [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }) -
               r.log.begin();
    };
    // The position at() returns for a line that is not there, so being less than n simply means
    // the line was logged.
    const auto n = static_cast<long>(r.log.size());
    // The list is two bytes long, one pattern and the end mark.
    EXPECT_LT(at("cmd 0C write 1014-1015"), at("cmd 0C write 1344"));  // the list, the sdir
    EXPECT_LT(at("cmd 0C write 1214"), at("cmd 02 play"));             // the patch
    EXPECT_LT(at("cmd 0C write 1114"), at("cmd 02 play"));             // the pdir
    EXPECT_LT(at("cmd 02 play"), at("cmd 0F note channel 0 note 61 patch 1"));
    EXPECT_LT(at("cmd 03 stop"), n);
    EXPECT_TRUE(r.d.PTC_ROOT.empty());
    EXPECT_EQ(r.d.INTERNAL_UPDATE, 0);
    EXPECT_FALSE(r.sn->PLAYING());
}

TEST(SnTargetSide, MutingSetsTheMaskThroughTheDispatch)
{
    SnRig r;
    r.d.DISABLE_CHANNEL(3);
    // Channel 3 is bit 3: 0xFF without 0x08 is 0xF7.
    EXPECT_EQ(r.sn->CHAN_MASK, 0xF7);
    EXPECT_EQ(r.console.model().mask, 0xF7);
    r.d.ENABLE_CHANNEL(3);
    EXPECT_EQ(r.console.model().mask, 0xFF);
}

TEST(SnTargetSide, ModuleFilesAreTheTargetsOwn)
{
    SnRig r;
    // One key for each of the two failure messages.
    r.t.keys.key(' ').key(' ');
    EXPECT_FALSE(r.sn->SAVE_MODULE("/nonexistent-folder/x.mod", core::sv_module));
    EXPECT_FALSE(r.sn->LOAD_MODULE(core::ModuleSource{}));
    EXPECT_TRUE(screen_said(r.t, "Unable to create module"));
    EXPECT_TRUE(screen_said(r.t, "damaged"));
    EXPECT_TRUE(r.sn->SAVES(core::sv_notedata));
    EXPECT_FALSE(r.sn->SAVES(core::sv_gb_packed));
}

TEST(SnTargetSide, ALinkThatCannotBeWrittenIsSaidOnceAndTheEditorGoesOn)
{
    // The folder does not exist, so opening the link for writing fails.
    host::SnesLink link("/nonexistent-folder/snes.link");
    ui::TestUi t;
    core::PatternModel pm{t.ui};
    samples::SampleStore store{t.ui};
    core::Dispatch d{pm, t.ui, store};
    pm.MOD_TYPE = core::mt_snes;
    // The dispatch takes ownership of the target, so the reference is good only as long as d
    // lives. The target refers to the link, which is declared first so that it is destroyed last.
    auto& sn = static_cast<SnTarget&>(d.ADD_TARGET(std::make_unique<SnTarget>(link)));
    t.keys.key(' ');
    // The failure shows here because the header is the first frame to be written, yet
    // initialisation still succeeds.
    ASSERT_TRUE(d.INIT_TARGET());
    EXPECT_TRUE(screen_said(t, "Cannot write the Super NES link"));
    pm.CREATE_PATTERNS();
    d.CHANGE_PATT(0);
    d.UPDATE_TARGET(core::UPD_ALL);
    d.PLAY_MOD(0);
    // The update and the play command go through the same broken link without a second message.
    EXPECT_EQ(t.keys.seen.size(), 1u);
    // The playing state follows the commands given, not whether their bytes arrived anywhere.
    EXPECT_TRUE(sn.PLAYING());
    EXPECT_TRUE(link.discarding());
}

}  // namespace
}  // namespace targets
