// One sound target as the editor core sees it. The core never names a target: every operation
// that depends on the target goes through the dispatch (dispatch.h), which calls the chosen
// target through this interface. Each target (editor/targets/<cv|sn|gu|sb|gb|ts>) derives from
// `Target` and overrides the operations it offers; what it does not override behaves as a target
// without that operation: nothing happens, or the dispatch shows the "not available" text.
//
// Targets are made by the program (editor/targets/registry.h) and handed to the dispatch, which
// owns them; the core links against no target.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "editor/core/pattern.h"

namespace core {

class Dispatch;

// A module file as its target's loader gets it: the whole file, the place just behind the
// magic, the info file if there is one, and the crunched format to read the patterns in.
struct ModuleSource {
    std::span<const uint8_t> file;
    size_t body = 8;
    const std::vector<uint8_t>* info = nullptr;
    int16_t crmode = 0;  // 1: the Gameboy packed format
};

// One sample of an imported Protracker module, handed to the target to make a patch of. The
// spans point into the module file and live for the call only.
// The kinds of module save the main menu offers. Every target is asked for the first; the others
// only where the target says it offers them (SAVES).
enum save_kind : int16_t {
    sv_module = 0,     // "Save module": the target's module file (the Super NES's with samples)
    sv_gb_packed = 1,  // "Save Gameboy module": the patterns in the Gameboy packed format
    sv_notedata = 2,   // "Save notedata": the note data without samples
};

struct PtSample {
    int number = 0;                   // the sample's place in the module, from 0
    std::span<const uint8_t> header;  // its 30-byte header: name, length, fine tune, volume, loop
    std::span<const uint8_t> data;    // its data, as far as the file holds it
    float vscale = 1.0f;              // the volume factor of the import, (maxvol + 1) / 65
};

class Target {
public:
    explicit Target(mod_type type) : type_(type) {}
    virtual ~Target() = default;
    Target(const Target&) = delete;
    Target& operator=(const Target&) = delete;

    mod_type type() const { return type_; }
    // The dispatch that owns this target: the change recorders, MOD_DIR, the tracking state,
    // the pattern model, the UI and the sample store are reached through it.
    Dispatch& d() const { return *dispatch_; }

    // ---- life ----
    // The target's initialisation: sets the channel count and MOD_DIR, and where the play
    // position can be followed, TRACK_TARGET and EQUI. A target whose hardware cannot be set up
    // says so itself and returns false; the editor goes on regardless.
    virtual bool INIT() = 0;
    // The target's shut-down. Must be a safe no-op when INIT never ran or failed.
    virtual void KILL() {}
    // True for a target that the exit shuts down in a step of its own (SN_KILLSNES, after the
    // target's shut-down step) instead of KILL_TARGET.
    virtual bool KILL_AT_EXIT() const { return false; }
    // Non-zero while data may be sent to the console (console targets only).
    virtual int16_t STATUS() const { return 0; }

    // ---- downloads to a console's copy of the module ----
    virtual void SEND_PATTERN(const pattern& /*p*/, int /*num*/) {}
    virtual void SEND_BLANK_PATTERN(int /*num*/) {}
    virtual void SEND_SINGLE_PLIST(int /*pnum*/) {}
    virtual void SEND_PLIST() {}
    virtual void SEND_PATCH(int /*num*/) {}
    virtual void SEND_PATCHES() {}
    // Target-internal data (mask bit 8 of UPDATE_TARGET).
    virtual void INTERNAL_UPDATE() {}

    // ---- playing ----
    virtual void SEND_NOTE(int /*channel*/, int /*note*/, int /*patch*/) {}
    // The whole module from list position `from` (console targets play from their own start).
    virtual void PLAY_MOD(int /*from*/) {}
    virtual void STOP_MOD() {}
    // False once nothing plays any more, also when the target stopped itself (a patch editor
    // stops its audition when it is left). A target that cannot tell says true.
    virtual bool PLAYING() const { return true; }
    virtual void ENABLE_CHANNEL(int /*ch*/) {}
    virtual void DISABLE_CHANNEL(int /*ch*/) {}
    // The channel count channel muting works in, when it is not PW_ON_LINE (the hand-held
    // targets mute voices of the UltraSound's fourteen).
    virtual std::optional<int> MUTE_CHANNELS() const { return std::nullopt; }
    // Updates TRK_PATNO and TRK_PATPOS from the replay.
    virtual void TRACK_REPLAY() {}
    // True for the targets with a replay of their own (the PC cards and the hand-helds on
    // them): the editor starts them for note testing with PLAY_TEST and plays one pattern with
    // PLAY_PATTERN. A console target is instead sent a silent pattern 0, or a one-entry list.
    virtual bool OWN_REPLAY() const { return false; }
    // Starts the replay idling on an empty pattern, so that notes can be sounded.
    virtual void PLAY_TEST() {}
    // Plays pattern pnum over and over.
    virtual void PLAY_PATTERN(int /*pnum*/) {}

    // ---- patches ----
    // Whether patch number num (from 0) exists. Change entries for patches that do not are
    // dropped instead of sent.
    virtual bool PATCH_EXISTS(int /*num*/) const { return false; }
    // The patch editor, from patch index p; the patch number (from 1) to use from then on.
    // Nothing when the target has no patch editor.
    virtual std::optional<int16_t> EDIT_PATCHES(int16_t /*p*/) { return std::nullopt; }
    // Choosing a patch by name: its number, or nothing when the target offers no such choice.
    virtual std::optional<int16_t> SELECT_PATCH() { return std::nullopt; }
    // False when the target has no module information to show.
    virtual bool MODULE_INFO() { return false; }
    // Scales the volume of every patch; false when the target does not support it.
    virtual bool SCALE_VOLS(int /*percent*/) { return false; }

    // ---- module files ----
    // Reads a module body into the model; false when the target cannot read modules.
    virtual bool LOAD_MODULE(const ModuleSource& /*src*/) { return false; }
    // True for a target that reads a module body without magic and names (the foreign-file
    // menu then offers it; LOAD_MODULE gets the whole file as the body, with no info file).
    virtual bool LOADS_HEADERLESS() const { return false; }
    // Whether the target offers that kind of save; every target is asked for sv_module.
    virtual bool SAVES(save_kind kind) const { return kind == sv_module; }
    // Saves the module as that kind. False when the target cannot save it (it has said why).
    virtual bool SAVE_MODULE(const std::string& /*fname*/, save_kind /*kind*/) { return false; }
    // Frees the target's patches when the module is dropped; false when the target keeps them.
    virtual bool KILL_PATCHES() { return false; }
    // Makes a patch of a sample of an imported Protracker module; the import calls it for every
    // sample the patterns use, in order. False stops the import's patches there. Nothing when
    // the target makes no patches of samples: the import then says so and keeps the patterns.
    virtual std::optional<bool> ADD_PT_PATCH(const PtSample& /*s*/) { return std::nullopt; }
    // Semitones added to every note of an imported Protracker module, so that its samples sound
    // at their pitch on this target's replay.
    virtual int PT_TRANSPOSE() const { return 0; }

private:
    friend class Dispatch;
    mod_type type_;
    Dispatch* dispatch_ = nullptr;
};

}  // namespace core
