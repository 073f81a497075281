// Roland S-550 disk images, built from their layout: the name block at 3072, 32 wave records at
// 6912, 12-bit wave data from 73728 (two samples in three bytes).
#include <algorithm>
#include <cstring>

#include "convert/formats.h"
#include "convert/reader_test_util.h"
#include "convert/sdk.h"

namespace cnvt::test {
namespace {

// One wave record to be placed on a test disk. Positions and lengths count samples, as in the
// record, and end is the last sample itself. The defaults describe a single sample at the start of
// the data area.
struct SdkWave {
    int slot;
    std::string name;
    std::uint8_t rate15k = 0, root = 60, bank = 0, half = 0, loop_mode = 0, volume = 100;
    std::uint32_t start = 0, end = 0, loop = 0, loop_length = 0;
};

// Packs 12-bit samples (the top 12 bits of each 16-bit value) two to three bytes.
Bytes pack12(const std::vector<std::uint16_t>& s)
{
    Bytes b;
    for (std::size_t i = 0; i < s.size(); i += 2) {
        // An odd count is filled up with a zero sample, so the output is a multiple of three
        // bytes.
        const std::uint16_t a = s[i], c = i + 1 < s.size() ? s[i + 1] : 0;
        b.push_back(a >> 8);
        // The middle byte shares its halves: 0x1230 and 0xFED0 pack to 12 3D FE.
        b.push_back((a & 0xF0) | ((c >> 4) & 0x0F));
        b.push_back(c >> 8);
    }
    return b;
}

// Builds an image of the given size, zero except for the tag, the disk name, the records and the
// data. Slots not listed keep a zero in byte 15, which makes the reader pass over them.
Bytes make_disk(const std::vector<SdkWave>& waves, const Bytes& data, std::uint64_t data_at,
                std::size_t size)
{
    Bytes d(size, 0);
    const char* tag = "MT25";
    std::memcpy(&d[9], tag, 4);
    const std::string first = "DISK NAME 12", second = "SECOND HALF!";
    std::memcpy(&d[3072 + 51], first.data(), 12);
    // The second half of the name is spread out, one character in four bytes, starting right
    // behind the first half.
    for (int i = 0; i < 12; ++i) d[3072 + 63 + 4 * i] = static_cast<std::uint8_t>(second[i]);
    for (const SdkWave& w : waves) {
        std::uint8_t* r = &d[6912 + 128 * w.slot];
        std::memcpy(r, w.name.data(), std::min<std::size_t>(8, w.name.size()));
        r[11] = w.rate15k;
        r[12] = w.root;
        r[13] = w.half;
        r[14] = w.bank;
        r[15] = 1;
        auto be24 = [](std::uint8_t* p, std::uint32_t v) {
            p[0] = v >> 16;
            p[1] = v >> 8;
            p[2] = v;
        };
        be24(r + 16, w.start);
        be24(r + 19, w.end);
        be24(r + 22, w.loop);
        r[25] = w.loop_mode;
        r[71] = w.volume;
        be24(r + 102, w.loop_length);
    }
    // Data that would run past the end of the image is left out as a whole, not cut.
    if (data_at + data.size() <= d.size())
        std::copy(data.begin(), data.end(), d.begin() + static_cast<std::ptrdiff_t>(data_at));
    return d;
}

TEST(Sdk, WaveRecordsAndTwelveBitData)
{
    std::vector<std::uint16_t> samples;
    // The low four bits are cleared because 12-bit packing cannot keep them; otherwise the
    // comparison at the end would fail.
    for (int i = 0; i < 1001; ++i)
        samples.push_back(static_cast<std::uint16_t>((i * 2654435761u) >> 16) & 0xFFF0);
    const Bytes packed = pack12(samples);
    // Slot 3, at 15 kHz, in bank 1 of the first half, with loop mode 1 for a loop in both
    // directions. The 1001 samples make the last packed pair half used.
    SdkWave a{3, "Piano A1", 1, 57, 1, 0, 1};
    a.start = 10;  // data at 73728 + 18432 + 15
    a.end = 10 + 1000;
    a.loop = 100;
    a.loop_length = 200;
    SdkWave b{7, "Bass", 0, 36, 0, 1, 3};
    b.start = 0;
    b.end = 1;  // two samples, in the second half of the disk
    const std::uint64_t at_a = 73728 + 18432 + 15;
    Bytes disk = make_disk({a, b}, packed, at_a, 73728 + 331776 + 64);
    const Bytes two = pack12({0x1230, 0xFED0});
    // Placed by hand, since make_disk copies only one run of data.
    std::copy(two.begin(), two.end(), disk.begin() + 73728 + 331776);
    TempDir tmp;
    write_file(tmp.path("d.sdk"), disk);
    ASSERT_EQ(DetectType(tmp.path("d.sdk")), ft_sdk);
    SDKFile f;
    ASSERT_EQ(f.Open(tmp.path("d.sdk")), 0);
    EXPECT_EQ(f.Text(), "DISK NAME 12SECOND HALF!");
    // Slots 3 and 7 become waves 0 and 1.
    ASSERT_EQ(f.Waves(), 2);
    const WaveInfo& w = f.wave(0);
    EXPECT_EQ(w.name, "Piano A1");
    EXPECT_EQ(w.offset, at_a);
    // 1001 samples of two bytes, although the image holds them in 1503 bytes.
    EXPECT_EQ(w.size, 2002u);
    EXPECT_EQ(w.rate, 15000u);
    EXPECT_EQ(w.root, 57);
    EXPECT_EQ(w.volume, 100);
    EXPECT_EQ(w.coding, c_16bit | c_signed);
    EXPECT_EQ(w.loop_mode, lm_loop | lm_bidi);
    EXPECT_EQ(w.loop_begin, 200u);
    // The record stores a loop length, not an end: 2 * (100 + 200) = 600.
    EXPECT_EQ(w.loop_end, 600u);
    EXPECT_EQ(f.wave(1).rate, 30000u);
    EXPECT_EQ(f.wave(1).loop_mode, lm_loop | lm_backward);
    EXPECT_EQ(f.wave(1).offset, 73728u + 331776);
    ASSERT_EQ(f.Save_PCM(tmp.path("o.raw"), 0, c_16bit | c_signed), 0);
    Bytes want;
    for (std::uint16_t s : samples) {
        want.push_back(s & 0xFF);
        want.push_back(s >> 8);
    }
    EXPECT_TRUE(read_file(tmp.path("o.raw")) ==
                want);  // an odd count: the last pair holds one sample
    ASSERT_EQ(f.Save_PCM(tmp.path("o.raw"), 1, c_16bit | c_signed), 0);
    // The samples come out low byte first, with the dropped four bits as zeros.
    EXPECT_EQ(read_file(tmp.path("o.raw")), (Bytes{0x30, 0x12, 0xD0, 0xFE}));
}

TEST(Sdk, WavesPastTheImageAreCutOrLeftOut)
{
    SdkWave a{0, "Cut", 0, 60, 0, 0, 2};
    a.end = 999;                      // 1500 bytes of data, of which 300 are there
    // Its data would start at 73728 + 10 * 18432 = 258048, while the image ends at 74028.
    SdkWave b{1, "Gone", 0, 60, 10};  // bank 10: behind the end
    b.end = 9;
    SdkWave c{2, "Empty", 0, 60};
    c.start = 5;
    c.end = 4;  // end before start
    const Bytes disk =
        make_disk({a, b, c}, pack12(std::vector<std::uint16_t>(200, 0x5550)), 73728, 73728 + 300);
    TempDir tmp;
    write_file(tmp.path("d.sdk"), disk);
    // Collects the reader's reports, so the message about the wave left out can be checked.
    std::ostringstream sink;
    std::ostream* old_err = console().err;
    set_console(*console().out, sink);
    SDKFile f;
    ASSERT_EQ(f.Open(tmp.path("d.sdk")), 0);
    set_console(*console().out, *old_err);
    ASSERT_EQ(f.Waves(), 1);
    // 300 packed bytes are 100 groups of three, each giving four bytes.
    EXPECT_EQ(f.wave(0).size, 400u);
    EXPECT_EQ(f.wave(0).loop_mode, 0);  // mode 2 is no loop
    EXPECT_EQ(f.Save_PCM(tmp.path("o.raw"), 0, c_16bit | c_signed), 0);
    EXPECT_EQ(read_file(tmp.path("o.raw")).size(), 400u);
    // Ten samples were declared, or 20 expanded bytes. Only the wave that was cut short enters the
    // list; the one with its end before its start is skipped without a report.
    EXPECT_NE(sink.str().find("(Gone) holds 0 of 20 bytes"), std::string::npos) << sink.str();
    // The records cut short.
    write_file(tmp.path("d.sdk"), Bytes(disk.begin(), disk.begin() + 8000));
    SDKFile g;
    EXPECT_EQ(g.Open(tmp.path("d.sdk")), e_read);
}

TEST(Sdk, EveryPrefix)
{
    // 300 samples fill 450 bytes and the image stops right behind them, so even the longest
    // shorter prefix lacks wave data.
    SdkWave a{0, "One"};
    a.end = 299;
    const Bytes disk =
        make_disk({a}, pack12(std::vector<std::uint16_t>(300, 0x1110)), 73728, 73728 + 450);
    check_every_prefix(
        disk, [] { return std::make_unique<SDKFile>(); }, false, 100);
    // The first wave record.
    check_spoiled(
        disk, [] { return std::make_unique<SDKFile>(); }, false, 6912, 6912 + 128);
}

}  // namespace
}  // namespace cnvt::test
