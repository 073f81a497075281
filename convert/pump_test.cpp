// The sample pump, raw output, listing and the conversion driver, on synthetic waves.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "convert/cnvtfile.h"
#include "convert/formats.h"
#include "convert/test_util.h"

namespace cnvt {
namespace {

using test::Bytes;
namespace fs = std::filesystem;

// A reader over a plain file whose waves the test describes.
class FakeFile : public CNVTFile {
public:
    // Only the type is set; Open is the inherited one, which finds no waves, so a file holds just
    // the waves that add hands in.
    explicit FakeFile(int type = ft_wav) { source_type_ = type; }
    void add(const WaveInfo& w) { add_wave(w); }
    void text(const std::string& t) { set_text(t); }
};

// Captures the console for one test.
struct Capture {
    std::ostringstream out, err;
    std::ostream* old_out;
    std::ostream* old_err;
    Capture() : old_out(console().out), old_err(console().err) { set_console(out, err); }
    // Runs before out and err are destroyed, so the console does not keep pointing at dead
    // streams, also when an ASSERT leaves the test early.
    ~Capture() { set_console(*old_out, *old_err); }
};

// The pump's result, computed sample by sample.
Bytes reference(const Bytes& data, int src, int flags)
{
    // The same limits write_sample sets: a mono source cannot give stereo, and an 8-bit source
    // gives neither 16-bit nor swapped output.
    if (!(src & c_stereo)) flags &= ~c_stereo;
    if (!(src & c_16bit)) flags &= ~(c_16bit | c_swapped);
    Bytes out;
    const bool mono = (src & c_stereo) && !(flags & c_stereo);
    const bool flip = (src & c_signed) != (flags & c_signed);
    if (src & c_16bit) {
        // An odd trailing byte is half a sample and falls away, as it does in the pump: 481 bytes
        // make 240 samples.
        std::size_t n = data.size() / 2;
        std::vector<std::uint16_t> s(n);
        for (std::size_t i = 0; i < n; ++i) {
            std::uint16_t v = (src & c_swapped) ? (data[2 * i] << 8 | data[2 * i + 1])
                                                : (data[2 * i] | data[2 * i + 1] << 8);
            // Adding 0x8000 modulo 65536 equals the pump's flip of the top bit, reached by another
            // route: 0x1234 becomes 0x9234 and 0x8000 becomes 0.
            if (flip) v = static_cast<std::uint16_t>(v + 0x8000);
            s[i] = v;
        }
        if (mono) {
            std::vector<std::uint16_t> m(n / 2);
            for (std::size_t i = 0; i < n / 2; ++i) m[i] = s[2 * i];
            s = m;
        }
        for (std::uint16_t v : s) {
            if (flags & c_16bit) {
                if (flags & c_swapped) {
                    out.push_back(v >> 8);
                    out.push_back(v & 0xFF);
                } else {
                    out.push_back(v & 0xFF);
                    out.push_back(v >> 8);
                }
            } else {
                out.push_back(v >> 8);
            }
        }
    } else {
        for (std::size_t i = 0; i < data.size(); ++i) {
            if (mono && (i & 1)) continue;
            if (mono && i + 1 >= data.size() && data.size() % 2)
                continue;  // a lone left byte is dropped
            out.push_back(flip ? static_cast<std::uint8_t>(data[i] ^ 0x80) : data[i]);
        }
    }
    return out;
}

// Compares write_sample with reference over pairs of source coding and flags. reference sees the
// whole wave at once while the pump works in chunks, so a sample or frame torn at a chunk edge
// would show as a difference.
TEST(Pump, EveryCodingAtChunkBoundaries)
{
    test::TempDir tmp;
    const Bytes data = test::pattern_bytes(4000, 3);
    test::write_file(tmp.path("in.bin"), data);
    // The pump's chunk is 480 bytes for 8-bit mono, 960 for 8-bit stereo or 16-bit mono and 1920
    // for 16-bit stereo. The sizes lie one below, on and one above each; 3843 is two of the
    // largest chunks and three bytes more.
    const std::size_t sizes[] = {0, 1, 2, 479, 480, 481, 959, 960, 961, 1919, 1920, 1921, 3843};
    for (int src = 0; src < 16; ++src) {
        // Byte order means nothing for one-byte samples, so such a source is left out. The flags
        // are not filtered: asking for more than the source has must be trimmed, not refused.
        if ((src & c_swapped) && !(src & c_16bit)) continue;
        for (int flags = 0; flags < 16; ++flags) {
            for (std::size_t size : sizes) {
                FakeFile f;
                ASSERT_EQ(0, f.Open(tmp.path("in.bin")));
                WaveInfo w;
                w.offset = 7;
                w.size = size;
                w.coding = static_cast<std::uint8_t>(src);
                f.add(w);
                ASSERT_EQ(0, f.Save_PCM(tmp.path("out.raw"), 0, flags));
                Bytes in(data.begin() + 7, data.begin() + 7 + static_cast<std::ptrdiff_t>(size));
                Bytes expect = reference(in, src, flags);
                ASSERT_EQ(test::read_file(tmp.path("out.raw")), expect)
                    << "src " << src << " flags " << flags << " size " << size;
            }
        }
    }
}

TEST(Pump, KnownSampleValues)
{
    test::TempDir tmp;
    // 8-bit unsigned to signed: 0x00 -> 0x80, 0x80 -> 0x00, 0xFF -> 0x7F.
    test::write_file(tmp.path("u8"), Bytes{0x00, 0x80, 0xFF});
    FakeFile f;
    ASSERT_EQ(0, f.Open(tmp.path("u8")));
    WaveInfo w;
    w.size = 3;
    f.add(w);
    ASSERT_EQ(0, f.Save_PCM(tmp.path("o"), 0, c_signed));
    EXPECT_EQ(test::read_file(tmp.path("o")), (Bytes{0x80, 0x00, 0x7F}));
    // Stereo 16-bit signed to -SND keeps both and adds 0x8000; to 8-bit unsigned mono the left
    // channel's high bytes remain.
    test::write_file(tmp.path("s16"), Bytes{0x34, 0x12, 0x78, 0x56, 0x00, 0x80, 0xFF, 0x7F});
    FakeFile g;
    ASSERT_EQ(0, g.Open(tmp.path("s16")));
    w.size = 8;
    w.coding = c_stereo | c_signed | c_16bit;
    g.add(w);
    ASSERT_EQ(0, g.Save_PCM(tmp.path("o"), 0, c_stereo | c_16bit));
    EXPECT_EQ(test::read_file(tmp.path("o")),
              (Bytes{0x34, 0x92, 0x78, 0xD6, 0x00, 0x00, 0xFF, 0xFF}));
    // Three steps combine here: the sign flip makes the left words 0x9234 and 0x0000, the right
    // ones go, and the high bytes stay.
    ASSERT_EQ(0, g.Save_PCM(tmp.path("o"), 0, 0));
    EXPECT_EQ(test::read_file(tmp.path("o")), (Bytes{0x92, 0x00}));
}

TEST(Pump, ErrorsLeaveNoFileAndDoNotPoisonTheNextWave)
{
    test::TempDir tmp;
    test::write_file(tmp.path("in"), test::pattern_bytes(100));
    FakeFile f;
    // The open check comes before the index check: index 0 is undefined here as well, yet
    // e_not_open is returned.
    EXPECT_EQ(e_not_open, f.Save_PCM(tmp.path("o"), 0, 0));
    ASSERT_EQ(0, f.Open(tmp.path("in")));
    EXPECT_EQ(e_already_open, f.Open(tmp.path("in")));
    WaveInfo bad;
    bad.offset = 50;
    bad.size = 80;  // runs past the end
    f.add(bad);
    WaveInfo good;
    good.offset = 10;
    good.size = 20;
    f.add(good);
    EXPECT_EQ(e_undefined, f.Save_PCM(tmp.path("o"), 2, 0));
    // The target exists beforehand, so the test shows that output replaces a file only on commit,
    // which a failed read does not reach.
    test::write_file(tmp.path("keep"), Bytes{1, 2, 3});
    EXPECT_EQ(e_read, f.Save_PCM(tmp.path("keep"), 0, 0));
    EXPECT_EQ(test::read_file(tmp.path("keep")), (Bytes{1, 2, 3}));  // the old file is untouched
    // Works after the failed read because write_sample clears the stream before it seeks.
    EXPECT_EQ(0, f.Save_PCM(tmp.path("o"), 1, 0));
    EXPECT_EQ(test::read_file(tmp.path("o")).size(), 20u);
    // Write failures, also those seen only at close, are error 7.
    EXPECT_EQ(e_write, f.Save_PCM("/dev/full", 1, 0));
    fs::create_directory(tmp.path("dir"));
    EXPECT_EQ(e_open, f.Save_PCM(tmp.path("dir"), 1, 0));
    EXPECT_EQ(e_open, f.Save_PCM(tmp.path("missing/o"), 1, 0));
    f.Close();
    EXPECT_EQ(f.Waves(), 0);
    EXPECT_EQ(f.Size(), 0u);
}

TEST(Listing, ShowsWavesLoopsAndNotes)
{
    test::TempDir tmp;
    test::write_file(tmp.path("song.wav"), Bytes(10));
    FakeFile f;
    ASSERT_EQ(0, f.Open(tmp.path("song.wav")));
    f.text("A text");
    WaveInfo a;
    // The literal is split because \x01C would be read as the single escape 0x1C. The control
    // character appears as a space in the listing.
    a.name =
        "Piano\x01"
        "C";
    a.size = 1234;
    a.rate = 44100;
    a.lo = 12;
    a.root = 57;
    a.hi = 127;
    a.coding = c_16bit | c_stereo;
    a.loop_mode = lm_loop | lm_bidi;
    a.loop_begin = 10;
    a.loop_end = 1000;
    f.add(a);
    WaveInfo b;
    b.name = "A very long wave name indeed";
    b.size = 5;
    b.lo = 108;
    b.root = 200;
    b.loop_mode = lm_backward;  // no loop bit: no positions
    f.add(b);
    Capture c;
    ASSERT_EQ(0, f.View());
    EXPECT_EQ(
        c.out.str(),
        "\n  File    : song.wav\n  Text    : A text\n  Source  : Microsoft Windows RIFF WAVE\n\n"
        "    WaveSample      Size    Rate   Lo Root Hi   Ste 16B Loop   Begin   End\n"
        "    ------------------------------------------------------------------------\n"
        "    Piano C           1234  44100  C1  A4  B8    x   x  <-->      10    1000\n"
        "    A very long wa       5  22100  ??  ??  B8    -   -  <-- \n"
        "\n\t\t\t2 WaveSample(s) use 1239 Bytes\n");
}

TEST(Listing, UnknownFileShowsOnlyItsInfo)
{
    test::TempDir tmp;
    // These four bytes match no known format, yet GetFileType still returns a reader that opens;
    // its listing ends after the source line.
    test::write_file(tmp.path("x.bin"), Bytes{1, 2, 3, 4});
    auto f = GetFileType(tmp.path("x.bin"));
    ASSERT_EQ(0, f->Open(tmp.path("x.bin")));
    Capture c;
    EXPECT_EQ(0, f->View());
    EXPECT_EQ(c.out.str(), "\n  File    : x.bin\n  Text    : No Text\n  Source  : Unknown\n\n");
    CNVTFile closed;
    EXPECT_EQ(e_not_open, closed.View());
    EXPECT_EQ(e_not_open, closed.ShowInfo());
}

TEST(Driver, RefusesTargetsItCannotWrite)
{
    test::TempDir tmp;
    test::write_file(tmp.path("in.wav"), Bytes(10));
    struct Case {
        int source, target, code;
    };
    const Case cases[] = {
        {ft_wav, ft_gkh, e_out_format},     {ft_wav, ft_ins, e_out_format},
        {ft_wav, ft_txw, e_out_format},     {ft_wav, ft_sdk, e_out_format},
        {ft_wav, ft_wav, e_same_format},    {ft_wav, ft_out, e_invalid_option},
        {ft_uwf, ft_out, e_invalid_option}, {ft_ins, ft_out, e_invalid_option},
        {ft_dmf, ft_out, e_out_format},
    };
    for (const Case& k : cases) {
        FakeFile f(k.source);
        ASSERT_EQ(0, f.Open(tmp.path("in.wav")));
        WaveInfo w;
        w.size = 4;
        f.add(w);
        Capture c;
        EXPECT_EQ(k.code, f.Convert(k.target, tmp.dir())) << k.source << " -> " << k.target;
    }
}

TEST(Driver, NamesOutputsAndWritesEveryWave)
{
    test::TempDir tmp;
    test::write_file(tmp.path("mysong.mod"), test::pattern_bytes(200));
    FakeFile f(ft_mod);
    ASSERT_EQ(0, f.Open(tmp.path("mysong.mod")));
    // Twelve waves take the index from 00 to 11, so both a padded and a full two-digit number
    // occur. The wave data fills 120 of the 200 bytes.
    for (int i = 0; i < 12; ++i) {
        WaveInfo w;
        w.offset = static_cast<std::uint64_t>(i) * 10;
        w.size = 10;
        w.coding = c_signed;
        f.add(w);
    }
    Capture c;
    ASSERT_EQ(0, f.Convert(ft_snd, tmp.dir()));
    for (int i = 0; i < 12; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "MYSONG%02d.SND", i);
        EXPECT_TRUE(fs::exists(tmp.path(name))) << name;
    }
    EXPECT_NE(
        c.out.str().find("\tExtracting NoName       (    10 Bytes, 22100 Hz)  -->  MYSONG11.SND"),
        std::string::npos)
        << c.out.str();
    // The same waves again in this run would overwrite what was just written: refused.
    EXPECT_EQ(0, f.Convert(ft_snd, tmp.dir()));
    // The result stays 0: a refused wave is reported on the error stream and does not fail
    // Convert.
    EXPECT_NE(c.err.str().find(
                  "ERROR   : The target and the source file have the same name (MYSONG00.SND)"),
              std::string::npos);
    reset_outputs();
}

TEST(Driver, NeverWritesOverItsInput)
{
    test::TempDir tmp;
    // An AIFF named like the raw output it would produce.
    test::write_file(tmp.path("DRUM.RAW"), test::pattern_bytes(64));
    FakeFile f(ft_aif);
    ASSERT_EQ(0, f.Open(tmp.path("DRUM.RAW")));
    WaveInfo w;
    w.size = 64;
    f.add(w);
    Capture c;
    // The output goes to the input's own directory without a number in its name, so both paths are
    // the same.
    EXPECT_EQ(0, f.Convert(ft_raw, tmp.dir()));
    EXPECT_NE(c.err.str().find("(DRUM.RAW)"), std::string::npos);
    EXPECT_EQ(test::read_file(tmp.path("DRUM.RAW")), test::pattern_bytes(64));
    reset_outputs();
}

TEST(Helpers, FileNames)
{
    struct Case {
        const char* name;
        int index;
        const char* ext;
        const char* out;
    };
    // Base and number share eight places: the number has at least two digits and the base gives
    // way, so index 100 leaves five characters and 1099 leaves four. Index -1 adds no number. The
    // base ends at the first dot, and an empty one becomes NONAME.
    const Case cases[] = {
        {"MYSONG.MOD", 11, "SND", "MYSONG11.SND"},
        {"DRUM.WAV", -1, "AU", "DRUM.AU"},
        {"LONGERNAME.WAV", -1, "RAW", "LONGERNA.RAW"},
        {"LONGERNAME.WAV", 3, "RAW", "LONGER03.RAW"},
        {"SHARE.S3M", 100, "RAW", "SHARE100.RAW"},
        {"SHAREWARE.S3M", 100, "RAW", "SHARE100.RAW"},
        {"SHAREWARE.S3M", 1099, "RAW", "SHAR1099.RAW"},
        {"a b*c.wav", -1, "SMP", "A_B_C.SMP"},
        {"x.y.z", 120, "RAW", "X120.RAW"},
        {"drum.wav", -1, "", "DRUM."},
        {"ab+,:?.voc", -1, "VOC", "AB____.VOC"},
        {".hidden.wav", -1, "RAW", "NONAME.RAW"},
        {".x", 2, "SND", "NONAME02.SND"},
        // A cut never splits a UTF-8 character; bytes that are not UTF-8 are cut where they fall.
        {"abcdefg\xC3\xA9.wav", -1, "AIF", "ABCDEFG.AIF"},
        {"abcde\xC3\xA9.mtm", 0, "RAW", "ABCDE00.RAW"},
        {"abcd\xE2\x82\xAC.wav", 1, "RAW", "ABCD01.RAW"},
        {"abcd\xF0\x9F\x8E\xB5.voc", 2, "RAW", "ABCD02.RAW"},
        {"abcdef\xC3\xA9.wav", -1, "AU", "ABCDEF\xC3\xA9.AU"},
        {"abcdefg\xA9\xA9.wav", -1, "AU", "ABCDEFG\xA9.AU"},
    };
    for (const Case& c : cases) EXPECT_EQ(GetFileName(c.name, c.index, c.ext), c.out) << c.name;
}

TEST(Helpers, CopyNameAndTextFields)
{
    // The size counts one place for a terminator: 12 gives 11 characters. What follows the zero
    // byte is blanked.
    EXPECT_EQ(CopyName("Hello\0World", 12), std::string("Hello      "));
    EXPECT_EQ(CopyName("A\x01\x7F\xC8Z", 6), std::string("A   Z"));
    EXPECT_EQ(CopyName("abcdef", 4), std::string("abc"));
    // The length is passed because a plain literal would stop at the zero byte. TextField ends
    // there too and drops trailing blanks only.
    EXPECT_EQ(TextField(std::string("Name\0junk", 9), 34), "Name");
    EXPECT_EQ(TextField("  padded  ", 34), "  padded");
    EXPECT_EQ(NoteName(0), std::string("C0"));
    EXPECT_EQ(NoteName(107), std::string("B8"));
    // Nine octaves of twelve notes are named, 0 to 107; 108 is the first without a name.
    EXPECT_EQ(NoteName(108), std::string("??"));
    EXPECT_EQ(NoteName(109), std::string("??"));
}

TEST(Helpers, KeyRanges)
{
    auto ranges = [](std::initializer_list<std::pair<int, int>> r) {
        std::vector<WaveInfo> v;
        for (auto [lo, hi] : r) {
            WaveInfo w;
            w.lo = static_cast<std::uint8_t>(lo);
            w.hi = static_cast<std::uint8_t>(hi);
            v.push_back(w);
        }
        return v;
    };
    EXPECT_TRUE(CheckRange(ranges({{0, 40}, {40, 80}})));  // touching in one note passes
    // The ranges share two notes, 40 and 41.
    EXPECT_FALSE(CheckRange(ranges({{0, 41}, {40, 80}})));
    EXPECT_FALSE(CheckRange(ranges({{50, 40}})));
    // Order does not matter: the lowest range comes last.
    EXPECT_TRUE(CheckRange(ranges({{10, 20}, {30, 40}, {0, 5}})));
}

// CheckError returns the code it gets, so callers can pass it on. Zero prints nothing, and without
// a name the parentheses are left out.
TEST(Helpers, CheckErrorReportsOnTheErrorStream)
{
    Capture c;
    EXPECT_EQ(0, CheckError(0, "x"));
    EXPECT_EQ(7, CheckError(7, "out.raw"));
    EXPECT_EQ(16, CheckError(16));
    EXPECT_EQ(c.out.str(), "");
    EXPECT_EQ(c.err.str(),
              "\n  ERROR   : File can't be written (OUT.RAW)\n\n  ERROR   : There are no files to "
              "convert\n");
}

}  // namespace
}  // namespace cnvt
