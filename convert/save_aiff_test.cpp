/*
 * Saves generated raw samples as AIFF and checks the result from two sides: byte by byte against
 * chunks built by hand, and through sox and sndfile-info as independent readers. Tests that need a
 * loop or key range copy wave 0, edit the copy, add it and save it as index 1. The padding test
 * saves wave 0 as it is.
 */
#include <gtest/gtest.h>

#include "convert/bytes.h"
#include "convert/codecs.h"
#include "convert/save_test_util.h"
#include "convert/save_util.h"

namespace cnvt {
namespace {

using namespace test;

TEST(SaveAiff, SoxReadsOurSamplesAndRate)
{
    check_with_sox(&CNVTFile::Save_AIFF, "aif", "", true, true);
}

TEST(SaveAiff, GoldenChunksOfALoopedStereoWave)
{
    // 4000 bytes of 16-bit stereo: 1000 frames; the loop's markers count frames.
    TempDir tmp;
    Source src;
    make_source(src, tmp.path("in.raw"), c_16bit | c_stereo | c_signed, 1000, 22050);
    WaveInfo w = src.file.wave(0);
    w.name = "Loop";
    w.loop_mode = lm_loop | lm_bidi;
    // Loop points are byte offsets here: at 4 bytes a frame, 400 and 3600 become markers 100 and
    // 900.
    w.loop_begin = 400;
    w.loop_end = 3600;
    w.lo = 36;
    w.root = 48;
    w.hi = 60;
    src.file.add(w);
    ASSERT_EQ(0, src.file.Save_AIFF(tmp.path("out.aif"), 1));
    Builder b;
    b.str("FORM").be32(4000 + 4 + 188).str("AIFF");
    b.str("COMM").be32(18).be16(2).be32(1000).be16(16);
    // 22050 as an 80-bit extended float: exponent 0x400D - 0x3FFF = 14, and mantissa 0xAC44 /
    // 0x8000 * 2^14 = 22050.
    b.bytes({0x40, 0x0D, 0xAC, 0x44, 0, 0, 0, 0, 0, 0});
    b.str("MARK").be32(34).be16(2);
    b.be16(1).be32(100).u8(8).field("beg loop", 9);
    b.be16(2).be32(900).u8(8).field("end loop", 9);
    b.str("INST").be32(20).u8(48).u8(0).u8(36).u8(60).u8(1).u8(127).be16(0);
    b.be16(2).be16(1).be16(2).be16(0).be16(0).be16(0);
    b.str("SSND").be32(4008).be32(0).be32(0);
    Bytes f = read_file(tmp.path("out.aif"));
    // The FORM size does not count its own 8-byte header, hence the extra 8.
    ASSERT_EQ(f.size(), 8u + 4000 + 4 + 188);
    EXPECT_EQ(Bytes(f.begin(), f.begin() + static_cast<std::ptrdiff_t>(b.size())), b.data());
    // The data is high byte first.
    EXPECT_EQ(f[b.size()], src.data[1]);
    EXPECT_EQ(f[b.size() + 1], src.data[0]);
    Builder t;
    // Text is padded to an even length: "Convert" from 7 to 8, the credit from 39 to 40.
    t.str("AUTH").be32(8).field("Convert", 8).str("(c) ").be32(40).field(kCredit, 40);
    t.str("NAME").be32(4).str("Loop");
    EXPECT_EQ(Bytes(f.end() - static_cast<std::ptrdiff_t>(t.size()), f.end()), t.data());
}

TEST(SaveAiff, OddDataIsPadded)
{
    TempDir tmp;
    Source src;
    // Coding 0 is 8-bit mono, so 7 frames give 7 bytes, an odd length.
    make_source(src, tmp.path("in.raw"), 0, 7);
    ASSERT_EQ(0, src.file.Save_AIFF(tmp.path("out.aif"), 0));
    Bytes f = read_file(tmp.path("out.aif"));
    EXPECT_EQ(f.size(), 8u + 8 + 4 + 188);
    EXPECT_EQ(get32be(&f[4]), 8u + 4 + 188);
    // SSND holds the 7 bytes and its pad byte is not counted.
    const std::size_t ssnd = 12 + 26 + 42 + 28;
    // Offset 108 skips the FORM header with its type (12), COMM (26), MARK (42) and INST (28).
    EXPECT_TRUE(same_bytes(&f[ssnd], "SSND", 4));
    EXPECT_EQ(get32be(&f[ssnd + 4]), 15u);
    EXPECT_EQ(f[ssnd + 16 + 7], 0);
    EXPECT_TRUE(same_bytes(&f[ssnd + 16 + 8], "AUTH", 4));
}

// libsndfile reads the loop and the key range from MARK and INST.
TEST(SaveAiff, SndfileInfoShowsTheLoop)
{
    // A missing tool fails the test instead of skipping it.
    ASSERT_TRUE(have_program("sndfile-info"));
    struct Case {
        int mode;
        const char* want;
    };
    // The header dump shows the sustain loop's play mode as stored (0x800 + mode); libsndfile's
    // instrument reading turns both looping modes into "fwd".
    const Case cases[] = {
        {lm_loop, "mode  : 801"}, {lm_loop | lm_bidi, "mode  : 802"}, {0, "mode  : 800"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.want);
        TempDir tmp;
        Source src;
        make_source(src, tmp.path("in.raw"), c_16bit | c_signed, 2000);
        WaveInfo w = src.file.wave(0);
        w.loop_mode = static_cast<std::uint8_t>(c.mode);
        // At 2 bytes a frame these are frames 100 and 1500, the values expected below.
        w.loop_begin = 200;
        w.loop_end = 3000;
        w.lo = 24;
        w.root = 50;
        w.hi = 70;
        src.file.add(w);
        const std::string out = tmp.path("out.aif");
        ASSERT_EQ(0, src.file.Save_AIFF(out, 1));
        // Two runs are needed: this one gives the keys and loop points, the plain dump gives the
        // stored play mode.
        std::string info = capture("sndfile-info --instrument " + q(out));
        EXPECT_NE(info.find("Base note   : 50"), std::string::npos) << info;
        EXPECT_NE(info.find("Key         : 24 - 70"), std::string::npos) << info;
        std::string dump = capture("sndfile-info " + q(out));
        EXPECT_NE(dump.find(std::string("Sustain\n   ") + c.want), std::string::npos) << dump;
        if (c.mode) {
            EXPECT_NE(info.find("Loop points : 1"), std::string::npos) << info;
            EXPECT_NE(info.find("Start :    100   End :   1500"), std::string::npos) << info;
        } else {
            // The loop points are still set in this case; play mode 0 alone makes the reader
            // report no loop.
            EXPECT_NE(info.find("Loop points : 0"), std::string::npos) << info;
        }
    }
}

}  // namespace
}  // namespace cnvt
