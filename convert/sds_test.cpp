// MIDI sample dumps: files that sox writes against what sox reads from them, the 7-bit packing
// on synthetic dumps, and broken dumps.
#include "convert/sds.h"
#include "convert/formats.h"
#include "convert/reader_test_util.h"

namespace cnvt::test {
namespace {

// A dump header: bits, period (ns), length, loop start and end (samples), loop type.
Builder sds_header(int bits, std::uint32_t period, std::uint32_t length,
                   std::uint32_t loop_start = 0, std::uint32_t loop_end = 0, int loop_type = 0x7F)
{
    // Gives the 21 bytes that Open reads as the header: seven up to the sample width, four values
    // of three bytes, the loop type and the end byte.
    Builder b;
    // Splits a value into three 7-bit groups, lowest first: 20000 becomes 20 1C 01 (hex). Values
    // above 21 bits lose their top.
    auto midi = [&b](std::uint32_t v) { b.u8(v & 0x7F).u8((v >> 7) & 0x7F).u8((v >> 14) & 0x7F); };
    b.u8(0xF0).u8(0x7E).u8(0).u8(0x01).u8(0).u8(0).u8(bits);
    midi(period);
    midi(length);
    midi(loop_start);
    midi(loop_end);
    b.u8(loop_type).u8(0xF7);
    return b;
}

// Data packets holding unsigned samples of `bits` (8 or 16), padded with zero bytes.
void sds_packets(Builder& b, int bits, const std::vector<std::uint32_t>& samples)
{
    // A packet has room for 120 data bytes: 40 samples of three bytes or 60 of two.
    const std::size_t per = bits == 16 ? 40 : 60;
    for (std::size_t p = 0, n = 0; n < samples.size(); ++p) {
        Bytes data;
        // Runs to the packet's full capacity even when the samples end earlier, so n can pass the
        // end of the vector and the outer loop then stops. An empty vector gives no packet.
        for (std::size_t i = 0; i < per; ++i, ++n) {
            const std::uint32_t s = n < samples.size() ? samples[n] : 0;
            if (bits == 16) {
                // The bits are pushed to the top of the three groups: 0xABCD becomes 55 73 20
                // (hex), the last byte holding only bits 1-0.
                data.push_back((s >> 9) & 0x7F);
                data.push_back((s >> 2) & 0x7F);
                data.push_back((s << 5) & 0x7F);
            } else {
                // Seven bits, then the lowest one at the top of the second byte: 0xFF becomes 7F
                // 40 (hex).
                data.push_back((s >> 1) & 0x7F);
                data.push_back((s << 6) & 0x7F);
            }
        }
        data.resize(120, 0);
        // Five lead bytes, 120 data bytes and two closing bytes make 127. The packet number wraps
        // after 127. The byte behind the data can stay 0, as read_buffer decodes the data bytes
        // only.
        b.u8(0xF0).u8(0x7E).u8(0).u8(0x02).u8(p & 0x7F).bytes(data).u8(0).u8(0xF7);
    }
}

TEST(SdsSox, DumpsThatSoxWritesConvertToWhatSoxReads)
{
    if (!have_program("sox")) GTEST_SKIP() << "sox is not installed";
    TempDir tmp;
    struct Case {
        int bits;
        int samples;  // a whole number of packets
    };
    // Both cases hold 1080 samples, which fill 27 packets at 16 bits and 18 packets at 8 bits.
    for (const Case c : {Case{16, 40 * 27}, Case{8, 60 * 18}}) {
        SCOPED_TRACE(c.bits);
        const std::string wav = tmp.path("in.wav"), sds = tmp.path("in.sds"),
                          ref = tmp.path("ref.raw");
        ASSERT_EQ(sh("sox -r 22050 -n -b 16 -c 1 " + q(wav) + " synth " +
                     std::to_string(c.samples) + "s sine 300-3000 vol 0.9"),
                  0);
        ASSERT_EQ(sh("sox " + q(wav) + " -b " + std::to_string(c.bits) + " " + q(sds)), 0);
        // The reference is unsigned and low byte first, like the data the reader delivers; without
        // dithering both can agree byte for byte.
        ASSERT_EQ(sh("sox -D " + q(sds) + " -t raw -e unsigned -b " + std::to_string(c.bits) +
                     " -L " + q(ref)),
                  0);
        ASSERT_EQ(DetectType(sds), ft_sds);
        QuietConsole quiet;
        SDSFile f;
        ASSERT_EQ(f.Open(sds), 0);
        ASSERT_EQ(f.Waves(), 1);
        // The dump stores a period in nanoseconds, so the rate is a cut quotient: 1000000000 /
        // 45351 gives 22050.
        EXPECT_EQ(f.wave(0).rate, 22050u);
        EXPECT_EQ(f.wave(0).size, std::uint64_t(c.samples) * c.bits / 8);
        EXPECT_EQ(f.wave(0).coding, c.bits == 16 ? c_16bit : 0);
        // Saved in the wave's own coding, so the comparison is about the decoded samples and not
        // about a conversion.
        ASSERT_EQ(f.Save_PCM(tmp.path("out.raw"), 0, f.wave(0).coding), 0);
        const Bytes ours = read_file(tmp.path("out.raw"));
        EXPECT_EQ(ours.size(), f.wave(0).size);
        EXPECT_TRUE(ours == read_file(ref));
        // Through the program too, as signed data.
        const std::string dir = tmp.path("o");
        EXPECT_EQ(run_convert({sds, dir, "-RAW"}).code, 0);
        // Overwrites the unsigned reference, because the file compared next holds signed samples.
        ASSERT_EQ(sh("sox -D " + q(sds) + " -t raw -e signed -b " + std::to_string(c.bits) +
                     " -L " + q(ref)),
                  0);
        EXPECT_TRUE(read_file(dir + "/IN.RAW") == read_file(ref));
    }
}

TEST(SdsFields, SixteenBitSamplesUseAllTheirBits)
{
    // Samples whose bits 8-2 (the second byte of a group) and 1-0 (the top of the third) matter.
    const std::vector<std::uint32_t> samples = {0x0000, 0xFFFF, 0x8000, 0xABCD, 0x0001, 0x0002,
                                                0x0004, 0x01FC, 0x0200, 0x7FFF, 0x1234, 0xFEDC};
    // A period of 20000 ns is 50000 Hz. The loop runs from sample 2 to 9, and type 1 means both
    // directions.
    Builder b = sds_header(16, 20000, samples.size(), 2, 9, 1);
    sds_packets(b, 16, samples);
    TempDir tmp;
    write_file(tmp.path("a.sds"), b);
    SDSFile f;
    ASSERT_EQ(f.Open(tmp.path("a.sds")), 0);
    const WaveInfo& w = f.wave(0);
    EXPECT_EQ(w.rate, 50000u);
    // Twelve samples of two bytes. The other 28 places in the packet are padding, which the
    // declared length keeps out of the wave.
    EXPECT_EQ(w.size, 24u);
    EXPECT_EQ(w.loop_mode, lm_loop | lm_bidi);
    EXPECT_EQ(w.loop_begin, 4u);  // samples doubled to bytes
    EXPECT_EQ(w.loop_end, 18u);
    ASSERT_EQ(f.Save_PCM(tmp.path("o.raw"), 0, c_16bit), 0);
    Bytes want;
    for (std::uint32_t s : samples) {
        want.push_back(s & 0xFF);
        want.push_back(s >> 8);
    }
    EXPECT_TRUE(read_file(tmp.path("o.raw")) == want);
}

TEST(SdsFields, EightBitSamplesAndLoopTypes)
{
    const std::vector<std::uint32_t> samples = {0x00, 0xFF, 0x80, 0x7F, 0x01, 0xFE};
    TempDir tmp;
    // 0x7F means no loop and 1 a loop in both directions; other types, such as 5 here, count as a
    // plain forward loop.
    for (const auto& [type, mode] : std::vector<std::pair<int, int>>{
             {0x7F, 0}, {0, lm_loop}, {1, lm_loop | lm_bidi}, {5, lm_loop}}) {
        Builder b = sds_header(8, 45351, samples.size(), 1, 4, type);
        sds_packets(b, 8, samples);
        write_file(tmp.path("a.sds"), b);
        SDSFile f;
        ASSERT_EQ(f.Open(tmp.path("a.sds")), 0);
        EXPECT_EQ(f.wave(0).loop_mode, mode) << type;
        // 8-bit samples are one byte each, so the loop points are not doubled.
        EXPECT_EQ(f.wave(0).loop_end, 4u);
        ASSERT_EQ(f.Save_PCM(tmp.path("o.raw"), 0, 0), 0);
        EXPECT_EQ(read_file(tmp.path("o.raw")), (Bytes{0x00, 0xFF, 0x80, 0x7F, 0x01, 0xFE}));
    }
}

TEST(SdsBroken, BadHeadersAreRefusedAndShortDumpsCut)
{
    TempDir tmp;
    struct Case {
        const char* what;
        Bytes file;
        int code;
    };
    Builder ok = sds_header(8, 45351, 60);
    sds_packets(ok, 8, std::vector<std::uint32_t>(60, 0x80));
    Builder period0 = sds_header(8, 0, 60);
    sds_packets(period0, 8, std::vector<std::uint32_t>(60, 0x80));
    // No packets follow: the sample width is checked right after the header has been read, so the
    // refusal comes first.
    Builder bits12 = sds_header(12, 45351, 60);
    const std::vector<Case> cases = {
        {"valid", ok.data(), 0},
        {"period 0", period0.data(), e_unsupported},
        {"12 bits", bits12.data(), e_bits},
        {"short header", Bytes(ok.data().begin(), ok.data().begin() + 20), e_read},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write_file(tmp.path("a.sds"), c.file);
        SDSFile f;
        EXPECT_EQ(f.Open(tmp.path("a.sds")), c.code);
    }
    // A length beyond the packets that are there: only whole packets count.
    Builder longer = sds_header(16, 45351, 1000);
    sds_packets(longer, 16, std::vector<std::uint32_t>(100, 0x1234));  // three packets, 120 samples
    // Cutting 10 of the 381 packet bytes leaves 371, which is two whole packets and a rest that
    // does not count.
    longer.data().erase(longer.data().end() - 10, longer.data().end());  // the third one cut
    write_file(tmp.path("a.sds"), longer);
    QuietConsole quiet;
    SDSFile f;
    ASSERT_EQ(f.Open(tmp.path("a.sds")), 0);
    // Two packets of 40 samples, two bytes each. The rest of the third packet would hold more
    // samples, but read_buffer reads only whole packets.
    EXPECT_EQ(f.wave(0).size, 160u);
    EXPECT_NE(quiet.err.str().find("holds 160 of 2000 bytes"), std::string::npos)
        << quiet.err.str();
    EXPECT_EQ(f.Save_PCM(tmp.path("o.raw"), 0, c_16bit), 0);
    // Saving must succeed on the shortened wave: the pump stops at the new size and does not reach
    // the broken packet.
    EXPECT_EQ(read_file(tmp.path("o.raw")).size(), 160u);
}

TEST(SdsBroken, EveryPrefix)
{
    Builder b = sds_header(16, 22675, 130, 0, 100, 0);
    // 130 samples take four packets, the last with ten samples and padding.
    sds_packets(b, 16, std::vector<std::uint32_t>(130, 0x4321));
    check_every_prefix(
        b, [] { return std::make_unique<SDSFile>(); }, false);
    // The spoiled range covers the 21 header bytes and, in the first packet, the five lead bytes
    // and one three-byte sample.
    check_spoiled(
        b, [] { return std::make_unique<SDSFile>(); }, false, 0, 21 + 8);
}

}  // namespace
}  // namespace cnvt::test
