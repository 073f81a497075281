#include <gtest/gtest.h>

#include "convert/save_test_util.h"
#include "convert/save_util.h"

namespace cnvt {
namespace {

using namespace test;

// sox reads mono 8SVX as we meant it. (It takes stereo BODY data as one channel block after the
// other, while we interleave the frames, left first: stereo is checked by its bytes below.)
TEST(SaveIff, SoxReadsOurMonoSamplesAndRate)
{
    check_with_sox(&CNVTFile::Save_IFF, "8svx", "", true, false, nullptr,
                   {0, c_signed, c_16bit | c_signed, c_16bit | c_swapped});
}

TEST(SaveIff, GoldenChunks)
{
    struct Case {
        int coding;
        std::size_t frames;
    };
    const Case cases[] = {{0, 5},
                          {c_16bit | c_signed, 4},
                          {c_stereo | c_signed, 3},
                          {c_16bit | c_stereo | c_swapped, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.coding);
        TempDir tmp;
        Source src;
        make_source(src, tmp.path("in.raw"), c.coding, c.frames, 16000);
        ASSERT_EQ(0, src.file.Save_IFF(tmp.path("out.iff"), 0));
        const bool stereo = c.coding & c_stereo;
        const std::uint32_t d = static_cast<std::uint32_t>(c.frames * (stereo ? 2 : 1));
        Builder b;
        b.str("FORM")
            .be32(static_cast<std::uint32_t>(even(d) + 4 + 112 + (stereo ? 12 : 0)))
            .str("8SVX");
        // Samples per channel; unity volume in 16.16 fixed point.
        b.str("VHDR")
            .be32(20)
            .be32(static_cast<std::uint32_t>(c.frames))
            .be32(0)
            .be32(0)
            .be16(16000)
            .u8(1)
            .u8(0)
            .be32(0x10000);
        if (stereo) b.str("CHAN").be32(4).be32(6);
        b.str("BODY").be32(d);
        for (std::int16_t s : decode(src.data, c.coding)) b.u8(static_cast<std::uint16_t>(s) >> 8);
        if (d & 1) b.u8(0);
        b.str("AUTH").be32(8).field("Convert", 8).str("(c) ").be32(40).field(kCredit, 40);
        b.str("NAME").be32(4).str("Tone");
        EXPECT_EQ(read_file(tmp.path("out.iff")), b.data());
    }
}

}  // namespace
}  // namespace cnvt
