/*
 * Passes the editor's requests to the target registered for pm.MOD_TYPE, which is looked up afresh
 * on each request, with an inert target when there is none. Edits collect in change lists and
 * flags until UPDATE_TARGET sends them, and an entry is cleared only once the link is still up
 * after its send. Note tests and single-pattern play put a temporary one-entry list on a console
 * and mark the real one to go again; targets with a replay of their own bypass that. Shut-down is
 * shared by KILL_TARGET and SN_KILLSNES, which use the same two flags so that a target is ended
 * once per initialisation.
 */
#include "editor/core/dispatch.h"

#include <algorithm>

#include "editor/core/keys.h"
#include "editor/ui/ui.h"

namespace core {

namespace {

struct menu_item {
    const char* name;
    int code;
};
// The codes do not follow the display order: "Load patch" is fifth but has code 8, so a position
// cannot be used in place of a code.
constexpr menu_item PATCH_ITEMS[] = {
    {"Next patch", 1},   {"Previous patch", 2}, {"New patch", 3},
    {"Delete patch", 4}, {"Load patch", 8},     {"Save patch", 5},
    {"Load bank", 9},    {"Save bank", 6},      {"Quit", 7},
};
constexpr menu_item WHERE_ITEMS[] = {{"Over current", 1}, {"As new", 2}};

// N comes from the table itself, so an added row needs no count changed.
template <size_t N>
ui::menu_ptr build_menu(const char* title, int sx, int sy, const menu_item (&items)[N])
{
    ui::menu_ptr m = ui::NEW_MENU(title, sx, sy);
    for (const menu_item& it : items) ui::ADD_MENU_ITEM(*m, it.name, it.code);
    return m;
}

// Stands in for a type no target was registered for: it offers nothing.
class NoTarget final : public Target {
public:
    // The base class needs some type number. This object is kept outside targets_, so FIND_TARGET
    // does not return it under that number.
    NoTarget() : Target(mt_corvalane) {}
    bool INIT() override { return false; }
};

bool holds(const std::deque<int16_t>& list, int i)
{
    return std::find(list.begin(), list.end(), i) != list.end();
}

}  // namespace

Dispatch::Dispatch(PatternModel& pm, ui::Ui& ui, SamplePool& samples)
    : pm(pm), ui(ui), samples(samples), none_(std::make_unique<NoTarget>())
{
    // Set by hand, because this target does not pass through ADD_TARGET.
    none_->dispatch_ = this;
    samples.USE_UI(ui);  // the store's messages and menu appear on the run's screen
}

Dispatch::~Dispatch() = default;

Target& Dispatch::ADD_TARGET(std::unique_ptr<Target> t)
{
    // Read before the move below, which leaves t null.
    const int type = t->type();
    t->dispatch_ = this;
    // at() throws for a type outside the table; a negative one turns into a huge index and is
    // caught too. A target already in the slot is destroyed, so references to it end here.
    targets_.at(static_cast<size_t>(type)) = std::move(t);
    return *targets_[static_cast<size_t>(type)];
}

Target* Dispatch::FIND_TARGET(int type) const
{
    if (type < 0 || type >= MOD_TYPE_COUNT) return nullptr;
    return targets_[static_cast<size_t>(type)].get();
}

Target& Dispatch::TARGET() const
{
    Target* t = FIND_TARGET(pm.MOD_TYPE);
    return t ? *t : *none_;
}

// ---- change tracking ----

void Dispatch::CHANGE_PATT(int i)
{
    // A number without a pattern is dropped at once, and one already listed keeps its place.
    if (!pm.FIND_PATTERN(i) || holds(PDC_ROOT, i)) return;
    PDC_ROOT.push_front(static_cast<int16_t>(i));
}

void Dispatch::CHANGE_PTCH(int i)
{
    // Only the range is checked, so that the cast keeps the number. Whether the patch exists is
    // asked later, when the list is sent.
    if (i < INT16_MIN || i > INT16_MAX || holds(PTC_ROOT, i)) return;
    PTC_ROOT.push_front(static_cast<int16_t>(i));
}

void Dispatch::UPDATE_HAS_CHANGED()
{
    // Only ever sets the flag. It must run before UPDATE_TARGET clears the pending marks, or the
    // change goes unnoticed.
    if (!PDC_ROOT.empty() || PATT_CHANGED || PLST_CHANGED || !PTC_ROOT.empty() || PTCH_CHANGED ||
        INTERNAL_UPDATE)
        HAS_CHANGED = 1;
}

int16_t Dispatch::TARGET_STATUS() const { return TARGET().STATUS(); }

// With 5, 3, 8 listed and 3 deleted since, 5 is sent, 3 is dropped unsent and 8 is sent; if the
// link fails on 8, only 8 stays listed.
template <typename Exists, typename Send>
bool Dispatch::send_changes(std::deque<int16_t>& list, Exists exists, Send send)
{
    while (!list.empty()) {
        const int num = list.front();
        if (exists(num)) {
            send(num);
            // A link that failed on this entry leaves it, and everything after it, pending.
            if (!TARGET_STATUS()) return false;
        }
        list.pop_front();
    }
    return true;
}

// Goes through patterns, list, patches and internal data in that order and stops at the first
// failed link, so later stages stay pending for the next call. A stage left out of the mask keeps
// its marks as well.
void Dispatch::UPDATE_TARGET(int upd_mask)
{
    if (!TARGET_STATUS()) return;
    Target& t = TARGET();

    if (upd_mask & UPD_PATTERNS) {
        if (!PDC_ROOT.empty()) {
            ui::chunk_ptr box = ui.MESSAGE("Updating pattern data on target...");
            const bool ok = send_changes(
                PDC_ROOT, [&](int n) { return pm.FIND_PATTERN(n) != nullptr; },
                [&](int n) { SEND_PATTERNS(n, n); });
            // The box is taken down before the result is looked at, so a failure does not leave it
            // on the screen.
            ui.SCR_RESTORE(std::move(box));
            if (!ok) return;
        }
        if (PATT_CHANGED) {
            ui::chunk_ptr box = ui.MESSAGE("Downloading pattern data...");
            const bool ok = SEND_PATTERNS(0, static_cast<int>(pm.NOPATT) - 1);
            ui.SCR_RESTORE(std::move(box));
            if (!ok) return;
            PATT_CHANGED = 0;
        }
    }
    if ((upd_mask & UPD_PLIST) && PLST_CHANGED) {
        ui::chunk_ptr box = ui.MESSAGE("Downloading pattern list...");
        SEND_PLIST();
        ui.SCR_RESTORE(std::move(box));
        // SEND_PLIST reports nothing itself, so the link status decides whether the flag may be
        // cleared.
        if (!TARGET_STATUS()) return;
        PLST_CHANGED = 0;
    }
    if (upd_mask & UPD_PATCHES) {
        if (!PTC_ROOT.empty()) {
            ui::chunk_ptr box = ui.MESSAGE("Updating patch data on target...");
            const bool ok = send_changes(
                PTC_ROOT, [&](int n) { return t.PATCH_EXISTS(n); }, [&](int n) { SEND_PATCH(n); });
            ui.SCR_RESTORE(std::move(box));
            if (!ok) return;
        }
        if (PTCH_CHANGED) {
            ui::chunk_ptr box = ui.MESSAGE("Downloading patch data...");
            SEND_PATCHES();
            ui.SCR_RESTORE(std::move(box));
            if (!TARGET_STATUS()) return;
            PTCH_CHANGED = 0;
        }
    }
    if ((upd_mask & UPD_INTERNAL) && INTERNAL_UPDATE) {
        t.INTERNAL_UPDATE();
        if (!TARGET_STATUS()) return;
        INTERNAL_UPDATE = 0;
    }
}

// ---- start-up and shut-down ----

bool Dispatch::INIT_TARGET()
{
    // FIND_TARGET and not TARGET, since the inert target would fail without telling the user why.
    Target* t = FIND_TARGET(pm.MOD_TYPE);
    if (!t) {
        ui.DIALOGUE(TXT_NO_TARGET);
        return false;
    }
    ready_ = t->INIT();
    killed_ = false;
    return ready_;
}

void Dispatch::KILL_TARGET()
{
    if (!ready_ || killed_ || TARGET().KILL_AT_EXIT()) return;
    // Set before the call, so a second request arriving during KILL returns at once.
    killed_ = true;
    TARGET().KILL();
}

void Dispatch::SN_KILLSNES()
{
    // The opposite KILL_AT_EXIT test to KILL_TARGET's: for a given target only one of the two
    // routines gets through.
    if (!ready_ || killed_ || !TARGET().KILL_AT_EXIT()) return;
    killed_ = true;
    TARGET().KILL();
}

// ---- dispatch ----

void Dispatch::SEND_NOTE(int channel, int note, int patch)
{
    TARGET().SEND_NOTE(channel, note, patch);
}

bool Dispatch::SEND_PATTERNS(int first, int last)
{
    Target& t = TARGET();
    int num = first;
    // last is included. The walk also ends with the chain, and a first that does not exist sends
    // nothing and still returns true.
    for (const pattern* p = pm.FIND_PATTERN(first); p && num <= last; p = p->next.get(), ++num) {
        t.SEND_PATTERN(*p, num);
        if (!TARGET_STATUS()) return false;
    }
    return true;
}

void Dispatch::SEND_BLANK_PATTERN(int num) { TARGET().SEND_BLANK_PATTERN(num); }
void Dispatch::SEND_SINGLE_PLIST(int pnum) { TARGET().SEND_SINGLE_PLIST(pnum); }
void Dispatch::SEND_PLIST() { TARGET().SEND_PLIST(); }
void Dispatch::SEND_PATCH(int num) { TARGET().SEND_PATCH(num); }
void Dispatch::SEND_PATCHES() { TARGET().SEND_PATCHES(); }
void Dispatch::PLAY_MOD(int from) { TARGET().PLAY_MOD(from); }
void Dispatch::STOP_MOD() { TARGET().STOP_MOD(); }

void Dispatch::ENABLE_CHANNEL(int ch)
{
    Target& t = TARGET();
    if (auto n = t.MUTE_CHANNELS()) {
        // The override lives until the end of the block and so spans the target's call.
        ChannelsOverride wide(pm, *n);
        t.ENABLE_CHANNEL(ch);
    } else {
        t.ENABLE_CHANNEL(ch);
    }
}

void Dispatch::DISABLE_CHANNEL(int ch)
{
    Target& t = TARGET();
    if (auto n = t.MUTE_CHANNELS()) {
        ChannelsOverride wide(pm, *n);
        t.DISABLE_CHANNEL(ch);
    } else {
        t.DISABLE_CHANNEL(ch);
    }
}

void Dispatch::TRACK_TARGET_REPLAY() { TARGET().TRACK_REPLAY(); }

int16_t Dispatch::EDIT_PATCHES(int16_t patch)
{
    // The editor counts patches from 1 and the target from 0: 5 becomes 4, while 0 (none) and 1
    // both open at 0. The target's answer is returned without converting it back.
    const int16_t p = patch > 0 ? static_cast<int16_t>(patch - 1) : 0;
    if (auto r = TARGET().EDIT_PATCHES(p)) return *r;
    ui.DIALOGUE(TXT_NOT_AVAILABLE);
    return patch;
}

int16_t Dispatch::SELECT_PATCH()
{
    if (auto r = TARGET().SELECT_PATCH()) return *r;
    ui.DIALOGUE(TXT_NOT_AVAILABLE);
    return 0;
}

void Dispatch::MODULE_INFO()
{
    if (!TARGET().MODULE_INFO()) ui.DIALOGUE(TXT_NO_INFO);
}

void Dispatch::SCALE_PATCH_VOLS()
{
    // Input outside the range is pulled to its nearest end: 1500 becomes 1000 and -5 becomes 0.
    const int percent =
        std::clamp<int>(ui.INPUT_INT("Percentage of volume"), SCALE_PERCENT_MIN, SCALE_PERCENT_MAX);
    if (!TARGET().SCALE_VOLS(percent)) ui.DIALOGUE(TXT_NOT_SUPPORTED);
}

// ---- other operations ----

void Dispatch::START_TESTING() { start_testing(0); }

void Dispatch::start_testing(int upd_mask)
{
    Target& t = TARGET();
    if (t.OWN_REPLAY()) {
        // A replay of the target's own idles on an empty pattern: the module is not played, and
        // nothing of it changes, so nothing needs sending again.
        t.PLAY_TEST();
        return;
    }
    // The console plays a silent pattern 0 from a one-entry list; the real pattern 0 and the
    // real list go to it again before anything else plays.
    CHANGE_PATT(0);
    // Goes straight to the target; the model's own pattern 0 keeps its contents.
    SEND_BLANK_PATTERN(0);
    SEND_SINGLE_PLIST(0);
    PLST_CHANGED = 1;
    // The mask must leave out UPD_PATTERNS and UPD_PLIST: either would send the real pattern 0 or
    // the real list over the silent ones just before play. UPD_NOTE holds neither.
    if (upd_mask) UPDATE_TARGET(upd_mask);
    PLAY_MOD(0);
}

void Dispatch::PLAY_PATTERN(int pnum)
{
    Target& t = TARGET();
    if (t.OWN_REPLAY()) {
        t.PLAY_PATTERN(pnum);
        return;
    }
    // Has to come before the one-entry list, because a pending real list is sent here and would
    // replace it.
    UPDATE_TARGET(UPD_ALL);
    SEND_SINGLE_PLIST(pnum);
    PLAY_MOD(0);
    // The real list goes to the console again before the next full play.
    PLST_CHANGED = 1;
}

void Dispatch::TEST_PATCH(int patch)
{
    // The patches and the target's internal data (a console's directories) go before it plays.
    start_testing(UPD_NOTE);
    for (;;) {
        const uint8_t k = ui.READ_KEY();
        if (k == 0) {
            ui.READ_KEY();  // the scan code of an extended key goes with it
            continue;
        }
        if (k == ui::K_ESC) break;
        // NOTE_KEY gives 0 for a key that is no note, and such keys are ignored; a result of 1
        // sounds note 61.
        if (const int n = NOTE_KEY(k)) SEND_NOTE(0, n + 60, patch);
    }
    STOP_MOD();
}

void Dispatch::PLAP_MODULE()
{
    int num = 0;
    for (pattern* p = pm.PATT_ROOT.get(); p; p = p->next.get(), ++num) {
        // A narrower pattern has no channel 3. The loop header still counts it, so num stays in
        // step with the chain.
        if (p->channels < 4) continue;
        bool changed = false;
        for (int line = 0; line < LINES_IN_PATTERN; ++line) {
            uint8_t& inst = p->at(line, 3).inst;
            if (!inst) continue;
            // Only the high half is mirrored: 0x25 becomes 0xD5, as 15 - 2 is 13. A zero inst was
            // skipped above and stays zero.
            inst = static_cast<uint8_t>((15 - (inst >> 4)) << 4 | (inst & 0x0F));
            changed = true;
        }
        // Marked once per pattern, and only if something was altered, so untouched patterns are
        // not sent again.
        if (changed) CHANGE_PATT(num);
    }
}

ui::menu_ptr NEW_PATCH_MENU() { return build_menu("Patch menu", 69, 5, PATCH_ITEMS); }
ui::menu_ptr NEW_WHERE_MENU() { return build_menu("Load where", 20, 3, WHERE_ITEMS); }

ui::menu& Dispatch::THE_PATCH_MENU()
{
    // Start-up's menu wins as soon as it is set, even if an own one was made earlier; that one is
    // kept, so references to it remain valid.
    if (PATCH_MENU) return *PATCH_MENU;
    if (!own_patch_menu_) own_patch_menu_ = NEW_PATCH_MENU();
    return *own_patch_menu_;
}

ui::menu& Dispatch::THE_WHERE_MENU()
{
    if (WHERE_MENU) return *WHERE_MENU;
    if (!own_where_menu_) own_where_menu_ = NEW_WHERE_MENU();
    return *own_where_menu_;
}

}  // namespace core
