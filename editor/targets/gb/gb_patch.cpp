/*
 * Converts Gameboy patches between the register bytes a module stores and the edit forms, which
 * give each field a byte of its own. Unpacking shifts and masks every field out of its byte, and
 * packing masks or caps it to its width before joining it to its neighbours, so bits that belong
 * to no field do not survive the round trip. Names pass through one pair of helpers that cut them
 * to the form's room.
 */
#include "editor/targets/gb/gb_patch.h"

#include <algorithm>
#include <cstring>

namespace targets {

namespace {

// strnlen stops at GB_EDNAME, so a form name without a NUL in its first 40 characters still gives
// a bounded string.
std::string form_name(const char (&name)[GB_EDNAME + 1])
{
    return {name, strnlen(name, GB_EDNAME)};
}

// Initial volume 9, direction 1 and speed 6 give 0x90 | 0x08 | 6 = 0x9E.
uint8_t env_byte(uint8_t init, uint8_t dir, uint8_t speed)
{
    return static_cast<uint8_t>((init & 0x0F) << 4 | (dir & 1) << 3 | (speed & 7));
}

}  // namespace

void gb_wave::set_level(int i, uint8_t v)
{
    uint8_t& b = dat[static_cast<size_t>(i / 2)];
    v &= 0x0F;
    // The other nibble is kept: level 2 at step 1 turns 0xF7 into 0xF2.
    b = (i & 1) ? static_cast<uint8_t>((b & 0xF0) | v) : static_cast<uint8_t>((b & 0x0F) | v << 4);
}

void GB_NAME_TO_FORM(const std::string& name, char (&out)[GB_EDNAME + 1])
{
    // Without a NUL in the name, find gives npos, the largest size_t, which never wins the
    // minimum.
    const size_t n = std::min({name.size(), name.find('\0'), GB_EDNAME});
    std::memcpy(out, name.data(), n);
    out[n] = 0;
}

void GB_UNPACK_PATCH(const gb_patch& p, gb_edpatch& e)
{
    GB_NAME_TO_FORM(p.name, e.name);
    e.sweep_time = p.sweep >> 4 & 7;
    e.sweep_sign = p.sweep >> 3 & 1;
    e.sweep_shift = p.sweep & 7;
    e.wave_duty = p.wave_sl >> 6;
    e.sndlen = p.wave_sl & 0x3F;
    e.env_init = p.env >> 4;
    e.env_dir = p.env >> 3 & 1;
    e.env_speed = p.env & 7;
    e.stereo = static_cast<uint8_t>((p.stereo >> 4 & 1) << 1 | (p.stereo & 1));
}

void GB_PACK_PATCH(const gb_edpatch& e, gb_patch& p)
{
    p.sweep = static_cast<uint8_t>((e.sweep_time & 7) << 4 | (e.sweep_sign & 1) << 3 |
                                   (e.sweep_shift & 7));
    // The length keeps to its six bits, so that it never changes the duty.
    p.wave_sl = static_cast<uint8_t>((e.wave_duty & 3) << 6 | std::min(e.sndlen, GB_SNDLEN12_MAX));
    p.env = env_byte(e.env_init, e.env_dir, e.env_speed);
    // Form bit 1 moves to bit 4 and bit 0 stays: 2 becomes 0x10, 3 becomes 0x11.
    p.stereo = static_cast<uint8_t>((e.stereo & 2) << 3 | (e.stereo & 1));
    p.name = form_name(e.name);
}

void GB_UNPACK_PATCH_3(const gb_patch_3& p, gb_edpatch_3& e)
{
    GB_NAME_TO_FORM(p.name, e.name);
    e.sndlen = p.sndlen;
    e.level = p.level >> 5 & 3;
    e.wave = p.wave;
    e.stereo = static_cast<uint8_t>((p.stereo >> 6 & 1) << 1 | (p.stereo >> 2 & 1));
}

void GB_PACK_PATCH_3(const gb_edpatch_3& e, gb_patch_3& p)
{
    p.sndlen = e.sndlen;
    p.level = static_cast<uint8_t>((e.level & 3) << 5);
    p.wave = e.wave;
    p.stereo = static_cast<uint8_t>((e.stereo & 2) << 5 | (e.stereo & 1) << 2);
    p.name = form_name(e.name);
}

void GB_UNPACK_PATCH_4(const gb_patch_4& p, gb_edpatch_4& e)
{
    GB_NAME_TO_FORM(p.name, e.name);
    e.sndlen = p.sndlen;
    e.env_init = p.env >> 4;
    e.env_dir = p.env >> 3 & 1;
    e.env_speed = p.env & 7;
}

void GB_PACK_PATCH_4(const gb_edpatch_4& e, gb_patch_4& p)
{
    p.sndlen = e.sndlen;
    p.env = env_byte(e.env_init, e.env_dir, e.env_speed);
    p.name = form_name(e.name);
}

}  // namespace targets
