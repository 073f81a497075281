// Scream Tracker instruments, built from their 80-byte header layout.
#include "convert/s3i.h"
#include "convert/formats.h"
#include "convert/reader_test_util.h"

namespace cnvt::test {
namespace {

// An instrument whose data lies at paragraph `para` (the file is padded up to it).
Bytes s3i(const Bytes& data, int flags, std::uint32_t para = 5, std::uint32_t rate = 0x1ABCD,
          std::uint32_t declared = 0xFFFFFFFF)
{
    Builder b;
    b.u8(1).field("SAMPLE.SMP", 12).u8(para >> 16).le16(para & 0xFFFF);
    b.le32(declared != 0xFFFFFFFF ? declared : data.size())
        .le32(4)
        .le32(200)
        .u8(60)
        .u8(0)
        .u8(0)
        .u8(flags);
    b.le32(rate).zeros(12).field("Snare drum", 28).str("SCRS");
    b.zeros(16 * para > b.size() ? 16 * para - b.size() : 0).bytes(data);
    return b.data();
}

TEST(S3i, HeaderFieldsAndData)
{
    TempDir tmp;
    const Bytes data = pattern_bytes(400, 5);
    struct Case {
        int flags;
        std::uint32_t para;
        std::uint8_t coding, loop;
    };
    for (const Case c :
         {Case{0, 5, 0, 0}, Case{1, 5, 0, lm_loop}, Case{2 | 4, 7, c_stereo | c_16bit, 0},
          Case{4 | 1, 0x10000 + 3, c_16bit, lm_loop}}) {
        SCOPED_TRACE(c.flags);
        write_file(tmp.path("a.s3i"),
                   s3i(data, c.flags, c.para, 0x1ABCD, (c.flags & 4) ? 200 : 400));
        ASSERT_EQ(DetectType(tmp.path("a.s3i")), ft_s3i);
        S3IFile f;
        ASSERT_EQ(f.Open(tmp.path("a.s3i")), 0);
        const WaveInfo& w = f.wave(0);
        EXPECT_EQ(w.name, "Snare drum");
        EXPECT_EQ(w.offset, 16ull * c.para);  // the 24-bit paragraph number: high byte at 13
        // The length and loop points count samples: twice the bytes for 16-bit samples.
        const std::uint64_t unit = (c.flags & 4) ? 2 : 1;
        EXPECT_EQ(w.size, 400u);
        EXPECT_EQ(w.coding, c.coding);  // unsigned
        EXPECT_EQ(w.loop_mode, c.loop);
        EXPECT_EQ(w.loop_begin, 4u * unit);
        EXPECT_EQ(w.loop_end, 200u * unit);
        EXPECT_EQ(w.volume, 60);
        EXPECT_EQ(w.rate, 0xABCDu);  // the low 16 bits of the C2 rate
        ASSERT_EQ(f.Save_PCM(tmp.path("o.raw"), 0, w.coding), 0);
        EXPECT_TRUE(read_file(tmp.path("o.raw")) == data);
    }
}

TEST(S3i, DataPositionsPastTheFileGiveAnEmptyWave)
{
    TempDir tmp;
    Bytes b = s3i(Bytes(10, 1), 0);
    b[15] = 0x40;  // paragraph 0x4005: far behind the end
    write_file(tmp.path("a.s3i"), b);
    std::ostringstream sink;
    std::ostream* old_err = console().err;
    set_console(*console().out, sink);
    S3IFile f;
    ASSERT_EQ(f.Open(tmp.path("a.s3i")), 0);
    set_console(*console().out, *old_err);
    EXPECT_EQ(f.wave(0).size, 0u);
    EXPECT_EQ(f.Save_PCM(tmp.path("o.raw"), 0, 0), 0);
}

TEST(S3i, EveryPrefix)
{
    const Bytes file = s3i(pattern_bytes(300), 5, 6);
    check_every_prefix(
        file, [] { return std::make_unique<S3IFile>(); }, true);
    check_spoiled(
        file, [] { return std::make_unique<S3IFile>(); }, true, 0, 80);
}

}  // namespace
}  // namespace cnvt::test
