// The Talisand module file byte by byte, its round trips in both packed formats, damaged and
// truncated files, and what the target hands the emulation.
#include "editor/targets/ts/ts_module.h"

#include <gtest/gtest.h>

#include <memory>

#include "editor/targets/gb/gb_emu_data.h"
#include "editor/targets/gb/hh_testing.h"
#include "editor/targets/ts/ts_emu_data.h"
#include "editor/targets/ts/ts_target.h"

namespace targets {
namespace {

using hhtest::Bytes;

struct TsModuleTest : hhtest::RigTest<TsTarget, core::mt_tals> {
    TsTarget& ts = *target;

    // Gives the model two patterns, a second list entry and three patches. The values differ from
    // field to field, so that swapped bytes show up, and the last patch has no name, to take an
    // empty entry through the info file.
    void full_module()
    {
        hhtest::fill_patterns(pm, 2, 11);
        pm.PATTLIST_INSERT(1, 1);
        pm.MODNAME = "Tals";
        for (int i = 0; i < 3; ++i) {
            ts_patch p;
            p.name = i == 2 ? "" : "Tone " + std::to_string(i);
            p.vol = uint8_t(200 + i), p.flags = uint8_t(i * 8), p.att = uint8_t(i + 1);
            p.dec = uint8_t(i + 2), p.sus = uint8_t(i + 3), p.rel = uint8_t(i + 4);
            ts.TS_PATCHES.push_back(p);
        }
    }
};

TEST_F(TsModuleTest, TheSmallModuleByteByByte)
{
    // One list entry, one pattern of 20 packed bytes (three words, a run of 7, a word, a run of
    // 245), two patches.
    core::pattern& p = *pm.FIND_PATTERN(0);
    // The initialiser puts the patch before the note, but the packed bytes below have the note
    // first. Words 3 to 9 stay empty and form the run of 7; the 245 after word 10 bring the total
    // to 256, which is 64 lines of 4 channels.
    for (int k : {0, 1, 2, 10}) p.pw[static_cast<size_t>(k)] = {2, uint8_t(k + 1), 0, 0};
    ts.TS_PATCHES = {{"a", 1, 2, 3, 4, 5, 6}, {"", 7, 8, 9, 10, 11, 12}};
    const TsModuleFile f = TS_MODULE_FILE(pm, ts.TS_PATCHES, HH_STANDARD);
    ASSERT_TRUE(f.ok) << f.error;
    // Both offsets are one less than their blocks: the directory starts at 20 and the patches at
    // 44.
    EXPECT_EQ(f.pdir, 19);
    EXPECT_EQ(f.ptch, 43);
    EXPECT_EQ(f.numptch, 2);
    Bytes want = {'V', 'E', 'L', 'K', 'T', 'a', 'l', 's', 16, 0, 19, 0, 43, 0, 2, 0, 0, 0xFF, 1, 0};
    ASSERT_EQ(want.size(), 20u);  // the directory
    // Directory offsets count from the directory itself: 20 + 4 = 24 is where the pattern starts,
    // and 20 + 24 = 44 is where it ends.
    want.insert(want.end(), {4, 0, 24, 0});
    want.insert(want.end(), {1, 2, 0, 0, 2, 2, 0, 0, 3, 2, 0, 0, 0xFF, 7, 11, 2, 0, 0, 0xFF, 245});
    ASSERT_EQ(want.size(), 44u);  // the patches
    want.insert(want.end(), {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
    EXPECT_EQ(f.bytes, want);
    EXPECT_EQ(f.bytes.size(), 56u);
    // An empty name is stored as its NUL alone.
    EXPECT_EQ(TS_INFO_FILE("M", ts.TS_PATCHES), (Bytes{'M', 0, 'a', 0, 0}));
}

TEST_F(TsModuleTest, RoundTripsInBothFormatsThroughTheFiles)
{
    hhtest::TempFolder tmp("ts_module");
    full_module();
    for (int flag : {HH_STANDARD, HH_GBOY}) {
        SCOPED_TRACE(flag);
        const auto path = tmp.dir / ("T" + std::to_string(flag) + ".MOD");
        ASSERT_TRUE(ts.TS_SAVE_MODULE(path.string(), flag));
        hhtest::Rig<TsTarget> other(core::mt_tals);
        // Nine patches are there beforehand, so the comparison below fails if loading appends to
        // the list instead of replacing it.
        other.target->TS_PATCHES.resize(9);
        const auto [file, info] = hhtest::read_saved(path);
        ASSERT_TRUE(other.target->TS_LOAD_MODULE(file, &info, flag));
        EXPECT_EQ(other.target->TS_PATCHES, ts.TS_PATCHES);
        EXPECT_EQ(other.pm.MODNAME, "Tals");
        ASSERT_EQ(other.pm.NOPATT, 2);
        for (int i = 0; i < 2; ++i)
            EXPECT_EQ(other.pm.FIND_PATTERN(i)->pw, pm.FIND_PATTERN(i)->pw) << i;
        EXPECT_EQ(other.pm.PATTLEN, 2);
        EXPECT_EQ(other.pm.PATTLIST[1], 1);
        // A load that brings patches leaves the first one current, counted from 1.
        EXPECT_EQ(other.target->TS_PATCH_NUM, 1);
    }
}

// Cuts the file short at different lengths and loads the pieces into a second rig. That rig holds
// marks of its own, one patch and one pattern word, and they must still be there after the
// refusals.
TEST_F(TsModuleTest, EveryPrefixOfAModuleIsRefusedAndChangesNothing)
{
    full_module();
    for (int flag : {HH_STANDARD, HH_GBOY}) {
        const TsModuleFile f = TS_MODULE_FILE(pm, ts.TS_PATCHES, flag);
        ASSERT_TRUE(f.ok);
        hhtest::Rig<TsTarget> other(core::mt_tals);
        other.target->TS_PATCHES.resize(1);
        other.pm.FIND_PATTERN(0)->at(1, 1) = {1, 2, 3, 4};
        ASSERT_NO_FATAL_FAILURE(hhtest::every_prefix_refused(
            other.t, f.bytes, "damaged Talisand module", [&](std::span<const uint8_t> b) {
                return other.target->TS_LOAD_MODULE(b, nullptr, flag);
            }));
        EXPECT_EQ(other.target->TS_PATCHES.size(), 1u);
        EXPECT_EQ(other.pm.NOPATT, 1);
        EXPECT_EQ(other.pm.FIND_PATTERN(0)->at(1, 1), (core::pattern_word{1, 2, 3, 4}));
        // This is the name a fresh rig starts with; the module would have brought "Tals".
        EXPECT_EQ(other.pm.MODNAME, "Unnamed");
    }
}

TEST_F(TsModuleTest, DamagedOffsetsAreRefused)
{
    ts.TS_PATCHES.resize(2);
    const Bytes good = TS_MODULE_FILE(pm, ts.TS_PATCHES, HH_STANDARD).bytes;
    // An entry gives a label, the offset of the byte to change and its new value. In the good file
    // ptch + 1 + 12 is exactly the file size, so a count of 3 reaches 6 bytes too far, while 248
    // already fails against the limit of 247.
    const hhtest::Damage damages[] = {
        {"plist elsewhere", 8, 15},
        {"pdir elsewhere", 10, 20},
        {"ptch inside the patterns", 12, 20},
        {"more patches than the file holds", 14, 3},
        {"more patches than the emulation numbers", 14, 248},
        {"a pattern count past the directory", 17, 2},
    };
    hhtest::each_damage_refused<TsLoaded>(good, damages, "damaged Talisand module",
                                          TS_PARSE_MODULE);
}

TEST(TsEmuData, NoiseNotesAndToneWords)
{
    // With three tone patches the noise records are numbers 4 to 11, which the cases write as mode
    // + n.
    const int n = 3;
    struct Case {
        int column;
        core::pattern_word in, want;
    };
    for (const Case& c : {
             Case{3, {0xA6, 50, 0, 0}, {6 + n, 0x21, 12, 0xA0}},  // volume 10, mode 6
             Case{3, {0x08, 50, 0, 0}, {8 + n, 0, 12, 0x00}},     // mode 8 at volume 0
             Case{3, {0x31, 0, 0, 0}, {1 + n, 0x31, 12, 0x30}},
             Case{3, {0x44, 0, 0, 0}, {4 + n, 0, 12, 0x40}},
             Case{3, {0xF0, 9, 0, 0}, {0, 0, 12, 0xF0}},  // mode 0: no record
             Case{3, {0x59, 9, 0, 0}, {0, 0, 12, 0x50}},  // modes 9-15: none either
             Case{3, {0x0F, 9, 0, 0}, {0, 0, 12, 0x00}},
             Case{3, {0, 9, 12, 2}, {0, 9, 12, 32}},         // no patch byte: as a tone word
             Case{0, {3, 49, 12, 0x0F}, {3, 49, 12, 0xF0}},  // volume times 16
             Case{1, {3, 49, 12, 0x10}, {3, 49, 12, 0xFF}},  // ... at most 255
             Case{2, {4, 49, 0, 7}, {0, 49, 0, 7}},          // past the tone patches
         }) {
        EXPECT_EQ(TS_EMU_WORD(c.column, c.in, n), c.want)
            << "column " << c.column << " patch " << int(c.in.inst);
    }
    // Modes 0, 4 and 8 give note 0 as well, although 4 and 8 do have a noise record.
    const uint8_t pitch[16] = {0, 0x31, 0x21, 0x11, 0, 0x31, 0x21, 0x11, 0, 0, 0, 0, 0, 0, 0, 0};
    for (int m = 0; m < 16; ++m) EXPECT_EQ(TS_NOISE_NOTE(m), pitch[m]) << m;
    // The target pattern is wider than the source, as for the emulation; the word must keep its
    // line and column.
    core::pattern p(4), out(14);
    p.at(7, 3) = {0xA6, 1, 0, 0};
    MK_PAT_FROM_TALIS(p, out, n);
    EXPECT_EQ(out.at(7, 3), (core::pattern_word{6 + n, 0x21, 12, 0xA0}));
}

uint32_t u32(const drivers::Segment& s, uint32_t at)
{
    // The top byte is cast before its shift, since 0x80 or more shifted by 24 would not fit a
    // signed int.
    return s[at] | s[at + 1] << 8 | s[at + 2] << 16 | uint32_t(s[at + 3]) << 24;
}

TEST(TsEmuData, PatchRecordsNoiseRecordsAndEnvelopes)
{
    auto img = std::make_unique<drivers::Segment>();
    // The filler makes a field that was never written stand out from one written as zero.
    img->fill(0xEE);
    const std::vector<ts_patch> patches = {{"a", 200, 0x18, 1, 2, 3, 4}, {"b", 99, 0, 5, 6, 7, 8}};
    std::string error;
    const auto end = TS_SEND_PATCHES(*img, 40, patches, error);
    ASSERT_TRUE(end) << error;
    // Ten records of 32 bytes: two tones, four noise records with the short loop, then four with
    // the long one.
    for (int i = 0; i < 10; ++i) {
        SCOPED_TRACE(i);
        const uint32_t at = 40 + 32u * i;
        const bool tone = i < 2, short_noise = i >= 2 && i < 6;
        EXPECT_EQ(u32(*img, at + 4), tone ? 64u : short_noise ? 1024u : 0x4000u);
        EXPECT_EQ(drivers::rd16(*img, uint16_t(at + 8)), tone ? 2 : 6);
        EXPECT_EQ(u32(*img, at + 10), tone ? 0x8000u : short_noise ? 0x40000u : 0x400000u);
        EXPECT_EQ(u32(*img, at + 14), 0u);
        // The noise records take the volume of the last tone record.
        EXPECT_EQ((*img)[at + 18], i == 0 ? 50 : 24);
        EXPECT_EQ((*img)[at + 19], GU_FLAG_LOOP);
    }
    // The envelopes follow the last noise record, at 40 + 320 = 360. They take 8 bytes per patch,
    // six values and two zeros, so the end is 376.
    const uint32_t env = 40 + 10 * 32;
    EXPECT_EQ(drivers::rd16(*img, 15), env);
    EXPECT_EQ(Bytes(img->begin() + env, img->begin() + env + 16),
              (Bytes{200, 0x18, 1, 2, 3, 4, 0, 0, 99, 0, 5, 6, 7, 8, 0, 0}));
    EXPECT_EQ(*end, env + 16);

    // Without tone patches the noise records play at 64.
    ASSERT_TRUE(TS_SEND_PATCHES(*img, 40, {}, error));
    EXPECT_EQ((*img)[40 + 18], 64);
    // The envelope offset is written even when there are no envelopes, and then equals the end of
    // the noise records.
    EXPECT_EQ(drivers::rd16(*img, 15), 40 + 8 * 32);
    // Records that would pass the image's end are refused.
    img->fill(0xEE);
    // Two patches need 320 + 16 = 336 bytes and only 100 are left. The filler at offset 15 shows
    // that the refusal came before the envelope offset was written.
    EXPECT_FALSE(TS_SEND_PATCHES(*img, 65536 - 100, patches, error));
    EXPECT_EQ((*img)[15], 0xEE);
}

}  // namespace
}  // namespace targets
