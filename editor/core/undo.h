// The undo history of the module's editable data: pattern words, the pattern list and the
// patterns appended to the chain.
//
// An action is recorded as one step. The editor opens a step before the action (BEGIN), names
// each pattern before it changes it (TOUCH), and closes the step afterwards (END): the step then
// keeps only the words that differ, with their old and new values, so that it costs what changed
// and not a copy of the module. Steps may be grouped (a key macro played back is one step), and
// the history keeps at most MAX_STEPS steps and MAX_BYTES bytes, dropping the oldest first.
//
// Undo and redo write the recorded words back and mark what they change with the change
// recorders, so that a console target is sent it before it next plays.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <vector>

#include "editor/core/dispatch.h"
#include "editor/core/pattern_model.h"

namespace core {

inline constexpr size_t UNDO_MAX_STEPS = 10000;
inline constexpr size_t UNDO_MAX_BYTES = size_t{64} << 20;

// Where the editor was: the pattern shown and the cursor. Undo shows a step's place before the
// action, redo its place after it.
struct undo_view {
    int patno = 0;
    int topline = 0;
    int cursx = 0;
    int cursy = 0;
    int xoff = 0;
    bool operator==(const undo_view&) const = default;
};

class UndoHistory {
public:
    UndoHistory(PatternModel& pm, Dispatch& d, size_t max_steps = UNDO_MAX_STEPS,
                size_t max_bytes = UNDO_MAX_BYTES)
        : pm(pm), d(d), max_steps_(max_steps), max_bytes_(max_bytes)
    {}

    PatternModel& pm;
    Dispatch& d;

    // ---- recording ----
    // Opens a step for an action that starts with the editor at `view`. Inside a group, or with
    // a step already open, it only notes that one more action belongs to the open step.
    void BEGIN(const undo_view& view);
    // Pattern n is about to change: its words are kept as they were when the step opened. Only
    // patterns that exist count; one appended during the step is compared with a blank one.
    void TOUCH(int n);
    // Every pattern is about to change.
    void TOUCH_ALL();
    // Closes the action; unless a group holds the step open, the step is kept when it changed
    // anything (dropping the steps that could be redone), and forgotten when it did not.
    void END(const undo_view& view);
    // Closes the open step and opens the next at once: the pattern-list editor makes each of
    // its edits a step of its own.
    void CHECKPOINT(const undo_view& view);
    // While a group is open, every action belongs to one step (BEGIN_GROUP opens the step).
    void BEGIN_GROUP(const undo_view& view);
    void END_GROUP(const undo_view& view);
    bool IN_GROUP() const { return group_ > 0; }

    // ---- undo and redo ----
    // Takes back the newest step, or redoes the next one: the view to show, or none when there
    // is nothing to undo or redo. A step that cannot be redone (memory ran out for a pattern it
    // appends) leaves the module as it was and is kept.
    std::optional<undo_view> UNDO();
    std::optional<undo_view> REDO();

    // Forgets every step, as a newly loaded module does.
    void CLEAR();

    size_t UNDO_STEPS() const { return pos_; }
    size_t REDO_STEPS() const { return steps_.size() - pos_; }
    // Bytes the history holds, the steps' own record included.
    size_t BYTES() const { return bytes_; }
    size_t MAX_STEPS() const { return max_steps_; }
    size_t MAX_BYTES() const { return max_bytes_; }

private:
    // A run of changed words of one pattern: `count` words from `start`, whose old values are
    // words[at .. at + count) and new ones words[at + count .. at + 2 * count) of the step.
    struct run {
        uint16_t patno;
        uint16_t start;
        uint16_t count;
        uint32_t at;
    };
    struct step {
        std::vector<run> runs;
        std::vector<pattern_word> words;
        // The pattern list before and after; empty when the list did not change.
        std::vector<int16_t> list_before, list_after;
        uint16_t nopatt_before = 0, nopatt_after = 0;
        undo_view view_before, view_after;
        size_t bytes = 0;
    };
    // The step being recorded.
    struct open_step {
        undo_view view;
        uint16_t nopatt = 0;
        std::vector<int16_t> list;
        std::map<int, std::vector<pattern_word>> saved;
    };

    void commit(const undo_view& view);
    void keep(step&& s);
    void apply(const step& s, bool forward);
    static size_t size_of(const step& s);

    size_t max_steps_, max_bytes_;
    std::deque<step> steps_;
    size_t pos_ = 0;  // steps_[0, pos_) can be undone, the rest redone
    size_t bytes_ = 0;
    std::optional<open_step> open_;
    int group_ = 0;
};

}  // namespace core
