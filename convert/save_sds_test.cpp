#include <gtest/gtest.h>

#include "convert/save_test_util.h"

namespace cnvt {
namespace {

using namespace test;

TEST(SaveSds, SoxReadsOurSamplesAndRate)
{
    // The period is whole nanoseconds: 1e9 / 11025 = 90702 ns, read back as 11025 Hz. libsndfile,
    // which reads SDS for sox, takes only whole packets as data: 1080 samples fill 18 packets of 60
    // 8-bit or 27 of 40 16-bit samples. The padded last packet is checked byte by byte below.
    check_with_sox(&CNVTFile::Save_SDS, "sds", "", false, true, nullptr, oracle_codings(), 1080);
}

// 100 16-bit samples take three packets of 40, the last completed with zeros.
TEST(SaveSds, GoldenPackets)
{
    TempDir tmp;
    Source src;
    make_source(src, tmp.path("in.raw"), c_16bit | c_signed, 100, 20000);
    WaveInfo w = src.file.wave(0);
    w.loop_mode = lm_loop | lm_bidi;
    w.loop_begin = 20;
    w.loop_end = 180;
    src.file.add(w);
    ASSERT_EQ(0, src.file.Save_SDS(tmp.path("out.sds"), 1));
    Builder b;
    // Period 50000 ns, length 100, loop 10 to 90, forward and backward.
    b.u8(0xF0).u8(0x7E).u8(0).u8(0x01).u8(0).u8(0).u8(16);
    b.u8(50000 & 0x7F).u8((50000 >> 7) & 0x7F).u8(50000 >> 14);
    b.u8(100).u8(0).u8(0).u8(10).u8(0).u8(0).u8(90).u8(0).u8(0).u8(1).u8(0xF7);
    std::vector<std::int16_t> s = decode(src.data, c_16bit | c_signed);
    for (int p = 0; p < 3; ++p) {
        Bytes data;
        for (int i = 0; i < 40; ++i) {
            const std::size_t k = static_cast<std::size_t>(p * 40 + i);
            if (k < s.size()) {
                const unsigned u = static_cast<std::uint16_t>(s[k]) ^ 0x8000;  // unsigned
                data.push_back(static_cast<std::uint8_t>(u >> 9));
                data.push_back(static_cast<std::uint8_t>((u >> 2) & 0x7F));
                data.push_back(static_cast<std::uint8_t>((u << 5) & 0x7F));
            } else {
                data.insert(data.end(), 3, 0);
            }
        }
        std::uint8_t sum = 0x7E ^ 0 ^ 0x02 ^ static_cast<std::uint8_t>(p);
        for (std::uint8_t x : data) sum ^= x;
        b.u8(0xF0)
            .u8(0x7E)
            .u8(0)
            .u8(0x02)
            .u8(static_cast<std::uint32_t>(p))
            .bytes(data)
            .u8(sum & 0x7F)
            .u8(0xF7);
    }
    EXPECT_EQ(read_file(tmp.path("out.sds")), b.data());
}

TEST(SaveSds, EightBitSamplesAndPacketNumbersWrap)
{
    // 60 8-bit samples per packet; 130 packets number 0..127, 0, 1.
    TempDir tmp;
    Source src;
    make_source(src, tmp.path("in.raw"), 0, 130 * 60, 8000);
    ASSERT_EQ(0, src.file.Save_SDS(tmp.path("out.sds"), 0));
    Bytes f = read_file(tmp.path("out.sds"));
    ASSERT_EQ(f.size(), 21u + 130 * 127);
    EXPECT_EQ(f[6], 8);
    for (int p = 0; p < 130; ++p) ASSERT_EQ(f[21 + 127 * p + 4], p & 0x7F) << p;
    // Sample 0 of packet 0: (s >> 1) and (s << 6), 7 bits each.
    EXPECT_EQ(f[21 + 5], (src.data[0] >> 1) & 0x7F);
    EXPECT_EQ(f[21 + 6], (src.data[0] << 6) & 0x7F);
}

}  // namespace
}  // namespace cnvt
