// Gameboy patches: the stored records of the three kinds (the console's register bytes), the
// waveforms of the wave channel, and the edit forms the patch panels are bound to.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace targets {

// Names are held and stored with at most this many characters.
inline constexpr size_t GB_NAME_MAX = 79;
inline constexpr char GB_UNNAMED[] = "Unnamed";
// The room of an edit form's name; the panel edits 20 characters of it.
inline constexpr size_t GB_EDNAME = 40;

// Channels 1 and 2. sweep: time 6-4, direction 3, shift 2-0. wave_sl: duty 7-6, length 5-0.
// env: initial volume 7-4, direction 3 (1 amplify), speed 2-0. stereo: left 4, right 0.
struct gb_patch {
    std::string name = GB_UNNAMED;
    uint8_t sweep = 0, wave_sl = 0, env = 0, stereo = 0x11;
    bool operator==(const gb_patch&) const = default;
};

// Channel 3. level: output level 6-5 (0 mute, 1 full, 2 half, 3 quarter). wave: the waveform's
// index. stereo: left 6, right 2.
struct gb_patch_3 {
    std::string name = GB_UNNAMED;
    uint8_t sndlen = 0, level = 0, wave = 0, stereo = 0x44;
    bool operator==(const gb_patch_3&) const = default;
};

// Channel 4. env as for channels 1 and 2.
struct gb_patch_4 {
    std::string name = GB_UNNAMED;
    uint8_t sndlen = 0, env = 0;
    bool operator==(const gb_patch_4&) const = default;
};

// 32 levels of four bits, the first of each pair in the high nibble; level 7 everywhere when new.
inline constexpr int GB_WAVE_BYTES = 16;
inline constexpr int GB_WAVE_STEPS = 32;
struct gb_wave {
    std::array<uint8_t, GB_WAVE_BYTES> dat;
    gb_wave() { dat.fill(0x77); }
    uint8_t level(int i) const { return (i & 1) ? dat[i / 2] & 0x0F : dat[i / 2] >> 4; }
    void set_level(int i, uint8_t v);
    bool operator==(const gb_wave&) const = default;
};

// The three patch lists and the waveforms: everything a Gameboy module holds beside patterns.
struct GbPatches {
    std::vector<gb_patch> p12;
    std::vector<gb_patch_3> p3;
    std::vector<gb_patch_4> p4;
    std::vector<gb_wave> waves;
    bool operator==(const GbPatches&) const = default;
};

// Edit forms: one byte per field. stereo is 0-3 there: bit 1 left, bit 0 right.
struct gb_edpatch {
    char name[GB_EDNAME + 1] = {};
    uint8_t sweep_time = 0, sweep_sign = 0, sweep_shift = 0, wave_duty = 0, sndlen = 0;
    uint8_t env_init = 0, env_dir = 0, env_speed = 0, stereo = 0;
};
struct gb_edpatch_3 {
    char name[GB_EDNAME + 1] = {};
    uint8_t sndlen = 0, level = 0, wave = 0, stereo = 0;
};
struct gb_edpatch_4 {
    char name[GB_EDNAME + 1] = {};
    uint8_t sndlen = 0, env_init = 0, env_dir = 0, env_speed = 0;
};

// The pulse patches' sound length is six bits wide; more would change the duty.
inline constexpr uint8_t GB_SNDLEN12_MAX = 63;

void GB_UNPACK_PATCH(const gb_patch& p, gb_edpatch& e);
void GB_UNPACK_PATCH_3(const gb_patch_3& p, gb_edpatch_3& e);
void GB_UNPACK_PATCH_4(const gb_patch_4& p, gb_edpatch_4& e);
// Each field is kept to its width; the name is taken as the form holds it.
void GB_PACK_PATCH(const gb_edpatch& e, gb_patch& p);
void GB_PACK_PATCH_3(const gb_edpatch_3& e, gb_patch_3& p);
void GB_PACK_PATCH_4(const gb_edpatch_4& e, gb_patch_4& p);

// A name as the edit forms hold it: cut to the form's room, ending at a NUL.
void GB_NAME_TO_FORM(const std::string& name, char (&out)[GB_EDNAME + 1]);

}  // namespace targets
