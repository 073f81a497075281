// UltraTracker modules built from their layout: text lines, sample headers of 64 bytes (66 from
// version 4 on, with the C2 rate), order list, pan bytes from version 3, and tracks of 5-byte
// events and 7-byte repeat marks that stand for as many rows as their count says.
#include "convert/ult.h"
#include "convert/formats.h"
#include "convert/reader_test_util.h"

namespace cnvt::test {
namespace {

struct UltSample {
    std::string name;
    std::uint32_t samples;
    std::uint8_t flags = 0;
    std::uint32_t loop_start = 0, loop_end = 0;
};

// A module of `channels` x `patterns` tracks; every track is 10 plain events, then a repeat mark
// for 50 rows and 4 plain events.
Bytes make_ult(int version, int text_lines, const std::vector<UltSample>& s, int channels,
               int patterns)
{
    Builder b;
    b.str("MAS_UTrack_V00").u8('0' + version).field("Ultra song", 32).u8(text_lines);
    for (int i = 0; i < text_lines; ++i) b.field("message line", 32);
    b.u8(s.size());
    std::uint32_t at = 0;
    for (const UltSample& x : s) {
        b.field(x.name, 32)
            .field("FILE.SMP", 12)
            .le32(x.loop_start)
            .le32(x.loop_end)
            .le32(at)
            .le32(at + x.samples);
        b.u8(200).u8(x.flags);
        if (version >= 4) b.le16(8363);
        b.le16(0);
        at += x.samples;
    }
    b.zeros(256).u8(channels - 1).u8(patterns - 1);
    if (version >= 3) b.zeros(channels);
    for (int t = 0; t < channels * patterns; ++t) {
        for (int e = 0; e < 10; ++e) b.u8(0x30).u8(1).u8(0).u8(0).u8(0);
        b.u8(0xFC).u8(50).u8(0).u8(0).u8(0).u8(0).u8(0);
        for (int e = 0; e < 4; ++e) b.u8(0x31).u8(1).u8(0).u8(0).u8(0);
    }
    for (std::size_t i = 0; i < s.size(); ++i)
        b.bytes(pattern_bytes(s[i].samples * ((s[i].flags & 4) ? 2 : 1),
                              static_cast<std::uint32_t>(i + 7)));
    return b.data();
}

TEST(Ult, EveryVersionFindsItsSampleData)
{
    TempDir tmp;
    const std::vector<UltSample> s = {
        {"Lead", 300, 8, 10, 250}, {"Wide", 100, 4 | 8 | 16, 5, 60}, {"Hat", 77}};
    for (int version : {1, 2, 3, 4}) {
        SCOPED_TRACE(version);
        const Bytes file = make_ult(version, version >= 2 ? 3 : 0, s, 5, 2);
        write_file(tmp.path("a.ult"), file);
        ASSERT_EQ(DetectType(tmp.path("a.ult")), ft_ult);
        ULTFile f;
        ASSERT_EQ(f.Open(tmp.path("a.ult")), 0);
        EXPECT_EQ(f.Text(), "Ultra song");
        ASSERT_EQ(f.Waves(), 3);
        const std::uint64_t data = file.size() - 300 - 200 - 77;
        EXPECT_EQ(f.wave(0).offset, data);
        EXPECT_EQ(f.wave(1).offset, data + 300);
        EXPECT_EQ(f.wave(2).offset, data + 500);
        EXPECT_EQ(f.wave(0).loop_mode, lm_loop);
        EXPECT_EQ(f.wave(0).loop_end, 250u);
        EXPECT_EQ(f.wave(1).size, 200u);  // 16-bit: size and loop count samples
        EXPECT_EQ(f.wave(1).coding, c_signed | c_16bit);
        EXPECT_EQ(f.wave(1).loop_mode, lm_loop | lm_bidi);
        EXPECT_EQ(f.wave(1).loop_begin, 10u);
        EXPECT_EQ(f.wave(1).loop_end, 120u);
        EXPECT_EQ(f.wave(2).volume, 200);
        ASSERT_EQ(f.Save_PCM(tmp.path("o.raw"), 2, c_signed), 0);
        EXPECT_TRUE(read_file(tmp.path("o.raw")) == pattern_bytes(77, 9));
    }
}

TEST(Ult, BrokenModulesReadWhatIsThere)
{
    std::ostringstream sink;
    std::ostream* old_err = console().err;
    set_console(*console().out, sink);
    const Bytes file = make_ult(4, 1, {{"A", 500}, {"B", 100}}, 4, 1);
    TempDir tmp;
    Bytes cut = file;
    cut.resize(file.size() - 300);  // inside the first sample
    write_file(tmp.path("a.ult"), cut);
    ULTFile f;
    ASSERT_EQ(f.Open(tmp.path("a.ult")), 0);
    ASSERT_EQ(f.Waves(), 1);
    EXPECT_EQ(f.wave(0).size, 300u);
    set_console(*console().out, *old_err);
    check_every_prefix(
        file, [] { return std::make_unique<ULTFile>(); }, true, 800);
    check_spoiled(
        file, [] { return std::make_unique<ULTFile>(); }, true, 0,
        48 + 32 + 1 + 2 * 66 + 256 + 2 + 4 + 40);
}

}  // namespace
}  // namespace cnvt::test
