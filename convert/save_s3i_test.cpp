#include <gtest/gtest.h>

#include "convert/save_test_util.h"

namespace cnvt {
namespace {

using namespace test;

TEST(SaveS3i, GoldenHeader)
{
    // A 1000-byte wave gives a file of 1080 bytes whose data lies at paragraph 5.
    TempDir tmp;
    Source src;
    make_source(src, tmp.path("in.raw"), c_16bit | c_stereo | c_signed, 250, 8363);
    WaveInfo w = src.file.wave(0);
    w.name = "A sample name of thirty-one chars";
    w.loop_mode = lm_loop;
    w.loop_begin = 100;
    w.loop_end = 900;
    src.file.add(w);
    const std::string out = tmp.path("instrument.s3i");
    ASSERT_EQ(0, src.file.Save_S3I(out, 1));
    Builder b;
    // Length and loop points in 16-bit samples: 1000 bytes are 500 samples.
    b.u8(1).field("instrument.", 12).u8(0).le16(5).le32(500).le32(50).le32(450);
    b.u8(64)
        .u8(0)
        .u8(0)
        .u8(1 | 2 | 4)
        .le32(8363)
        .zeros(12)
        .field("A sample name of thirty-one", 28)
        .str("SCRS");
    for (std::int16_t s : decode(src.data, c_16bit | c_stereo | c_signed))
        b.le16(static_cast<std::uint16_t>(s) ^ 0x8000);
    Bytes f = read_file(out);
    EXPECT_EQ(f.size(), 1080u);
    EXPECT_EQ(f, b.data());
}

}  // namespace
}  // namespace cnvt
