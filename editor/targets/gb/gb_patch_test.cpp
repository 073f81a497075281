// Gameboy patch records and their edit forms: every byte value through unpack and pack, the
// fields of the forms, and new records.
#include "editor/targets/gb/gb_patch.h"

#include <gtest/gtest.h>

namespace targets {
namespace {

// Unpacking then packing gives back each byte's defined bits, for every value of every byte.
TEST(GbPatch, EveryByteValueSurvivesUnpackAndPack)
{
    for (int v = 0; v < 256; ++v) {
        const uint8_t b = static_cast<uint8_t>(v);
        SCOPED_TRACE(v);
        struct Field {
            uint8_t gb_patch::*field;
            uint8_t defined;
        };
        for (const Field f : {Field{&gb_patch::sweep, 0x7F}, Field{&gb_patch::wave_sl, 0xFF},
                              Field{&gb_patch::env, 0xFF}, Field{&gb_patch::stereo, 0x11}}) {
            gb_patch p;
            p.*f.field = b;
            gb_edpatch e;
            GB_UNPACK_PATCH(p, e);
            gb_patch q;
            GB_PACK_PATCH(e, q);
            EXPECT_EQ(q.*f.field, b & f.defined);
        }
        struct Field3 {
            uint8_t gb_patch_3::*field;
            uint8_t defined;
        };
        for (const Field3 f :
             {Field3{&gb_patch_3::sndlen, 0xFF}, Field3{&gb_patch_3::level, 0x60},
              Field3{&gb_patch_3::wave, 0xFF}, Field3{&gb_patch_3::stereo, 0x44}}) {
            gb_patch_3 p;
            p.*f.field = b;
            gb_edpatch_3 e;
            GB_UNPACK_PATCH_3(p, e);
            gb_patch_3 q;
            GB_PACK_PATCH_3(e, q);
            EXPECT_EQ(q.*f.field, b & f.defined);
        }
        for (uint8_t gb_patch_4::*field : {&gb_patch_4::sndlen, &gb_patch_4::env}) {
            gb_patch_4 p;
            p.*field = b;
            gb_edpatch_4 e;
            GB_UNPACK_PATCH_4(p, e);
            gb_patch_4 q;
            GB_PACK_PATCH_4(e, q);
            EXPECT_EQ(q.*field, b);
        }
    }
}

TEST(GbPatch, TheFieldsOfTheForms)
{
    gb_patch p;
    p.sweep = 0x5B;    // time 5, down, shift 3
    p.wave_sl = 0xA7;  // duty 2, length 39
    p.env = 0x9E;      // 9, amplify, speed 6
    p.stereo = 0x10;   // left only
    gb_edpatch e;
    GB_UNPACK_PATCH(p, e);
    EXPECT_EQ(e.sweep_time, 5);
    EXPECT_EQ(e.sweep_sign, 1);
    EXPECT_EQ(e.sweep_shift, 3);
    EXPECT_EQ(e.wave_duty, 2);
    EXPECT_EQ(e.sndlen, 39);
    EXPECT_EQ(e.env_init, 9);
    EXPECT_EQ(e.env_dir, 1);
    EXPECT_EQ(e.env_speed, 6);
    EXPECT_EQ(e.stereo, 2);  // "L-"

    // Stereo "L-" packs to the left bit of each kind.
    gb_edpatch l{};
    l.stereo = 2;
    GB_PACK_PATCH(l, p);
    EXPECT_EQ(p.stereo, 0x10);
    gb_edpatch_3 l3{};
    l3.stereo = 2;
    gb_patch_3 p3;
    GB_PACK_PATCH_3(l3, p3);
    EXPECT_EQ(p3.stereo, 0x40);
    l3.level = 3;
    GB_PACK_PATCH_3(l3, p3);
    EXPECT_EQ(p3.level, 0x60);

    // A pulse length above its six bits keeps to 63 and leaves the duty alone.
    gb_edpatch big{};
    big.wave_duty = 1;
    big.sndlen = 200;
    GB_PACK_PATCH(big, p);
    EXPECT_EQ(p.wave_sl, 0x40 | 63);
}

TEST(GbPatch, NewRecordsAndNames)
{
    EXPECT_EQ(gb_patch{}.stereo, 0x11);
    EXPECT_EQ(gb_patch_3{}.stereo, 0x44);
    EXPECT_EQ(gb_patch{}.name, "Unnamed");
    EXPECT_EQ(gb_patch_4{}.env, 0);
    gb_wave w;
    for (int i = 0; i < GB_WAVE_STEPS; ++i) EXPECT_EQ(w.level(i), 7);
    w.set_level(0, 15);
    w.set_level(1, 2);
    w.set_level(31, 0x1C);  // kept to four bits
    EXPECT_EQ(w.dat[0], 0xF2);
    EXPECT_EQ(w.dat[15], 0x7C);

    // Packing takes the form's name, an empty one included.
    gb_edpatch_4 e{};
    gb_patch_4 p;
    GB_PACK_PATCH_4(e, p);
    EXPECT_EQ(p.name, "");
    p.name = std::string(60, 'n');
    GB_UNPACK_PATCH_4(p, e);
    EXPECT_EQ(std::string(e.name), std::string(GB_EDNAME, 'n'));
}

}  // namespace
}  // namespace targets
