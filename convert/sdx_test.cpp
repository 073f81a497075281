// Sample Dump Exchange files, built from their layout: "SDX:", a name up to 0x1A, a byte, the
// comment with its length, the 23-byte record and the data.
#include "convert/sdx.h"
#include "convert/formats.h"
#include "convert/reader_test_util.h"

namespace cnvt::test {
namespace {

// Lays out the fields in the order Open reads them. The four zero bytes put the bits at record
// offset 4, the rate at 5, the sample count at 9, the loop points at 13 and 17 and the type at 21;
// the last byte fills the record to 23. The sample count is independent of the data, so a case can
// claim more than it holds.
Bytes sdx(const std::string& name, const std::string& comment, int bits, std::uint32_t rate,
          std::uint32_t samples, std::uint32_t loop_start, std::uint32_t loop_end, int loop_type,
          const Bytes& data)
{
    Builder b;
    b.str("SDX:").str(name).u8(0x1A).u8(1).u8(comment.size()).str(comment);
    b.zeros(2)
        .le16(0)
        .u8(bits)
        .le32(rate)
        .le32(samples)
        .le32(loop_start)
        .le32(loop_end)
        .u8(loop_type)
        .u8(1);
    b.bytes(data);
    return b.data();
}

TEST(Sdx, RecordFieldsAndData)
{
    TempDir tmp;
    // Both texts are longer than what Open keeps, so the offset check below also shows that the
    // dropped rest was read past.
    const std::string long_name(40, 'N');
    const std::string comment = std::string(70, 'c');
    struct Case {
        int bits;
        int type;
        std::uint8_t coding, loop;
        std::uint64_t unit;
    };
    const Bytes data = pattern_bytes(600, 2);
    // 12 bits must behave like 16, with two bytes a sample. Type 0x7F gives no loop, 1 a two-way
    // loop and 0 a plain one.
    for (const Case c : {Case{8, 0x7F, 0, 0, 1}, Case{16, 0, c_16bit, lm_loop, 2},
                         Case{12, 1, c_16bit, lm_loop | lm_bidi, 2}}) {
        SCOPED_TRACE(c.bits);
        const std::uint32_t samples = static_cast<std::uint32_t>(600 / c.unit);
        // The rate 0x2AC44 needs more than 16 bits; Open keeps the low half, 0xAC44.
        write_file(tmp.path("a.sdx"),
                   sdx(long_name, comment, c.bits, 0x2AC44, samples, 5, 50, c.type, data));
        ASSERT_EQ(DetectType(tmp.path("a.sdx")), ft_sdx);
        SDXFile f;
        ASSERT_EQ(f.Open(tmp.path("a.sdx")), 0);
        const WaveInfo& w = f.wave(0);
        EXPECT_EQ(w.name, std::string(30, 'N'));
        EXPECT_EQ(f.Text(), std::string(60, 'c'));
        EXPECT_EQ(w.offset, 4u + 40 + 1 + 1 + 1 + 70 + 23);
        EXPECT_EQ(w.size, 600u);
        EXPECT_EQ(w.rate, 0xAC44u);
        EXPECT_EQ(w.coding, c.coding);  // unsigned
        EXPECT_EQ(w.loop_mode, c.loop);
        EXPECT_EQ(w.loop_begin, 5 * c.unit);
        EXPECT_EQ(w.loop_end, 50 * c.unit);
        ASSERT_EQ(f.Save_PCM(tmp.path("o.raw"), 0, w.coding), 0);
        EXPECT_TRUE(read_file(tmp.path("o.raw")) == data);
    }
}

TEST(Sdx, RefusedAndCutFiles)
{
    TempDir tmp;
    struct Case {
        const char* what;
        Bytes file;
        int code;
        std::uint64_t size;
    };
    const Bytes data(100, 0x80);
    Bytes no_mark = {'S', 'D', 'X', ':', 'a', 'b', 'c'};
    Bytes short_comment = sdx("n", "a comment", 8, 22050, 100, 0, 0, 0x7F, {});
    // Keeps four of the comment's nine characters, behind the 4-byte mark, the one-letter name and
    // the three bytes after it.
    short_comment.resize(4 + 1 + 3 + 4);
    Bytes short_record = sdx("n", "", 8, 22050, 100, 0, 0, 0x7F, {});
    short_record.resize(short_record.size() - 3);
    // In the last case 1000 samples of 16 bits claim 2000 bytes where 100 exist, so size and loop
    // end both drop to 100.
    const std::vector<Case> cases = {
        {"24 bits", sdx("n", "", 24, 22050, 100, 0, 0, 0x7F, data), e_bits, 0},
        {"no end of the name", no_mark, e_read, 0},
        {"comment cut short", short_comment, e_read, 0},
        {"record cut short", short_record, e_read, 0},
        {"more samples claimed than held", sdx("n", "", 16, 22050, 1000, 0, 900, 0, data), 0, 100},
    };
    std::ostringstream sink;
    std::ostream* old_err = console().err;
    // The last case makes Open report the cut, which lands in the sink; the old stream is put back
    // before the sink is destroyed.
    set_console(*console().out, sink);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write_file(tmp.path("a.sdx"), c.file);
        SDXFile f;
        ASSERT_EQ(f.Open(tmp.path("a.sdx")), c.code);
        if (c.code == 0) {
            EXPECT_EQ(f.wave(0).size, c.size);
            EXPECT_EQ(f.wave(0).loop_end, c.size);
        }
    }
    set_console(*console().out, *old_err);
}

TEST(Sdx, EveryPrefix)
{
    // The file is 341 bytes, under the helper's dense limit of 600, so each length is tried.
    const Bytes file = sdx("Name", "Comment", 16, 44100, 150, 10, 100, 1, pattern_bytes(300));
    check_every_prefix(
        file, [] { return std::make_unique<SDXFile>(); }, true);
    check_spoiled(
        file, [] { return std::make_unique<SDXFile>(); }, true, 0, 45);
}

}  // namespace
}  // namespace cnvt::test
