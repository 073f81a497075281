#include <gtest/gtest.h>

#include "convert/bytes.h"
#include "convert/save_test_util.h"
#include "convert/save_util.h"

namespace cnvt {
namespace {

using namespace test;

// Samplevision holds 16-bit mono data: 8-bit waves are widened, so sox reads them exactly.
TEST(SaveSmp, SoxReadsOurSamplesAndRate)
{
    check_with_sox(&CNVTFile::Save_SMP, "smp", "", false, true);
    // The 8-bit sources come back as their bytes moved to the high byte.
}

TEST(SaveSmp, GoldenHeaderAndTrailer)
{
    TempDir tmp;
    Source src;
    make_source(src, tmp.path("in.raw"), c_stereo, 6, 32000);  // 8-bit stereo: widened, left only
    WaveInfo w = src.file.wave(0);
    w.name = "Bass";
    w.loop_mode = lm_loop;
    w.loop_begin = 2;
    w.loop_end = 10;
    w.root = 45;
    src.file.add(w);
    ASSERT_EQ(0, src.file.Save_SMP(tmp.path("out.smp"), 1));
    Builder b;
    b.str("SOUND SAMPLE DATA 2.1 ")
        .field(CopyName(kCredit, 60), 60)
        .field(CopyName("Bass", 30), 30)
        .le32(6);
    for (int i = 0; i < 6; ++i) b.u8(0).u8(src.data[2 * i] ^ 0x80);
    b.zeros(2);
    b.le32(1).le32(5).u8(1).le16(0);  // loop in samples
    for (int i = 1; i < 8; ++i) b.le32(0).le32(6).u8(0).le16(0);
    for (int i = 0; i < 8; ++i) b.field("Untitled", 10).le32(0xFFFFFFFF);
    b.u8(45).le32(32000).zeros(8);
    EXPECT_EQ(read_file(tmp.path("out.smp")), b.data());
}

}  // namespace
}  // namespace cnvt
