// Dispatch to the chosen target and the tracking of changes.
//
// The editor core reaches a target only through the routines here, each of which calls the
// target of the run (`MOD_TYPE`) through its `Target` interface, or shows that the target does not
// offer the operation. Console targets keep a copy of the module in the console's memory: the
// change lists and flags record what must be sent before the next play, and UPDATE_TARGET sends
// it. PC-card targets report their play position and channel levels instead.
//
// All of this state lives in one `Dispatch`, which also owns the targets; a test makes a fresh
// one, the running program has one.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include "editor/core/pattern_model.h"
#include "editor/core/sample_pool.h"
#include "editor/core/target.h"
#include "editor/ui/ui.h"

namespace core {

// Bits of UPDATE_TARGET's mask.
inline constexpr int UPD_PATTERNS = 1, UPD_PLIST = 2, UPD_PATCHES = 4, UPD_INTERNAL = 8;
inline constexpr int UPD_ALL = 0xFF;
// What the editor sends before sounding a note: patches and internal data.
inline constexpr int UPD_NOTE = UPD_PATCHES | UPD_INTERNAL;

// The volume percentages SCALE_PATCH_VOLS passes on.
inline constexpr int SCALE_PERCENT_MIN = 0, SCALE_PERCENT_MAX = 1000;

inline constexpr char TXT_NOT_AVAILABLE[] = "That function is not available";
inline constexpr char TXT_NO_INFO[] = "Information is not available\nfor this module type";
inline constexpr char TXT_NOT_SUPPORTED[] = "Function not supported by target module";
inline constexpr char TXT_NO_TARGET[] = "Cannot initialise target (not yet supported)";

// The patch editors' menus with their items and codes, as start-up builds them.
ui::menu_ptr NEW_PATCH_MENU();
ui::menu_ptr NEW_WHERE_MENU();

class Dispatch {
public:
    Dispatch(PatternModel& pm, ui::Ui& ui, SamplePool& samples);
    ~Dispatch();
    Dispatch(const Dispatch&) = delete;
    Dispatch& operator=(const Dispatch&) = delete;

    PatternModel& pm;
    ui::Ui& ui;
    SamplePool& samples;

    // ---- the targets ----
    // Takes a target into the dispatch; it replaces one of the same type.
    Target& ADD_TARGET(std::unique_ptr<Target> t);
    // The target registered for that type, or null.
    Target* FIND_TARGET(int type) const;
    // The target of the run; a target without any operation when none is registered for it.
    Target& TARGET() const;

    // Where the module file requester starts: "." until the target sets its path key.
    std::string MOD_DIR = ".";

    // The shared menus of the target patch editors ("Patch menu", "Load where"), built at
    // start-up before any target is initialised; null before that.
    ui::menu* PATCH_MENU = nullptr;
    ui::menu* WHERE_MENU = nullptr;
    // Those menus for a patch editor: start-up's, or, for a target driven without start-up (as in
    // tests), the dispatch's own with the same items, made on first use.
    ui::menu& THE_PATCH_MENU();
    ui::menu& THE_WHERE_MENU();

    // ---- change tracking ----
    // Patterns and patches changed since they were last sent, newest first, each number once.
    std::deque<int16_t> PDC_ROOT;
    std::deque<int16_t> PTC_ROOT;
    int16_t PATT_CHANGED = 0;     // all patterns must be sent
    int16_t PLST_CHANGED = 0;     // the pattern list must be sent
    int16_t PTCH_CHANGED = 0;     // all patches must be sent
    int16_t INTERNAL_UPDATE = 0;  // target-internal data must be sent
    int16_t HAS_CHANGED = 0;      // something was pending once; stays set for the run

    // ---- play position and levels, for targets that report them ----
    int16_t TRACK_TARGET = 0;
    int16_t TRK_PATNO = 0;
    int16_t TRK_PATPOS = 0;         // lines left in the pattern: 64 on line 0, down to 1
    const uint8_t* EQUI = nullptr;  // one level 0-255 per channel, or null

    void CHANGE_PATT(int i);
    void CHANGE_PTCH(int i);
    void UPDATE_HAS_CHANGED();
    int16_t TARGET_STATUS() const;
    void UPDATE_TARGET(int upd_mask);

    // ---- start-up and shut-down of the target ----
    // The chosen target's initialisation. False when there is no such target (the user has been
    // told) or its own initialisation failed.
    bool INIT_TARGET();
    // The chosen target's shut-down (none for a target that the exit shuts down in its own
    // step, KILL_AT_EXIT: SN_KILLSNES ends that). Only a target whose initialisation succeeded
    // is shut down, and only once.
    void KILL_TARGET();
    // The Super NES shut-down, called at exit whatever the target: it ends a KILL_AT_EXIT target.
    void SN_KILLSNES();
    bool TARGET_READY() const { return ready_; }

    // ---- dispatch ----
    void SEND_NOTE(int channel, int note, int patch);
    // Patterns first to last, each with its number. False when the link failed on the way.
    bool SEND_PATTERNS(int first, int last);
    void SEND_BLANK_PATTERN(int num);
    void SEND_SINGLE_PLIST(int pnum);
    void SEND_PLIST();
    void SEND_PATCH(int num);
    void SEND_PATCHES();
    void PLAY_MOD(int from);
    void STOP_MOD();
    void ENABLE_CHANNEL(int ch);
    void DISABLE_CHANNEL(int ch);
    void TRACK_TARGET_REPLAY();
    // The target's patch editor from patch number `patch` (from 1; 0 for none): the patch to use
    // from then on.
    int16_t EDIT_PATCHES(int16_t patch);
    int16_t SELECT_PATCH();
    void MODULE_INFO();
    void SCALE_PATCH_VOLS();

    // ---- other operations ----
    // Starts the target for note testing: a target with a replay of its own idles on an empty
    // pattern; a console is sent a silent pattern 0 and a one-entry list and plays them for ever,
    // the real pattern 0 and list marked to go to it again before anything else plays.
    void START_TESTING();
    // Plays pattern pnum over and over: on a replay of the target's own, or on a console brought
    // up to date and sent a one-entry list (the real list marked to go again).
    void PLAY_PATTERN(int pnum);
    // Sounds the patch on channel 0 over a silent pattern until Escape: a target with a replay of
    // its own idles on an empty pattern, a console is sent a silent pattern 0 and a one-entry list.
    void TEST_PATCH(int patch);
    // Flips the high four bits of every patch number on channel 3.
    void PLAP_MODULE();

private:
    // START_TESTING; a console is brought up to date with upd_mask (0: not) before it plays.
    void start_testing(int upd_mask);
    ui::menu_ptr own_patch_menu_, own_where_menu_;
    // Sends the entries of a change list from the front while the link stays up; what was sent
    // (or names nothing) leaves the list. False when the link failed.
    template <typename Exists, typename Send>
    bool send_changes(std::deque<int16_t>& list, Exists exists, Send send);

    std::array<std::unique_ptr<Target>, MOD_TYPE_COUNT> targets_;
    std::unique_ptr<Target> none_;
    bool ready_ = false;
    bool killed_ = false;
};

}  // namespace core
