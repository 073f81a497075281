// Delusion Digital Music files, built from their chunk layout.
#include "convert/dmf.h"
#include "convert/formats.h"
#include "convert/reader_test_util.h"

namespace cnvt::test {
namespace {

struct DmfSample {
    std::string name;
    Bytes data;
    std::uint8_t type = 0;
    std::uint32_t loop_start = 0, loop_end = 0;
    std::uint16_t rate = 8363;
};

// The default size stands for "use the body's real length"; any other value is written as given,
// which lets a test make a chunk lie about its size.
Bytes chunk(const char* id, const Bytes& body, std::uint32_t size = 0xFFFFFFFF)
{
    Builder b;
    b.str(id).le32(size != 0xFFFFFFFF ? size : body.size()).bytes(body);
    return b.data();
}

// Must mirror what read_info expects: a count byte, then for each sample a length-prefixed name
// and 22 bytes, here 12 for three 32-bit numbers, 2 for the rate, 1 for the volume, 1 for the type
// and 6 of padding.
Bytes smpi(const std::vector<DmfSample>& s)
{
    Builder b;
    b.u8(s.size());
    for (const DmfSample& x : s) {
        b.u8(x.name.size())
            .str(x.name)
            .le32(x.data.size())
            .le32(x.loop_start)
            .le32(x.loop_end)
            .le16(x.rate);
        b.u8(200).u8(x.type).zeros(6);
    }
    return b.data();
}

// An empty sample still writes its zero length; without it the later entries would pair with the
// wrong descriptions.
Bytes smpd(const std::vector<DmfSample>& s)
{
    Builder b;
    for (const DmfSample& x : s) b.le32(x.data.size()).bytes(x.data);
    return b.data();
}

// The fields add up to the 66 bytes the reader takes as header: 4 + 1 + 8 + 30 + 20 + 3. The title
// starts at 4 + 1 + 8 = 13, where Open picks up its text.
Bytes dmf_header()
{
    Builder b;
    b.str("DDMF")
        .u8(8)
        .field("XTRACKER", 8)
        .field("Frozen song", 30)
        .field("Composer", 20)
        .zeros(3);
    return b.data();
}

Bytes make_dmf(const std::vector<Bytes>& chunks)
{
    Builder b;
    b.bytes(dmf_header());
    for (const Bytes& c : chunks) b.bytes(c);
    return b.data();
}

TEST(Dmf, SamplesOfSmpiAndSmpd)
{
    const std::vector<DmfSample> s = {
        {"Bass drum", pattern_bytes(300, 1), 0},
        {"", {}, 0},
        {std::string(40, 'L'), pattern_bytes(400, 2), 1 | 2, 20, 200, 22050}};
    TempDir tmp;
    // INFO and INST are chunks the reader does not know; they show that it steps over them by
    // size.
    write_file(tmp.path("a.dmf"),
               make_dmf({chunk("INFO", Bytes(5, 1)), chunk("SMPI", smpi(s)),
                         chunk("INST", Bytes(9, 2)), chunk("SMPD", smpd(s)), chunk("ENDE", {})}));
    ASSERT_EQ(DetectType(tmp.path("a.dmf")), ft_dmf);
    DMFFile f;
    ASSERT_EQ(f.Open(tmp.path("a.dmf")), 0);
    EXPECT_EQ(f.Text(), "Frozen song");
    ASSERT_EQ(f.Waves(), 2);  // the empty sample is no wave
    EXPECT_EQ(f.wave(0).name, "Bass drum");
    EXPECT_EQ(f.wave(0).coding, c_signed);
    EXPECT_EQ(f.wave(0).rate, 8363u);
    EXPECT_EQ(f.wave(0).volume, 200);
    EXPECT_EQ(f.wave(1).name, std::string(34, 'L'));
    EXPECT_EQ(f.wave(1).coding, c_signed | c_16bit);
    EXPECT_EQ(f.wave(1).loop_mode, lm_loop);
    EXPECT_EQ(f.wave(1).loop_begin, 20u);
    EXPECT_EQ(f.wave(1).loop_end, 200u);
    EXPECT_EQ(f.wave(1).rate, 22050u);
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(f.Save_PCM(tmp.path("o.raw"), i, f.wave(i).coding), 0);
        // Wave 1 is sample 2 of the list, since the empty one between them was dropped. Saving in
        // the wave's own coding must give back the stored bytes unchanged.
        EXPECT_TRUE(read_file(tmp.path("o.raw")) == s[i == 0 ? 0 : 2].data);
    }
}

TEST(Dmf, RefusedFiles)
{
    const std::vector<DmfSample> s = {{"A", Bytes(10, 1)}};
    std::vector<DmfSample> packed = s;
    // Bit 2 is one of those the reader refuses as packed.
    packed[0].type = 4;
    struct Case {
        const char* what;
        Bytes file;
        int code;
    };
    Bytes short_header = dmf_header();
    short_header.resize(40);
    const std::vector<Case> cases = {
        {"packed samples",
         make_dmf({chunk("SMPI", smpi(packed)), chunk("SMPD", smpd(packed)), chunk("ENDE", {})}),
         e_compression},
        {"SMPD before SMPI",
         make_dmf({chunk("SMPD", smpd(s)), chunk("SMPI", smpi(s)), chunk("ENDE", {})}),
         e_unsupported},
        {"no SMPD", make_dmf({chunk("SMPI", smpi(s)), chunk("ENDE", {})}), e_unsupported},
        {"no chunks", dmf_header(), e_unsupported},
        {"short header", short_header, e_read},
        {"no ENDE: what is there", make_dmf({chunk("SMPI", smpi(s)), chunk("SMPD", smpd(s))}),
         e_ok},
    };
    TempDir tmp;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write_file(tmp.path("a.dmf"), c.file);
        DMFFile f;
        EXPECT_EQ(f.Open(tmp.path("a.dmf")), c.code);
    }
}

TEST(Dmf, LyingSizesReadOnlyWhatIsThere)
{
    const std::vector<DmfSample> s = {{"A", pattern_bytes(100, 5)}, {"B", pattern_bytes(100, 6)}};
    Bytes data = smpd(s);
    // The second prefix starts at 4 + 100 = 104, after the first prefix and its data. Two bytes of
    // 0xFF turn its length into 65535.
    data[104] = 0xFF;  // the second entry claims far more than its chunk
    data[105] = 0xFF;
    TempDir tmp;
    std::ostringstream sink;
    std::ostream* old_err = console().err;
    set_console(*console().out, sink);
    // XXXX claims three bytes it does not have, so the walk resumes inside the SMPI header and
    // takes "I" and three size bytes for the next id. Neither chunk is then found where it is
    // expected.
    write_file(tmp.path("a.dmf"), make_dmf({chunk("XXXX", {}, 3), chunk("SMPI", smpi(s)),
                                            chunk("SMPD", data), chunk("ENDE", {})}));
    DMFFile bad_chunk;  // a chunk size that does not match its body derails the walk
    EXPECT_NE(bad_chunk.Open(tmp.path("a.dmf")), e_ok);
    write_file(tmp.path("a.dmf"),
               make_dmf({chunk("SMPI", smpi(s)), chunk("SMPD", data, 1000000), chunk("ENDE", {})}));
    DMFFile f;
    ASSERT_EQ(f.Open(tmp.path("a.dmf")), 0);
    set_console(*console().out, *old_err);
    ASSERT_EQ(f.Waves(), 2);
    // With the chunk size also too large, the file's end is the limit: 100 data bytes plus the 8
    // of ENDE leave 108. That still covers the 100 bytes SMPI describes, so the wave is not cut.
    EXPECT_EQ(f.wave(1).size, 100u);  // what the file holds behind it
    const Bytes file =
        make_dmf({chunk("SMPI", smpi(s)), chunk("SMPD", smpd(s)), chunk("ENDE", {})});
    check_every_prefix(
        file, [] { return std::make_unique<DMFFile>(); }, true);
    // The sum is 135, the offset of the first sample's data: the 66-byte header, the SMPI id and
    // size (8), the count (1), two descriptions of 1 + 1 + 22 bytes, the SMPD id and size (8) and
    // the first length prefix (4). It has to change with the sample names or their number.
    check_spoiled(
        file, [] { return std::make_unique<DMFFile>(); }, true, 0, 66 + 8 + 1 + 2 * 24 + 8 + 4);
}

}  // namespace
}  // namespace cnvt::test
