/*
 * Checks AU output through sox and against headers built by hand for both widths and channel
 * counts. The golden test compares the header bytes and the file length, not the samples.
 */
#include <gtest/gtest.h>

#include "convert/save_test_util.h"
#include "convert/save_util.h"

namespace cnvt {
namespace {

using namespace test;

TEST(SaveAu, SoxReadsOurSamplesAndRate)
{
    check_with_sox(&CNVTFile::Save_AU, "au", "", true, true);
}

TEST(SaveAu, GoldenHeader)
{
    struct Case {
        int coding;
        std::uint32_t encoding, channels;
    };
    // Encoding follows the width alone, 2 for 8-bit and 3 for 16-bit, whether or not the source is
    // signed.
    const Case cases[] = {{0, 2, 1},
                          {c_stereo | c_signed, 2, 2},
                          {c_16bit | c_signed, 3, 1},
                          {c_16bit | c_stereo, 3, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.coding);
        TempDir tmp;
        Source src;
        make_source(src, tmp.path("in.raw"), c.coding, 10, 8000);
        ASSERT_EQ(0, src.file.Save_AU(tmp.path("out.au"), 0));
        Builder b;
        // The data offset 63 is the 24-byte header plus the 39 characters of kCredit.
        b.str(".snd")
            .be32(63)
            .be32(static_cast<std::uint32_t>(src.data.size()))
            .be32(c.encoding)
            .be32(8000)
            .be32(c.channels);
        b.str(kCredit);
        Bytes f = read_file(tmp.path("out.au"));
        ASSERT_EQ(f.size(), 63 + src.data.size());
        EXPECT_EQ(Bytes(f.begin(), f.begin() + 63), b.data());
    }
}

}  // namespace
}  // namespace cnvt
