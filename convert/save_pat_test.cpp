/*
 * Checks Save_PAT against patch files assembled by hand. patch_headers must come first, as it lays
 * down the 239 bytes of file, instrument and layer headers; wave_header and the sample bytes then
 * follow for each wave in turn. Two tests compare whole files that way, while the mode and loop
 * end cases read single fields at fixed offsets.
 */
#include <gtest/gtest.h>

#include "convert/bytes.h"
#include "convert/codecs.h"
#include "convert/save_test_util.h"
#include "convert/save_util.h"

namespace cnvt {
namespace {

using namespace test;

// The 96-byte header of one wave as the layout gives it.
void wave_header(Builder& b, const std::string& name, std::uint8_t fractions, std::uint32_t size,
                 std::uint32_t begin, std::uint32_t end, std::uint32_t rate, int lo, int hi,
                 int root, bool loops, int modes)
{
    b.field(name, 7).u8(fractions).le32(size).le32(begin).le32(end).le16(rate);
    // The table is indexed without a limit here, unlike in the writer, so callers must pass notes
    // of at most 107.
    b.le32(static_cast<std::uint32_t>(scale_table[lo]))
        .le32(static_cast<std::uint32_t>(scale_table[hi]));
    b.le32(static_cast<std::uint32_t>(scale_table[root]));
    b.le16(512).u8(7);
    for (int i = 0; i < 5; ++i) b.u8(63);
    b.u8(loops ? 230 : 63);
    for (int i = 0; i < 6; ++i) b.u8(246);
    b.zeros(6).u8(static_cast<std::uint32_t>(modes)).le16(60).le16(1024).zeros(36);
}

// data is the rounded estimate, not the exact sample byte count. The instrument and layer sizes
// build on it and differ by 47, the length of the layer header.
void patch_headers(Builder& b, int waves, std::uint32_t data, const std::string& instrument)
{
    std::string description = kCredit;
    description.resize(59, ' ');
    b.field("GF1PATCH110", 12).field("ID#000002", 10).field(description, 60);
    b.u8(1).u8(14).u8(1).le16(static_cast<std::uint32_t>(waves)).le16(127).le32(data).zeros(36);
    b.le16(0).field(instrument, 16).le32(data + 447).u8(1).zeros(40);
    b.u8(0).u8(0).le32(data + 400).u8(static_cast<std::uint32_t>(waves)).zeros(40);
}

TEST(SavePat, GoldenStereoLoopedWave)
{
    // 16-bit signed stereo, 100 frames: written mono, so sizes and loop points are halved.
    TempDir tmp;
    Source src;
    make_source(src, tmp.path("in.raw"), c_16bit | c_stereo | c_signed, 100, 44100);
    WaveInfo w = src.file.wave(0);
    w.name = "Strings";
    w.loop_mode = lm_loop | lm_bidi;
    w.loop_begin = 40;
    w.loop_end = 360;
    w.begin_fraction = 0x30;
    w.end_fraction = 0x50;
    w.lo = 12;
    w.root = 60;
    w.hi = 120;  // beyond the table: taken as 107
    src.file.add(w);
    const std::string out = tmp.path("a_rather_long_patch_name.pat");
    ASSERT_EQ(0, src.file.Save_PAT(out, 1));
    Builder b;
    // The data size estimate: 200 bytes rounded down to 32 plus 32.
    patch_headers(b, 1, 224, "a_rather_long_p");  // the base name, not the folder
    // The fractions byte joins the high nibbles of end (0x50) and begin (0x30) into 0x53. Mode 236
    // is the bidirectional loop, plus 1 for 16-bit data.
    wave_header(b, "String", 0x53, 200, 20, 180, 44100, 12, 107, 60, true, 236 + 1);
    // Bytes 0 and 1 of each 4-byte frame are its left sample, the one the mono wave keeps.
    for (std::size_t i = 0; i < 100; ++i) b.u8(src.data[4 * i]).u8(src.data[4 * i + 1]);
    EXPECT_EQ(read_file(out), b.data());
}

TEST(SavePat, ModesAndLoopEnds)
{
    struct Case {
        int coding, loop_mode;
        std::uint64_t loop_end;
        int modes;
        std::uint32_t end;  // stored loop end of a 64-byte wave
    };
    // Unsigned data adds 2 to the mode and 16-bit data adds 1, so the last case is 228 + 2 + 1 =
    // 231.
    const Case cases[] = {
        {0, 0, 30, 64 + 2, 62},                          // 8-bit unsigned, no loop: L - 2
        {c_signed, lm_loop, 30, 228, 30},                // forward
        {c_signed, lm_loop | lm_backward, 30, 244, 30},  // backward
        {c_16bit | c_signed, lm_loop, 0, 229, 62},       // loop end 0: L - 2
        {c_16bit, lm_loop, 100, 231, 62},                // past the end: L - 2
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.modes);
        TempDir tmp;
        Source src;
        make_source(src, tmp.path("in.raw"), c.coding, (c.coding & c_16bit) ? 32 : 64);
        WaveInfo w = src.file.wave(0);
        w.loop_mode = static_cast<std::uint8_t>(c.loop_mode);
        w.loop_begin = 2;
        w.loop_end = c.loop_end;
        src.file.add(w);
        ASSERT_EQ(0, src.file.Save_PAT(tmp.path("out.pat"), 1));
        Bytes f = read_file(tmp.path("out.pat"));
        // The three headers take 129, 63 and 47 bytes, so the wave header starts at 239. Within it
        // the loop begin is at 12, the loop end at 16 and the modes at 55.
        const std::size_t h = 129 + 63 + 47;
        ASSERT_EQ(f.size(), h + 96 + 64);
        EXPECT_EQ(f[h + 55], c.modes);
        EXPECT_EQ(get32le(&f[h + 12]), (c.loop_mode & lm_loop) ? 2u : 0u);
        EXPECT_EQ(get32le(&f[h + 16]), c.end);
    }
}

// Index -1 writes every wave into one patch: one layer holding them all, in order.
TEST(SavePat, AllWavesInOnePatch)
{
    TempDir tmp;
    Source src;
    make_source(src, tmp.path("in.raw"), c_16bit | c_signed, 50);
    WaveInfo a = src.file.wave(0);
    a.name = "Low";
    a.lo = 0;
    a.hi = 40;
    a.size = 40;
    WaveInfo b = a;
    b.name = "High";
    b.offset = 40;
    b.size = 60;
    b.lo = 40;
    b.hi = 80;
    b.root = 60;
    // A fresh source is needed because -1 writes every wave, and src already holds the whole
    // recording as wave 0.
    WaveSource two;
    ASSERT_EQ(0, two.Open(tmp.path("in.raw")));
    two.add(a);
    two.add(b);
    const std::string out = tmp.path("both.pat");
    ASSERT_EQ(0, two.Save_PAT(out, -1));
    Builder g;
    // 40 + 60 = 100 bytes round down to 96, then 32 is added.
    patch_headers(g, 2, 96 + 32, "both.pat");
    // Without a loop the end is the size less 2, here 38.
    wave_header(g, "Low", 0, 40, 0, 38, 22050, 0, 40, 48, false, 65);
    g.bytes(Bytes(src.data.begin(), src.data.begin() + 40));
    wave_header(g, "High", 0, 60, 0, 58, 22050, 40, 80, 60, false, 65);
    g.bytes(Bytes(src.data.begin() + 40, src.data.end()));
    EXPECT_EQ(read_file(out), g.data());
}

}  // namespace
}  // namespace cnvt
