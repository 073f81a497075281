/*
 * Checks the image builder and the module reader against each other and against bytes written out
 * by hand. A test fills the fixture's pattern model and patch list, has SB_MAKE_MOD build an image
 * in the fixture's segment, and compares the result with an image put together from its parts. The
 * reading tests hand such an image, whole or damaged, to SB_PARSE_MODULE and look at the SbLoaded
 * it fills or leaves alone. The order list is set after the patterns have been added, since the
 * image is made from the state of the model at that moment.
 */
#include "editor/targets/sb/sb_module.h"

#include <gtest/gtest.h>

#include <memory>

#include "editor/ui/testing.h"

namespace targets {
namespace {

using Bytes = std::vector<uint8_t>;

// pm is constructed from t.ui, so t has to stay declared before it.
struct SbModuleTest : ::testing::Test {
    ui::TestUi t;
    core::PatternModel pm{t.ui};
    std::unique_ptr<drivers::Segment> seg = std::make_unique<drivers::Segment>();
    std::vector<sb_patch> patches;

    // With 64 rows, nine channels make 576 words per pattern. The expected run lengths and the
    // sizes below depend on it: a blank pattern is 255 + 255 + 66 empty words.
    SbModuleTest() { pm.SET_CHANNELS(9); }

    // Tests hold the returned reference while they add further patterns, so they count on a
    // pattern staying where it is when the model grows.
    core::pattern& add_pattern()
    {
        core::pattern* p = pm.APPEND_NEW_PATTERN();
        EXPECT_NE(p, nullptr);
        return *p;
    }
    // The mark shows in the name and in the high nibble of the registers: mark 2 gives "P2" and
    // 0x20 to 0x2F. Marks up to 15 keep their bytes apart.
    void add_patch(int mark)
    {
        sb_patch p;
        p.name = "P" + std::to_string(mark);
        for (int i = 0; i < 16; ++i)
            p.regs[static_cast<size_t>(i)] = static_cast<uint8_t>(mark * 16 + i);
        patches.push_back(p);
    }
    // The segment is filled with 0xEE first, so a byte the builder counts in its size but forgets
    // to write shows up in the comparison instead of passing as zero.
    Bytes image(int type, int pattern = 0)
    {
        seg->fill(0xEE);
        const SbImage r = SB_MAKE_MOD(*seg, type, pattern, pm, patches);
        EXPECT_TRUE(r.ok) << r.error;
        return Bytes(seg->begin(), seg->begin() + r.size);
    }
};

// Same formula as add_patch; the two must change together.
Bytes patch_bytes(int mark)
{
    Bytes b;
    for (int i = 0; i < 16; ++i) b.push_back(static_cast<uint8_t>(mark * 16 + i));
    return b;
}

Bytes cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

const Bytes MAGIC = {'V', 'E', 'L', 'K', 'S', 'B', 'l', 'a'};

// Smallest image: header 16, list end 1, count 2, so pdir is 19. Without a directory or data ptch
// is 19 as well, and the image ends there.
TEST_F(SbModuleTest, WholeModuleWithEmptyListAndNoPatches)
{
    pm.PATTLEN = 0;  // a list emptied by hand: nothing the editor itself leaves
    // The model ends its list with -1, which becomes 0xFF in the image.
    pm.PATTLIST[0] = -1;
    // no patterns either: header, the list's end, the pattern count 0
    const Bytes want = cat({MAGIC, {16, 0, 19, 0, 19, 0, 0, 0}, {0xFF}, {0, 0}});
    EXPECT_EQ(image(SB_IMAGE_MODULE), want);
}

TEST_F(SbModuleTest, WholeModuleWithoutPatchesEndsAtItsPatchOffset)
{
    add_pattern();
    pm.RESET_PATTLIST();
    // pdir is 16 + 2 list bytes + 2 count bytes = 20; one directory entry and 6 bytes of data put
    // ptch at 28.
    const Bytes img = image(SB_IMAGE_MODULE);
    // list 00 FF, count 1, directory (entry 2), the blank pattern as runs 255 + 255 + 66
    const Bytes want = cat({MAGIC,
                            {16, 0, 20, 0, 28, 0, 0, 0},
                            {0x00, 0xFF},
                            {1, 0},
                            {2, 0},
                            {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 66}});
    EXPECT_EQ(img, want);
    // ptch is filled in even with no patches: it then points just behind the last pattern, which
    // is the image's size.
    EXPECT_EQ(drivers::rd16(*seg, 12), img.size());
}

TEST_F(SbModuleTest, WholeModuleWithPatternsAndPatches)
{
    core::pattern& p0 = add_pattern();
    add_pattern();
    p0.at(0, 0) = {1, 49, 0x0C, 0x20};  // inst, note, fx, fxdata
    p0.at(63, 8) = {2, 13, 0, 0};       // the very last word
    // The list becomes 1, 0, 1. A pattern listed twice is still stored once, in pattern order and
    // not in list order.
    pm.RESET_PATTLIST();
    pm.PATTLIST_SET(0, 1);
    pm.PATTLIST_INSERT(1, 0);
    pm.PATTLIST_INSERT(2, 1);
    add_patch(1);
    add_patch(2);
    // A used word is stored as note, inst, fx, fxdata, though the model's initialiser starts with
    // inst. Empty words become pairs of 0xFF and a count of at most 255: 1 word + 255 + 255 + 64
    // empty + 1 word = 576.
    const Bytes p0_data = {49, 1, 0x0C, 0x20, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 64, 13, 2, 0, 0};
    const Bytes p1_data = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 66};
    // pdir = 19 + 3; data from 26; pattern 1 at 4 + 14 from pdir; patches at 26 + 14 + 6
    const Bytes want = cat({MAGIC,
                            {16, 0, 22, 0, 46, 0, 2, 0},
                            {1, 0, 1, 0xFF},
                            {2, 0},
                            {4, 0, 18, 0},
                            p0_data,
                            p1_data,
                            patch_bytes(1),
                            patch_bytes(2)});
    EXPECT_EQ(image(SB_IMAGE_MODULE), want);
}

TEST_F(SbModuleTest, AuditionImageIsOneEmptyPatternAndThePatches)
{
    core::pattern& p0 = add_pattern();
    p0.at(5, 5) = {1, 30, 0, 0};  // not in the audition image
    add_pattern();
    pm.RESET_PATTLIST();
    add_patch(3);
    // The count still says 2, as the model has two patterns, but the directory holds a single
    // entry, and its data is blank whatever the model contains.
    const Bytes want = cat({MAGIC,
                            {16, 0, 20, 0, 28, 0, 1, 0},
                            {0, 0xFF},
                            {2, 0},
                            {2, 0},
                            {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 66},
                            patch_bytes(3)});
    EXPECT_EQ(image(SB_IMAGE_AUDITION), want);
}

TEST_F(SbModuleTest, SinglePatternImageHasItsDataRightBehindItsEntry)
{
    add_pattern();
    add_pattern();
    core::pattern& p2 = add_pattern();
    // Eight empty words come before this one and 567 behind it, hence the runs 8 and 255 + 255 +
    // 57.
    p2.at(0, 8) = {1, 40, 0, 0};
    pm.RESET_PATTLIST();
    // The list keeps the pattern's own number, 2, so the directory needs slots for 0 and 1 as
    // well. Three entries take 6 bytes and the data 12, which puts ptch at 20 + 6 + 12 = 38.
    add_patch(1);
    // pdir 20; entries 0 and 1 unused (cleared), entry 2 = 6; data at pdir + 6
    const Bytes p2_data = {0xFF, 8, 40, 1, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 57};
    const Bytes want = cat({MAGIC,
                            {16, 0, 20, 0, 38, 0, 1, 0},
                            {2, 0xFF},
                            {3, 0},
                            {0, 0, 0, 0, 6, 0},
                            p2_data,
                            patch_bytes(1)});
    EXPECT_EQ(image(SB_IMAGE_PATTERN, 2), want);
}

TEST_F(SbModuleTest, RefusesWhatTheImageCannotHold)
{
    add_pattern();
    pm.RESET_PATTLIST();
    seg->fill(0xEE);
    // A full copy, so that a write anywhere in the segment is noticed, not just one at its start.
    const drivers::Segment before = *seg;
    auto refused = [&](int type, int pattern, const char* what) {
        const SbImage r = SB_MAKE_MOD(*seg, type, pattern, pm, patches);
        EXPECT_FALSE(r.ok) << what;
        EXPECT_FALSE(r.error.empty()) << what;
        EXPECT_TRUE(*seg == before) << what << ": the buffer was touched";
    };
    // Only pattern 0 exists, so 1 is the first number out of range.
    refused(SB_IMAGE_PATTERN, 1, "no such pattern");
    refused(7, 0, "unknown type");
    // list entry 255 would read as the list's end
    while (pm.NOPATT < 256) add_pattern();
    // Size is not what fails here: 256 blank patterns need 256 * (2 + 6) = 2048 bytes with their
    // directory.
    pm.PATTLIST_SET(0, 255);
    refused(SB_IMAGE_MODULE, 0, "list entry 255");
    // A single-pattern image writes the pattern's number into its list, so it meets the same
    // limit.
    refused(SB_IMAGE_PATTERN, 255, "pattern 255 alone");
    pm.PATTLIST_SET(0, 254);
    EXPECT_TRUE(SB_MAKE_MOD(*seg, SB_IMAGE_MODULE, 0, pm, patches).ok);
}

TEST_F(SbModuleTest, SizeLimitIsMeasuredBeforeAnythingIsWritten)
{
    // Full patterns take 2304 bytes each: 29 of them pass 64 KB.
    for (int i = 0; i < 29; ++i) {
        core::pattern& p = add_pattern();
        // No word is empty, so nothing shrinks into runs: 576 * 4 = 2304 bytes per pattern, and 29
        // * 2304 = 66816.
        for (auto& w : p.pw) w = {1, 20, 0, 0};
    }
    pm.RESET_PATTLIST();
    seg->fill(0xEE);
    const SbImage big = SB_MAKE_MOD(*seg, SB_IMAGE_MODULE, 0, pm, patches);
    EXPECT_FALSE(big.ok);
    EXPECT_NE(big.error.find("65536"), std::string::npos) << big.error;
    EXPECT_EQ((*seg)[0], 0xEE);
    // one pattern fewer, filled up with patches to exactly 65536 bytes
    pm.KILL_PATTERNS();
    for (int i = 0; i < 28; ++i) {
        core::pattern& p = add_pattern();
        for (auto& w : p.pw) w = {1, 20, 0, 0};
    }
    // 19 is the header, the list's end and the count; 1 is the single list entry. The sum is
    // 64588, which leaves 948 bytes: 59 patches take 944 of them and the image ends at 65532.
    const uint32_t ptch = 19 + 1 + 2 * 28 + 28 * 2304;
    while (ptch + 16 * (patches.size() + 1) <= 65536) add_patch(1);
    const SbImage fits = SB_MAKE_MOD(*seg, SB_IMAGE_MODULE, 0, pm, patches);
    ASSERT_TRUE(fits.ok) << fits.error;
    EXPECT_EQ(fits.ptch, ptch);
    EXPECT_LE(fits.size, 65536u);
    // The 60th patch would end at 65548.
    add_patch(1);
    EXPECT_FALSE(SB_MAKE_MOD(*seg, SB_IMAGE_MODULE, 0, pm, patches).ok);
}

// ---- reading ----

TEST_F(SbModuleTest, ReadsBackWhatItBuiltWithAndWithoutNames)
{
    core::pattern& p0 = add_pattern();
    core::pattern& p1 = add_pattern();
    p0.at(3, 4) = {2, 50, 3, 4};
    p1.at(63, 0) = {1, 1, 15, 6};
    pm.RESET_PATTLIST();
    // The list becomes 0, 1, 1, so that a repeated entry is read back too.
    pm.PATTLIST_INSERT(1, 1);
    pm.PATTLIST_INSERT(2, 1);
    add_patch(1);
    add_patch(2);
    pm.MODNAME = "Song";
    const Bytes file = image(SB_IMAGE_MODULE);
    const Bytes info = SB_INFO_FILE(pm.MODNAME, patches);
    EXPECT_EQ(info, (Bytes{'S', 'o', 'n', 'g', 0, 'P', '1', 0, 'P', '2', 0}));

    for (bool with_info : {true, false}) {
        // A fresh SbLoaded for each pass keeps the names of the first from showing up in the
        // second.
        SbLoaded m;
        std::string error;
        ASSERT_TRUE(SB_PARSE_MODULE(file, with_info ? &info : nullptr, 9, m, error)) << error;
        EXPECT_EQ(m.list, (std::vector<int16_t>{0, 1, 1}));
        ASSERT_EQ(m.patterns.size(), 2u);
        EXPECT_EQ(m.patterns[0]->pw, p0.pw);
        EXPECT_EQ(m.patterns[1]->pw, p1.pw);
        ASSERT_EQ(m.patches.size(), 2u);
        EXPECT_EQ(m.patches[1].regs, patches[1].regs);
        if (with_info) {
            EXPECT_EQ(m.modname, "Song");
            EXPECT_EQ(m.patches[0].name, "P1");
            EXPECT_EQ(m.patches[1].name, "P2");
        } else {
            EXPECT_FALSE(m.modname);
            EXPECT_EQ(m.patches[0].name, SB_UNNAMED);
            EXPECT_EQ(m.patches[1].name, SB_UNNAMED);
        }
    }
}

TEST_F(SbModuleTest, InfoFileWithTooFewOrOverlongNames)
{
    add_pattern();
    pm.RESET_PATTLIST();
    add_patch(1);
    add_patch(2);
    const Bytes file = image(SB_IMAGE_MODULE);
    // "A" runs to the end of the file without a NUL and still counts as a name.
    Bytes info = {'M', 0, 'A'};  // the second patch has no name, the first none ended
    SbLoaded m;
    std::string error;
    ASSERT_TRUE(SB_PARSE_MODULE(file, &info, 9, m, error)) << error;
    EXPECT_EQ(m.patches[0].name, "A");
    EXPECT_EQ(m.patches[1].name, SB_UNNAMED);
    // 500 characters and no NUL: the module name takes it all and is cut to SB_NAME_MAX.
    info.assign(500, 'x');
    ASSERT_TRUE(SB_PARSE_MODULE(file, &info, 9, m, error)) << error;
    EXPECT_EQ(m.modname->size(), SB_NAME_MAX);
}

TEST_F(SbModuleTest, DamagedFilesAreRefused)
{
    core::pattern& p0 = add_pattern();
    p0.at(0, 0) = {1, 2, 3, 4};
    pm.RESET_PATTLIST();
    add_patch(1);
    const Bytes good = image(SB_IMAGE_MODULE);  // pdir 19, ptch at 12
    // b.at throws on an offset outside the file, so a mistyped offset fails the test rather than
    // writing past the copy.
    auto with = [&](size_t at, std::initializer_list<uint8_t> v) {
        Bytes b = good;
        for (uint8_t x : v) b.at(at++) = x;
        return b;
    };
    const struct {
        const char* what;
        Bytes file;
    } cases[] = {
        {"too short for the header", Bytes(good.begin(), good.begin() + 12)},
        {"other magic", with(4, {'G', 'r', 'a', 'v'})},
        {"list outside", with(8, {0xF0, 0xFF})},
        {"list before the header's end", with(8, {8, 0})},
        {"list without end", Bytes(good.begin(), good.begin() + 17)},
        {"directory outside", with(10, {0xF0, 0xFF})},
        {"pattern count past the end", with(18, {0x40, 0})},
        {"pattern offset past the end", with(19, {0xFF, 0x7F})},
        {"pattern data cut", Bytes(good.begin(), good.begin() + 25)},
        {"patches past the end", with(14, {9, 0})},
        {"patch offset past the end", with(12, {0xFF, 0xFF})},
        {"bigger than the buffer", Bytes(65537, 0)},
    };
    for (const auto& c : cases) {
        SbLoaded m;
        // A marker that would be lost if the reader wrote to its result before the file had passed
        // its checks.
        m.modname = "untouched";
        std::string error;
        EXPECT_FALSE(SB_PARSE_MODULE(c.file, nullptr, 9, m, error)) << c.what;
        EXPECT_FALSE(error.empty()) << c.what;
        EXPECT_EQ(m.modname, "untouched") << c.what;
    }
    Bytes huge = good;
    // One byte over the limit behind a valid image, so the size alone is the reason to refuse it,
    // and the exact message can be tested.
    huge.resize(65537);
    SbLoaded m;
    std::string error;
    EXPECT_FALSE(SB_PARSE_MODULE(huge, nullptr, 9, m, error));
    EXPECT_EQ(error, TXT_MODULE_TOO_BIG);
}

TEST_F(SbModuleTest, ModuleWithoutPatchesMayPointItsPatchesAnywhere)
{
    add_pattern();
    pm.RESET_PATTLIST();
    Bytes file = image(SB_IMAGE_MODULE);
    // 0xFFFF lies far behind the end, but with numptch 0 nothing is read from there. The same
    // offset with one patch is refused above.
    file[12] = 0xFF;
    file[13] = 0xFF;
    SbLoaded m;
    std::string error;
    ASSERT_TRUE(SB_PARSE_MODULE(file, nullptr, 9, m, error)) << error;
    EXPECT_TRUE(m.patches.empty());
    EXPECT_EQ(m.patterns.size(), 1u);
}

TEST(SbModuleNames, ChangeExt)
{
    // The extension is replaced from the last dot of the last path part. A dot in a directory name
    // or at the start of the file name does not begin one, and the new extension may come with or
    // without its dot.
    EXPECT_EQ(CHANGE_EXT("dir/SONG.MOD", ".INF"), "dir/SONG.INF");
    EXPECT_EQ(CHANGE_EXT("dir.x/SONG", "INF"), "dir.x/SONG.INF");
    EXPECT_EQ(CHANGE_EXT("a.b.c", ".INF"), "a.b.INF");
    EXPECT_EQ(CHANGE_EXT(".hidden", ".INF"), ".hidden.INF");
}

}  // namespace
}  // namespace targets
