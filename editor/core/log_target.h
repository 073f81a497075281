// A target for tests: it records every call, with its arguments, in a log shared by everything
// a test watches, and can be told to offer nothing or to lose its link after so many sends.
//
//     std::vector<std::string> log;
//     d.ADD_TARGET(std::make_unique<core::LogTarget>(core::mt_sblast, log));
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "editor/core/dispatch.h"
#include "editor/core/target.h"

namespace core {

class LogTarget : public Target {
public:
    LogTarget(mod_type type, std::vector<std::string>& log) : Target(type), log(log) {}

    std::vector<std::string>& log;
    // What the target offers: false makes every optional operation answer "not offered".
    bool offers = true;
    bool init_ok = true;
    int channels = 6;
    int16_t status = 0;
    // The link goes down during the n-th send from now (1 the next one); 0: never.
    int fail_on_send = 0;
    int16_t edit_result = 7;
    int16_t select_result = 3;
    int patches = 0;  // patches 0 to patches - 1 exist
    std::optional<int> mute_channels;
    // Plays on a replay of its own, as the PC-card targets do.
    bool own_replay = false;
    // The channel count seen by the last mute call.
    int seen_pw_on_line = -1;
    // What the target says it can do, as the real target of its type says it (a test may
    // change it): the Super NES is shut down at exit and saves note data, the hand-helds save
    // the Gameboy packed format, the Corvalane reads a body without magic, and the UltraSound
    // transposes imported notes.
    bool kill_at_exit = type() == mt_snes;
    bool loads_headerless = type() == mt_corvalane;
    bool saves_gb_packed = type() == mt_gboy || type() == mt_tals;
    bool saves_notedata = type() == mt_snes;
    int pt_transpose = type() == mt_gravis ? -6 : 0;

    bool INIT() override
    {
        add("INIT");
        d().pm.SET_CHANNELS(channels);
        return init_ok;
    }
    void KILL() override { add("KILL"); }
    bool KILL_AT_EXIT() const override { return kill_at_exit; }
    int16_t STATUS() const override { return status; }

    void SEND_PATTERN(const pattern&, int num) override
    {
        send("SEND_PATTERN " + std::to_string(num));
    }
    void SEND_BLANK_PATTERN(int num) override { send("SEND_BLANK_PATTERN " + std::to_string(num)); }
    void SEND_SINGLE_PLIST(int pnum) override { send("SEND_SINGLE_PLIST " + std::to_string(pnum)); }
    void SEND_PLIST() override { send("SEND_PLIST"); }
    void SEND_PATCH(int num) override { send("SEND_PATCH " + std::to_string(num)); }
    void SEND_PATCHES() override { send("SEND_PATCHES"); }
    void INTERNAL_UPDATE() override { send("INTERNAL_UPDATE"); }

    void SEND_NOTE(int c, int n, int p) override
    {
        add("SEND_NOTE " + std::to_string(c) + " " + std::to_string(n) + " " + std::to_string(p));
    }
    void PLAY_MOD(int from) override { add("PLAY_MOD " + std::to_string(from)); }
    void STOP_MOD() override { add("STOP_MOD"); }
    void ENABLE_CHANNEL(int ch) override { mute("ENABLE_CHANNEL", ch); }
    void DISABLE_CHANNEL(int ch) override { mute("DISABLE_CHANNEL", ch); }
    std::optional<int> MUTE_CHANNELS() const override { return mute_channels; }
    void TRACK_REPLAY() override { add("TRACK_REPLAY"); }
    bool OWN_REPLAY() const override { return own_replay; }
    void PLAY_TEST() override { add("PLAY_TEST"); }
    void PLAY_PATTERN(int pnum) override { add("PLAY_PATTERN " + std::to_string(pnum)); }

    bool PATCH_EXISTS(int num) const override { return num >= 0 && num < patches; }
    std::optional<int16_t> EDIT_PATCHES(int16_t p) override
    {
        add("EDIT_PATCHES " + std::to_string(p));
        return offers ? std::optional<int16_t>(edit_result) : std::nullopt;
    }
    std::optional<int16_t> SELECT_PATCH() override
    {
        add("SELECT_PATCH");
        return offers ? std::optional<int16_t>(select_result) : std::nullopt;
    }
    bool MODULE_INFO() override
    {
        add("MODULE_INFO");
        return offers;
    }
    bool SCALE_VOLS(int percent) override
    {
        add("SCALE_VOLS " + std::to_string(percent));
        return offers;
    }
    bool KILL_PATCHES() override
    {
        add("KILL_PATCHES");
        return offers;
    }
    bool LOADS_HEADERLESS() const override { return loads_headerless; }
    bool SAVES(save_kind kind) const override
    {
        return kind == sv_module || (kind == sv_gb_packed && saves_gb_packed) ||
               (kind == sv_notedata && saves_notedata);
    }
    int PT_TRANSPOSE() const override { return pt_transpose; }

    void add(const std::string& what)
    {
        log.push_back(HEAD_TYPES[type()] + std::string(" ") + what);
    }

private:
    void send(const std::string& what)
    {
        add(what);
        if (fail_on_send > 0 && --fail_on_send == 0) status = 0;
    }
    void mute(const char* what, int ch)
    {
        seen_pw_on_line = d().pm.PW_ON_LINE;
        add(std::string(what) + " " + std::to_string(ch));
    }
};

}  // namespace core
