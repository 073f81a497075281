// Following the play position: what the pattern display does with each position the target
// reports while it plays, so that the playing line stays in view.
//
// Lines within the first FOLLOW_ROW are marked where they stand with the view at line 0; further
// on, the view moves so that the playing line is marked on row FOLLOW_ROW. Forward by fewer than
// FOLLOW_ROW lines the grid scrolls up and only the new lines are drawn; by more, or backwards
// (the user had scrolled ahead), the whole grid is drawn again.
#pragma once

#include <optional>

namespace core {

// Following keeps the playing line on this screen row.
inline constexpr int FOLLOW_ROW = 14;

// What one report of the play position asks of the display.
struct follow_step {
    bool new_pattern = false;  // the pattern playing becomes the current one
    int topline = 0;           // the view's first line from now on
    bool redraw = false;       // the whole grid is drawn again
    int scroll = 0;            // else the grid scrolls up by this many rows
    int mark = 0;              // the screen row that gets the playing-line mark, or 0
};

class PlayFollower {
public:
    // A new play starts: the next report moves the view whatever it says.
    void RESTART() { trk_patno_ = trk_patpos_ = -1; }
    // One report: pattern patno (exists: the module has it) with patpos lines left in it (64 on
    // line 0, down to 1), while the view starts at topline. Nothing when the position did not
    // move or names nothing that can be shown.
    std::optional<follow_step> STEP(int patno, int patpos, bool exists, int topline);

private:
    // The play position last followed; -1 until the first report after a start.
    int trk_patno_ = -1, trk_patpos_ = -1;
};

}  // namespace core
