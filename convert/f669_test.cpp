// Composer 669 modules built from their layout.
#include "convert/f669.h"
#include "convert/formats.h"
#include "convert/reader_test_util.h"

namespace cnvt::test {
namespace {

struct S669 {
    std::string name;
    // The default end lies past any short sample, so a sample given only a name and a length has
    // no loop.
    std::uint32_t length, loop_start = 0, loop_end = 0xFFFFF;
};

// Lays the module out as Open expects it: header, sample headers, blank patterns, then the data in
// the same order. Both counts go into single bytes, so each must stay below 256.
Bytes make_669(const std::vector<S669>& s, int patterns, const char* magic = "if")
{
    Builder b;
    b.str(magic).field(
        "A song message that runs over the whole of its 108 bytes, or at least more than 59", 108);
    // 2 + 108 + 2 + 385 bytes put the first sample header at 497.
    b.u8(s.size()).u8(patterns).zeros(128 * 3 + 1);
    for (const S669& x : s) b.field(x.name, 13).le32(x.length).le32(x.loop_start).le32(x.loop_end);
    b.zeros(1536u * patterns);
    for (std::size_t i = 0; i < s.size(); ++i)
        b.bytes(pattern_bytes(s[i].length, static_cast<std::uint32_t>(i + 1)));
    return b.data();
}

TEST(F669, SamplesBehindThePatterns)
{
    TempDir tmp;
    for (const char* magic : {"if", "JN"}) {
        write_file(tmp.path("a.669"), make_669({{"BassDrum+Hat", 5000},
                                                {"Empty", 0},
                                                {"Looped", 400, 100, 300},
                                                {"Edge", 50, 0, 50}},
                                               3, magic));
        ASSERT_EQ(DetectType(tmp.path("a.669")), ft_669);
        F669File f;
        ASSERT_EQ(f.Open(tmp.path("a.669")), 0);
        // Open passes 60 bytes to field_text and 59 characters come back, ending in the o of "or".
        EXPECT_EQ(f.Text(),
                  std::string("A song message that runs over the whole of its 108 bytes, o"));
        ASSERT_EQ(f.Waves(), 3);
        EXPECT_EQ(f.wave(0).name, "BassDrum+Ha");  // 11 characters of the 13-byte field
        EXPECT_EQ(f.wave(0).offset, 497u + 25 * 4 + 1536 * 3);
        EXPECT_EQ(f.wave(0).coding, 0);     // unsigned
        EXPECT_EQ(f.wave(0).loop_mode, 0);  // loop end 0xFFFFF lies beyond the sample
        // The empty sample takes a header but no data and no wave, so Looped is wave 1 at 5205 +
        // 5000 = 10205.
        EXPECT_EQ(f.wave(1).offset, f.wave(0).offset + 5000);
        EXPECT_EQ(f.wave(1).loop_mode, lm_loop);
        EXPECT_EQ(f.wave(1).loop_begin, 100u);
        EXPECT_EQ(f.wave(1).loop_end, 300u);
        EXPECT_EQ(f.wave(2).loop_mode, lm_loop);  // an end at the last byte is within the sample
        ASSERT_EQ(f.Save_PCM(tmp.path("o.raw"), 1, 0), 0);
        // Wave 1 is the third sample made, and make_669 seeds the data by position from 1, hence
        // seed 3.
        EXPECT_TRUE(read_file(tmp.path("o.raw")) == pattern_bytes(400, 3));
    }
}

TEST(F669, EveryPrefix)
{
    const Bytes file = make_669({{"A", 300, 0, 200}, {"B", 20}}, 1);
    check_every_prefix(
        file, [] { return std::make_unique<F669File>(); }, true, 700);
    // 497 + 50 is the end of the two 25-byte sample headers.
    check_spoiled(
        file, [] { return std::make_unique<F669File>(); }, true, 0, 497 + 50);
}

}  // namespace
}  // namespace cnvt::test
