/*
 * Checks the image builder and the cruncher against bytes worked out by hand: a small module, the
 * empty and audition images, the 64 KB limit and the splitting of blank runs. Segments are
 * allocated on the heap and compared only up to the returned size.
 */
#include "editor/drivers/testing/sb_image.h"

#include <gtest/gtest.h>

#include <memory>

namespace drivers {
namespace {

std::vector<uint8_t> bytes(const Segment& s, size_t n)
{
    return {s.begin(), s.begin() + static_cast<long>(n)};
}

TEST(SbImage, LayoutOfAModule)
{
    SbModule m;
    m.patterns.resize(2);
    // Instrument 1, note 49; the crunched form swaps them to 49, 1.
    m.patterns[1].at(0, 0) = {1, 49, 0, 0};
    m.list = {1, 0};
    SbPatch p{};
    p[0] = 0xAA;
    m.patches = {p};
    auto seg = std::make_unique<Segment>();
    auto size = build_sb_image(m, *seg);
    ASSERT_TRUE(size);
    // Header, list (2 + 0xFF), NOPATT, directory, pattern 0 (3 runs: 255, 255, 66),
    // pattern 1 (the word, then runs of 255, 255, 65), the patch.
    std::vector<uint8_t> want = {'V', 'E', 'L',  'K',  'S',  'B',  'l',  'a',  16, 0,  21,
                                 0,   0,   0,    1,    0,    1,    0,    0xFF, 2,  0,  4,
                                 0,   10,  0,    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 66, 49, 1,
                                 0,   0,   0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 65};
    // The patch offset, 41, is the length before the patch is appended. Directory entries count
    // from the directory at 21: 21 + 4 = 25 for pattern 0 and 21 + 10 = 31 for pattern 1.
    want[12] = static_cast<uint8_t>(want.size());
    want.insert(want.end(), p.begin(), p.end());
    ASSERT_EQ(*size, want.size());
    EXPECT_EQ(bytes(*seg, *size), want);
}

TEST(SbImage, EdgeLayouts)
{
    auto seg = std::make_unique<Segment>();
    SbModule empty;
    auto size = build_sb_image(empty, *seg);
    ASSERT_TRUE(size);
    // An empty list is only the 0xFF after the header; pdir is 19; no patches: ptch is the size.
    EXPECT_EQ((*seg)[16], 0xFF);
    // 16 header bytes, the 0xFF and the two-byte pattern count make 19.
    EXPECT_EQ((*seg)[10], 19);
    EXPECT_EQ((*seg)[12], *size);
    EXPECT_EQ(*size, 19u);

    auto audition = build_sb_audition_image({SbPatch{}}, *seg);
    ASSERT_TRUE(audition);
    // The list is entry 0 and 0xFF, the directory is at 20 and its one entry, 2, leads to the runs
    // at 22. They end at 28, where the patch starts.
    std::vector<uint8_t> want = {'V', 'E', 'L',  'K',  'S',  'B',  'l',  'a',  16, 0,
                                 20,  0,   28,   0,    1,    0,    0,    0xFF, 1,  0,
                                 2,   0,   0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 66};
    // The appended zeros are the record of the zeroed patch.
    want.resize(want.size() + 16);
    EXPECT_EQ(bytes(*seg, *audition), want);
}

TEST(SbImage, TooLargeIsRefusedAndChangesNothing)
{
    SbModule m;
    m.list = {0};
    SbPattern full;
    for (auto& w : full.w) w = {1, 1, 1, 1};
    m.patterns.assign(32, full);  // 32 x 2304 bytes
    auto seg = std::make_unique<Segment>();
    // A known fill shows whether a refused build wrote to the segment.
    seg->fill(0x5A);
    EXPECT_FALSE(build_sb_image(m, *seg));
    EXPECT_EQ((*seg)[0], 0x5A);
    // 28 x 2304 is 64512 bytes, which leaves enough of the 65536 for header, list and directory.
    m.patterns.resize(28);
    EXPECT_TRUE(build_sb_image(m, *seg));
}

TEST(SbImage, CrunchedRuns)
{
    struct Case {
        size_t blanks_before;
        std::vector<uint8_t> want;
    };
    // Runs never hold more than 255 words; a word follows them.
    const Case cases[] = {{0, {1, 0, 0, 0}},
                          {1, {0xFF, 1, 1, 0, 0, 0}},
                          {255, {0xFF, 0xFF, 1, 0, 0, 0}},
                          {256, {0xFF, 0xFF, 0xFF, 1, 1, 0, 0, 0}}};
    for (const Case& c : cases) {
        std::vector<SbWord> w(c.blanks_before + 1);
        w.back().note = 1;
        // The measuring call sizes the buffer, and the writing call must then report the same
        // size.
        std::vector<uint8_t> out(crunch_sb_words(w.data(), w.size(), nullptr));
        EXPECT_EQ(crunch_sb_words(w.data(), w.size(), out.data()), out.size());
        EXPECT_EQ(out, c.want) << c.blanks_before;
    }
}

}  // namespace
}  // namespace drivers
