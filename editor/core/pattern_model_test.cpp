/*
 * Tests of the store behind the pattern editor: the texts made for notes and numbers, the chain
 * that owns the patterns, the clipboards for a track and a whole pattern, and the order list that
 * ends in -1. A Model sets the channel count and then creates pattern 0 and the clipboards.
 * Refusals are checked from two sides, by the returned value and by the state left behind. Where a
 * message is expected its key is queued beforehand, because the message waits for one and the
 * scripted keyboard records the screen at each read.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "editor/core/pattern_model.h"
#include "editor/ui/testing.h"

namespace core {
namespace {

// Member order matters: m is built on t.ui, so t has to be declared first. The channel count is
// set before CREATE_PATTERNS because pattern 0 and the clipboards take their width from it.
struct Model {
    explicit Model(int channels = DEFAULT_PW_ON_LINE)
    {
        m.SET_CHANNELS(channels);
        EXPECT_TRUE(m.CREATE_PATTERNS());
    }
    ui::TestUi t;
    PatternModel m{t.ui};
};

// Every word different, so a word that lands in the wrong place shows.
void fill_distinct(pattern& p, uint8_t salt)
{
    // The index is split over inst (low byte) and note (high bits), which alone makes each word
    // unique. Word 300 gets inst 44, note 0x41 and fxdata 52 (2100 modulo 256). The 0x40 keeps
    // note above zero, so no filled word counts as blank.
    for (size_t i = 0; i < p.pw.size(); ++i)
        p.pw[i] = {.inst = uint8_t(i),
                   .note = uint8_t(i >> 8 | 0x40),
                   .fx = salt,
                   .fxdata = uint8_t(i * 7)};
}

TEST(PatternFormat, NotesAndNumbers)
{
    struct Case {
        int n;
        const char* text;
    };
    // Notes count from 1, with 0 for no note: the name is (n - 1) % 12 and the octave (n - 1) /
    // 12. Note 49 gives 48 / 12 = 4, hence C-4. Past octave 9 the digit runs on through the
    // character set, so 121 shows ':' and 137 shows ';'.
    const Case notes[] = {{0, "---"},  {1, "C-0"},  {2, "C#0"},   {12, "B-0"},  {13, "C-1"},
                          {14, "C#1"}, {49, "C-4"}, {120, "B-9"}, {121, "C-:"}, {137, "E-;"}};
    for (const Case& c : notes) EXPECT_STREQ(NOTE(c.n).c_str(), c.text) << c.n;
    EXPECT_STREQ(HEXBYTE(0x0A).c_str(), "0A");
    EXPECT_STREQ(HEXBYTE(0xFE).c_str(), "FE");
    EXPECT_STREQ(HEXWORD(10).c_str(), "000A");
    EXPECT_STREQ(HEXWORD(0xBEEF).c_str(), "BEEF");
    // The list's ending -1 printed as a word: only the low 16 bits are shown.
    EXPECT_STREQ(HEXWORD(-1).c_str(), "FFFF");
    EXPECT_STREQ(DECBYTE(0).c_str(), "00");
    EXPECT_STREQ(DECBYTE(7).c_str(), "07");
    EXPECT_STREQ(DECBYTE(63).c_str(), "63");
    // Two of one routine in one call keep their own texts.
    char buf[32];
    std::snprintf(buf, sizeof buf, "%s %s|%s %s|%s %s", NOTE(13).c_str(), NOTE(14).c_str(),
                  HEXBYTE(0x12).c_str(), HEXBYTE(0x34).c_str(), DECBYTE(1).c_str(),
                  DECBYTE(2).c_str());
    EXPECT_STREQ(buf, "C-1 C#1|12 34|01 02");
}

TEST(PatternFormat, TargetTablesAreVerbatim)
{
    static_assert(sizeof MOD_TYPES[0] == 25 && sizeof HEAD_TYPES[0] == 10);
    const char* names[] = {"Corvalane",       "Super NES", "PC Gravis Ultrsnd",
                           "PC Soundblaster", "Gameboy",   "Talisand"};
    const char* tags[] = {"Corv", "SNES", "Grav", "SBla", "GBoy", "Tals"};
    for (int i = 0; i < MOD_TYPE_COUNT; ++i) {
        EXPECT_STREQ(MOD_TYPES[i], names[i]);
        EXPECT_STREQ(HEAD_TYPES[i], tags[i]);
    }
    // The target codes double as indexes into both tables, so the last code has to match the last
    // row.
    EXPECT_EQ(mt_tals, 5);
}

TEST(PatternWord, BlankMeansAllFourBytesZero)
{
    EXPECT_TRUE(PW_BLANK({}));
    EXPECT_FALSE(PW_BLANK({.fxdata = 1}));
    EXPECT_FALSE(PW_BLANK({.fx = 1}));
    pattern_word w{.inst = 3, .note = 4, .fx = 5, .fxdata = 6}, v;
    COPY_PW(w, v);
    EXPECT_EQ(v, w);
    CLEAR_PW(v);
    EXPECT_TRUE(PW_BLANK(v));
}

TEST(PatternModel, StartUpState)
{
    ui::TestUi t;
    PatternModel m(t.ui);
    EXPECT_EQ(m.PW_ON_LINE, 6);  // before a target is chosen
    EXPECT_EQ(m.PW_ON_SCR, 6);
    EXPECT_EQ(m.PATTLEN, 1);
    EXPECT_EQ(m.PATTLIST[0], 0);
    EXPECT_EQ(m.PATTLIST[1], -1);
    EXPECT_EQ(m.MODNAME, "Unnamed");
    EXPECT_EQ(m.MOD_TYPE, mt_corvalane);
    for (uint8_t d : m.DISABLED) EXPECT_EQ(d, 0);
    EXPECT_EQ(m.NOPATT, 0);

    struct Width {
        int line, scr;
    };
    // The screen shows at most 6 channels: a narrower pattern is shown whole, a wider one keeps
    // its full line width but a screen width of 6.
    for (Width w : {Width{4, 4}, {6, 6}, {8, 6}, {9, 6}, {14, 6}}) {
        Model fresh(w.line);
        EXPECT_EQ(fresh.m.PW_ON_LINE, w.line);
        EXPECT_EQ(fresh.m.PW_ON_SCR, w.scr);
        EXPECT_EQ(fresh.m.NOPATT, 1);
        EXPECT_EQ(fresh.m.PATTLEN, 1);
        ASSERT_TRUE(fresh.m.PATT_BUF && fresh.m.TRACK_BUF);
        EXPECT_EQ(fresh.m.PATT_BUF->channels, w.line);
        EXPECT_EQ(fresh.m.FIND_PATTERN(0)->words(), 64u * w.line);
        // A blank pattern packs into two bytes for each run of up to 255 words, rounded up. Four
        // channels make 256 words, so two runs and 4 bytes; fourteen make 896 words, so four runs
        // and 8 bytes.
        EXPECT_EQ(fresh.m.CALC_PDAT_SIZE().size, 2 * ((64u * w.line + 254) / 255));
    }
}

TEST(PatternModel, ChainOperations)
{
    ui::TestUi t;
    PatternModel m(t.ui);
    EXPECT_EQ(m.FIND_PATTERN(0), nullptr);
    auto first = m.NEW_PATTERN();
    // The raw pointer is taken before ownership moves into the chain, so the later comparisons
    // show that the same object was linked in, not a copy.
    pattern* a = first.get();
    EXPECT_EQ(a->next, nullptr);
    EXPECT_EQ(m.NOPATT, 0);  // not linked in by NEW_PATTERN
    EXPECT_EQ(m.ADD_PATTERN(std::move(first)), 0);
    EXPECT_EQ(m.PATT_ROOT.get(), a);
    EXPECT_EQ(m.PATT_LAST, a);
    pattern* b = m.APPEND_NEW_PATTERN();
    pattern* c = m.APPEND_NEW_PATTERN();
    EXPECT_EQ(m.NOPATT, 3);
    EXPECT_EQ(m.PATT_LAST, c);
    EXPECT_EQ(a->next.get(), b);
    EXPECT_EQ(m.FIND_PATTERN(0), a);
    EXPECT_EQ(m.FIND_PATTERN(1), b);
    EXPECT_EQ(m.FIND_PATTERN(2), c);
    EXPECT_EQ(m.FIND_PATTERN(3), nullptr);  // NOPATT
    EXPECT_EQ(m.FIND_PATTERN(-1), nullptr);
    EXPECT_EQ(m.ADD_PATTERN(nullptr), -1);
    EXPECT_EQ(m.NOPATT, 3);

    m.KILL_PATTERNS();
    EXPECT_EQ(m.NOPATT, 0);
    EXPECT_EQ(m.PATT_ROOT, nullptr);
    EXPECT_EQ(m.PATT_LAST, nullptr);
    // The editor's current pattern on an empty chain: a blank one is made.
    pattern* cur = m.CURRENT_PATTERN(0);
    ASSERT_NE(cur, nullptr);
    EXPECT_EQ(m.NOPATT, 1);
    // Only number 0 was asked for when the chain was empty. A number past the end of a chain that
    // has patterns gives null and adds nothing.
    EXPECT_EQ(m.CURRENT_PATTERN(1), nullptr);
    EXPECT_EQ(m.NOPATT, 1);
    EXPECT_TRUE(t.keys.seen.empty());  // nothing was said
}

TEST(PatternModel, AllocationFailureShowsTheMessageAndLeavesTheChain)
{
    Model x;
    pattern* root = x.m.PATT_ROOT.get();
    x.m.may_allocate = [](size_t) { return false; };
    // Queued before the call, because the message reads a key before APPEND_NEW_PATTERN can
    // return.
    x.t.keys.key(' ');
    EXPECT_EQ(x.m.APPEND_NEW_PATTERN(), nullptr);
    ASSERT_EQ(x.t.keys.seen.size(), 1u);
    EXPECT_TRUE(x.t.keys.seen[0].contains("No memory for pattern"));
    EXPECT_EQ(x.m.NOPATT, 1);
    EXPECT_EQ(x.m.PATT_ROOT.get(), root);
    EXPECT_EQ(x.m.PATT_LAST, root);
    EXPECT_EQ(root->next, nullptr);
    EXPECT_EQ(x.m.FIND_PATTERN(1), nullptr);

    // At start-up the same: no pattern 0, and the caller learns of it.
    ui::TestUi t;
    PatternModel m(t.ui);
    int left = 1;  // pattern 0 fits, the first clipboard does not
    // The counter lets one request through: the first call sees 1 and succeeds, the second sees 0
    // and fails. That leaves pattern 0 in the chain and no clipboard.
    m.may_allocate = [&](size_t) { return left-- > 0; };
    t.keys.key(' ');
    EXPECT_FALSE(m.CREATE_PATTERNS());
    EXPECT_EQ(m.NOPATT, 1);
    EXPECT_EQ(m.TRACK_BUF, nullptr);
    // Clipboard operations without a clipboard do nothing.
    pattern& p = *m.FIND_PATTERN(0);
    // A marker value: a paste that wrote blank words instead of doing nothing would wipe it.
    p.pw[0].note = 5;
    m.OP_COPY_TRACK(p, 0);
    m.OP_PASTE_PATTERN(p);
    EXPECT_EQ(p.pw[0].note, 5);
}

TEST(PatternModel, TrackPasteChangesExactly64Words)
{
    for (int width : {4, 6, 8, 9, 14}) {
        SCOPED_TRACE(testing::Message() << width << " channels");
        Model x(width);
        pattern& p = *x.m.FIND_PATTERN(0);
        fill_distinct(p, 1);
        const auto before = p.pw;
        const int from = 1, to = width - 1;
        x.m.OP_COPY_TRACK(p, from);
        x.m.OP_PASTE_TRACK(p, to);
        int changed = 0;
        for (int l = 0; l < 64; ++l)
            for (int c = 0; c < width; ++c) {
                const pattern_word& now = p.at(l, c);
                if (c == to) {
                    EXPECT_EQ(now, before[l * width + from]);
                    // Counts the target words that really differ from their old contents. It
                    // reaches 64 only because fill_distinct gives source and target different
                    // words on every line.
                    changed += !(now == before[l * width + c]);
                } else {
                    EXPECT_EQ(now, before[l * width + c]);
                }
            }
        EXPECT_EQ(changed, 64);

        x.m.CLEAR_TRACK(p, 0);
        for (int l = 0; l < 64; ++l) {
            EXPECT_TRUE(PW_BLANK(p.at(l, 0)));
            EXPECT_EQ(p.at(l, to), before[l * width + from]);
        }
        x.m.OP_PASTE_TRACK(p, width);  // no such channel: nothing happens
        x.m.CLEAR_TRACK(p, -1);
        EXPECT_EQ(p.at(5, to), before[5 * width + from]);
    }
}

TEST(PatternModel, ClipboardsAreDeepCopies)
{
    Model x(8);
    pattern& a = *x.m.FIND_PATTERN(0);
    pattern& b = *x.m.APPEND_NEW_PATTERN();
    fill_distinct(a, 9);
    const auto original = a.pw;

    // An empty clipboard pastes blank words.
    fill_distinct(b, 3);
    x.m.OP_PASTE_PATTERN(b);
    EXPECT_EQ(b.pw, pattern(8).pw);

    x.m.OP_COPY_PATTERN(a);
    x.m.OP_COPY_TRACK(a, 2);
    x.m.CLEAR_PATTERN(a);  // a cut: copy, then clear
    for (const pattern_word& w : a.pw) ASSERT_TRUE(PW_BLANK(w));
    x.m.OP_PASTE_PATTERN(b);
    EXPECT_EQ(b.pw, original);
    b.pw[0].note = 99;  // changing the pasted copy leaves the clipboard alone
    x.m.OP_PASTE_PATTERN(a);
    EXPECT_EQ(a.pw, original);
    x.m.CLEAR_PATTERN(b);
    x.m.OP_PASTE_TRACK(b, 5);
    // The track was copied from channel 2 before the clear, so its words come from the saved
    // original at l * 8 + 2, although they are pasted into channel 5.
    for (int l = 0; l < 64; ++l) EXPECT_EQ(b.at(l, 5), original[l * 8 + 2]);
}

TEST(PatternModel, PatternListKeepsItsBoundAndItsEnd)
{
    Model x;
    PatternModel& m = x.m;
    // Inserting at the index equal to PATTLEN is allowed and appends; the ending -1 moves up with
    // it.
    ASSERT_TRUE(m.PATTLIST_INSERT(1, 1));
    ASSERT_TRUE(m.PATTLIST_INSERT(2, 2));
    EXPECT_EQ(std::vector<int16_t>(m.PATTLIST_ENTRIES().begin(), m.PATTLIST_ENTRIES().end()),
              (std::vector<int16_t>{0, 1, 2}));
    EXPECT_EQ(m.PATTLIST[3], -1);
    ASSERT_TRUE(m.PATTLIST_DELETE(1));  // 0, 2
    EXPECT_EQ(m.PATTLEN, 2);
    EXPECT_EQ(m.PATTLIST[1], 2);
    EXPECT_EQ(m.PATTLIST[2], -1);
    ASSERT_TRUE(m.PATTLIST_INSERT(0));  // 0, 0, 2
    EXPECT_EQ(m.PATTLIST[0], 0);
    EXPECT_EQ(m.PATTLIST[2], 2);
    EXPECT_EQ(m.PATTLIST[3], -1);
    EXPECT_FALSE(m.PATTLIST_SET(1, -1));  // a -1 mid-list would cut it short
    EXPECT_FALSE(m.PATTLIST_SET(3, 4));   // past the end
    EXPECT_TRUE(m.PATTLIST_SET(1, 7));
    EXPECT_EQ(m.PATTLIST[1], 7);

    // Filled to 511 entries, the next insert is refused and says so.
    while (m.PATTLEN < PATTLIST_MAX) ASSERT_TRUE(m.PATTLIST_INSERT(m.PATTLEN, 3));
    EXPECT_EQ(m.PATTLIST[511], -1);
    x.t.keys.key(' ');
    EXPECT_FALSE(m.PATTLIST_INSERT(0, 1));
    ASSERT_EQ(x.t.keys.seen.size(), 1u);
    EXPECT_TRUE(x.t.keys.seen[0].contains("The pattern list is full (511 entries)"));
    EXPECT_EQ(m.PATTLEN, PATTLIST_MAX);
    EXPECT_EQ(m.PATTLIST[0], 0);
    EXPECT_EQ(m.PATTLIST[511], -1);

    // The last entry is never deleted.
    while (m.PATTLEN > 1) ASSERT_TRUE(m.PATTLIST_DELETE(0));
    EXPECT_FALSE(m.PATTLIST_DELETE(0));
    EXPECT_EQ(m.PATTLIST[1], -1);
}

TEST(PatternModel, LoadedListsAreCheckedBeforeTheyReplaceTheOld)
{
    Model x;
    std::vector<int16_t> good{3, 1, 2};
    ASSERT_TRUE(x.m.SET_PATTLIST(good));
    EXPECT_EQ(x.m.PATTLEN, 3);
    EXPECT_EQ(x.m.PATTLIST[3], -1);
    // 512 entries are one too many, since the -1 needs a slot of its own. A negative entry would
    // end the list early, and an empty list would leave nothing to play.
    std::vector<int16_t> too_long(512, 0), negative{1, -1, 2}, empty;
    for (auto* bad : {&too_long, &negative, &empty}) {
        EXPECT_FALSE(x.m.SET_PATTLIST(*bad));
        EXPECT_EQ(x.m.PATTLEN, 3);
        EXPECT_EQ(x.m.PATTLIST[0], 3);
    }
    std::vector<int16_t> full(511, 4);
    ASSERT_TRUE(x.m.SET_PATTLIST(full));
    EXPECT_EQ(x.m.PATTLIST[511], -1);
    x.m.RESET_PATTLIST();
    EXPECT_EQ(x.m.PATTLEN, 1);
    EXPECT_EQ(x.m.PATTLIST[1], -1);
}

TEST(PatternModel, ChannelsOverrideIsRestored)
{
    Model x(4);
    {
        // The inner scope ends the override's lifetime, and its destructor puts the old channel
        // count back.
        ChannelsOverride wide(x.m, 14);
        EXPECT_EQ(x.m.PW_ON_LINE, 14);
    }
    EXPECT_EQ(x.m.PW_ON_LINE, 4);
}

}  // namespace
}  // namespace core
