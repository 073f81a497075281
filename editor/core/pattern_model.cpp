/*
 * Keeps a module's patterns in a singly linked chain, with a separate list of pattern numbers
 * giving the order of play. Channel count comes first, since new patterns and both clipboards take
 * their width from PW_ON_LINE when made. Appending goes through NEW_PATTERN for the memory and
 * ADD_PATTERN for the link, and lookups walk the chain from the root. PATT_ROOT, PATT_LAST and
 * NOPATT must change together. The list does not check that its numbers name patterns in the
 * chain.
 */
#include "editor/core/pattern_model.h"

#include <algorithm>
#include <new>

#include "editor/ui/ui.h"

namespace core {

PatternModel::PatternModel(ui::Ui& ui) : ui(ui) { RESET_PATTLIST(); }

// Left to the members' own destructors, a long chain would be freed recursively.
PatternModel::~PatternModel() { KILL_PATTERNS(); }

// Fourteen channels give PW_ON_LINE 14 and PW_ON_SCR 6; four give 4 for both. Patterns already
// made keep their width.
void PatternModel::SET_CHANNELS(int channels)
{
    channels = std::clamp(channels, 1, MAX_CHANNELS);
    PW_ON_LINE = static_cast<int16_t>(channels);
    PW_ON_SCR = static_cast<int16_t>(std::min(channels, 6));
}

bool PatternModel::CREATE_PATTERNS()
{
    if (!APPEND_NEW_PATTERN()) return false;
    TRACK_BUF = NEW_PATTERN();
    if (!TRACK_BUF) return false;
    PATT_BUF = NEW_PATTERN();
    return PATT_BUF != nullptr;
}

std::unique_ptr<pattern> PatternModel::NEW_PATTERN()
{
    const size_t bytes = sizeof(pattern) + sizeof(pattern_word) * LINES_IN_PATTERN * PW_ON_LINE;
    try {
        // Throwing here sends a refusal through the same message and null return as real
        // exhaustion.
        if (may_allocate && !may_allocate(bytes)) throw std::bad_alloc();
        return std::make_unique<pattern>(PW_ON_LINE);
    } catch (const std::bad_alloc&) {
        ui.DIALOGUE("No memory for pattern");
        return nullptr;
    }
}

int PatternModel::ADD_PATTERN(std::unique_ptr<pattern> p)
{
    if (!p || NOPATT >= MAX_PATTERNS) return -1;
    pattern* raw = p.get();
    if (PATT_LAST)
        PATT_LAST->next = std::move(p);
    else
        PATT_ROOT = std::move(p);
    // raw was taken before the move, which leaves p null.
    PATT_LAST = raw;
    return NOPATT++;
}

pattern* PatternModel::APPEND_NEW_PATTERN()
{
    if (NOPATT >= MAX_PATTERNS) {
        ui.DIALOGUE("No memory for pattern");
        return nullptr;
    }
    std::unique_ptr<pattern> p = NEW_PATTERN();
    pattern* raw = p.get();
    // A null p from NEW_PATTERN is turned away here, after its message has been shown.
    if (ADD_PATTERN(std::move(p)) < 0) return nullptr;
    return raw;
}

pattern* PatternModel::FIND_PATTERN(int n) const
{
    if (n < 0 || n >= NOPATT) return nullptr;
    pattern* p = PATT_ROOT.get();
    while (n-- > 0 && p) p = p->next.get();
    return p;
}

pattern* PatternModel::CURRENT_PATTERN(int n)
{
    // Only pattern 0 is made, so asking an empty chain for pattern 3 still gives null.
    if (!PATT_ROOT && !APPEND_NEW_PATTERN()) return nullptr;
    return FIND_PATTERN(n);
}

void PatternModel::KILL_PATTERNS()
{
    // One at a time: letting the root's destructor free the chain would recurse once per pattern.
    while (PATT_ROOT) PATT_ROOT = std::move(PATT_ROOT->next);
    PATT_LAST = nullptr;
    NOPATT = 0;
}

void PatternModel::TRUNCATE_PATTERNS(int n)
{
    if (n >= NOPATT) return;
    if (n <= 0) {
        KILL_PATTERNS();
        return;
    }
    // n is now between 1 and NOPATT - 1, so this lookup finds a pattern.
    pattern* last = FIND_PATTERN(n - 1);
    std::unique_ptr<pattern> rest = std::move(last->next);
    while (rest) rest = std::move(rest->next);
    PATT_LAST = last;
    NOPATT = static_cast<uint16_t>(n);
}

namespace {

// Copies line by line over the channels both patterns have; the clipboards have the width of the
// patterns, so in practice that is every word.
void copy_words(const pattern& from, pattern& to)
{
    if (from.channels == to.channels) {
        to.pw = from.pw;
        return;
    }
    // With unequal widths, the target's extra channels keep their old contents.
    const int n = std::min(from.channels, to.channels);
    for (int l = 0; l < LINES_IN_PATTERN; ++l)
        for (int c = 0; c < n; ++c) to.at(l, c) = from.at(l, c);
}

}  // namespace

void PatternModel::OP_COPY_PATTERN(const pattern& p)
{
    if (PATT_BUF) copy_words(p, *PATT_BUF);
}

void PatternModel::OP_PASTE_PATTERN(pattern& p) const
{
    if (PATT_BUF) copy_words(*PATT_BUF, p);
}

void PatternModel::OP_COPY_TRACK(const pattern& p, int track)
{
    if (!TRACK_BUF || track < 0 || track >= p.channels) return;
    // The track lies packed in the first 64 words, whatever the clipboard's width, so line l is
    // pw[l] and not at(l, 0).
    for (int l = 0; l < LINES_IN_PATTERN; ++l) TRACK_BUF->pw[l] = p.at(l, track);
}

void PatternModel::OP_PASTE_TRACK(pattern& p, int track) const
{
    if (!TRACK_BUF || track < 0 || track >= p.channels) return;
    for (int l = 0; l < LINES_IN_PATTERN; ++l) p.at(l, track) = TRACK_BUF->pw[l];
}

void PatternModel::CLEAR_PATTERN(pattern& p)
{
    std::fill(p.pw.begin(), p.pw.end(), pattern_word{});
}

void PatternModel::CLEAR_TRACK(pattern& p, int track)
{
    if (track < 0 || track >= p.channels) return;
    for (int l = 0; l < LINES_IN_PATTERN; ++l) CLEAR_PW(p.at(l, track));
}

void PatternModel::RESET_PATTLIST()
{
    PATTLIST.fill(0);
    PATTLEN = 1;
    PATTLIST[0] = 0;
    // Writes -1 at index PATTLEN, so the length must be set first.
    end_list();
}

bool PatternModel::PATTLIST_INSERT(int here, int16_t value)
{
    if (PATTLEN >= PATTLIST_MAX) {
        ui.DIALOGUE("The pattern list is full (511 entries)");
        return false;
    }
    if (here < 0 || here > PATTLEN || value < 0) return false;
    // Moves the ending -1 along with the entries.
    std::copy_backward(PATTLIST.begin() + here, PATTLIST.begin() + PATTLEN + 1,
                       PATTLIST.begin() + PATTLEN + 2);
    PATTLIST[here] = value;
    ++PATTLEN;
    return true;
}

bool PatternModel::PATTLIST_DELETE(int here)
{
    if (PATTLEN <= 1 || here < 0 || here >= PATTLEN) return false;
    // The range takes in the ending -1: deleting entry 1 of 5, 6, 7, -1 leaves 5, 7, -1, -1, and
    // the spare -1 at index 3 is then zeroed.
    std::copy(PATTLIST.begin() + here + 1, PATTLIST.begin() + PATTLEN + 1, PATTLIST.begin() + here);
    --PATTLEN;
    PATTLIST[PATTLEN + 1] = 0;
    return true;
}

bool PatternModel::PATTLIST_SET(int i, int16_t value)
{
    if (i < 0 || i >= PATTLEN || value < 0) return false;
    PATTLIST[i] = value;
    return true;
}

bool PatternModel::SET_PATTLIST(std::span<const int16_t> entries)
{
    // Both checks come before the first write, so a refused list leaves the old one whole.
    if (entries.empty() || entries.size() > PATTLIST_MAX) return false;
    if (std::any_of(entries.begin(), entries.end(), [](int16_t e) { return e < 0; })) return false;
    PATTLIST.fill(0);
    std::copy(entries.begin(), entries.end(), PATTLIST.begin());
    PATTLEN = static_cast<uint16_t>(entries.size());
    end_list();
    return true;
}

}  // namespace core
