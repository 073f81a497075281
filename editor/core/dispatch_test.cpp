/*
 * Runs Dispatch against logging targets and checks what it sends, what it keeps pending and what
 * it shows. A test builds its objects afresh, chooses a target by setting pm.MOD_TYPE, calls the
 * dispatch and compares the shared log with the expected lines. Keys have to be scripted before
 * the call that reads them; t.keys.seen then holds the screen as it stood at each read. Changes
 * gather in PDC_ROOT, PTC_ROOT and the flags, and UPDATE_TARGET sends them and clears what went
 * through. A target's status of 1 plays a link that is up, 0 one that is down.
 */
#include "editor/core/dispatch.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "editor/core/log_target.h"
#include "editor/ui/testing.h"

namespace core {
namespace {

using Log = std::vector<std::string>;

// A fresh dispatch with a logging target of every type, and three patterns.
struct Fixture {
    // Members are built in this order: pm needs t.ui, and d needs pm, t.ui and samples, so none of
    // them can move above what it is built from.
    ui::TestUi t;
    PatternModel pm{t.ui};
    SamplePool samples;
    Dispatch d{pm, t.ui, samples};
    Log log;
    // Indexed by mod_type. These pointers do not own the targets, which are handed over to d in
    // the constructor.
    std::array<LogTarget*, MOD_TYPE_COUNT> tg{};

    // The patterns are numbered from 0, so Fixture(4) has patterns 0 to 3 and 4 is the first
    // number that does not exist.
    explicit Fixture(int patterns = 3)
    {
        for (int i = 0; i < MOD_TYPE_COUNT; ++i)
            tg[i] = static_cast<LogTarget*>(
                &d.ADD_TARGET(std::make_unique<LogTarget>(static_cast<mod_type>(i), log)));
        pm.RESET_PATTLIST();
        for (int i = 0; i < patterns; ++i) pm.APPEND_NEW_PATTERN();
    }
    // The choice lives in the pattern model, not in the dispatch, so setting MOD_TYPE is all it
    // takes to switch. The returned target lets a test adjust its status, patch count or answers
    // before the call.
    LogTarget& use(mod_type type)
    {
        pm.MOD_TYPE = type;
        return *tg[type];
    }
};

// ---- dispatch: every operation reaches the chosen target, and only it ----

struct OpCase {
    const char* name;
    std::function<void(Dispatch&)> call;
    const char* logged;  // what the target records
};

TEST(Dispatch, EveryOperationReachesTheChosenTargetOnly)
{
    // The logged text is not always the call as made: EDIT_PATCHES(5) arrives as 4 because the
    // dispatch passes the patch less one, and TRACK_TARGET_REPLAY is logged as TRACK_REPLAY. The
    // expected 7 and 3 are the target's own answers handed back.
    const std::vector<OpCase> ops = {
        {"SEND_NOTE", [](Dispatch& d) { d.SEND_NOTE(2, 49, 5); }, "SEND_NOTE 2 49 5"},
        {"SEND_BLANK_PATTERN", [](Dispatch& d) { d.SEND_BLANK_PATTERN(3); },
         "SEND_BLANK_PATTERN 3"},
        {"SEND_SINGLE_PLIST", [](Dispatch& d) { d.SEND_SINGLE_PLIST(4); }, "SEND_SINGLE_PLIST 4"},
        {"SEND_PLIST", [](Dispatch& d) { d.SEND_PLIST(); }, "SEND_PLIST"},
        {"SEND_PATCH", [](Dispatch& d) { d.SEND_PATCH(6); }, "SEND_PATCH 6"},
        {"SEND_PATCHES", [](Dispatch& d) { d.SEND_PATCHES(); }, "SEND_PATCHES"},
        {"PLAY_MOD", [](Dispatch& d) { d.PLAY_MOD(9); }, "PLAY_MOD 9"},
        {"STOP_MOD", [](Dispatch& d) { d.STOP_MOD(); }, "STOP_MOD"},
        {"ENABLE_CHANNEL", [](Dispatch& d) { d.ENABLE_CHANNEL(1); }, "ENABLE_CHANNEL 1"},
        {"DISABLE_CHANNEL", [](Dispatch& d) { d.DISABLE_CHANNEL(2); }, "DISABLE_CHANNEL 2"},
        {"TRACK_TARGET_REPLAY", [](Dispatch& d) { d.TRACK_TARGET_REPLAY(); }, "TRACK_REPLAY"},
        {"EDIT_PATCHES", [](Dispatch& d) { EXPECT_EQ(d.EDIT_PATCHES(5), 7); }, "EDIT_PATCHES 4"},
        {"SELECT_PATCH", [](Dispatch& d) { EXPECT_EQ(d.SELECT_PATCH(), 3); }, "SELECT_PATCH"},
        {"MODULE_INFO", [](Dispatch& d) { d.MODULE_INFO(); }, "MODULE_INFO"},
    };
    for (int type = 0; type < MOD_TYPE_COUNT; ++type) {
        for (const OpCase& op : ops) {
            // A new fixture for each operation keeps the log to that one call. Since all targets
            // write to the same log under their own head, equality with a single line also proves
            // that no other target was reached.
            Fixture f;
            f.use(static_cast<mod_type>(type));
            op.call(f.d);
            SCOPED_TRACE(std::string(op.name) + " on " + MOD_TYPES[type]);
            EXPECT_EQ(f.log, Log{HEAD_TYPES[type] + std::string(" ") + op.logged});
            EXPECT_EQ(f.t.keys.reads(), 0u) << "nothing was asked";
        }
    }
}

TEST(Dispatch, SendPatternsWalksTheChainWithNumbers)
{
    // Patterns 0 to 4 exist. The range 4 to 10 therefore sends only pattern 4, and 7 to 9 sends
    // nothing.
    Fixture f(5);
    f.use(mt_corvalane).status = 1;
    EXPECT_TRUE(f.d.SEND_PATTERNS(1, 3));
    EXPECT_EQ(f.log, (Log{"Corv SEND_PATTERN 1", "Corv SEND_PATTERN 2", "Corv SEND_PATTERN 3"}));
    f.log.clear();
    EXPECT_TRUE(f.d.SEND_PATTERNS(4, 10));  // stops at the end of the chain
    EXPECT_EQ(f.log, Log{"Corv SEND_PATTERN 4"});
    f.log.clear();
    // A range wholly past the chain still counts as success, so a true result does not mean that
    // something was sent.
    EXPECT_TRUE(f.d.SEND_PATTERNS(7, 9));
    EXPECT_TRUE(f.log.empty());
}

// ---- what a target without the operation shows ----

struct TextCase {
    const char* name;
    std::function<void(Dispatch&)> call;
    const char* keys;  // typed before the text
    const char* text;  // the message shown
};

TEST(Dispatch, OperationsNotOfferedShowTheirText)
{
    // When the operation is not offered, EDIT_PATCHES gives back the caller's own number, 5 and
    // not the 4 a target would have received, while SELECT_PATCH gives 0. Only SCALE_PATCH_VOLS
    // needs keys first, as it asks for its percentage before it finds out.
    const std::vector<TextCase> cases = {
        {"SELECT_PATCH", [](Dispatch& d) { EXPECT_EQ(d.SELECT_PATCH(), 0); }, "",
         "That function is not available"},
        {"MODULE_INFO", [](Dispatch& d) { d.MODULE_INFO(); }, "", "Information is not available"},
        {"SCALE_PATCH_VOLS", [](Dispatch& d) { d.SCALE_PATCH_VOLS(); }, "50\r",
         "Function not supported by target module"},
        {"EDIT_PATCHES", [](Dispatch& d) { EXPECT_EQ(d.EDIT_PATCHES(5), 5); }, "",
         "That function is not available"},
    };
    for (int type = 0; type < MOD_TYPE_COUNT; ++type) {
        for (const TextCase& c : cases) {
            Fixture f;
            f.use(static_cast<mod_type>(type)).offers = false;
            // The extra space answers the message itself, so the last recorded screen is the one
            // with the text on it.
            f.t.keys.type(c.keys).key(' ');
            c.call(f.d);
            SCOPED_TRACE(std::string(c.name) + " on " + MOD_TYPES[type]);
            // An empty queue means that the space was read, so seen has at least one entry and
            // back() is valid below. That is why this is an ASSERT.
            ASSERT_TRUE(f.t.keys.empty());
            EXPECT_TRUE(f.t.keys.seen.back().contains(c.text));
        }
    }
}

TEST(Dispatch, ModuleInfoTextHasItsTwoLines)
{
    Fixture f;
    f.use(mt_gboy).offers = false;
    f.t.keys.key(' ');
    f.d.MODULE_INFO();
    const host::TextMemory& s = f.t.keys.seen[0];
    EXPECT_TRUE(s.contains("Information is not available"));
    EXPECT_TRUE(s.contains("for this module type"));
}

TEST(Dispatch, ScalePatchVolsAsksFirstAndBoundsThePercentage)
{
    struct Case {
        const char* typed;
        const char* logged;
    };
    // The entry is held to 0 to 1000: 5000 becomes 1000, -20 becomes 0, and Enter alone counts as
    // 0 and is still sent.
    const Case cases[] = {
        {"150\r", "Corv SCALE_VOLS 150"},
        {"5000\r", "Corv SCALE_VOLS 1000"},
        {"-20\r", "Corv SCALE_VOLS 0"},
        {"\r", "Corv SCALE_VOLS 0"},
    };
    for (const Case& c : cases) {
        Fixture f;
        f.use(mt_corvalane);
        f.t.keys.type(c.typed);
        f.d.SCALE_PATCH_VOLS();
        EXPECT_TRUE(f.t.keys.seen[0].contains("Percentage of volume"));
        EXPECT_EQ(f.log, Log{c.logged}) << c.typed;
    }
    // A target without the operation asks all the same, and only then says so.
    Fixture f;
    f.use(mt_sblast).offers = false;
    // Four keys: 8, 0, Enter and the space. The prompt is on the screen at the first read,
    // seen[0], and the message at the fourth, seen[3].
    f.t.keys.type("80\r ");
    f.d.SCALE_PATCH_VOLS();
    EXPECT_TRUE(f.t.keys.seen[0].contains("Percentage of volume"));
    EXPECT_TRUE(f.t.keys.seen[3].contains("Function not supported by target module"));
}

TEST(Dispatch, EditPatchesPassesThePatchLessOne)
{
    // Callers count patches from 1 and targets from 0. 0 stays 0 instead of becoming -1, so 0 and
    // 1 both reach the target as 0.
    const std::pair<int16_t, const char*> cases[] = {{0, "Grav EDIT_PATCHES 0"},
                                                     {1, "Grav EDIT_PATCHES 0"},
                                                     {2, "Grav EDIT_PATCHES 1"},
                                                     {255, "Grav EDIT_PATCHES 254"}};
    for (const auto& [patch, logged] : cases) {
        Fixture f;
        f.use(mt_gravis).edit_result = 12;
        EXPECT_EQ(f.d.EDIT_PATCHES(patch), 12);
        EXPECT_EQ(f.log, Log{logged});
    }
}

TEST(Dispatch, HandHeldMutingSeesFourteenChannelsThenFourAgain)
{
    for (mod_type type : {mt_gboy, mt_tals}) {
        Fixture f;
        LogTarget& t = f.use(type);
        // The target notes the PW_ON_LINE it finds during the call. Seeing 14 there and 4
        // afterwards shows that the count is swapped for the call only and then put back.
        t.mute_channels = 14;
        f.pm.SET_CHANNELS(4);
        f.d.DISABLE_CHANNEL(2);
        EXPECT_EQ(t.seen_pw_on_line, 14);
        EXPECT_EQ(f.pm.PW_ON_LINE, 4);
        f.d.ENABLE_CHANNEL(2);
        EXPECT_EQ(t.seen_pw_on_line, 14);
        EXPECT_EQ(f.pm.PW_ON_LINE, 4);
    }
    // Other targets mute in their own channel count.
    Fixture f;
    // mute_channels is left as it was built here, so the module's own 9 channels stay visible to
    // the target.
    LogTarget& t = f.use(mt_sblast);
    f.pm.SET_CHANNELS(9);
    f.d.DISABLE_CHANNEL(8);
    EXPECT_EQ(t.seen_pw_on_line, 9);
}

// ---- change lists ----

TEST(ChangeLists, EachNumberOnceNewestFirst)
{
    Fixture f(4);
    // A new number goes to the front and a repeat is ignored without moving the old entry: 2 gives
    // {2}, 0 gives {0, 2}, 3 gives {3, 0, 2}, and the later 2 and 0 change nothing.
    for (int i : {2, 0, 2, 3, 2, 0}) f.d.CHANGE_PATT(i);
    EXPECT_EQ(f.d.PDC_ROOT, (std::deque<int16_t>{3, 0, 2}));
    // Patterns that do not exist are not recorded.
    f.d.CHANGE_PATT(4);
    f.d.CHANGE_PATT(-1);
    // The list holds int16_t, where 40000 would wrap to -25536, so the number has to be tested
    // before it is narrowed.
    f.d.CHANGE_PATT(40000);
    EXPECT_EQ(f.d.PDC_ROOT.size(), 3u);
    // Patch numbers are not tested.
    for (int i : {7, 1, 7, 300}) f.d.CHANGE_PTCH(i);
    // 300 is kept here even if the target has fewer patches; numbers out of its range are dropped
    // when UPDATE_TARGET comes to send them.
    EXPECT_EQ(f.d.PTC_ROOT, (std::deque<int16_t>{300, 1, 7}));
}

TEST(ChangeLists, HasChangedIsSetByAnythingPendingAndStays)
{
    const std::vector<std::pair<const char*, std::function<void(Dispatch&)>>> causes = {
        {"pattern", [](Dispatch& d) { d.CHANGE_PATT(0); }},
        {"patch", [](Dispatch& d) { d.CHANGE_PTCH(0); }},
        {"PATT_CHANGED", [](Dispatch& d) { d.PATT_CHANGED = 1; }},
        {"PLST_CHANGED", [](Dispatch& d) { d.PLST_CHANGED = 1; }},
        {"PTCH_CHANGED", [](Dispatch& d) { d.PTCH_CHANGED = 1; }},
        {"INTERNAL_UPDATE", [](Dispatch& d) { d.INTERNAL_UPDATE = 1; }},
    };
    for (const auto& [name, cause] : causes) {
        Fixture f;
        LogTarget& t = f.use(mt_snes);
        // The link must be up and patch 0 must exist, or the UPDATE_TARGET below would not send
        // everything and the last check would prove nothing.
        t.status = 1;
        t.patches = 1;
        f.d.UPDATE_HAS_CHANGED();
        EXPECT_EQ(f.d.HAS_CHANGED, 0) << name;
        cause(f.d);
        f.d.UPDATE_HAS_CHANGED();
        EXPECT_EQ(f.d.HAS_CHANGED, 1) << name;
        // Sending empties the lists and the flags that raised HAS_CHANGED, yet the next
        // UPDATE_HAS_CHANGED leaves it at 1. Being up to date on the target does not count as
        // unchanged.
        f.d.UPDATE_TARGET(UPD_ALL);  // everything sent: still set
        f.d.UPDATE_HAS_CHANGED();
        EXPECT_EQ(f.d.HAS_CHANGED, 1) << name;
    }
}

// ---- UPDATE_TARGET ----

// Everything pending: patterns 2 then 0 changed, all patterns, the list, patches 1 then 0, all
// patches, internal data.
void make_all_pending(Fixture& f)
{
    // The lists put the newest first, so the entries are recorded in the reverse of the order in
    // which they are expected to be sent.
    f.d.CHANGE_PATT(0);
    f.d.CHANGE_PATT(2);
    f.d.PATT_CHANGED = 1;
    f.d.PLST_CHANGED = 1;
    f.d.CHANGE_PTCH(0);
    f.d.CHANGE_PTCH(1);
    f.d.PTCH_CHANGED = 1;
    f.d.INTERNAL_UPDATE = 1;
}

// The first two lines are the single changes from PDC_ROOT, the other three the whole chain sent
// because of PATT_CHANGED. Patterns 2 and 0 go out twice: a full download does not cancel the
// single ones.
const Log PATTERN_SENDS = {"SNES SEND_PATTERN 2", "SNES SEND_PATTERN 0", "SNES SEND_PATTERN 0",
                           "SNES SEND_PATTERN 1", "SNES SEND_PATTERN 2"};
const Log PLIST_SENDS = {"SNES SEND_PLIST"};
// The same order as for patterns: the single patches from PTC_ROOT, newest first, then one
// SEND_PATCHES for PTCH_CHANGED.
const Log PATCH_SENDS = {"SNES SEND_PATCH 1", "SNES SEND_PATCH 0", "SNES SEND_PATCHES"};
const Log INTERNAL_SENDS = {"SNES INTERNAL_UPDATE"};

Log join(std::initializer_list<const Log*> parts)
{
    Log out;
    for (const Log* p : parts) out.insert(out.end(), p->begin(), p->end());
    return out;
}

TEST(UpdateTarget, EachMaskSendsItsPartsSinglesFirst)
{
    struct Case {
        int mask;
        Log sent;
    };
    // UPD_NOTE stands for patches and internal data without patterns or list. Where masks are
    // combined the order stays fixed: patterns, list, patches, internal data.
    const Case cases[] = {
        {0, {}},
        {UPD_PATTERNS, PATTERN_SENDS},
        {UPD_PLIST, PLIST_SENDS},
        {UPD_PATCHES, PATCH_SENDS},
        {UPD_INTERNAL, INTERNAL_SENDS},
        {UPD_NOTE, join({&PATCH_SENDS, &INTERNAL_SENDS})},
        {UPD_PATTERNS | UPD_PLIST, join({&PATTERN_SENDS, &PLIST_SENDS})},
        {UPD_ALL, join({&PATTERN_SENDS, &PLIST_SENDS, &PATCH_SENDS, &INTERNAL_SENDS})},
    };
    for (const Case& c : cases) {
        Fixture f;
        LogTarget& t = f.use(mt_snes);
        t.status = 1;
        // Two patches make the numbers 0 and 1 valid; with fewer, a pending entry would be dropped
        // and not sent.
        t.patches = 2;
        make_all_pending(f);
        f.d.UPDATE_TARGET(c.mask);
        EXPECT_EQ(f.log, c.sent) << "mask " << c.mask;
        // What was sent is no longer pending; the rest is.
        EXPECT_EQ(f.d.PDC_ROOT.empty(), (c.mask & UPD_PATTERNS) != 0);
        // Each flag is checked both ways, so a mask that cleared something it did not send would
        // fail here just as one that left a sent part pending.
        EXPECT_EQ(f.d.PATT_CHANGED, (c.mask & UPD_PATTERNS) ? 0 : 1);
        EXPECT_EQ(f.d.PLST_CHANGED, (c.mask & UPD_PLIST) ? 0 : 1);
        EXPECT_EQ(f.d.PTC_ROOT.empty(), (c.mask & UPD_PATCHES) != 0);
        EXPECT_EQ(f.d.PTCH_CHANGED, (c.mask & UPD_PATCHES) ? 0 : 1);
        EXPECT_EQ(f.d.INTERNAL_UPDATE, (c.mask & UPD_INTERNAL) ? 0 : 1);
        // The message boxes are gone again.
        EXPECT_FALSE(f.t.mem.contains("Message"));
    }
}

TEST(UpdateTarget, LinkDownSendsNothingAndKeepsEverything)
{
    for (mod_type type : {mt_corvalane, mt_gravis, mt_sblast}) {
        Fixture f;
        // With the link down UPDATE_TARGET must not touch the lists either, since an entry removed
        // without a send would never reach the target.
        f.use(type).status = 0;
        make_all_pending(f);
        f.d.UPDATE_TARGET(UPD_ALL);
        EXPECT_TRUE(f.log.empty());
        EXPECT_EQ(f.d.PDC_ROOT.size(), 2u);
        EXPECT_EQ(f.d.PTC_ROOT.size(), 2u);
        EXPECT_TRUE(f.d.PATT_CHANGED && f.d.PLST_CHANGED && f.d.PTCH_CHANGED &&
                    f.d.INTERNAL_UPDATE);
    }
}

TEST(UpdateTarget, MessagesStayUpWhileTheirTransferRuns)
{
    Fixture f;
    LogTarget& t = f.use(mt_corvalane);
    t.status = 1;
    t.patches = 2;
    make_all_pending(f);
    std::vector<std::pair<std::string, std::string>> seen;  // what the screen showed per send
    const char* texts[] = {"Updating pattern data on target...", "Downloading pattern data...",
                           "Downloading pattern list...", "Updating patch data on target...",
                           "Downloading patch data..."};
    // Reports each send at the moment it happens, when the message for it should be on the screen.
    // on_send has to be set before the first send, because calling an empty std::function throws.
    struct Watch : LogTarget {
        using LogTarget::LogTarget;
        std::function<void(const std::string&)> on_send;
        void SEND_PATTERN(const pattern& p, int n) override
        {
            on_send("pattern");
            LogTarget::SEND_PATTERN(p, n);
        }
        void SEND_PLIST() override { on_send("plist"); }
        void SEND_PATCH(int n) override { on_send("patch " + std::to_string(n)); }
        void SEND_PATCHES() override { on_send("patches"); }
    };
    // Adding a second target of this type puts Watch in the place of the fixture's own, so its
    // status and patch count have to be set again.
    auto& w = static_cast<Watch&>(f.d.ADD_TARGET(std::make_unique<Watch>(mt_corvalane, f.log)));
    w.status = 1;
    w.patches = 2;
    // Every text found on the screen is recorded, not just the first, so a message left up from
    // the step before would add a pair and break the comparison.
    w.on_send = [&](const std::string& what) {
        for (const char* txt : texts)
            if (f.t.mem.contains(txt)) seen.emplace_back(what, txt);
    };
    f.d.UPDATE_TARGET(UPD_ALL);
    // Nine sends: two single patterns, the chain of three, the list, two single patches and the
    // full patch download. The single and the full sends have different messages.
    const std::vector<std::pair<std::string, std::string>> want = {
        {"pattern", texts[0]}, {"pattern", texts[0]}, {"pattern", texts[1]},
        {"pattern", texts[1]}, {"pattern", texts[1]}, {"plist", texts[2]},
        {"patch 1", texts[3]}, {"patch 0", texts[3]}, {"patches", texts[4]}};
    EXPECT_EQ(seen, want);
    EXPECT_FALSE(f.t.mem.contains("Message"));
}

TEST(UpdateTarget, ATimeOutLeavesTheFailedEntryAndTheRestPending)
{
    // Patterns 3, 1, 0 changed (sent in that order); the link fails on the second.
    Fixture f(4);
    LogTarget& t = f.use(mt_corvalane);
    t.status = 1;
    t.patches = 4;
    for (int i : {0, 1, 3}) f.d.CHANGE_PATT(i);
    f.d.PATT_CHANGED = 1;
    f.d.PLST_CHANGED = 1;
    f.d.CHANGE_PTCH(2);
    // The second send is the one that fails, here pattern 1 after pattern 3 has gone through.
    t.fail_on_send = 2;
    f.d.UPDATE_TARGET(UPD_ALL);
    EXPECT_EQ(f.log, (Log{"Corv SEND_PATTERN 3", "Corv SEND_PATTERN 1"}));
    // Pattern 1 was logged but is still pending: an entry leaves the list only once its send has
    // succeeded. Nothing after the failure is tried, so all later parts stay pending too.
    EXPECT_EQ(f.d.PDC_ROOT, (std::deque<int16_t>{1, 0}));
    EXPECT_EQ(f.d.PATT_CHANGED, 1);
    EXPECT_EQ(f.d.PLST_CHANGED, 1);
    EXPECT_EQ(f.d.PTC_ROOT.size(), 1u);
    EXPECT_FALSE(f.t.mem.contains("Message"));

    // The link back: the pending rest goes, in order.
    f.log.clear();
    // The failed send took the link down, so the status has to be raised again before anything
    // more can go out.
    t.status = 1;
    f.d.UPDATE_TARGET(UPD_ALL);
    // First the two single patterns left over, then patterns 0 to 3 for PATT_CHANGED, the list and
    // patch 2. No SEND_PATCHES follows, because PTCH_CHANGED was never set.
    EXPECT_EQ(f.log, (Log{"Corv SEND_PATTERN 1", "Corv SEND_PATTERN 0", "Corv SEND_PATTERN 0",
                          "Corv SEND_PATTERN 1", "Corv SEND_PATTERN 2", "Corv SEND_PATTERN 3",
                          "Corv SEND_PLIST", "Corv SEND_PATCH 2"}));
    EXPECT_TRUE(f.d.PDC_ROOT.empty());
}

TEST(UpdateTarget, FailuresInTheFullDownloadsKeepTheirFlags)
{
    struct Case {
        int fail_on;  // which send fails
        int16_t patt, plst, ptch;
    };
    // Sends: pattern 0, 1, 2 (full), list, patches.
    const Case cases[] = {{1, 1, 1, 1}, {3, 1, 1, 1}, {4, 0, 1, 1}, {5, 0, 0, 1}};
    for (const Case& c : cases) {
        Fixture f;
        LogTarget& t = f.use(mt_corvalane);
        t.status = 1;
        // Only the flags are set and no single entries, which leaves five sends: three patterns,
        // the list and the patches.
        f.d.PATT_CHANGED = f.d.PLST_CHANGED = f.d.PTCH_CHANGED = 1;
        t.fail_on_send = c.fail_on;
        f.d.UPDATE_TARGET(UPD_ALL);
        // The failing send is logged and is the last one. With fail_on 3 the third pattern fails
        // and PATT_CHANGED stays set although two patterns went through; with 4 the patterns are
        // complete and only the list and patch flags remain.
        EXPECT_EQ(f.log.size(), static_cast<size_t>(c.fail_on));
        EXPECT_EQ(f.d.PATT_CHANGED, c.patt) << c.fail_on;
        EXPECT_EQ(f.d.PLST_CHANGED, c.plst) << c.fail_on;
        EXPECT_EQ(f.d.PTCH_CHANGED, c.ptch) << c.fail_on;
    }
}

TEST(UpdateTarget, EntriesThatNameNothingAreDropped)
{
    Fixture f(3);
    LogTarget& t = f.use(mt_snes);
    t.status = 1;
    t.patches = 2;
    f.d.CHANGE_PATT(2);
    f.d.CHANGE_PATT(1);
    f.d.CHANGE_PTCH(5);
    f.d.CHANGE_PTCH(1);
    // The change list outlives the patterns it names. After the reload only 0 and 1 exist, so the
    // entry for pattern 2 points at nothing.
    f.pm.KILL_PATTERNS();  // a load with fewer patterns
    f.pm.APPEND_NEW_PATTERN();
    f.pm.APPEND_NEW_PATTERN();
    f.d.UPDATE_TARGET(UPD_PATTERNS | UPD_PATCHES);
    // Pattern 2 and patch 5 are skipped without a send but still removed, or they would stay
    // pending for good.
    EXPECT_EQ(f.log, (Log{"SNES SEND_PATTERN 1", "SNES SEND_PATCH 1"}));
    EXPECT_TRUE(f.d.PDC_ROOT.empty());
    EXPECT_TRUE(f.d.PTC_ROOT.empty());
}

// ---- start-up and shut-down of the target ----

TEST(TargetLife, ShutDownOnlyAfterASuccessfulInit)
{
    struct Case {
        mod_type type;
        bool registered, init_ok;
        Log want;
    };
    const Case cases[] = {
        {mt_sblast, true, true, {"SBla INIT", "SBla KILL"}},
        {mt_sblast, true, false, {"SBla INIT"}},
        {mt_snes, true, true, {"SNES INIT", "SNES KILL"}},  // by SN_KILLSNES, once
        {mt_snes, true, false, {"SNES INIT"}},
        {mt_gravis, false, true, {}},
    };
    for (const Case& c : cases) {
        // Built by hand instead of with Fixture, which registers a target for every type and so
        // could not show the case without one.
        ui::TestUi t;
        PatternModel pm{t.ui};
        SamplePool samples;
        Dispatch d{pm, t.ui, samples};
        Log log;
        if (c.registered) {
            auto lt = std::make_unique<LogTarget>(c.type, log);
            lt->init_ok = c.init_ok;
            d.ADD_TARGET(std::move(lt));
        } else {
            // INIT_TARGET shows a message when there is no target, and the space answers it.
            t.keys.key(' ');
        }
        pm.MOD_TYPE = c.type;
        EXPECT_EQ(d.INIT_TARGET(), c.registered && c.init_ok);
        // Both ways of shutting down are called twice. KILL must still appear once at most, and
        // not at all if INIT failed.
        d.KILL_TARGET();
        d.SN_KILLSNES();
        d.KILL_TARGET();
        d.SN_KILLSNES();
        EXPECT_EQ(log, c.want) << MOD_TYPES[c.type];
        if (!c.registered) {
            EXPECT_TRUE(t.keys.seen[0].contains("Cannot initialise target (not yet supported)"));
        }
    }
}

TEST(TargetLife, TheTargetSaysWhichStepShutsItDown)
{
    // Not its type: what it says decides whether KILL_TARGET or the exit's own step ends it.
    for (const bool at_exit : {false, true}) {
        for (const mod_type type : {mt_snes, mt_sblast}) {
            Fixture f;
            LogTarget& t = f.use(type);
            t.kill_at_exit = at_exit;
            ASSERT_TRUE(f.d.INIT_TARGET());
            f.log.clear();
            f.d.KILL_TARGET();
            // With kill_at_exit set, KILL_TARGET leaves the target running and SN_KILLSNES ends
            // it. Without it KILL_TARGET does so at once and SN_KILLSNES adds nothing, so the log
            // ends with one KILL either way.
            EXPECT_EQ(f.log.size(), at_exit ? 0u : 1u) << MOD_TYPES[type];
            f.d.SN_KILLSNES();
            EXPECT_EQ(f.log, Log{HEAD_TYPES[type] + std::string(" KILL")}) << MOD_TYPES[type];
        }
    }
}

TEST(TargetLife, TypeOutsideTheTableIsRefused)
{
    Fixture f;
    // No target is registered under this value, so the calls below find nothing to pass the
    // operation to.
    f.pm.MOD_TYPE = static_cast<mod_type>(6);
    f.t.keys.key(' ');
    EXPECT_FALSE(f.d.INIT_TARGET());
    EXPECT_TRUE(f.t.keys.seen[0].contains("Cannot initialise target (not yet supported)"));
    // Every operation on it is harmless.
    f.d.SEND_NOTE(0, 1, 1);
    f.d.UPDATE_TARGET(UPD_ALL);
    f.d.KILL_TARGET();
    EXPECT_EQ(f.d.TARGET_STATUS(), 0);
    EXPECT_TRUE(f.log.empty());
}

// ---- TEST_PATCH and PLAP_MODULE ----

TEST(TestPatch, SoundsNoteKeysAnOctaveUpUntilEscape)
{
    Fixture f;
    f.use(mt_corvalane);
    // z, q and / sound as 61, 73 and 77. The extended key, the capital Z and the 1 sound nothing,
    // and 27 ends the loop.
    f.t.keys.type("z").ext(0x48).type("qZ1/").key(27);
    f.d.TEST_PATCH(5);
    // The blank pattern and the one-entry list go out before the play starts, so that the notes
    // sound over silence and not over the module.
    EXPECT_EQ(f.log, (Log{"Corv SEND_BLANK_PATTERN 0", "Corv SEND_SINGLE_PLIST 0",
                          "Corv PLAY_MOD 0", "Corv SEND_NOTE 0 61 5", "Corv SEND_NOTE 0 73 5",
                          "Corv SEND_NOTE 0 77 5", "Corv STOP_MOD"}));
    // Pattern 0 on the target was overwritten by the blank one, so it is recorded as changed and
    // the next update sends the real one again.
    EXPECT_EQ(f.d.PDC_ROOT, std::deque<int16_t>{0});
    // the one-entry list on the console is replaced by the module's before the next play
    EXPECT_EQ(f.d.PLST_CHANGED, 1);
}

TEST(TestPatch, ATargetWithItsOwnReplayIdlesOnAnEmptyPatternInsteadOfPlayingTheModule)
{
    for (const mod_type type : {mt_sblast, mt_gravis, mt_gboy, mt_tals}) {
        SCOPED_TRACE(MOD_TYPES[type]);
        Fixture f;
        f.use(type).own_replay = true;
        const std::string head = HEAD_TYPES[type] + std::string(" ");
        f.t.keys.type("z").key(27);
        f.d.TEST_PATCH(2);
        // no module play, no console downloads
        EXPECT_EQ(f.log, (Log{head + "PLAY_TEST", head + "SEND_NOTE 0 61 2", head + "STOP_MOD"}));
        // nothing of the module was touched, so nothing is pending
        EXPECT_TRUE(f.d.PDC_ROOT.empty());
        EXPECT_EQ(f.d.PLST_CHANGED, 0);
        f.d.UPDATE_HAS_CHANGED();
        EXPECT_EQ(f.d.HAS_CHANGED, 0);
    }
}

TEST(PlapModule, FlipsTheHighNibbleOnChannelThreeAndRecordsTheChange)
{
    Fixture f(2);
    pattern& p0 = *f.pm.FIND_PATTERN(0);
    // The high nibble n becomes 15 - n and the low one stays: 0x13 gives 0xE3, and 0xF0 gives
    // 0x00.
    p0.at(0, 3).inst = 0x13;
    p0.at(5, 3).inst = 0xF0;
    // A zero inst is left alone; flipping it would give 0xF0 and put an instrument where there was
    // none.
    p0.at(6, 3).inst = 0;
    p0.at(6, 3).note = 9;
    p0.at(0, 2).inst = 0x13;
    f.d.PLAP_MODULE();
    EXPECT_EQ(p0.at(0, 3).inst, 0xE3);
    EXPECT_EQ(p0.at(5, 3).inst, 0x00);
    EXPECT_EQ(p0.at(6, 3).inst, 0);
    EXPECT_EQ(p0.at(6, 3).note, 9);
    EXPECT_EQ(p0.at(0, 2).inst, 0x13);
    EXPECT_EQ(f.d.PDC_ROOT, std::deque<int16_t>{0});  // pattern 1 had nothing to flip
}

}  // namespace
}  // namespace core
