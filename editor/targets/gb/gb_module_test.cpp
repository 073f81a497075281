// The Gameboy module file byte by byte, its round trips in both packed formats, and loads of
// damaged files, which change nothing.
#include "editor/targets/gb/gb_module.h"

#include <gtest/gtest.h>

#include "editor/core/crunch.h"
#include "editor/targets/gb/gb_target.h"
#include "editor/targets/gb/hh_testing.h"

namespace targets {
namespace {

using hhtest::Bytes;

struct GbModuleTest : hhtest::RigTest<GbTarget, core::mt_gboy> {
    GbTarget& gb = *target;

    // Two list entries, one pattern of 30 packed bytes, one pulse patch, no wave patch, one
    // waveform and one noise patch.
    void small_module()
    {
        core::pattern& p = *pm.FIND_PATTERN(0);
        // Seven words of 4 packed bytes and a two-byte run for the empty rest make the 30 bytes.
        for (int k = 0; k < 7; ++k) p.pw[static_cast<size_t>(k)] = {1, uint8_t(k + 1), 0, 0};
        pm.PATTLIST_INSERT(1, 0);
        gb_patch a;
        a.sweep = 0x12, a.wave_sl = 0x85, a.env = 0x93, a.stereo = 0x11;
        gb.GB.p12.push_back(a);
        gb_wave w;
        for (int i = 0; i < 16; ++i) w.dat[static_cast<size_t>(i)] = uint8_t(i + 1);
        gb.GB.waves.push_back(w);
        gb_patch_4 n;
        n.sndlen = 0x20, n.env = 0xF0;
        gb.GB.p4.push_back(n);
    }
    // A module with something of everything, names included.
    void full_module()
    {
        hhtest::fill_patterns(pm, 3, 7);
        // The list becomes 0, 2, 1, which differs from the pattern order, so a loader that merely
        // counted up would be caught.
        pm.PATTLIST_INSERT(1, 2);
        pm.PATTLIST_INSERT(2, 1);
        pm.MODNAME = "Song of the hand-held";
        for (int i = 0; i < 3; ++i) {
            gb_patch a;
            a.name = "Pulse " + std::to_string(i);
            a.sweep = uint8_t(0x10 * i + 3), a.wave_sl = uint8_t(0x40 * i + 9);
            a.env = uint8_t(0xA0 + i), a.stereo = 0x10;
            gb.GB.p12.push_back(a);
            gb_patch_3 b;
            // An empty name is a lone NUL in the info file, which the reader must not take for the
            // end of the names.
            b.name = i == 1 ? "" : "Wave " + std::to_string(i);
            b.sndlen = uint8_t(i * 50), b.level = uint8_t(i << 5), b.wave = uint8_t(i);
            gb.GB.p3.push_back(b);
            gb_wave w;
            // Gives 0x1F, 0x3E and 0x5D, so waveforms that changed places would not compare equal.
            w.dat.fill(uint8_t(0x1F * (i + 1)));
            gb.GB.waves.push_back(w);
        }
        gb_patch_4 n;
        n.name = "Hiss", n.sndlen = 7, n.env = 0x5A;
        gb.GB.p4.push_back(n);
    }
};

// The expected bytes are laid out by hand, because a round trip would not notice a mistake that
// writer and reader share.
TEST_F(GbModuleTest, TheSmallModuleByteByByte)
{
    small_module();
    const GbModuleFile f = GB_MODULE_FILE(pm, gb.GB, HH_STANDARD);
    ASSERT_TRUE(f.ok) << f.error;
    // The header takes 20 bytes, the list 2, its end mark 1 and the pattern count 2. The directory
    // therefore starts at 25, and pdir is one less.
    EXPECT_EQ(f.pdir, 24);
    // From 25, 4 directory bytes and 30 pattern bytes reach 59, one past ptch.
    EXPECT_EQ(f.ptch, 58);
    EXPECT_EQ(f.ptch3, 62);
    // Without wave patches this block is empty, so waves equals ptch3.
    EXPECT_EQ(f.waves, 62);
    EXPECT_EQ(f.ptch4, 79);
    Bytes want = {'V', 'E', 'L', 'K', 'G', 'B', 'o', 'y', 20, 0, 24, 0, 58, 0, 62, 0, 62, 0, 79, 0};
    // The directory has one entry more than there are patterns, counted from its own start at 25:
    // the pattern begins at 25 + 4 = 29 and ends before 25 + 34 = 59.
    want.insert(want.end(), {0, 0, 0xFF, 1, 0, 4, 0, 34, 0});
    // The file puts the note before the patch number, while pattern_word begins with the patch.
    for (int k = 0; k < 7; ++k) want.insert(want.end(), {uint8_t(k + 1), 1, 0, 0});
    // A run of empty words: 64 lines of 4 columns are 256 words, less the 7 notes.
    want.insert(want.end(), {0xFF, 249});
    ASSERT_EQ(want.size(), 59u);  // the pulse patch begins at 59
    want.insert(want.end(), {0x12, 0x85, 0x93, 0x11});
    for (int i = 0; i < 16; ++i) want.push_back(uint8_t(i + 1));
    ASSERT_EQ(want.size(), 79u);  // the noise count byte
    want.insert(want.end(), {1, 0x20, 0xF0});
    EXPECT_EQ(f.bytes, want);
    // The two default names belong to the pulse and the noise patch; the waveform adds none.
    EXPECT_EQ(GB_INFO_FILE("Tune", gb.GB),
              (Bytes{'T', 'u', 'n', 'e', 0,   'U', 'n', 'n', 'a', 'm', 'e',
                     'd', 0,   'U', 'n', 'n', 'a', 'm', 'e', 'd', 0}));
}

TEST_F(GbModuleTest, TheGameboyPackedFormatChangesOnlyThePatternBytes)
{
    pm.FIND_PATTERN(0)->at(0, 0) = {1, 49, 0, 0};
    const GbModuleFile f = GB_MODULE_FILE(pm, gb.GB, HH_GBOY);
    ASSERT_TRUE(f.ok) << f.error;
    // One list entry: the directory at 24, the 130 bytes of the pattern at 28.
    EXPECT_EQ(f.pdir, 23);
    // Two directory entries of 2 bytes each come before the 130 pattern bytes, hence 4 and 134 as
    // the entries below.
    EXPECT_EQ(f.ptch, 23 + 4 + 130);
    ASSERT_EQ(f.bytes.size(), 24u + 4 + 130 + 1);
    EXPECT_EQ(Bytes(f.bytes.begin() + 24, f.bytes.begin() + 32),
              (Bytes{4, 0, 134, 0, 0xC0, 0x00, 0x31, 0x01}));
    EXPECT_EQ(f.bytes.back(), 0);  // no noise patches
}

TEST_F(GbModuleTest, RoundTripsInBothFormatsThroughTheFiles)
{
    hhtest::TempFolder tmp("gb_module");
    full_module();
    for (int flag : {HH_STANDARD, HH_GBOY}) {
        SCOPED_TRACE(flag);
        // The flag in the name gives each format its own file.
        const auto path = tmp.dir / ("SONG" + std::to_string(flag) + ".MOD");
        ASSERT_TRUE(gb.GB_SAVE_MODULE(path.string(), flag));
        hhtest::Rig<GbTarget> other(core::mt_gboy);
        // What the other editor held before is replaced, not added to.
        other.target->GB.p12.resize(5);
        // The counts differ from the saved module's three of each, so appended or left-over
        // entries would show in the comparison.
        other.target->GB.waves.resize(2);
        const auto [file, info] = hhtest::read_saved(path);
        ASSERT_TRUE(other.target->GB_LOAD_MODULE(file, &info, flag));
        EXPECT_EQ(other.target->GB, gb.GB);
        EXPECT_EQ(other.pm.MODNAME, pm.MODNAME);
        ASSERT_EQ(other.pm.NOPATT, pm.NOPATT);
        for (int i = 0; i < pm.NOPATT; ++i)
            EXPECT_EQ(other.pm.FIND_PATTERN(i)->pw, pm.FIND_PATTERN(i)->pw) << i;
        EXPECT_EQ(std::vector<int16_t>(other.pm.PATTLIST_ENTRIES().begin(),
                                       other.pm.PATTLIST_ENTRIES().end()),
                  (std::vector<int16_t>{0, 2, 1}));
        // Read in the other format, the same file is refused.
        std::string error;
        GbLoaded m;
        // 1 - flag is the other format only as long as the two constants are 0 and 1.
        EXPECT_FALSE(GB_PARSE_MODULE(file, &info, 1 - flag, m, error));
        EXPECT_NE(error.find("Save"), std::string::npos) << error;
    }
}

TEST_F(GbModuleTest, WithoutAnInfoFileThePatchesKeepDefaultNames)
{
    full_module();
    const GbModuleFile f = GB_MODULE_FILE(pm, gb.GB, HH_STANDARD);
    GbLoaded m;
    std::string error;
    ASSERT_TRUE(GB_PARSE_MODULE(f.bytes, nullptr, HH_STANDARD, m, error)) << error;
    // An absent name, not an empty one, lets the caller tell that there was no info file.
    EXPECT_FALSE(m.modname);
    EXPECT_EQ(m.patches.p12[0].name, "Unnamed");
    // A short info file names what it holds; a name over 79 characters is cut.
    const std::string longname(100, 'x');
    // The name is longer than the reader keeps. It still has to skip to the NUL, or the cut-off
    // rest would turn up as the first patch's name.
    Bytes info(longname.begin(), longname.end());
    info.push_back(0);
    // B has no NUL after it, so the end of the data has to close a name as well.
    info.insert(info.end(), {'A', 0, 'B'});
    ASSERT_TRUE(GB_PARSE_MODULE(f.bytes, &info, HH_STANDARD, m, error)) << error;
    EXPECT_EQ(*m.modname, std::string(79, 'x'));
    EXPECT_EQ(m.patches.p12[0].name, "A");
    EXPECT_EQ(m.patches.p12[1].name, "B");
    EXPECT_EQ(m.patches.p12[2].name, "Unnamed");
}

// Even the loss of the last byte has to be noticed: the count byte promises one noise patch of 2
// bytes, and the file ends right after it.
TEST_F(GbModuleTest, EveryPrefixOfAModuleIsRefusedAndChangesNothing)
{
    full_module();
    for (int flag : {HH_STANDARD, HH_GBOY}) {
        const GbModuleFile f = GB_MODULE_FILE(pm, gb.GB, flag);
        ASSERT_TRUE(f.ok);
        hhtest::Rig<GbTarget> other(core::mt_gboy);
        other.target->GB.p12.resize(1);
        other.pm.MODNAME = "Kept";
        // A word, a name and a patch count that differ from a new editor's and from the module's
        // show whether a refused load touched any of the three.
        other.pm.FIND_PATTERN(0)->at(5, 2) = {3, 4, 5, 6};
        const GbPatches before = other.target->GB;
        // A fatal failure inside a helper ends only that helper; the macro makes it end this test
        // too.
        ASSERT_NO_FATAL_FAILURE(hhtest::every_prefix_refused(
            other.t, f.bytes, "damaged Gameboy module", [&](std::span<const uint8_t> b) {
                return other.target->GB_LOAD_MODULE(b, nullptr, flag);
            }));
        EXPECT_EQ(other.target->GB, before);
        EXPECT_EQ(other.pm.MODNAME, "Kept");
        EXPECT_EQ(other.pm.NOPATT, 1);
        EXPECT_EQ(other.pm.FIND_PATTERN(0)->at(5, 2), (core::pattern_word{3, 4, 5, 6}));
    }
}

TEST_F(GbModuleTest, DamagedOffsetsAreRefused)
{
    small_module();
    const Bytes good = GB_MODULE_FILE(pm, gb.GB, HH_STANDARD).bytes;
    // Each row gives a byte's place in the small module and its damaged value. The offsets there
    // are below 256, so changing the low byte is enough. With ptch3 at 61 the pulse block is 3
    // bytes long, not a multiple of 4; with ptch4 at 80 the remainder is 18 % 16 = 2, not 1; two
    // noise patches would need 84 bytes of a file that has 82.
    const hhtest::Damage damages[] = {
        {"plist elsewhere", 8, 21},
        {"pdir before the list ends", 10, 23},
        {"pdir past the end", 10, 200},
        {"ptch inside the patterns", 12, 57},
        {"ptch3 not whole patches", 14, 61},
        {"waves before ptch3", 16, 58},
        {"ptch4 not whole waveforms", 18, 80},
        {"list without its end", 22, 0},
        {"a directory that does not begin its patterns", 25, 6},
        {"a directory entry past the patterns", 27, 40},
        {"a pattern count past the directory", 23, 9},
        {"more noise patches than the file holds", 79, 2},
    };
    hhtest::each_damage_refused<GbLoaded>(good, damages, "damaged Gameboy module", GB_PARSE_MODULE);
    // Descending directory entries.
    pm.APPEND_NEW_PATTERN();
    const Bytes two = GB_MODULE_FILE(pm, gb.GB, HH_STANDARD).bytes;
    Bytes bad = two;
    bad[27] = bad[29];
    GbLoaded m;
    std::string error;
    EXPECT_FALSE(GB_PARSE_MODULE(bad, nullptr, HH_STANDARD, m, error));
}

TEST_F(GbModuleTest, WhatTheFileCannotHoldIsRefusedWhenSaving)
{
    hhtest::TempFolder tmp("gb_limits");
    const std::string path = (tmp.dir / "BIG.MOD").string();
    // A list entry the one-byte list cannot name.
    while (pm.NOPATT < 256) pm.APPEND_NEW_PATTERN();
    // As a byte, 255 is the 0xFF that ends the list.
    pm.PATTLIST_SET(0, 255);
    t.keys.key(' ');
    EXPECT_FALSE(gb.GB_SAVE_MODULE(path, HH_STANDARD));
    EXPECT_TRUE(told("patterns 0 to 254 only"));
    // Takes the bad entry out again, so that the next save gets past the list and fails on size
    // alone.
    pm.PATTLIST_SET(0, 0);
    // 256 full patterns in the Gameboy format pass the 16-bit offsets.
    for (int i = 0; i < pm.NOPATT; ++i)
        for (auto& w : pm.FIND_PATTERN(i)->pw) w = {1, 2, 3, 4};
    t.keys.key(' ');
    // 256 patterns of 256 words are 65536 words, so even one byte for each would carry ptch4 past
    // 0xFFFF.
    EXPECT_FALSE(gb.GB_SAVE_MODULE(path, HH_GBOY));
    EXPECT_TRUE(told("too big"));
    // Neither refused save may have created the file.
    EXPECT_FALSE(hhtest::fs::exists(path));
    // A module file named .INF would lose itself to its info file.
    t.keys.key(' ');
    EXPECT_FALSE(gb.GB_SAVE_MODULE((tmp.dir / "X.INF").string(), HH_STANDARD));
}

TEST_F(GbModuleTest, AFailedSaveSaysSoAndLeavesTheOldFiles)
{
    hhtest::TempFolder tmp("gb_save");
    small_module();
    const auto mod = tmp.dir / "SONG.MOD";
    // An older module at the same path, so the save has something to replace.
    hhtest::write_bytes(mod, {1, 2, 3});
    // The info file's place is taken by a directory: the module is written, the info is not.
    hhtest::fs::create_directory(tmp.dir / "SONG.INF");
    t.keys.key(' ');
    EXPECT_FALSE(gb.GB_SAVE_MODULE(mod.string(), HH_STANDARD));
    EXPECT_TRUE(told("Error saving module"));
    // A folder that does not exist.
    t.keys.key(' ');
    EXPECT_FALSE(gb.GB_SAVE_MODULE((tmp.dir / "none" / "A.MOD").string(), HH_STANDARD));
    // Saving must not create the missing folder either.
    EXPECT_FALSE(hhtest::fs::exists(tmp.dir / "none"));
    // No temporary is left behind.
    int files = 0;
    for (const auto& e : hhtest::fs::directory_iterator(tmp.dir)) files += e.is_regular_file();
    // The one regular file is SONG.MOD; SONG.INF is a directory and is not counted, so any
    // temporary would raise the number.
    EXPECT_EQ(files, 1);
}

}  // namespace
}  // namespace targets
