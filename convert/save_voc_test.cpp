/*
 * Tests the VOC writer by what sox reads back, by the exact bytes of a small file and by a wave
 * that needs three sound blocks. The offsets build on a fixed start: 26 bytes of header and 44 of
 * text block, so the first sound block begins at 70. A stored rate is only as exact as its
 * one-byte time constant, so rates are compared after the rounding that voc_rate repeats.
 */
#include <gtest/gtest.h>

#include "convert/bytes.h"
#include "convert/formats.h"
#include "convert/save_test_util.h"
#include "convert/save_util.h"

namespace cnvt {
namespace {

using namespace test;

// The rate a player derives from the time constant we store.
unsigned voc_rate(unsigned rate) { return 1000000 / (256 - (256 - (1000000 + rate - 1) / rate)); }

TEST(SaveVoc, SoxReadsOurSamplesAndTheTimeConstantsRate)
{
    // 11025 Hz gives the time constant 165, which means 10989 Hz.
    EXPECT_EQ(voc_rate(11025), 10989u);
    check_with_sox(&CNVTFile::Save_VOC, "voc", "", false, false, voc_rate);
}

TEST(SaveVoc, GoldenBlocks)
{
    TempDir tmp;
    Source src;
    make_source(src, tmp.path("in.raw"), c_16bit | c_stereo | c_signed, 3, 22050);
    ASSERT_EQ(0, src.file.Save_VOC(tmp.path("out.voc"), 0));
    Builder b;
    b.str("Creative Voice File").u8(0x1A).le16(26).le16(0x010A).le16(0x1129);
    // The length 40 counts the credit and its closing NUL.
    b.u8(5).le24(40).field(kCredit, 40);
    b.u8(1).le24(3 + 2).u8(210).u8(0);  // 256 - 1000000 / 22050 = 210.6
    for (int i = 0; i < 3; ++i)
        b.u8(src.data[4 * i + 1] ^ 0x80);  // left channel, high byte, unsigned
    b.u8(0);
    EXPECT_EQ(read_file(tmp.path("out.voc")), b.data());
}

TEST(SaveVoc, TimeConstantIsClampedAndRateZeroRefused)
{
    struct Case {
        std::uint32_t rate;
        int tc;  // -1: refused
    };
    // 4000 Hz gives 256 - 250 = 6 and 3907 Hz gives 256 - 256 = 0. At 3000 Hz the result would be
    // 256 - 334 = -78, which is clamped to 0.
    const Case cases[] = {{22050, 210}, {44100, 233}, {10000, 156}, {8000, 131},  {4000, 6},
                          {3907, 0},    {3000, 0},    {1, 0},       {65535, 240}, {0, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        TempDir tmp;
        Source src;
        make_source(src, tmp.path("in.raw"), 0, 4, c.rate);
        const std::string out = tmp.path("out.voc");
        if (c.tc < 0) {
            EXPECT_EQ(e_too_big, src.file.Save_VOC(out, 0));
            // The rate is checked before the output is created, so a refusal leaves no file
            // behind.
            EXPECT_FALSE(std::filesystem::exists(out));
            continue;
        }
        ASSERT_EQ(0, src.file.Save_VOC(out, 0));
        Bytes f = read_file(out);
        // Behind the header and the text block come four bytes of block type and length, then the
        // time constant.
        EXPECT_EQ(f[26 + 44 + 4], c.tc);
    }
}

// A sound block's length has 24 bits: longer data goes on in continuation blocks that sox joins.
TEST(SaveVoc, LongWavesAreSplitIntoBlocks)
{
    TempDir tmp;
    Source src;
    // The first block's length also counts the time constant and the packing byte, so it takes two
    // data bytes fewer than a continuation block.
    const std::size_t n = 0xFFFFFD + 0xFFFFFF + 1000;  // a full first block, a full second, a rest
    src.data.resize(n);
    // i * 7 alone repeats after 256 bytes; the i >> 12 term changes the pattern each 4096 bytes,
    // so data taken from a wrong place shows.
    for (std::size_t i = 0; i < n; ++i) src.data[i] = static_cast<std::uint8_t>(i * 7 + (i >> 12));
    write_file(tmp.path("in.raw"), src.data);
    ASSERT_EQ(0, src.file.Open(tmp.path("in.raw")));
    WaveInfo w;
    w.size = n;
    w.rate = 8000;
    src.file.add(w);
    const std::string out = tmp.path("out.voc");
    ASSERT_EQ(0, src.file.Save_VOC(out, 0));
    Bytes f = slurp(out);
    // Six bytes lead the first sound block, four lead each of the two continuations, and one
    // terminator ends the file.
    ASSERT_EQ(f.size(), 26 + 44 + 6 + n + 4 + 4 + 1);
    std::size_t p = 26 + 44;
    EXPECT_EQ(f[p], 1);
    EXPECT_EQ(get24le(&f[p + 1]), 0xFFFFFFu);
    p += 4 + 0xFFFFFF;
    EXPECT_EQ(f[p], 2);
    EXPECT_EQ(get24le(&f[p + 1]), 0xFFFFFFu);
    // The second block must go on with exactly the byte that no longer fitted into the first.
    EXPECT_EQ(f[p + 4], src.data[0xFFFFFD]);
    p += 4 + 0xFFFFFF;
    EXPECT_EQ(f[p], 2);
    EXPECT_EQ(get24le(&f[p + 1]), 1000u);
    EXPECT_EQ(f[p + 4 + 999], src.data[n - 1]);
    EXPECT_EQ(f.back(), 0);
    // Our reader joins the blocks into one wave.
    auto r = GetFileType(out);
    ASSERT_EQ(0, r->Open(out));
    ASSERT_EQ(r->Waves(), 1);
    EXPECT_EQ(r->wave(0).size, n);
    r->Close();
    ASSERT_TRUE(have_program("sox"));
    const std::string raw = tmp.path("back.raw");
    // -D turns dithering off, so sox hands the samples back unchanged.
    ASSERT_EQ(0, sh("sox -D -V1 " + q(out) + " -t raw -e unsigned-integer -b 8 " + q(raw)));
    EXPECT_TRUE(slurp(raw) == src.data);
}

}  // namespace
}  // namespace cnvt
