// UltraTracker wave samples, built from their 66-byte header layout.
#include "convert/uwf.h"
#include "convert/formats.h"
#include "convert/reader_test_util.h"

namespace cnvt::test {
namespace {

// Puts the size at offset 46, the loop points at 50 and 54, the bits at 58, the flags at 60 and
// the volume, fixed at 99, at 62, where Open reads them; the header ends at 66. A declared size of
// 0xFFFFFFFF stands for the true data size, so that value itself can't be put in a header.
Bytes uwf(const std::string& name, const Bytes& data, int bits, int flags, std::uint32_t loop_start,
          std::uint32_t loop_end, std::uint32_t declared = 0xFFFFFFFF)
{
    Builder b;
    b.field(name, 32).u8(0x1A).u8(0x10).str("MUWFB").u8(0).zeros(6);
    b.le32(declared != 0xFFFFFFFF ? declared : data.size()).le32(loop_start).le32(loop_end);
    b.u8(bits).u8(0).u8(flags).u8(0).u8(99).u8(0).le16(0).bytes(data);
    return b.data();
}

TEST(Uwf, HeaderFieldsAndData)
{
    TempDir tmp;
    struct Case {
        int bits, flags;
        std::uint8_t coding, loop;
    };
    const Bytes data = pattern_bytes(1000, 7);
    // Flag 4 is the loop and flag 1 the two-way loop, so 5 sets both.
    for (const Case c : {Case{8, 0, c_signed, 0}, Case{16, 4, c_signed | c_16bit, lm_loop},
                         Case{16, 5, c_signed | c_16bit, lm_loop | lm_bidi}}) {
        SCOPED_TRACE(c.flags);
        write_file(tmp.path("a.uwf"), uwf("Strings\x01 long name that goes on and on", data, c.bits,
                                          c.flags, 10, 900));
        ASSERT_EQ(DetectType(tmp.path("a.uwf")), ft_uwf);
        UWFFile f;
        ASSERT_EQ(f.Open(tmp.path("a.uwf")), 0);
        ASSERT_EQ(f.Waves(), 1);
        const WaveInfo& w = f.wave(0);
        EXPECT_EQ(w.name, "Strings  long name that goes on");  // 31 printable characters
        EXPECT_EQ(w.offset, 66u);
        EXPECT_EQ(w.size, 1000u);
        EXPECT_EQ(w.coding, c.coding);
        EXPECT_EQ(w.loop_mode, c.loop);
        EXPECT_EQ(w.loop_begin, 10u);
        EXPECT_EQ(w.loop_end, 900u);
        EXPECT_EQ(w.volume, 99);
        // Open takes no rate from the header, so this is the value a wave has without one.
        EXPECT_EQ(w.rate, 22100u);
        ASSERT_EQ(f.Save_PCM(tmp.path("o.raw"), 0, w.coding), 0);
        EXPECT_TRUE(read_file(tmp.path("o.raw")) == data);
    }
}

TEST(Uwf, SizesPastTheFileAreCut)
{
    TempDir tmp;
    std::ostringstream sink;
    std::ostream* old_out = console().out;
    std::ostream* old_err = console().err;
    set_console(sink, sink);
    // The header claims 4000 bytes but 101 follow. The odd one is half a sample, which leaves 100,
    // and the loop end of 5000 is drawn back to that.
    write_file(tmp.path("a.uwf"), uwf("x", Bytes(101, 1), 16, 4, 10, 5000, 4000));
    UWFFile f;
    ASSERT_EQ(f.Open(tmp.path("a.uwf")), 0);
    set_console(*old_out, *old_err);
    EXPECT_EQ(f.wave(0).size, 100u);  // whole 16-bit samples only
    EXPECT_EQ(f.wave(0).loop_end, 100u);
    EXPECT_NE(sink.str().find("holds 100 of 4000 bytes"), std::string::npos);
}

TEST(Uwf, EveryPrefix)
{
    // At 766 bytes the file passes the helper's dense limit, but the step is then 166 / 200 + 1 =
    // 1, so each length is still tried.
    const Bytes file = uwf("p", pattern_bytes(700), 16, 5, 2, 600);
    check_every_prefix(
        file, [] { return std::make_unique<UWFFile>(); }, true);
    check_spoiled(
        file, [] { return std::make_unique<UWFFile>(); }, true, 0, 66);
}

}  // namespace
}  // namespace cnvt::test
