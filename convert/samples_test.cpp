// The sample-format readers (WAV, AIFF, AU, VOC, 8SVX, Samplevision, TX-16W) against files that
// sox and libsndfile write: our raw output must be the PCM that sox reads from them.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <sstream>

#include "convert/aiff.h"
#include "convert/au.h"
#include "convert/formats.h"
#include "convert/iff.h"
#include "convert/smp.h"
#include "convert/test_util.h"
#include "convert/txw.h"
#include "convert/voc.h"
#include "convert/wav.h"

namespace cnvt {
namespace {

using test::Builder;
using test::Bytes;
using test::q;
using test::sh;
namespace fs = std::filesystem;

bool have_sox()
{
    static const bool have = test::have_program("sox");
    return have;
}

struct SoxCase {
    const char* name;  // the fixture's file name (its extension tells sox the format)
    const char* make;  // sox output options
    int channels;
    const char* voices;   // synth voices: one per channel
    int type;             // the format number we detect
    int bits;             // sample width of our output
    std::size_t compare;  // compare only this many bytes (0: all), for formats sox pads
};

const SoxCase kSoxCases[] = {
    {"u8m.wav", "-r 8000 -b 8 -e unsigned -c 1", 1, "sine 440", ft_wav, 8, 0},
    {"u8s.wav", "-r 11025 -b 8 -e unsigned -c 2", 2, "sine 440 square 300", ft_wav, 8, 0},
    {"s16m.wav", "-r 22050 -b 16 -c 1", 1, "sine 440", ft_wav, 16, 0},
    {"s16s.wav", "-r 44100 -b 16 -c 2", 2, "sine 440 sawtooth 200", ft_wav, 16, 0},
    {"s16m.aiff", "-r 22050 -b 16 -c 1", 1, "sine 440", ft_aif, 16, 0},
    {"s16s.aiff", "-r 48000 -b 16 -c 2", 2, "sine 440 square 100", ft_aif, 16, 0},
    {"s8m.aiff", "-r 8000 -b 8 -c 1", 1, "sine 300", ft_aif, 8, 0},
    {"lin16.au", "-r 8000 -b 16 -e signed -c 1", 1, "sine 440", ft_au, 16, 0},
    {"lin16s.au", "-r 16000 -b 16 -e signed -c 2", 2, "sine 440 sine 1000", ft_au, 16, 0},
    {"lin8.au", "-r 8000 -b 8 -e signed -c 1", 1, "sine 440", ft_au, 8, 0},
    {"mulaw.au", "-r 8000 -e mu-law -c 1", 1, "sine 440", ft_au, 16, 0},
    {"mulaws.au", "-r 8000 -e mu-law -c 2", 2, "sine 440 square 220", ft_au, 16, 0},
    {"u8m.voc", "-r 8000 -b 8 -c 1", 1, "sine 440", ft_voc, 8, 0},
    {"s8m.8svx", "-r 8363 -b 8 -c 1", 1, "sine 440", ft_iff, 8, 0},
    {"s16m.smp", "-r 22050 -b 16 -c 1", 1, "sine 440", ft_smp, 16, 0},
    {"m.txw", "-r 33333 -c 1", 1, "sine 440", ft_txw, 16, 0},
};

// Makes a fixture with sox: a little more than a second, so that the pump runs many chunks.
std::string make_fixture(const test::TempDir& tmp, const SoxCase& c)
{
    std::string path = tmp.path(c.name);
    std::string cmd =
        "sox -D -n " + std::string(c.make) + " " + q(path) + " synth 1.013 " + c.voices;
    if (sh(cmd) != 0) return std::string();
    return path;
}

// sox's PCM of a file, in our raw coding.
Bytes sox_raw(const test::TempDir& tmp, const std::string& in, int bits, bool is_signed,
              int channels)
{
    std::string out = tmp.path("sox.raw");
    std::string cmd = "sox -D " + q(in) + " -t raw -e " + (is_signed ? "signed" : "unsigned") +
                      " -b " + std::to_string(bits) + " -c " + std::to_string(channels) + " -L " +
                      q(out);
    if (sh(cmd) != 0) return Bytes{0xDE, 0xAD};
    return test::read_file(out);
}

std::string raw_name(const std::string& file, const char* ext)
{
    return GetFileName(file, -1, ext);
}

TEST(SampleReaders, RawOutputEqualsSox)
{
    if (!have_sox()) GTEST_SKIP() << "sox not installed";
    test::TempDir tmp;
    for (const SoxCase& c : kSoxCases) {
        SCOPED_TRACE(c.name);
        std::string in = make_fixture(tmp, c);
        ASSERT_FALSE(in.empty()) << "sox could not write " << c.name;
        EXPECT_EQ(DetectType(in), c.type);
        for (bool is_signed : {true, false}) {
            const char* ext = is_signed ? "RAW" : "SND";
            std::string outdir = tmp.path(std::string("out_") + c.name);
            auto r = test::run_convert({in, outdir, is_signed ? "-RAW" : "-SND"});
            ASSERT_EQ(r.code, 0);
            ASSERT_EQ(r.err, "");
            Bytes ours = test::read_file(outdir + "/" + raw_name(c.name, ext));
            Bytes ref = sox_raw(tmp, in, c.bits, is_signed, c.channels);
            ASSERT_GT(ours.size(), 1000u);
            if (c.type == ft_txw)
                ref.resize(std::min(ref.size(), ours.size()));  // sox pads the last block
            EXPECT_EQ(ours.size(), ref.size()) << ext;
            EXPECT_TRUE(ours == ref) << ext;
        }
    }
}

TEST(SampleReaders, DepthAndChannelReductionMatchSox)
{
    if (!have_sox()) GTEST_SKIP() << "sox not installed";
    test::TempDir tmp;
    const SoxCase& c = kSoxCases[3];  // 16-bit stereo WAV
    std::string in = make_fixture(tmp, c);
    ASSERT_FALSE(in.empty());
    // -669 gives 8-bit unsigned mono: the left channel's high bytes. sox's "remix 1" keeps the left
    // channel; sox rounds when it drops bits where we truncate, so compare against truncation.
    auto r = test::run_convert({in, tmp.path("o"), "-669"});
    ASSERT_EQ(r.code, 0);
    Bytes ours = test::read_file(tmp.path("o/S16S.SND"));
    std::string left = tmp.path("left.raw");
    ASSERT_EQ(0, sh("sox -D " + q(in) + " -t raw -e signed -b 16 -L " + q(left) + " remix 1"));
    Bytes l = test::read_file(left);
    ASSERT_EQ(ours.size() * 2, l.size());
    for (std::size_t i = 0; i < ours.size(); ++i)
        ASSERT_EQ(ours[i], static_cast<std::uint8_t>(l[2 * i + 1] ^ 0x80)) << i;
}

// libsndfile writes what sox does not: instrument chunks with loops, LIST INFO, extensible WAV.
std::string write_sndfile(const std::string& path, int format, int channels, int rate, int frames,
                          const SF_INSTRUMENT* inst, const char* software)
{
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!f) return std::string();
    if (software) sf_set_string(f, SF_STR_SOFTWARE, software);
    if (inst) sf_command(f, SFC_SET_INSTRUMENT, const_cast<SF_INSTRUMENT*>(inst), sizeof *inst);
    std::vector<short> data(static_cast<std::size_t>(frames * channels));
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<short>((i * 7919) % 65536 - 32768);
    sf_writef_short(f, data.data(), frames);
    sf_close(f);
    return path;
}

// An AIFF with INST and MARK chunks (libsndfile reads them but no longer writes them, so the file
// is built here and libsndfile's reading of it is the oracle).
Bytes aiff_with_loop(int channels, std::uint16_t mode, std::uint32_t begin, std::uint32_t end,
                     std::uint32_t frames)
{
    Builder b;
    b.str("FORM").be32(0).str("AIFF");
    b.str("COMM").be32(18).be16(static_cast<std::uint32_t>(channels)).be32(frames).be16(16);
    b.bytes({0x40, 0x0D, 0xFA, 0, 0, 0, 0, 0, 0, 0});  // 32000 Hz
    b.str("MARK").be32(2 + 2 * 16).be16(2);
    b.be16(1).be32(begin).u8(8).str("beg loop").u8(0);
    b.be16(2).be32(end).u8(8).str("end loop").u8(0);
    b.str("INST").be32(20).bytes({60, 0, 36, 96, 1, 127}).be16(0);
    b.be16(mode).be16(1).be16(2).be16(0).be16(0).be16(0);
    const std::uint32_t bytes = frames * 2 * static_cast<std::uint32_t>(channels);
    b.str("SSND").be32(8 + bytes).be32(0).be32(0).bytes(test::pattern_bytes(bytes, 9));
    Bytes out = b.data();
    test::put_be32(out, 4, static_cast<std::uint32_t>(out.size() - 8));
    return out;
}

TEST(SampleReaders, AiffInstrumentLoopAndKeyRange)
{
    test::TempDir tmp;
    test::write_file(tmp.path("loop.aiff"), aiff_with_loop(2, 1, 100, 900, 1000));
    const std::string p = tmp.path("loop.aiff");
    // libsndfile's view of the file.
    SF_INFO info{};
    SNDFILE* sf = sf_open(p.c_str(), SFM_READ, &info);
    ASSERT_TRUE(sf);
    SF_INSTRUMENT inst{};
    ASSERT_EQ(SF_TRUE, sf_command(sf, SFC_GET_INSTRUMENT, &inst, sizeof inst));
    sf_close(sf);
    ASSERT_EQ(inst.loop_count, 1);
    AIFFFile f;
    ASSERT_EQ(0, f.Open(p));
    ASSERT_EQ(f.Waves(), 1);
    const WaveInfo& w = f.wave(0);
    EXPECT_EQ(w.rate, static_cast<std::uint32_t>(info.samplerate));
    EXPECT_EQ(w.size, static_cast<std::uint64_t>(info.frames) * 4);
    EXPECT_EQ(w.root, inst.basenote);
    EXPECT_EQ(w.lo, inst.key_lo);
    EXPECT_EQ(w.hi, inst.key_hi);
    EXPECT_EQ(w.loop_mode, lm_loop);
    EXPECT_EQ(inst.loops[0].mode, SF_LOOP_FORWARD);
    EXPECT_EQ(w.loop_begin, inst.loops[0].start * 4);  // frames of 2 channels x 2 bytes
    EXPECT_EQ(w.loop_end, inst.loops[0].end * 4);
    EXPECT_EQ(w.coding, c_signed | c_16bit | c_swapped | c_stereo);
    auto r = test::run_convert({p});
    EXPECT_NE(r.out.find(
                  "    NoName            4000  32000  C3  C5  C8    x   x   -->     400    3600\n"),
              std::string::npos)
        << r.out;
    if (have_sox()) {
        r = test::run_convert({p, tmp.path("o"), "-RAW"});
        EXPECT_EQ(test::read_file(tmp.path("o/LOOP.RAW")), sox_raw(tmp, p, 16, true, 2));
    }

    test::write_file(tmp.path("pingpong.aiff"), aiff_with_loop(1, 2, 50, 70, 100));
    AIFFFile g;
    ASSERT_EQ(0, g.Open(tmp.path("pingpong.aiff")));
    EXPECT_EQ(g.wave(0).loop_mode, lm_loop | lm_bidi);
    EXPECT_EQ(g.wave(0).loop_begin, 100u);
    EXPECT_EQ(g.wave(0).loop_end, 140u);
}

TEST(SampleReaders, WavWithInfoListAndExtensibleFormat)
{
    test::TempDir tmp;
    std::string p = write_sndfile(tmp.path("info.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 22050,
                                  777, nullptr, "Tested by the suite");
    ASSERT_FALSE(p.empty());
    WAVFile f;
    ASSERT_EQ(0, f.Open(p));
    EXPECT_EQ(f.Text().rfind("Tested by the suite", 0), 0u) << f.Text();
    EXPECT_EQ(f.wave(0).size, 1554u);
    std::string x = write_sndfile(tmp.path("ext.wav"), SF_FORMAT_WAVEX | SF_FORMAT_PCM_16, 2, 44100,
                                  1000, nullptr, nullptr);
    ASSERT_FALSE(x.empty());
    WAVFile g;
    ASSERT_EQ(0, g.Open(x));
    EXPECT_EQ(g.wave(0).coding, c_signed | c_16bit | c_stereo);
    EXPECT_EQ(g.wave(0).size, 4000u);
    if (have_sox()) {
        auto r = test::run_convert({x, tmp.path("o"), "-RAW"});
        EXPECT_EQ(test::read_file(tmp.path("o/EXT.RAW")), sox_raw(tmp, x, 16, true, 2));
    }
    // Float data in an extensible fmt stays unsupported.
    std::string fl = write_sndfile(tmp.path("float.wav"), SF_FORMAT_WAVEX | SF_FORMAT_FLOAT, 1,
                                   8000, 10, nullptr, nullptr);
    WAVFile h;
    EXPECT_EQ(e_compression, h.Open(fl));
    std::string w24 = write_sndfile(tmp.path("w24.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_24, 1, 8000,
                                    10, nullptr, nullptr);
    WAVFile k;
    EXPECT_EQ(e_bits, k.Open(w24));
}

// A RIFF WAVE built by hand: fmt, any extra chunks, data.
Bytes wav(int channels, int bits, const Bytes& data, const Bytes& before_data = {})
{
    Builder b;
    b.str("RIFF").le32(0).str("WAVE");
    b.str("fmt ")
        .le32(16)
        .le16(1)
        .le16(static_cast<std::uint32_t>(channels))
        .le32(8000)
        .le32(8000)
        .le16(1)
        .le16(static_cast<std::uint32_t>(bits));
    b.bytes(before_data);
    b.str("data").le32(static_cast<std::uint32_t>(data.size())).bytes(data);
    return b.data();
}

TEST(SampleReaders, WavChunkWalk)
{
    test::TempDir tmp;
    // An odd LIST chunk is padded: the data behind it is found.
    Builder list;
    list.str("LIST").le32(4 + 8 + 5).str("INFO").str("INAM").le32(5).str("Snare").u8(0);
    test::write_file(tmp.path("a.wav"), wav(1, 8, {1, 2, 3, 4}, list.data()));
    WAVFile a;
    ASSERT_EQ(0, a.Open(tmp.path("a.wav")));
    EXPECT_EQ(a.wave(0).name, "Snare");
    EXPECT_EQ(a.wave(0).size, 4u);
    EXPECT_EQ(a.wave(0).loop_end, 3u);
    struct Case {
        Bytes file;
        int code;
    };
    const Case cases[] = {
        {wav(3, 8, {1, 2, 3}), e_channels},
        {wav(0, 8, {1, 2, 3}), e_channels},
        {wav(1, 24, {1, 2, 3}), e_bits},
        {Builder().str("RIFF").le32(4).str("WAVE").data(), e_unsupported},
        {Builder().str("RIFF").le32(4).str("WAVE").str("data").le32(2).le16(0).data(),
         e_unsupported},
    };
    int i = 0;
    for (const Case& c : cases) {
        test::write_file(tmp.path("c.wav"), c.file);
        WAVFile w;
        EXPECT_EQ(w.Open(tmp.path("c.wav")), c.code) << i++;
    }
    // A data size past the end of the file: the data that is there.
    Bytes cut = wav(1, 8, {9, 8, 7, 6, 5});
    cut.resize(cut.size() - 2);
    test::write_file(tmp.path("cut.wav"), cut);
    WAVFile w;
    ASSERT_EQ(0, w.Open(tmp.path("cut.wav")));
    EXPECT_EQ(w.wave(0).size, 3u);
}

TEST(SampleReaders, AiffEdgeCases)
{
    test::TempDir tmp;
    auto aiff = [](bool inst, bool mark, std::uint32_t ssnd_offset, std::uint16_t block) {
        Builder b;
        b.str("FORM").be32(0).str("AIFF");
        b.str("COMM").be32(18).be16(1).be32(4).be16(16).bytes(
            {0x40, 0x0D, 0xAC, 0x44, 0, 0, 0, 0, 0, 0});
        if (inst)
            b.str("INST").be32(20).bytes(
                {60, 0, 10, 100, 1, 127, 0, 0, 0, 1, 0, 1, 0, 2, 0, 0, 0, 0, 0, 0});
        if (mark)
            b.str("MARK")
                .be32(2 + 2 * (2 + 4 + 4))
                .be16(2)
                .be16(1)
                .be32(1)
                .u8(3)
                .str("beg")
                .be16(7)
                .be32(3)
                .u8(3)
                .str("end");
        b.str("NAME").be32(3).str("Odd").u8(0);  // odd chunk, padded
        b.str("SSND")
            .be32(8 + ssnd_offset + 8)
            .be32(ssnd_offset)
            .be32(block)
            .zeros(ssnd_offset)
            .bytes({1, 2, 3, 4, 5, 6, 7, 8});
        return b.data();
    };
    // INST without MARK: key range, no loop.
    test::write_file(tmp.path("a.aif"), aiff(true, false, 0, 0));
    AIFFFile a;
    ASSERT_EQ(0, a.Open(tmp.path("a.aif")));
    EXPECT_EQ(a.wave(0).root, 60);
    EXPECT_EQ(a.wave(0).lo, 10);
    EXPECT_EQ(a.wave(0).hi, 100);
    EXPECT_EQ(a.wave(0).loop_mode, 0);
    EXPECT_EQ(a.wave(0).loop_end, 7u);
    EXPECT_EQ(a.wave(0).name, "Odd");
    EXPECT_EQ(a.wave(0).rate, 22050u);
    // Loop markers that are not there (id 2 is missing): no loop.
    test::write_file(tmp.path("b.aif"), aiff(true, true, 0, 0));
    AIFFFile b;
    ASSERT_EQ(0, b.Open(tmp.path("b.aif")));
    EXPECT_EQ(b.wave(0).loop_mode, 0);
    // A loop whose end marker (frame 3, byte 6, of 4 frames) is there; then one past the data
    // (frame 7): the loop ends with the data.
    for (std::uint8_t end_frame : {std::uint8_t{3}, std::uint8_t{7}}) {
        Bytes file = aiff(true, true, 0, 0);
        const Bytes second = {0, 7, 0, 0, 0, 3, 3, 'e', 'n', 'd'};
        auto at = std::search(file.begin(), file.end(), second.begin(), second.end());
        ASSERT_NE(at, file.end());
        at[1] = 2;          // id 2: the sustain loop's end
        at[5] = end_frame;  // its position
        test::write_file(tmp.path("e.aif"), file);
        AIFFFile e;
        ASSERT_EQ(0, e.Open(tmp.path("e.aif")));
        EXPECT_EQ(e.wave(0).loop_mode, lm_loop);
        EXPECT_EQ(e.wave(0).loop_begin, 2u);
        EXPECT_EQ(e.wave(0).loop_end, end_frame == 3 ? 6u : 8u);
    }
    // The SSND offset moves the data and shortens it.
    test::write_file(tmp.path("c.aif"), aiff(false, false, 4, 0));
    AIFFFile c;
    ASSERT_EQ(0, c.Open(tmp.path("c.aif")));
    EXPECT_EQ(c.wave(0).size, 8u);
    EXPECT_EQ(c.wave(0).offset, test::read_file(tmp.path("c.aif")).size() - 8);
    test::write_file(tmp.path("d.aif"), aiff(false, false, 0, 4));
    AIFFFile d;
    EXPECT_EQ(e_unsupported, d.Open(tmp.path("d.aif")));
}

TEST(SampleReaders, AuHeaders)
{
    test::TempDir tmp;
    auto au = [](std::uint32_t offset, std::uint32_t size, std::uint32_t enc, std::uint32_t ch,
                 std::size_t data) {
        Builder b;
        b.str(".snd").be32(offset).be32(size).be32(enc).be32(8000).be32(ch);
        b.field("An annotation", offset > 24 ? std::min<std::uint32_t>(offset - 24, 40) : 0);
        b.bytes(test::pattern_bytes(data));
        return b.data();
    };
    struct Case {
        Bytes file;
        int code;
        std::uint64_t size;
        int coding;
    };
    const Case cases[] = {
        {au(24, 1000, 1, 1, 1000), 0, 2000, c_16bit | c_signed},
        {au(40, 1000, 1, 1, 1000), 0, 2000, c_16bit | c_signed},
        {au(24, 0xFFFFFFFF, 2, 2, 300), 0, 300, c_signed | c_stereo},  // unknown size: to the end
        {au(24, 5000, 3, 1, 300), 0, 300, c_16bit | c_signed | c_swapped},  // past the end: clamped
        {au(16, 10, 2, 1, 10), e_unsupported, 0, 0},
        {au(24, 10, 6, 1, 10), e_compression, 0, 0},
        {au(24, 10, 2, 3, 10), e_channels, 0, 0},
        {au(1u << 30, 10, 2, 1, 10), e_read, 0, 0},  // data beyond the file
    };
    int i = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(i++);
        test::write_file(tmp.path("x.au"), c.file);
        AUFile f;
        ASSERT_EQ(f.Open(tmp.path("x.au")), c.code);
        if (c.code) continue;
        EXPECT_EQ(f.wave(0).size, c.size);
        EXPECT_EQ(f.wave(0).coding, c.coding);
        EXPECT_EQ(0, f.Save_PCM(tmp.path("o"), 0, f.wave(0).coding & ~c_swapped));
        EXPECT_EQ(test::read_file(tmp.path("o")).size(), c.size);
    }
    // A little-endian file (byte-swapped magic): header and samples low byte first.
    Builder le;
    le.str("dns.").le32(24).le32(4).le32(3).le32(8000).le32(1).bytes({0x01, 0x02, 0x03, 0x04});
    test::write_file(tmp.path("le.au"), le.data());
    AUFile l;
    ASSERT_EQ(0, l.Open(tmp.path("le.au")));
    EXPECT_EQ(l.wave(0).coding, c_16bit | c_signed);
    EXPECT_EQ(l.wave(0).rate, 8000u);
    ASSERT_EQ(0, l.Save_PCM(tmp.path("o"), 0, c_16bit | c_signed));
    EXPECT_EQ(test::read_file(tmp.path("o")), (Bytes{0x01, 0x02, 0x03, 0x04}));
    if (have_sox()) {
        EXPECT_EQ(sox_raw(tmp, tmp.path("le.au"), 16, true, 1), (Bytes{0x01, 0x02, 0x03, 0x04}));
    }

    test::write_file(tmp.path("t.au"), au(40, 10, 2, 1, 10));
    AUFile t;
    ASSERT_EQ(0, t.Open(tmp.path("t.au")));
    EXPECT_EQ(t.Text(), "An annotation");
}

// A VOC file built by hand from its blocks.
Builder voc_header()
{
    Builder b;
    b.str("Creative Voice File").u8(0x1A).le16(26).le16(0x010A).le16(0x1129);
    return b;
}

TEST(SampleReaders, VocBlocks)
{
    test::TempDir tmp;
    Builder b = voc_header();
    std::string text(80, 'T');
    b.u8(5).le24(81).str(text).u8(0);                             // text of 80 characters
    b.u8(1).le24(2 + 4).u8(256 - 125).u8(0).bytes({1, 2, 3, 4});  // 8000 Hz
    b.u8(6).le24(2).le16(0xFFFF);                                 // repeat start at 4
    b.u8(2).le24(3).bytes({5, 6, 7});                             // continuation
    b.u8(3).le24(3).le16(4).u8(256 - 250);          // silence: 4 at 4000 Hz = 8 at 8000
    b.u8(4).le24(2).le16(1);                        // marker, skipped
    b.u8(7).le24(0);                                // repeat end at 15
    b.u8(1).le24(2 + 2).u8(0).u8(0).bytes({8, 9});  // second sound block: its rate is ignored
    b.u8(0);
    test::write_file(tmp.path("v.voc"), b.data());
    VOCFile f;
    ASSERT_EQ(0, f.Open(tmp.path("v.voc")));
    EXPECT_EQ(f.Text(), std::string(59, 'T'));
    ASSERT_EQ(f.Waves(), 1);
    const WaveInfo& w = f.wave(0);
    EXPECT_EQ(w.rate, 8000u);
    EXPECT_EQ(w.size, 17u);
    EXPECT_EQ(w.loop_mode, lm_loop);
    EXPECT_EQ(w.loop_begin, 4u);
    EXPECT_EQ(w.loop_end, 15u);
    ASSERT_EQ(0, f.Save_PCM(tmp.path("o"), 0, 0));
    EXPECT_EQ(test::read_file(tmp.path("o")),
              (Bytes{1, 2, 3, 4, 5, 6, 7, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 8, 9}));
    // Converting twice gives the same bytes: the piece walk starts again for every wave.
    ASSERT_EQ(0, f.Save_PCM(tmp.path("o2"), 0, c_signed));
    EXPECT_EQ(test::read_file(tmp.path("o2")),
              (Bytes{0x81, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                     0xFF, 0xFF, 0x88, 0x89}));

    // The listing of the file: its text, the wave with its loop.
    auto r = test::run_convert({tmp.path("v.voc")});
    EXPECT_NE(
        r.out.find("\n  File    : v.voc\n  Text    : " + std::string(59, 'T') +
                   "\n  Source  : Creative Lab's Sound File\n\n"
                   "    WaveSample      Size    Rate   Lo Root Hi   Ste 16B Loop   Begin   End\n"
                   "    ------------------------------------------------------------------------\n"
                   "    NoName              17   8000  C0  C4  B8    -   -   -->       4      15\n"
                   "\n\t\t\t1 WaveSample(s) use 17 Bytes\n"),
        std::string::npos)
        << r.out;

    struct Case {
        Bytes file;
        int code;
    };
    const Case cases[] = {
        {voc_header().u8(2).le24(1).u8(0).u8(0).data(),
         e_unsupported},  // continuation before sound
        {voc_header().u8(6).le24(2).le16(1).u8(0).data(), e_unsupported},
        {voc_header().u8(1).le24(3).u8(100).u8(1).u8(0).u8(0).data(), e_compression},  // packed
        {voc_header().u8(0).data(), e_unsupported},                                    // no sound
    };
    for (const Case& c : cases) {
        test::write_file(tmp.path("c.voc"), c.file);
        VOCFile v;
        EXPECT_EQ(v.Open(tmp.path("c.voc")), c.code);
    }
}

TEST(SampleReaders, VocPiecesAcrossChunkBoundaries)
{
    test::TempDir tmp;
    Builder b = voc_header();
    Bytes expect;
    const std::size_t sizes[] = {479, 1, 700, 1921, 3};
    std::uint32_t seed = 1;
    bool first = true;
    for (std::size_t n : sizes) {
        Bytes d = test::pattern_bytes(n, seed++);
        if (first)
            b.u8(1).le24(static_cast<std::uint32_t>(n + 2)).u8(256 - 100).u8(0);
        else
            b.u8(2).le24(static_cast<std::uint32_t>(n));
        first = false;
        b.bytes(d);
        expect.insert(expect.end(), d.begin(), d.end());
        b.u8(3).le24(3).le16(500).u8(256 - 100);  // 500 bytes of silence at the same rate
        expect.insert(expect.end(), 500, 0x7F);
    }
    b.u8(0);
    test::write_file(tmp.path("p.voc"), b.data());
    VOCFile f;
    ASSERT_EQ(0, f.Open(tmp.path("p.voc")));
    ASSERT_EQ(f.wave(0).size, expect.size());
    ASSERT_EQ(0, f.Save_PCM(tmp.path("o"), 0, 0));
    EXPECT_TRUE(test::read_file(tmp.path("o")) == expect);
}

// Repeat markers that make no loop: a start alone, or an end before the start. Neither leaves a
// loop start behind the wave's end point.
TEST(SampleReaders, VocRepeatsThatMakeNoLoop)
{
    test::TempDir tmp;
    auto sound = [](Builder b) {
        return b.u8(1).le24(2 + 4).u8(256 - 125).u8(0).bytes({1, 2, 3, 4});
    };
    const Bytes cases[] = {
        sound(voc_header()).u8(6).le24(2).le16(0xFFFF).u8(0).data(),
        sound(sound(voc_header()).u8(7).le24(0)).u8(6).le24(2).le16(1).u8(0).data(),
    };
    for (const Bytes& c : cases) {
        test::write_file(tmp.path("r.voc"), c);
        VOCFile f;
        ASSERT_EQ(0, f.Open(tmp.path("r.voc")));
        const WaveInfo& w = f.wave(0);
        EXPECT_EQ(w.loop_mode, 0);
        EXPECT_EQ(w.loop_begin, 0u);
        EXPECT_EQ(w.loop_end, w.size - 1);
    }
}

// Each silence block is legal, but ten of them at the slowest rate after a sound at the fastest
// would stand for 167 MB: together they are cut to 64 times the file's size, with a warning.
TEST(SampleReaders, VocSilencesAreCutToABoundOfTheFile)
{
    test::TempDir tmp;
    Builder b = voc_header();
    b.u8(1).le24(3).u8(255).u8(0).u8(0x90);  // one byte at 1 MHz
    for (int i = 0; i < 10; ++i) b.u8(3).le24(3).le16(0xFFFF).u8(0);
    b.u8(0);
    const std::uint64_t bound = VOCFile::kSilenceFactor * b.size();
    test::write_file(tmp.path("s.voc"), b.data());
    std::ostringstream out, err;
    set_console(out, err);
    VOCFile f;
    const int code = f.Open(tmp.path("s.voc"));
    set_console(std::cout, std::cerr);
    ASSERT_EQ(code, 0);
    EXPECT_EQ(f.wave(0).size, 1 + bound);
    EXPECT_NE(err.str().find("Warning: the silences of s.voc were cut to " + std::to_string(bound) +
                             " bytes"),
              std::string::npos)
        << err.str();
    ASSERT_EQ(0, f.Save_PCM(tmp.path("o"), 0, 0));
    EXPECT_EQ(test::read_file(tmp.path("o")).size(), 1 + bound);
}

TEST(SampleReaders, IffAndSmpAndTxwHeaders)
{
    test::TempDir tmp;
    auto svx = [](std::uint8_t comp, std::uint32_t chan) {
        Builder b;
        b.str("FORM").be32(0).str("8SVX");
        b.str("VHDR").be32(20).be32(4).be32(0).be32(0).be16(16000).u8(1).u8(comp).be32(0x10000);
        b.str("NAME").be32(5).str("Flute").u8(0);
        if (chan) b.str("CHAN").be32(4).be32(chan);
        b.str("BODY").be32(5).bytes({1, 2, 3, 4, 5}).u8(0);
        return b.data();
    };
    test::write_file(tmp.path("a.iff"), svx(0, 0));
    IFFFile a;
    ASSERT_EQ(0, a.Open(tmp.path("a.iff")));
    EXPECT_EQ(a.wave(0).name, "Flute");
    EXPECT_EQ(a.wave(0).rate, 16000u);
    EXPECT_EQ(a.wave(0).size, 5u);
    EXPECT_EQ(a.wave(0).coding, c_signed);
    test::write_file(tmp.path("b.iff"), svx(1, 0));
    IFFFile b;
    EXPECT_EQ(e_compression, b.Open(tmp.path("b.iff")));
    test::write_file(tmp.path("c.iff"), svx(0, 7));
    IFFFile c;
    EXPECT_EQ(e_channels, c.Open(tmp.path("c.iff")));

    // Samplevision: loop and unity note from the trailer.
    Builder s;
    s.str("SOUND SAMPLE DATA 2.1 ").field("The text", 60).field("Wave name", 30).le32(4);
    s.bytes({1, 0, 2, 0, 3, 0, 4, 0}).le16(0);
    s.le32(1).le32(3).u8(2).le16(0);  // first loop, forwards and backwards
    s.zeros(200 - 11).u8(60).le32(32000).zeros(8);
    test::write_file(tmp.path("s.smp"), s.data());
    SMPFile m;
    ASSERT_EQ(0, m.Open(tmp.path("s.smp")));
    EXPECT_EQ(m.Text(), "The text");
    EXPECT_EQ(m.wave(0).name, "Wave name");
    EXPECT_EQ(m.wave(0).size, 8u);
    EXPECT_EQ(m.wave(0).loop_mode, lm_loop | lm_bidi);
    EXPECT_EQ(m.wave(0).loop_begin, 2u);
    EXPECT_EQ(m.wave(0).loop_end, 6u);
    EXPECT_EQ(m.wave(0).root, 60);
    EXPECT_EQ(m.wave(0).rate, 32000u);

    // TX-16W: 3 packed bytes give two 16-bit samples.
    Builder t;
    t.str("LM8953").zeros(16).u8(0x49).u8(2).u8(2).u8(0).u8(0).u8(3).u8(0).u8(0).zeros(2);
    t.bytes({0x12, 0x34, 0x56, 0xAB, 0xCD, 0xEF, 0x11, 0x22, 0x33});
    test::write_file(tmp.path("t.txw"), t.data());
    TXWFile x;
    ASSERT_EQ(0, x.Open(tmp.path("t.txw")));
    EXPECT_EQ(x.wave(0).rate, 50000u);
    EXPECT_EQ(x.wave(0).loop_mode, lm_loop);
    EXPECT_EQ(x.wave(0).loop_begin, 2u);
    EXPECT_EQ(x.wave(0).size, 6u);  // loop end = 2 + 2 * 2
    ASSERT_EQ(0, x.Save_PCM(tmp.path("o"), 0, c_16bit | c_signed));
    EXPECT_EQ(test::read_file(tmp.path("o")), (Bytes{0x30, 0x12, 0x40, 0x56, 0xC0, 0xAB}));
}

// Every prefix of each fixture, and the fixture with its size fields spoiled: an error or a
// clean conversion of what is there.
TEST(SampleReaders, PrefixesAndCorruptedSizes)
{
    if (!have_sox()) GTEST_SKIP() << "sox not installed";
    test::TempDir tmp;
    for (const SoxCase& c : kSoxCases) {
        SCOPED_TRACE(c.name);
        std::string in = make_fixture(tmp, c);
        ASSERT_FALSE(in.empty());
        Bytes file = test::read_file(in);
        file.resize(std::min<std::size_t>(file.size(), 2000));  // the headers and some data
        const int type = c.type;
        auto make = [type] { return MakeReader(type); };
        const bool direct = type != ft_voc && type != ft_txw && type != ft_au;
        test::check_every_prefix(file, make, direct, 300, 60);
        // Spoil each 32-bit word of the first 128 bytes in turn.
        for (std::size_t pos = 4; pos + 4 <= std::min<std::size_t>(file.size(), 128); pos += 4) {
            for (std::uint32_t v : {0xFFFFFFFFu, 0x7FFFFFFFu, 0x00000001u}) {
                Bytes bad = file;
                std::memcpy(bad.data() + pos, &v, 4);
                test::check_every_prefix(bad, make, direct, 0, 0);
            }
        }
    }
}

}  // namespace
}  // namespace cnvt
