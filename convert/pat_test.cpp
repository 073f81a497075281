// UltraSound patches: the real patches of Debian's freepats against what their headers declare,
// a synthetic patch for the fields, and broken patches.
#include <algorithm>
#include <cstring>
#include <filesystem>

#include "convert/codecs.h"
#include "convert/formats.h"
#include "convert/pat.h"
#include "convert/reader_test_util.h"

namespace cnvt::test {
namespace {

namespace fs = std::filesystem;

// A whole file at once (quick also in unoptimised builds).
Bytes slurp(const std::string& path)
{
    // Opening at the end makes tellg the file size, which sizes the buffer; seekg goes back before
    // the one read.
    std::ifstream f(path, std::ios::binary | std::ios::ate);
    Bytes b(static_cast<std::size_t>(f.tellg()));
    f.seekg(0);
    f.read(reinterpret_cast<char*>(b.data()), static_cast<std::streamsize>(b.size()));
    return b;
}

std::uint32_t le32(const Bytes& b, std::size_t at)
{
    // The upper two bytes are widened to unsigned before the shift, because a byte of 0x80 or more
    // shifted by 24 would not fit a signed int.
    return b[at] | (b[at + 1] << 8) | (std::uint32_t(b[at + 2]) << 16) |
           (std::uint32_t(b[at + 3]) << 24);
}
std::uint32_t le16(const Bytes& b, std::size_t at) { return b[at] | (b[at + 1] << 8); }

// One wave for wave_header to write. Frequencies are in thousandths of a hertz, so 261625 is
// 261.625 Hz, and 0xFFFFFFFF in declared means that the true data size is written.
struct PatWave {
    std::string name;
    Bytes data;
    std::uint8_t modes = 0;
    std::uint16_t rate = 44100;
    std::uint32_t loop_begin = 0, loop_end = 0;
    std::uint32_t lo = 8176, hi = 12543854, root = 261625;
    std::uint8_t fractions = 0, balance = 7;
    std::uint32_t declared = 0xFFFFFFFF;  // the size field, when it should lie
};

// Lays out exactly 96 bytes with the fields where PATFile::Open reads them: size at 8, rate at 20,
// balance at 36, modes at 55. A field added or widened here must be taken out of the zero runs, or
// every later offset shifts.
void wave_header(Builder& b, const PatWave& w)
{
    b.field(w.name, 7).u8(w.fractions).le32(w.declared != 0xFFFFFFFF ? w.declared : w.data.size());
    b.le32(w.loop_begin).le32(w.loop_end).le16(w.rate).le32(w.lo).le32(w.hi).le32(w.root);
    b.le16(512).u8(w.balance).zeros(6).zeros(6).zeros(6).u8(w.modes).le16(60).le16(1024).zeros(36);
}

// A patch of instruments, each of layers of waves. `instruments` may claim more than there are.
Bytes make_patch(const std::vector<std::vector<std::vector<PatWave>>>& instruments,
                 int claimed = -1, std::uint8_t volume = 100)
{
    Builder b;
    // The header carries the total of waves, at byte 85, so they are counted before anything is
    // written.
    std::size_t waves = 0;
    for (auto& i : instruments)
        for (auto& l : i) waves += l.size();
    b.str("GF1PATCH110").u8(0).str("ID#000002").u8(0).field("A test patch", 60);
    // Only the instrument count can be made to claim more; the wave total stays true.
    b.u8(claimed < 0 ? instruments.size() : claimed)
        .u8(14)
        .u8(0)
        .le16(waves)
        .le16(volume)
        .le32(0)
        .zeros(36);
    for (auto& i : instruments) {
        // 2 + 16 + 4 bytes put the layer count at byte 22 of the 63-byte instrument header; in the
        // layer header below, the wave count comes at byte 6 of 47.
        b.le16(0).field("Instrument", 16).le32(0).u8(i.size()).zeros(40);
        for (auto& l : i) {
            b.u8(0).u8(0).le32(0).u8(l.size()).zeros(40);
            for (auto& w : l) {
                wave_header(b, w);
                b.bytes(w.data);
            }
        }
    }
    return b.data();
}

// Takes the expected values straight from the file's bytes, so the reader is checked against
// something other than its own decoding. The test skips itself where the patches are not
// installed.
TEST(PatFreepats, EveryPatchConvertsToTheWaveDataItsHeadersDeclare)
{
    const std::string root = "/usr/share/midi/freepats";
    if (!fs::exists(root)) GTEST_SKIP() << "freepats is not installed";
    QuietConsole quiet;
    TempDir tmp;
    int files = 0;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        if (e.path().extension() != ".pat") continue;
        const std::string path = e.path().string();
        SCOPED_TRACE(path);
        ++files;
        const Bytes file = slurp(path);
        ASSERT_EQ(DetectType(path), ft_pat);
        PATFile pat;
        ASSERT_EQ(pat.Open(path), 0);
        // The header's count of waves, and each wave behind its own 96-byte header.
        ASSERT_EQ(pat.Waves(), static_cast<int>(le16(file, 85)));
        EXPECT_EQ(pat.wave(0).volume, file[87]);
        std::uint64_t total = 0;
        for (int i = 0; i < pat.Waves(); ++i) {
            const WaveInfo& w = pat.wave(i);
            // The data follows its header, so stepping back 96 bytes finds the header this wave
            // came from.
            const std::size_t h = static_cast<std::size_t>(w.offset) - 96;
            const std::uint8_t modes = file[h + 55];
            EXPECT_EQ(w.size, le32(file, h + 8));
            EXPECT_EQ(w.rate, le16(file, h + 20));
            EXPECT_EQ(w.loop_begin, le32(file, h + 12));
            EXPECT_EQ(w.loop_end, le32(file, h + 16));
            EXPECT_EQ(w.coding & c_16bit, (modes & 1) ? c_16bit : 0);
            EXPECT_EQ(w.coding & c_signed, (modes & 2) ? 0 : c_signed);
            EXPECT_EQ((w.loop_mode & lm_loop) != 0, (modes & 4) != 0);
            EXPECT_EQ(w.patch_modes, modes);
            EXPECT_EQ(w.balance, file[h + 36]);
            EXPECT_EQ(w.name,
                      TextField(std::string(reinterpret_cast<const char*>(&file[h]), 5), 5));
            EXPECT_EQ(w.root, MIDInote(static_cast<std::int32_t>(le32(file, h + 30))));
            if (i + 1 < pat.Waves()) {
                // At least, not exactly: a new layer puts 47 more bytes between two waves, a new
                // instrument 63 + 47.
                EXPECT_GE(pat.wave(i + 1).offset, w.offset + w.size + 96);
            } else {
                EXPECT_EQ(w.offset + w.size, file.size());  // the last wave ends the file
            }
            total += w.size;
            // Signed raw output: the bytes behind the header, the sign flipped for unsigned waves.
            const std::string raw = tmp.path("w.raw");
            // Keeps the source's width and asks for signed output, so only the sign can differ
            // from the file's bytes.
            ASSERT_EQ(pat.Save_PCM(raw, i, (w.coding & c_16bit) | c_signed), 0);
            Bytes want(file.begin() + static_cast<std::ptrdiff_t>(w.offset),
                       file.begin() + static_cast<std::ptrdiff_t>(w.offset + w.size));
            if (modes & 2) {
                std::uint8_t* p = want.data();
                const std::size_t step = (modes & 1) ? 2 : 1;
                // The sign sits in the top byte of a little-endian sample: bytes 1, 3, 5 and so on
                // for 16-bit data, every byte for 8-bit.
                for (std::size_t k = step - 1; k < want.size(); k += step) p[k] ^= 0x80;
            }
            const Bytes got = slurp(raw);
            EXPECT_TRUE(got.size() == want.size() &&
                        std::memcmp(got.data(), want.data(), want.size()) == 0)
                << "wave " << i;
        }
        EXPECT_EQ(pat.Size(), total);
    }
    // Guards against passing with a directory that holds few or no patches.
    EXPECT_GE(files, 100);
}

TEST(PatFields, WavesOfAllLayersAndInstrumentsWithTheirFields)
{
    PatWave a{"Piano_C4", Bytes{0x80, 0x90, 0xA0, 0xB0}, 2 | 4 | 8};  // 8-bit unsigned, bidi loop
    a.loop_begin = 1;
    a.loop_end = 3;
    a.fractions = 0x5A;
    a.balance = 3;
    a.rate = 22050;
    a.lo = 440000;                                  // A4
    a.root = 440001;                                // between A4 and A#4: the upper note
    a.hi = 8000000;                                 // past B8
    PatWave b{"Bass", Bytes{1, 2, 3, 4, 5, 6}, 1};  // 16-bit signed, no loop
    PatWave c{"Hit", Bytes{9, 9}, 0};
    TempDir tmp;
    write_file(tmp.path("p.pat"), make_patch({{{a}, {b}}, {{c}}}, -1, 77));
    QuietConsole quiet;
    PATFile pat;
    ASSERT_EQ(pat.Open(tmp.path("p.pat")), 0);
    EXPECT_EQ(pat.Text(), "A test patch");
    ASSERT_EQ(pat.Waves(), 3);
    const WaveInfo& w = pat.wave(0);
    // Only the first five characters of Piano_C4 come back.
    EXPECT_EQ(w.name, "Piano");
    EXPECT_EQ(w.offset, 129u + 63 + 47 + 96);
    EXPECT_EQ(w.size, 4u);
    EXPECT_EQ(w.rate, 22050u);
    // Notes count semitones from C0 = 0: A4 is 4 * 12 + 9 = 57.
    EXPECT_EQ(w.lo, 57);
    EXPECT_EQ(w.root, 58);
    EXPECT_EQ(w.hi, 109);
    EXPECT_EQ(w.loop_mode, lm_loop | lm_bidi);
    EXPECT_EQ(w.loop_begin, 1u);
    EXPECT_EQ(w.loop_end, 3u);
    EXPECT_EQ(w.begin_fraction, 0xA0);
    EXPECT_EQ(w.end_fraction, 0x50);
    EXPECT_EQ(w.coding, 0);
    EXPECT_EQ(w.balance, 3);
    EXPECT_EQ(w.volume, 77);
    EXPECT_EQ(pat.wave(1).name, "Bass");
    EXPECT_EQ(pat.wave(1).coding, c_16bit | c_signed);
    // The second layer adds only its own header and the wave header: 335 + 4 + 47 + 96 = 482. The
    // third wave also opens a new instrument and starts at 694.
    EXPECT_EQ(pat.wave(1).offset, w.offset + 4 + 47 + 96);
    EXPECT_EQ(pat.wave(2).offset, pat.wave(1).offset + 6 + 63 + 47 + 96);
    EXPECT_EQ(pat.Size(), 12u);
    // A well-formed patch must not cause a warning.
    EXPECT_EQ(quiet.err.str(), "");
}

// Each case keeps the waves that came before the damage: Open succeeds, the last wave has the size
// the file really holds, and the warning names the reason.
TEST(PatBroken, CountsAndSizesAreBoundedByTheFile)
{
    TempDir tmp;
    PatWave a{"One", Bytes(100, 0x40), 0};
    PatWave b{"Two", Bytes(50, 0x41), 0};
    struct Case {
        const char* what;
        Bytes file;
        int waves;
        std::uint64_t last_size;
        const char* warning;
    };
    PatWave lying = b;
    lying.declared = 5000;
    Bytes cut_header = make_patch({{{a, b}}});
    // The whole file has 581 bytes and the second wave header spans 435 to 530. Cutting 50 + 40
    // bytes leaves 491, so 56 of its 96 bytes remain.
    cut_header.resize(cut_header.size() - 50 - 40);  // inside the second wave header
    const std::vector<Case> cases = {
        {"more instruments claimed than there are", make_patch({{{a}}}, 9), 1, 100,
         "ends inside its headers"},
        {"a wave larger than the file", make_patch({{{a, lying}}}), 2, 50,
         "holds 50 of 5000 bytes"},
        {"a header cut short", cut_header, 1, 100, "ends inside its headers"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write_file(tmp.path("p.pat"), c.file);
        QuietConsole quiet;
        PATFile pat;
        ASSERT_EQ(pat.Open(tmp.path("p.pat")), 0);
        ASSERT_EQ(pat.Waves(), c.waves);
        EXPECT_EQ(pat.wave(c.waves - 1).size, c.last_size);
        EXPECT_NE(quiet.err.str().find(c.warning), std::string::npos) << quiet.err.str();
        EXPECT_EQ(pat.Save_PCM(tmp.path("o.raw"), c.waves - 1, 0), 0);
        EXPECT_EQ(read_file(tmp.path("o.raw")).size(), c.last_size);
    }
}

TEST(PatBroken, EveryPrefix)
{
    PatWave a{"One", pattern_bytes(300, 3), 1 | 4};
    PatWave b{"Two", pattern_bytes(51, 4), 2};
    const Bytes file = make_patch({{{a}, {b}}, {{a}}});
    check_every_prefix(
        file, [] { return std::make_unique<PATFile>(); }, true);
    check_spoiled(
        file, [] { return std::make_unique<PATFile>(); }, true, 0, 129 + 63 + 47 + 96 + 47);
}

}  // namespace
}  // namespace cnvt::test
