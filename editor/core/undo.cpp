#include "editor/core/undo.h"

#include <algorithm>
#include <set>

namespace core {

namespace {

// What an allocation of n bytes takes of the heap, as the C library keeps it: a header of 8
// bytes, rounded up to 16, at least 32.
constexpr size_t heap_chunk(size_t n) { return std::max<size_t>(32, (n + 8 + 15) / 16 * 16); }

template <class T>
size_t heap_bytes(const std::vector<T>& v)
{
    return v.capacity() ? heap_chunk(v.capacity() * sizeof(T)) : 0;
}

// Two changed words this close are kept in one run: the unchanged one between costs no more
// than the record of a new run.
constexpr size_t RUN_GAP = 1;

}  // namespace

size_t UndoHistory::size_of(const step& s)
{
    return sizeof(step) + heap_bytes(s.runs) + heap_bytes(s.words) + heap_bytes(s.list_before) +
           heap_bytes(s.list_after);
}

void UndoHistory::BEGIN(const undo_view& view)
{
    if (open_) return;
    open_ = open_step{};  // not emplace(): clang takes a nested type's initialisers late
    open_->view = view;
    open_->nopatt = pm.NOPATT;
    const std::span<const int16_t> list = pm.PATTLIST_ENTRIES();
    open_->list.assign(list.begin(), list.end());
}

void UndoHistory::TOUCH(int n)
{
    if (!open_ || n < 0 || n >= open_->nopatt || open_->saved.contains(n)) return;
    if (const pattern* p = pm.FIND_PATTERN(n)) open_->saved.emplace(n, p->pw);
}

void UndoHistory::TOUCH_ALL()
{
    if (!open_) return;
    int n = 0;
    for (const pattern* p = pm.PATT_ROOT.get(); p && n < open_->nopatt; p = p->next.get(), ++n)
        if (!open_->saved.contains(n)) open_->saved.emplace(n, p->pw);
}

void UndoHistory::END(const undo_view& view)
{
    if (group_ > 0 || !open_) return;
    commit(view);
}

void UndoHistory::CHECKPOINT(const undo_view& view)
{
    if (group_ > 0 || !open_) return;
    commit(view);
    BEGIN(view);
}

void UndoHistory::BEGIN_GROUP(const undo_view& view)
{
    BEGIN(view);
    ++group_;
}

void UndoHistory::END_GROUP(const undo_view& view)
{
    if (group_ == 0) return;
    if (--group_ == 0) END(view);
}

void UndoHistory::commit(const undo_view& view)
{
    open_step o = std::move(*open_);
    open_.reset();
    step s;
    s.view_before = o.view;
    s.view_after = view;
    s.nopatt_before = o.nopatt;
    s.nopatt_after = pm.NOPATT;

    // Runs of changed words, pattern by pattern in number order: the patterns named during the
    // step against their words when it opened, the patterns appended against blank ones.
    auto diff = [&](int n, const pattern& p, const std::vector<pattern_word>* old) {
        const size_t words = p.pw.size();
        if (old && old->size() != words) return;  // a pattern cannot change its width
        auto before = [&](size_t i) { return old ? (*old)[i] : pattern_word{}; };
        size_t i = 0;
        while (i < words) {
            if (before(i) == p.pw[i]) {
                ++i;
                continue;
            }
            size_t end = i + 1;
            for (size_t j = end; j < words && j <= end + RUN_GAP; ++j)
                if (!(before(j) == p.pw[j])) end = j + 1;
            const run r{static_cast<uint16_t>(n), static_cast<uint16_t>(i),
                        static_cast<uint16_t>(end - i), static_cast<uint32_t>(s.words.size())};
            for (size_t j = i; j < end; ++j) s.words.push_back(before(j));
            s.words.insert(s.words.end(), p.pw.begin() + static_cast<std::ptrdiff_t>(i),
                           p.pw.begin() + static_cast<std::ptrdiff_t>(end));
            s.runs.push_back(r);
            i = end;
        }
    };
    int n = 0;
    for (const pattern* p = pm.PATT_ROOT.get(); p; p = p->next.get(), ++n) {
        if (n >= o.nopatt) {
            diff(n, *p, nullptr);
        } else if (auto it = o.saved.find(n); it != o.saved.end()) {
            diff(n, *p, &it->second);
        }
    }
    const std::span<const int16_t> list = pm.PATTLIST_ENTRIES();
    if (!std::equal(list.begin(), list.end(), o.list.begin(), o.list.end())) {
        s.list_before = std::move(o.list);
        s.list_after.assign(list.begin(), list.end());
    }
    if (s.runs.empty() && s.list_before.empty() && s.nopatt_before == s.nopatt_after) return;
    s.runs.shrink_to_fit();
    s.words.shrink_to_fit();
    s.list_before.shrink_to_fit();
    s.list_after.shrink_to_fit();
    s.bytes = size_of(s);
    keep(std::move(s));
}

void UndoHistory::keep(step&& s)
{
    // A new edit: what could be redone is gone.
    while (steps_.size() > pos_) {
        bytes_ -= steps_.back().bytes;
        steps_.pop_back();
    }
    bytes_ += s.bytes;
    steps_.push_back(std::move(s));
    ++pos_;
    while (!steps_.empty() && (steps_.size() > max_steps_ || bytes_ > max_bytes_)) {
        bytes_ -= steps_.front().bytes;
        steps_.pop_front();
        --pos_;
    }
}

void UndoHistory::apply(const step& s, bool forward)
{
    // Numbers to patterns once, so that a step over many patterns costs one walk of the chain.
    std::vector<pattern*> at;
    at.reserve(pm.NOPATT);
    for (pattern* p = pm.PATT_ROOT.get(); p; p = p->next.get()) at.push_back(p);
    std::set<int> touched;
    for (const run& r : s.runs) {
        if (r.patno >= at.size()) continue;
        pattern& p = *at[r.patno];
        if (static_cast<size_t>(r.start) + r.count > p.pw.size()) continue;
        const auto from = s.words.begin() + r.at + (forward ? r.count : 0);
        std::copy(from, from + r.count, p.pw.begin() + r.start);
        touched.insert(r.patno);
    }
    const std::vector<int16_t>& list = forward ? s.list_after : s.list_before;
    if (!list.empty() && pm.SET_PATTLIST(list)) d.PLST_CHANGED = 1;
    for (int n : touched) d.CHANGE_PATT(n);
}

std::optional<undo_view> UndoHistory::UNDO()
{
    if (open_ && group_ == 0) commit(open_->view);
    if (pos_ == 0) return std::nullopt;
    const step& s = steps_[pos_ - 1];
    apply(s, false);
    if (pm.NOPATT > s.nopatt_before) {
        pm.TRUNCATE_PATTERNS(s.nopatt_before);
        // Nothing is left to send of the patterns that went away.
        std::erase_if(d.PDC_ROOT, [&](int16_t n) { return n >= pm.NOPATT; });
    }
    --pos_;
    return s.view_before;
}

std::optional<undo_view> UndoHistory::REDO()
{
    if (open_ && group_ == 0) commit(open_->view);
    if (pos_ == steps_.size()) return std::nullopt;
    const step& s = steps_[pos_];
    const uint16_t before = pm.NOPATT;
    while (pm.NOPATT < s.nopatt_after) {
        const int n = pm.NOPATT;
        if (!pm.APPEND_NEW_PATTERN()) {
            pm.TRUNCATE_PATTERNS(before);
            return std::nullopt;
        }
        d.CHANGE_PATT(n);
    }
    apply(s, true);
    ++pos_;
    return s.view_after;
}

void UndoHistory::CLEAR()
{
    steps_.clear();
    pos_ = 0;
    bytes_ = 0;
    open_.reset();
    group_ = 0;
}

}  // namespace core
