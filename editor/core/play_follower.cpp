/*
 * Turns each reported play position into a display step, keeping the last position followed so
 * that a repeat yields nothing.
 */
#include "editor/core/play_follower.h"

#include "editor/core/pattern.h"

namespace core {

std::optional<follow_step> PlayFollower::STEP(int patno, int patpos, bool exists, int topline)
{
    // Refused before anything is stored, so such a report leaves the followed position as it was.
    if (!exists || patpos < 1 || patpos > LINES_IN_PATTERN) return std::nullopt;
    follow_step s;
    s.new_pattern = patno != trk_patno_;
    if (!s.new_pattern && patpos == trk_patpos_) return std::nullopt;
    trk_patno_ = patno;
    trk_patpos_ = patpos;
    if (s.new_pattern) {
        topline = 0;
        s.redraw = true;
    }
    // The playing line + 1: its screen row while the view starts at line 0.
    const int r = LINES_IN_PATTERN + 1 - patpos;
    if (r <= FOLLOW_ROW) {
        if (topline != 0) s.redraw = true;
        s.topline = 0;
        s.mark = r;
        return s;
    }
    const int top = r - FOLLOW_ROW;
    // From topline 0, patpos 49 gives r 16 and top 2: scroll by 2. With top equal to topline only
    // the mark moves.
    if (!s.redraw && top > topline && top - topline < FOLLOW_ROW) {
        s.scroll = top - topline;
    } else if (top != topline) {
        s.redraw = true;
    }
    s.topline = top;
    s.mark = FOLLOW_ROW;
    return s;
}

}  // namespace core
