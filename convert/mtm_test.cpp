// MultiTracker modules built from their layout.
#include "convert/mtm.h"
#include "convert/formats.h"
#include "convert/reader_test_util.h"

namespace cnvt::test {
namespace {

struct MtmSample {
    std::string name;
    std::uint32_t length, loop_start = 0, loop_end = 0;
    std::uint8_t attribute = 0;
};

// Writes the header, the sample headers, a zeroed stretch for everything between them and the
// sample data, then the data itself. Loop positions and lengths go in as given, so a case can
// describe a sample with an empty loop.
Bytes make_mtm(const std::vector<MtmSample>& s, int tracks, int last_pattern, int comment)
{
    Builder b;
    b.str("MTM")
        .u8(0x10)
        .field("MTM song", 20)
        .le16(tracks)
        .u8(last_pattern)
        .u8(0)
        .le16(comment)
        .u8(s.size())
        .u8(0)
        .u8(64)
        .u8(4)
        .zeros(32);
    for (const MtmSample& x : s)
        b.field(x.name, 22)
            .le32(x.length)
            .le32(x.loop_start)
            .le32(x.loop_end)
            .u8(0)
            .u8(50)
            .u8(x.attribute);
    b.zeros(128 + 192u * tracks + 64u * (last_pattern + 1) + comment);
    // The seed counts all samples, empty ones too: the third sample gets seed 3 although it
    // becomes the second wave.
    for (std::size_t i = 0; i < s.size(); ++i)
        b.bytes(pattern_bytes(s[i].length, static_cast<std::uint32_t>(i + 1)));
    return b.data();
}

TEST(Mtm, SamplesBehindTracksSequenceAndComment)
{
    TempDir tmp;
    write_file(
        tmp.path("a.mtm"),
        make_mtm({{"Pizza", 400, 10, 300}, {"None", 0}, {"Wide", 200, 50, 50, 1}}, 7, 2, 40));
    ASSERT_EQ(DetectType(tmp.path("a.mtm")), ft_mtm);
    MTMFile f;
    ASSERT_EQ(f.Open(tmp.path("a.mtm")), 0);
    EXPECT_EQ(f.Text(), "MTM song");
    ASSERT_EQ(f.Waves(), 2);
    EXPECT_EQ(f.wave(0).offset, 66u + 37 * 3 + 128 + 192 * 7 + 64 * 3 + 40);
    EXPECT_EQ(f.wave(0).loop_mode, lm_loop);
    EXPECT_EQ(f.wave(0).volume, 50);
    EXPECT_EQ(f.wave(0).coding, 0);  // unsigned
    // The empty sample yields no wave and takes no bytes, so the third sample starts right behind
    // the 400 bytes of the first, at 1881 + 400 = 2281.
    EXPECT_EQ(f.wave(1).offset, f.wave(0).offset + 400);
    EXPECT_EQ(f.wave(1).coding, c_16bit);
    EXPECT_EQ(f.wave(1).loop_mode, 0);  // the end does not lie beyond the start
    ASSERT_EQ(f.Save_PCM(tmp.path("o.raw"), 1, c_16bit), 0);
    // Source and target are both 16-bit unsigned, so the pump passes the bytes on unchanged.
    EXPECT_TRUE(read_file(tmp.path("o.raw")) == pattern_bytes(200, 3));
}

TEST(Mtm, EveryPrefix)
{
    const Bytes file = make_mtm({{"A", 300, 0, 100}, {"B", 30}}, 2, 0, 5);
    check_every_prefix(
        file, [] { return std::make_unique<MTMFile>(); }, true, 900);
    // 66 + 74 covers the header and both 37-byte sample headers.
    check_spoiled(
        file, [] { return std::make_unique<MTMFile>(); }, true, 0, 66 + 74);
}

}  // namespace
}  // namespace cnvt::test
