/*
 * Drives UndoHistory through real pattern edits and checks what undoing and redoing give back.
 * Each test builds a Rig, edits through act or a hand-written BEGIN/END pair, then walks the
 * history and looks at the model's words and list, the views returned, the step and byte counts,
 * or the changes queued in Dispatch. Undoing hands back the view given to BEGIN, redoing the one
 * given to END. Edits write straight into the model, so the history has to hear of a pattern
 * before it changes.
 */
#include "editor/core/undo.h"

#include <gtest/gtest.h>

#include <vector>

#include "editor/core/log_target.h"
#include "editor/ui/testing.h"

namespace core {
namespace {

// A model of three 4-channel patterns over a logging console target.
struct Rig {
    ui::TestUi t;
    PatternModel pm{t.ui};
    std::vector<std::string> log;
    SamplePool pool;
    // Comes after t, pm and pool because members are built in declaration order and this one takes
    // all three.
    Dispatch d{pm, t.ui, pool};

    explicit Rig(int patterns = 3)
    {
        pm.MOD_TYPE = mt_corvalane;
        auto target = std::make_unique<LogTarget>(mt_corvalane, log);
        target->channels = 4;
        d.ADD_TARGET(std::move(target));
        d.INIT_TARGET();
        EXPECT_TRUE(pm.CREATE_PATTERNS());
        // CREATE_PATTERNS leaves one pattern, so the default of 3 needs two appends.
        for (int i = 1; i < patterns; ++i) pm.APPEND_NEW_PATTERN();
        // Empties the queue, so that what a test finds there comes from its own calls.
        clear_changes();
    }
    void clear_changes()
    {
        d.PDC_ROOT.clear();
        d.PATT_CHANGED = d.PLST_CHANGED = 0;
    }
    // Pattern n must exist: the result of the search is used unchecked.
    pattern_word& w(int n, int line, int ch) { return pm.FIND_PATTERN(n)->at(line, ch); }
    // Every word and the list, to compare whole states.
    std::vector<uint8_t> state() const
    {
        std::vector<uint8_t> s;
        for (const pattern* p = pm.PATT_ROOT.get(); p; p = p->next.get())
            for (const pattern_word& x : p->pw) s.insert(s.end(), {x.inst, x.note, x.fx, x.fxdata});
        for (int16_t e : pm.PATTLIST_ENTRIES()) s.push_back(static_cast<uint8_t>(e));
        s.push_back(static_cast<uint8_t>(pm.NOPATT));
        return s;
    }
};

// One action on pattern n at the given view.
template <class F>
void act(UndoHistory& h, int n, const undo_view& before, const undo_view& after, F f)
{
    // TOUCH has to come before f, because f overwrites the old words and undoing needs them.
    h.BEGIN(before);
    h.TOUCH(n);
    f();
    h.END(after);
}

TEST(UndoHistory, UndoAndRedoGiveBackWordsListAndNewPatternsAndMarkThem)
{
    Rig r;
    UndoHistory h(r.pm, r.d);
    const std::vector<uint8_t> start = r.state();
    const undo_view v0{0, 0, 0, 0, 0}, v1{1, 8, 7, 3, 0}, v2{2, 0, 0, 5, 0};
    act(h, 0, v0, v1, [&] { r.w(0, 0, 0) = {1, 49, 0, 0}; });
    act(h, 1, v1, v2, [&] {
        r.w(1, 63, 3) = {2, 50, 0x0C, 0x40};
        r.w(1, 0, 0) = {2, 51, 0, 0};
    });
    // The list and a new pattern written into in the same step.
    h.BEGIN(v2);
    // No TOUCH here: a list change and a pattern made within the step are recorded without one, as
    // the comparison with end after the redos shows.
    r.pm.PATTLIST_INSERT(1, 2);
    r.pm.APPEND_NEW_PATTERN()->at(5, 1) = {3, 60, 0, 0};
    h.END(v2);
    const std::vector<uint8_t> end = r.state();
    EXPECT_EQ(h.UNDO_STEPS(), 3u);

    r.clear_changes();
    EXPECT_EQ(h.UNDO(), v2);
    EXPECT_EQ(r.pm.NOPATT, 3);
    EXPECT_EQ(r.pm.PATTLEN, 1);
    EXPECT_EQ(r.d.PLST_CHANGED, 1);
    EXPECT_EQ(h.UNDO(), v1);
    // One entry although two words of pattern 1 changed, and none for pattern 3, which the first
    // undo took away.
    EXPECT_EQ(r.d.PDC_ROOT, std::deque<int16_t>{1});
    EXPECT_EQ(h.UNDO(), v0);
    EXPECT_EQ(r.state(), start);
    EXPECT_EQ(h.UNDO(), std::nullopt);

    r.clear_changes();
    EXPECT_EQ(h.REDO(), v1);
    EXPECT_EQ(h.REDO(), v2);
    EXPECT_EQ(h.REDO(), v2);
    EXPECT_EQ(r.state(), end);
    EXPECT_EQ(h.REDO(), std::nullopt);
    // Pattern 3 was made again, and every pattern written is to be sent.
    EXPECT_EQ(r.d.PDC_ROOT.size(), 3u);
    EXPECT_EQ(r.d.PLST_CHANGED, 1);
}

TEST(UndoHistory, ANewEditDropsTheRedoStepsAndANoOpKeepsThem)
{
    Rig r;
    UndoHistory h(r.pm, r.d);
    const undo_view v;
    for (int i = 1; i <= 3; ++i) act(h, 0, v, v, [&] { r.w(0, i, 0).note = uint8_t(i); });
    h.UNDO();
    h.UNDO();
    EXPECT_EQ(h.REDO_STEPS(), 2u);
    // A key that changes nothing is not an edit.
    act(h, 0, v, v, [] {});
    act(h, 0, v, v, [&] { r.w(0, 9, 0).note = 9; });
    EXPECT_EQ(h.REDO_STEPS(), 0u);
    act(h, 0, v, v, [&] { r.w(0, 9, 0).note = 9; });  // the same value again: nothing changed
    // The first of the three edits plus the one on row 9. The two undone steps are gone for good.
    EXPECT_EQ(h.UNDO_STEPS(), 2u);
    EXPECT_EQ(h.REDO_STEPS(), 0u);
    h.UNDO();
    EXPECT_EQ(r.w(0, 9, 0).note, 0);
    EXPECT_EQ(r.w(0, 1, 0).note, 1);
}

TEST(UndoHistory, AGroupIsOneStepAndACheckpointSplitsIt)
{
    Rig r;
    UndoHistory h(r.pm, r.d);
    const undo_view v;
    h.BEGIN_GROUP(v);
    // The patterns go 0, 1, 2, 0, 1, so two of them are touched twice within the one step.
    for (int i = 0; i < 5; ++i) act(h, i % 3, v, v, [&] { r.w(i % 3, i, 1).note = 40; });
    h.CHECKPOINT(v);  // inside a group: still one step
    EXPECT_EQ(h.UNDO_STEPS(), 0u);
    h.END_GROUP(v);
    EXPECT_EQ(h.UNDO_STEPS(), 1u);
    h.UNDO();
    for (int i = 0; i < 5; ++i) EXPECT_EQ(r.w(i % 3, i, 1).note, 0) << i;

    h.BEGIN(v);
    r.pm.PATTLIST_INSERT(0, 1);
    h.CHECKPOINT(v);
    r.pm.PATTLIST_SET(0, 2);
    h.CHECKPOINT(v);
    // Nothing has changed since the last CHECKPOINT, so END adds no third step.
    h.END(v);
    EXPECT_EQ(h.UNDO_STEPS(), 2u);
    // Takes back the PATTLIST_SET alone: entry 0 goes from 2 to the inserted 1.
    h.UNDO();
    EXPECT_EQ(r.pm.PATTLIST[0], 1);
}

TEST(UndoHistory, TouchAllRecordsOnlyWhatChanged)
{
    Rig r(128);
    UndoHistory h(r.pm, r.d);
    for (int n = 0; n < 128; ++n) r.w(n, n % 64, 0).note = 50;
    h.BEGIN({});
    h.TOUCH_ALL();
    for (pattern* p = r.pm.PATT_ROOT.get(); p; p = p->next.get())
        for (pattern_word& x : p->pw)
            if (x.note) ++x.note;
    h.END({});
    // One word a pattern: a run of one old and one new word each.
    EXPECT_LT(h.BYTES(), 128u * 64);
    h.UNDO();
    for (int n = 0; n < 128; ++n) EXPECT_EQ(r.w(n, n % 64, 0).note, 50);
    EXPECT_EQ(r.d.PDC_ROOT.size(), 128u);
}

TEST(UndoHistory, TheOldestStepsGoFirstWithinTheBounds)
{
    struct Case {
        size_t max_steps, max_bytes;
        int actions;
    };
    const Case cases[] = {
        {UNDO_MAX_STEPS, UNDO_MAX_BYTES, 10100},  // the step count bounds it
        {100000, 256 * 1024, 3000},               // the bytes bound it
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.max_bytes);
        Rig r;
        UndoHistory h(r.pm, r.d, c.max_steps, c.max_bytes);
        // Each action must really change a word to count as a step. The cell repeats after 256
        // actions, and 256 % 120 is 16, so action 256 writes 17 where action 0 wrote 1.
        for (int i = 0; i < c.actions; ++i)
            act(h, 0, {i, 0, 0, 0, 0}, {},
                [&] { r.w(0, i % 64, i / 64 % 4).note = uint8_t(1 + i % 120); });
        EXPECT_LE(h.UNDO_STEPS(), c.max_steps);
        EXPECT_LE(h.BYTES(), c.max_bytes);
        EXPECT_LT(h.UNDO_STEPS(), static_cast<size_t>(c.actions));
        // The newest are kept: undoing them all ends at the oldest kept step's place.
        const size_t kept = h.UNDO_STEPS();
        std::optional<undo_view> last;
        while (auto v = h.UNDO()) last = v;
        ASSERT_TRUE(last);
        // Step i was begun at patno i. With 3000 actions and, say, 1000 kept, the oldest kept is
        // action 2000.
        EXPECT_EQ(last->patno, c.actions - static_cast<int>(kept));
    }
}

TEST(UndoHistory, ClearForgetsEverythingEvenAnOpenGroup)
{
    Rig r;
    UndoHistory h(r.pm, r.d);
    act(h, 0, {}, {}, [&] { r.w(0, 0, 0).note = 1; });
    h.BEGIN_GROUP({});
    h.CLEAR();
    EXPECT_FALSE(h.IN_GROUP());
    EXPECT_EQ(h.UNDO(), std::nullopt);
    EXPECT_EQ(h.BYTES(), 0u);
    // With the group closed by CLEAR this is a step by itself. In a group still open it would not
    // show in UNDO_STEPS.
    act(h, 0, {}, {}, [&] { r.w(0, 1, 0).note = 1; });
    EXPECT_EQ(h.UNDO_STEPS(), 1u);
}

}  // namespace
}  // namespace core
