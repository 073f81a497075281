/*
 * Tests the WAVE writer against sox and against bytes built by hand. The two layout tests cover
 * the padding rules: an odd data size and a name of odd length. Both use a 44-byte header, then
 * the data and the LIST chunk.
 */
#include <gtest/gtest.h>

#include "convert/bytes.h"
#include "convert/save_test_util.h"
#include "convert/save_util.h"

namespace cnvt {
namespace {

using namespace test;

TEST(SaveWav, SoxReadsOurSamplesAndRate)
{
    check_with_sox(&CNVTFile::Save_WAV, "wav", "", true, true);
}

TEST(SaveWav, GoldenHeaderAndInfoList)
{
    // An odd-sized 8-bit wave: the data chunk holds the odd size, a pad byte follows the data.
    TempDir tmp;
    Source src;
    make_source(src, tmp.path("in.raw"), 0, 5, 22050);
    ASSERT_EQ(0, src.file.Save_WAV(tmp.path("out.wav"), 0));
    Builder b;
    // Five data bytes padded to 6, the name, the padded credit, and 64 fixed bytes.
    b.str("RIFF").le32(6 + 4 + 40 + 64).str("WAVE");
    b.str("fmt ").le32(16).le16(1).le16(1).le32(22050).le32(22050).le16(1).le16(8);
    b.str("data").le32(5).bytes(src.data).u8(0);
    b.str("LIST").le32(4 + 40 + 20).str("INFO").str("INAM").le32(4).field("Tone", 4);
    b.str("ISFT").le32(40).field(kCredit, 40);
    EXPECT_EQ(read_file(tmp.path("out.wav")), b.data());
}

TEST(SaveWav, SixteenBitStereoHeader)
{
    TempDir tmp;
    Source src;
    make_source(src, tmp.path("in.raw"), c_16bit | c_stereo | c_signed, 1000, 44100);
    // A second wave on the same data, saved as index 1.
    src.file.add(src.file.wave(0)).name = "Odd";  // a name of odd length takes its NUL
    ASSERT_EQ(0, src.file.Save_WAV(tmp.path("out.wav"), 1));
    Bytes f = read_file(tmp.path("out.wav"));
    // The RIFF size leaves out its own 8-byte header, so the file is 8 bytes longer.
    ASSERT_EQ(f.size(), 8u + 4000 + 4 + 40 + 64);
    Builder h;
    h.str("RIFF").le32(4000 + 4 + 40 + 64).str("WAVE");
    h.str("fmt ").le32(16).le16(1).le16(2).le32(44100).le32(44100 * 4).le16(4).le16(16);
    h.str("data").le32(4000);
    EXPECT_EQ(Bytes(f.begin(), f.begin() + 44), h.data());
    Builder t;
    t.str("LIST").le32(4 + 40 + 20).str("INFO").str("INAM").le32(4).str("Odd").u8(0);
    // 24 bytes reach from LIST to the end of the padded name.
    EXPECT_EQ(Bytes(f.begin() + 44 + 4000, f.begin() + 44 + 4000 + 24), t.data());
}

}  // namespace
}  // namespace cnvt
