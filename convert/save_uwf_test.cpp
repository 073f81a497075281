/*
 * Checks the bytes Save_UWF writes: one wave against a whole file built by hand, the other by its
 * size and single header and data bytes. In both, mono sample data follows a 66-byte header.
 */
#include <gtest/gtest.h>

#include "convert/save_test_util.h"

namespace cnvt {
namespace {

using namespace test;

TEST(SaveUwf, GoldenHeader)
{
    // 8-bit unsigned stereo: written signed and mono, positions halved.
    TempDir tmp;
    Source src;
    make_source(src, tmp.path("in.raw"), c_stereo, 10);
    WaveInfo w = src.file.wave(0);
    w.name = "Kick drum";
    w.loop_mode = lm_loop | lm_bidi;
    w.loop_begin = 4;
    w.loop_end = 16;
    w.volume = 200;
    // The copy goes behind the wave from make_source, hence index 1 in the save.
    src.file.add(w);
    ASSERT_EQ(0, src.file.Save_UWF(tmp.path("out.uwf"), 1));
    Builder b;
    b.field(CopyName("Kick drum", 32), 32).u8(0x1A).u8(0x10).str("MUWFB").u8(0).zeros(6);
    b.le32(10).le32(2).le32(8).u8(8).u8(0).u8(5).u8(0).le16(200).le16(0);
    // Left byte of each stereo pair; flipping the top bit turns unsigned into signed, 0x80 into
    // 0x00.
    for (int i = 0; i < 10; ++i) b.u8(src.data[2 * i] ^ 0x80);
    EXPECT_EQ(read_file(tmp.path("out.uwf")), b.data());
}

TEST(SaveUwf, SixteenBitWithoutLoop)
{
    TempDir tmp;
    Source src;
    make_source(src, tmp.path("in.raw"), c_16bit | c_swapped | c_signed, 3);
    ASSERT_EQ(0, src.file.Save_UWF(tmp.path("out.uwf"), 0));
    Bytes f = read_file(tmp.path("out.uwf"));
    ASSERT_EQ(f.size(), 66u + 6);
    // Offset 58 holds the sample width and 60 the loop flags, 8 and 5 in the golden header above.
    EXPECT_EQ(f[58], 16);
    EXPECT_EQ(f[60], 0);
    // Low byte first.
    EXPECT_EQ(f[66], src.data[1]);
    EXPECT_EQ(f[67], src.data[0]);
}

}  // namespace
}  // namespace cnvt
