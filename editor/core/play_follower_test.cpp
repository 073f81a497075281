/*
 * Feeds one scripted run of reports to a single PlayFollower and compares each resulting step
 * field by field. The follower's state carries over from case to case, so their order is part of
 * the test.
 */
#include "editor/core/play_follower.h"

#include <gtest/gtest.h>

namespace core {
namespace {

TEST(PlayFollower, StepsOfOnePlay)
{
    struct Case {
        const char* what;
        int patno, patpos;
        bool exists;
        int topline;  // the view before the report
        bool moves;
        follow_step want;  // new_pattern, topline, redraw, scroll, mark
    };
    // The follower remembers the last position that moved, but topline is given afresh in each
    // row. For the 25 lines left: row 65 - 25 = 40, top 40 - 14 = 26, and 26 - 2 is not below 14,
    // hence a redraw.
    const Case cases[] = {
        {"the first report shows its pattern", 0, 64, true, 5, true, {true, 0, true, 0, 1}},
        {"the same position again", 0, 64, true, 0, false, {}},
        {"a line within the first rows is marked", 0, 55, true, 0, true, {false, 0, false, 0, 10}},
        {"a position naming no pattern", 7, 50, false, 0, false, {}},
        {"lines left outside the pattern", 0, 0, true, 0, false, {}},
        {"lines left outside the pattern", 0, 65, true, 0, false, {}},
        {"forward by fewer than the row scrolls", 0, 49, true, 0, true, {false, 2, false, 2, 14}},
        {"forward by the row or more redraws", 0, 25, true, 2, true, {false, 26, true, 0, 14}},
        {"back, the user was ahead: redraws", 0, 35, true, 26, true, {false, 16, true, 0, 14}},
        {"back into the first rows redraws from 0", 0, 60, true, 16, true, {false, 0, true, 0, 5}},
        {"the next pattern from its top", 1, 64, true, 0, true, {true, 0, true, 0, 1}},
        {"a new pattern further on redraws", 2, 30, true, 0, true, {true, 21, true, 0, 14}},
    };
    PlayFollower f;
    f.RESTART();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::optional<follow_step> s = f.STEP(c.patno, c.patpos, c.exists, c.topline);
        // Stops the test at a mismatch, since later cases build on this one's position.
        ASSERT_EQ(s.has_value(), c.moves);
        if (!s) continue;
        EXPECT_EQ(s->new_pattern, c.want.new_pattern);
        EXPECT_EQ(s->topline, c.want.topline);
        EXPECT_EQ(s->redraw, c.want.redraw);
        EXPECT_EQ(s->scroll, c.want.scroll);
        EXPECT_EQ(s->mark, c.want.mark);
    }
    // A new play follows from wherever it starts, also where the last one stood.
    f.RESTART();
    // The last case left the follower at this very position, so without the restart the report
    // would yield nothing.
    EXPECT_TRUE(f.STEP(2, 30, true, 21).has_value());
}

}  // namespace
}  // namespace core
