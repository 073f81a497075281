// Scream Tracker 3 modules built from their layout: instruments found through paragraph pointers.
#include "convert/s3m.h"
#include "convert/formats.h"
#include "convert/reader_test_util.h"

namespace cnvt::test {
namespace {

// One instrument to build. The length counts samples, not bytes; flag 1 is a loop, 2 stereo and 4
// 16-bit.
struct S3mIns {
    int type;
    std::string name;
    std::uint32_t length;
    std::uint8_t flags = 0, pack = 0;
};

// Builds a module in two passes: the first gives every header and data block its paragraph, the
// second fills them in. With bad_pointer only the first table entry is spoiled; the record it
// should name is still written.
Bytes make_s3m(const std::vector<S3mIns>& ins, bool bad_pointer = false)
{
    // Layout: header, 3 orders, pointers, then instruments and data on paragraph boundaries.
    const std::size_t orders = 3;
    // Rounds up to the next paragraph: two instruments end the table at byte 103, so the first
    // record starts at paragraph 7, byte 112.
    std::size_t at = (96 + orders + 2 * ins.size() + 15) / 16;
    std::vector<std::size_t> ptr, data;
    for (const S3mIns& i : ins) {
        ptr.push_back(at);
        // An instrument header of 80 bytes fills exactly 5 paragraphs.
        at += 5;
        data.push_back(at);
        // 300 samples of 8-bit mono need 19 paragraphs, or 304 bytes; the spare bytes stay 0.
        at += (i.length * ((i.flags & 4) ? 2 : 1) * ((i.flags & 2) ? 2 : 1) + 15) / 16;
    }
    Bytes f(at * 16, 0);
    Builder h;
    h.field("Module title", 28)
        .u8(0x1A)
        .u8(16)
        .le16(0)
        .le16(orders)
        .le16(ins.size())
        .le16(0)
        .le16(0)
        .le16(0x1320)
        .le16(2)
        .str("SCRM");
    std::copy(h.data().begin(), h.data().end(), f.begin());
    for (std::size_t i = 0; i < ins.size(); ++i) {
        // Paragraph 0xFFFF is byte 1048560, far behind the end of these small files.
        const std::size_t p = bad_pointer && i == 0 ? 0xFFFF : ptr[i];
        f[96 + orders + 2 * i] = p & 0xFF;
        f[96 + orders + 2 * i + 1] = p >> 8;
        Builder r;
        r.u8(ins[i].type)
            .field("FILE", 12)
            .u8(0)
            .le16(data[i])
            .le32(ins[i].length)
            .le32(1)
            .le32(ins[i].length);
        r.u8(64)
            .u8(0)
            .u8(ins[i].pack)
            .u8(ins[i].flags)
            .le32(8363)
            .zeros(12)
            .field(ins[i].name, 28)
            .str("SCRS");
        std::copy(r.data().begin(), r.data().end(),
                  f.begin() + static_cast<std::ptrdiff_t>(16 * ptr[i]));
        // The seed is the place in the list plus one, so each instrument's data can be told from
        // the others'.
        const Bytes d = pattern_bytes(ins[i].length, static_cast<std::uint32_t>(i + 1));
        std::copy(d.begin(), d.end(), f.begin() + static_cast<std::ptrdiff_t>(16 * data[i]));
    }
    return f;
}

// Only entries of type 1 with a length above 0 become waves, and they keep their order in the
// table.
TEST(S3m, SampleInstrumentsWithALength)
{
    TempDir tmp;
    write_file(tmp.path("a.s3m"), make_s3m({{1, "Piano", 300, 1},
                                            {1, "Empty slot", 0},
                                            {2, "AdLib organ", 20},
                                            {0, "Text", 40},
                                            {1, "Strings", 90}}));
    ASSERT_EQ(DetectType(tmp.path("a.s3m")), ft_s3m);
    S3MFile f;
    ASSERT_EQ(f.Open(tmp.path("a.s3m")), 0);
    EXPECT_EQ(f.Text(), "Module title");
    ASSERT_EQ(f.Waves(), 2);  // the empty slot, the AdLib instrument and the text entry give none
    EXPECT_EQ(f.wave(0).name, "Piano");
    EXPECT_EQ(f.wave(0).loop_mode, lm_loop);
    EXPECT_EQ(f.wave(0).rate, 8363u);
    EXPECT_EQ(f.wave(0).coding, 0);
    EXPECT_EQ(f.wave(1).name, "Strings");
    ASSERT_EQ(f.Save_PCM(tmp.path("o.raw"), 1, 0), 0);
    // Seed 5 shows that the data came from the fifth entry, though it is the second wave.
    EXPECT_TRUE(read_file(tmp.path("o.raw")) == pattern_bytes(90, 5));
}

TEST(S3m, AnInstrumentListedAgainIsOneWave)
{
    Bytes f = make_s3m({{1, "Piano", 300}, {1, "Strings", 90}, {1, "Piano again", 40}});
    // The third pointer names the first instrument again.
    f[96 + 3 + 4] = f[96 + 3];
    // Nothing points to the record of "Piano again" any more, so its name must not turn up among
    // the waves.
    f[96 + 3 + 5] = f[96 + 3 + 1];
    TempDir tmp;
    write_file(tmp.path("a.s3m"), f);
    S3MFile m;
    ASSERT_EQ(m.Open(tmp.path("a.s3m")), 0);
    ASSERT_EQ(m.Waves(), 2);
    EXPECT_EQ(m.wave(0).name, "Piano");
    EXPECT_EQ(m.wave(1).name, "Strings");
}

// A pointer out of the file loses only its own instrument, and packed data is kept with a warning.
// Prefixes and spoiled bytes of a small module are then tried as well.
TEST(S3m, BrokenModulesReadWhatIsThere)
{
    TempDir tmp;
    std::ostringstream sink;
    std::ostream* old_err = console().err;
    set_console(*console().out, sink);
    write_file(tmp.path("a.s3m"), make_s3m({{1, "Gone", 30}, {1, "Packed", 30, 0, 4}}, true));
    S3MFile f;
    ASSERT_EQ(f.Open(tmp.path("a.s3m")), 0);
    ASSERT_EQ(f.Waves(), 1);  // the first pointer leads past the end of the file
    // The warning says 2, the place in the table, although this is the only wave read.
    EXPECT_NE(sink.str().find("wave 2 (Packed"), std::string::npos) << sink.str();
    EXPECT_NE(sink.str().find("is packed (4)"), std::string::npos) << sink.str();
    set_console(*console().out, *old_err);
    const Bytes file = make_s3m({{1, "A", 200}, {1, "B", 50}});
    check_every_prefix(
        file, [] { return std::make_unique<S3MFile>(); }, true, 500);
    // With two instruments the first record lies at bytes 112 to 191, so the spoiled range covers
    // the module header, the orders, the pointers and that whole record.
    check_spoiled(
        file, [] { return std::make_unique<S3MFile>(); }, true, 0, 112 + 80);
}

}  // namespace
}  // namespace cnvt::test
