// Farandole Composer modules built from their layout: song text, pattern lengths, patterns, the
// sample map, and each sample's data behind its header.
#include "convert/far.h"
#include "convert/formats.h"
#include "convert/reader_test_util.h"

namespace cnvt::test {
namespace {

struct FarSample {
    // Bit number in the sample map, 0 to 63.
    int slot;
    std::string name;
    std::uint32_t length;
    std::uint8_t type = 0, loop_mode = 0;
};

// Writes the samples in the order given, while the reader takes them by rising slot number, so the
// list must be sorted by slot. The patterns list may have at most 256 entries, as more would add
// pattern bytes that no length accounts for.
Bytes make_far(const std::vector<FarSample>& s, int song_text,
               const std::vector<std::uint16_t>& patterns)
{
    Builder b;
    // The 869 below is 98 + 256 + 3 + 512, the size of everything before the patterns apart from
    // the song text.
    b.str("FAR")
        .u8(0xFE)
        .field("Farandole song", 40)
        .u8(13)
        .u8(10)
        .u8(26)
        .le16(869 + song_text)
        .u8(0x10)
        .zeros(46)
        .le16(song_text);
    b.zeros(song_text).zeros(256 + 3);
    for (int i = 0; i < 256; ++i) b.le16(i < static_cast<int>(patterns.size()) ? patterns[i] : 0);
    for (std::uint16_t p : patterns) b.zeros(p);
    std::uint8_t map[8] = {};
    // Slot 63 sets 0x80 in map[7], the last bit there is.
    for (const FarSample& x : s) map[x.slot / 8] |= 1 << (x.slot % 8);
    for (std::uint8_t m : map) b.u8(m);
    for (const FarSample& x : s) {
        b.field(x.name, 32)
            .le32(x.length)
            .u8(0)
            .u8(12)
            .le32(3)
            .le32(x.length)
            .u8(x.type)
            .u8(x.loop_mode);
        b.bytes(pattern_bytes(x.length, static_cast<std::uint32_t>(x.slot)));
    }
    return b.data();
}

TEST(Far, MappedSamplesWithTheirData)
{
    TempDir tmp;
    const Bytes file = make_far({{0, "Sustain", 419, 0, 8}, {9, "Empty", 0}, {63, "Wide", 100, 1}},
                                33, {100, 0, 250});
    write_file(tmp.path("a.far"), file);
    ASSERT_EQ(DetectType(tmp.path("a.far")), ft_far);
    FARFile f;
    ASSERT_EQ(f.Open(tmp.path("a.far")), 0);
    EXPECT_EQ(f.Text(), "Farandole song");
    ASSERT_EQ(f.Waves(), 2);
    // This is 1308: the pattern lengths start at 390 and take 512 bytes, then come 350 of
    // patterns, 8 of map and 48 of header.
    EXPECT_EQ(f.wave(0).offset, 357u + 33 + 512 + 350 + 8 + 48);
    EXPECT_EQ(f.wave(0).loop_mode, lm_loop);
    EXPECT_EQ(f.wave(0).volume, 12);
    EXPECT_EQ(f.wave(0).loop_end, 419u);
    // The two 48s are the header of Empty, which gives no wave, and the one of Wide.
    EXPECT_EQ(f.wave(1).offset, f.wave(0).offset + 419 + 48 + 48);
    EXPECT_EQ(f.wave(1).coding, c_signed | c_16bit);
    ASSERT_EQ(f.Save_PCM(tmp.path("o.raw"), 1, c_signed | c_16bit), 0);
    // The data is seeded with the slot number, so 63 shows that Wide was found.
    EXPECT_TRUE(read_file(tmp.path("o.raw")) == pattern_bytes(100, 63));
}

TEST(Far, EveryPrefix)
{
    const Bytes file = make_far({{1, "A", 200, 0, 8}, {2, "B", 30}}, 5, {20});
    check_every_prefix(
        file, [] { return std::make_unique<FARFile>(); }, true, 1300);
    // Up to the first sample's data: header, pattern lengths, sample map and sample header.
    check_spoiled(
        file, [] { return std::make_unique<FARFile>(); }, true, 0, 357 + 5 + 512 + 20 + 8 + 48);
}

}  // namespace
}  // namespace cnvt::test
