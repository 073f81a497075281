#include "tools/trako-render/render.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "editor/core/dispatch.h"
#include "editor/drivers/sb_driver.h"
#include "editor/host/sound/pc.h"
#include "editor/targets/sb/sb_target.h"
#include "editor/ui/testing.h"

#ifdef HAVE_CONVCVSB
#include "tools/convcvsb/convcvsb.h"
#endif

namespace trako_render {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

Bytes read_file(const fs::path& p)
{
    std::ifstream f(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), {});
}

void write_file(const fs::path& p, const Bytes& b)
{
    std::ofstream f(p, std::ios::binary);
    f.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

struct ProgramRun {
    int code = -1;
    std::string out, err;
};

// Runs the program with its output and errors caught in files.
ProgramRun run_program(const std::vector<std::string>& args, const fs::path& dir)
{
    std::string cmd = std::string(TRAKO_RENDER_BIN);
    for (const auto& a : args) cmd += " '" + a + "'";
    cmd += " >" + (dir / "out.txt").string() + " 2>" + (dir / "err.txt").string();
    ProgramRun r;
    const int st = std::system(cmd.c_str());
    r.code = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    const Bytes o = read_file(dir / "out.txt"), e = read_file(dir / "err.txt");
    r.out.assign(o.begin(), o.end());
    r.err.assign(e.begin(), e.end());
    return r;
}

struct Wav {
    int rate = 0, channels = 0, bits = 0;
    std::vector<int16_t> samples;
};

// A plain reader of the WAVE chunks, independent of the writer.
bool read_wav(const fs::path& p, Wav& w)
{
    const Bytes b = read_file(p);
    if (b.size() < 12 || std::memcmp(b.data(), "RIFF", 4) != 0 ||
        std::memcmp(b.data() + 8, "WAVE", 4) != 0)
        return false;
    auto u32 = [&](size_t at) {
        return uint32_t(b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t(b[at + 3]) << 24);
    };
    auto u16 = [&](size_t at) { return unsigned(b[at] | b[at + 1] << 8); };
    size_t at = 12;
    while (at + 8 <= b.size()) {
        const uint32_t len = u32(at + 4);
        if (std::memcmp(b.data() + at, "fmt ", 4) == 0) {
            w.channels = int(u16(at + 10));
            w.rate = int(u32(at + 12));
            w.bits = int(u16(at + 22));
        } else if (std::memcmp(b.data() + at, "data", 4) == 0) {
            const size_t n = std::min<size_t>(len, b.size() - at - 8) / 2;
            w.samples.resize(n);
            std::memcpy(w.samples.data(), b.data() + at + 8, n * 2);
            return true;
        }
        at += 8 + len + (len & 1);
    }
    return false;
}

double rms(const int16_t* v, size_t n)
{
    double s = 0;
    for (size_t i = 0; i < n; ++i) s += double(v[i]) * v[i];
    return n ? std::sqrt(s / double(n)) : 0;
}

// Frequency by rising zero crossings, interpolated, over n samples.
double pitch(const int16_t* v, size_t n, int rate)
{
    double first = -1, last = -1;
    int crossings = 0;
    for (size_t i = 1; i < n; ++i)
        if (v[i - 1] < 0 && v[i] >= 0) {
            const double t = double(i - 1) + double(-v[i - 1]) / double(v[i] - v[i - 1]);
            if (first < 0) first = t;
            last = t;
            ++crossings;
        }
    return crossings > 1 ? (crossings - 1) * rate / (last - first) : 0;
}

// OPL2 pitch of a block and F-number word at the chip's 49,716 Hz sample clock.
double fm_hz(uint16_t word)
{
    const int fnum = word & 0x3FF, block = word >> 10 & 7;
    return fnum * 49716.0 / double(1 << (20 - block));
}

struct RenderTest : ::testing::Test {
    fs::path dir = fs::temp_directory_path() / ("trako_render_" + std::to_string(getpid()));
    RenderTest()
    {
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    ~RenderTest() override { fs::remove_all(dir); }
};

// The editor's own save: a Sound Blaster target in a dispatch, a module made in the model.
struct EditorModule {
    host::Pc pc;
    ui::TestUi t;
    core::PatternModel pm{t.ui};
    core::SamplePool samples;
    core::Dispatch d{pm, t.ui, samples};
    targets::SbTarget* sb;
    EditorModule()
    {
        sb =
            static_cast<targets::SbTarget*>(&d.ADD_TARGET(std::make_unique<targets::SbTarget>(pc)));
        pm.MOD_TYPE = core::mt_sblast;
        pm.SET_CHANNELS(9);
        pm.CREATE_PATTERNS();
        pm.RESET_PATTLIST();
    }
};

constexpr uint8_t HELD_NOTE = 46;

TEST_F(RenderTest, ModuleSavedByTheEditorRendersForTheSongsLengthAtItsPitch)
{
    EditorModule m;
    targets::sb_patch sine;
    sine.name = "Sine";
    sine.regs = {0x01, 0x21, 0x3F, 0x00, 0xF0, 0xF0, 0x00, 0x0F, 0x00, 0x00, 0x00};
    m.sb->SB_PATCHES.push_back(sine);
    core::pattern* p0 = m.pm.FIND_PATTERN(0);
    core::pattern* p1 = m.pm.APPEND_NEW_PATTERN();
    p0->at(0, 0) = {1, HELD_NOTE, 15, 2};  // speed 2, the note held through both patterns
    p1->at(0, 1) = {0, 0, 15, 4};          // speed 4
    m.pm.PATTLIST_INSERT(1, 1);
    const fs::path mod = dir / "SONG.MOD";
    ASSERT_TRUE(m.sb->SB_SAVE_MODULE(mod.string()));

    for (const char* core : {"dosbox", "nuked"}) {
        const ProgramRun r =
            run_program({mod.string(), (dir / "song.wav").string(), "--core", core}, dir);
        ASSERT_EQ(r.code, 0) << r.err;
        EXPECT_NE(r.out.find("end of the song"), std::string::npos) << r.out;
        Wav w;
        ASSERT_TRUE(read_wav(dir / "song.wav", w));
        EXPECT_EQ(w.rate, 44100);
        EXPECT_EQ(w.channels, 1);
        EXPECT_EQ(w.bits, 16);
        // 64 rows at 2 ticks, 64 rows at 4, a tick each 23860 / 1193182 s
        const double want = (64 * 2 + 64 * 4) * 23860.0 / 1193182.0;
        EXPECT_NEAR(double(w.samples.size()) / w.rate, want, 0.002) << core;
        ASSERT_GT(w.samples.size(), 44100u * 6);
        const int16_t* mid = w.samples.data() + 44100;
        EXPECT_GT(rms(mid, 44100), 1000.0) << core;
        const double hz = fm_hz(drivers::SB_FREQTAB[HELD_NOTE - 1]);
        EXPECT_NEAR(pitch(mid, 44100 * 4, w.rate), hz, hz * 0.003) << core;
    }
}

TEST_F(RenderTest, SecondsCutTheSong)
{
    EditorModule m;
    const fs::path mod = dir / "EMPTY.MOD";
    ASSERT_TRUE(m.sb->SB_SAVE_MODULE(mod.string()));
    const ProgramRun r = run_program(
        {mod.string(), (dir / "a.wav").string(), "--seconds", "0.5", "--core", "dosbox"}, dir);
    ASSERT_EQ(r.code, 0) << r.err;
    Wav w;
    ASSERT_TRUE(read_wav(dir / "a.wav", w));
    EXPECT_EQ(w.samples.size(), 22050u);
    EXPECT_EQ(rms(w.samples.data(), w.samples.size()), 0.0);
}

TEST_F(RenderTest, BadFilesAndBadUsageFailWithAMessage)
{
    EditorModule m;
    const fs::path good = dir / "GOOD.MOD";
    ASSERT_TRUE(m.sb->SB_SAVE_MODULE(good.string()));
    const Bytes good_bytes = read_file(good);
    Bytes damaged = good_bytes;
    damaged[10] = 0xF0;  // the directory far past the end
    damaged[11] = 0xFF;
    write_file(dir / "DAMAGED.MOD", damaged);
    Bytes corv = damaged;
    std::memcpy(corv.data(), "VELKCorv", 8);
    write_file(dir / "CORV.MOD", corv);
    write_file(dir / "TEXT.MOD", Bytes{'h', 'e', 'l', 'l', 'o'});
    Bytes empty_list = read_file(good);
    empty_list[16] = 0xFF;  // the list ends before its first entry
    write_file(dir / "NOLIST.MOD", empty_list);
    write_file(dir / "OLD.wav", Bytes{'o', 'l', 'd'});

    const struct {
        std::vector<std::string> args;
        int code;
        const char* says;
    } cases[] = {
        {{(dir / "MISSING.MOD").string(), "x.wav"}, 1, "cannot open"},
        {{dir.string(), "x.wav"}, 1, "Is a directory"},
        {{(dir / "DAMAGED.MOD").string(), (dir / "OLD.wav").string()}, 1, "damaged"},
        {{(dir / "CORV.MOD").string(), (dir / "OLD.wav").string()}, 1, "Corvalane module"},
        {{(dir / "TEXT.MOD").string(), (dir / "OLD.wav").string()},
         1,
         "not a Sound Blaster module"},
        {{(dir / "NOLIST.MOD").string(), (dir / "OLD.wav").string()}, 1, "nothing to play"},
        {{good.string(), (dir / "nodir" / "x.wav").string()}, 1, "x.wav"},
        {{good.string(), "/dev/full"}, 1, "/dev/full"},
        {{good.string(), good.string()}, 2, "the module itself"},
        {{good.string(), (dir / "." / "GOOD.MOD").string()}, 2, "the module itself"},
        {{good.string()}, 2, "Usage"},
        {{good.string(), "a.wav", "--seconds", "-1"}, 2, "--seconds"},
        {{good.string(), "a.wav", "--seconds", "abc"}, 2, "--seconds"},
        {{good.string(), "a.wav", "--seconds"}, 2, "needs a value"},
        {{good.string(), "a.wav", "--core", "fm"}, 2, "--core"},
        {{good.string(), "a.wav", "--loud"}, 2, "unknown option"},
        {{good.string(), "a.wav", "--play"}, 2, "--play"},
    };
    for (const auto& c : cases) {
        const ProgramRun r = run_program(c.args, dir);
        EXPECT_EQ(r.code, c.code) << c.args[0] << " " << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    }
    EXPECT_EQ(read_file(dir / "OLD.wav"),
              (Bytes{'o', 'l', 'd'}));       // a failed run keeps the old file
    EXPECT_EQ(read_file(good), good_bytes);  // and never writes over the module

    const ProgramRun help = run_program({"--help"}, dir);
    EXPECT_EQ(help.code, 0);
    EXPECT_NE(help.out.find("--seconds N"), std::string::npos);
    EXPECT_NE(help.out.find("TRAKO_OPL"), std::string::npos);
}

TEST_F(RenderTest, ASongThatJumpsBackEndsThere)
{
    // entry 0 plays pattern 0, entry 1 pattern 1 which jumps back to entry 1 at its line 4:
    // entry 1 then comes again, and the song has ended.
    EditorModule m;
    m.pm.FIND_PATTERN(0)->at(0, 0) = {0, 0, 15, 1};
    core::pattern* p1 = m.pm.APPEND_NEW_PATTERN();
    p1->at(0, 0) = {0, 0, 15, 1};
    p1->at(4, 0) = {0, 0, 11, 1};
    m.pm.PATTLIST_INSERT(1, 1);
    m.pm.PATTLIST_INSERT(2, 0);
    auto seg = std::make_unique<drivers::Segment>();
    const fs::path mod = dir / "JUMP.MOD";
    ASSERT_TRUE(m.sb->SB_SAVE_MODULE(mod.string()));
    std::string error;
    ASSERT_TRUE(load_module(mod.string(), *seg, error)) << error;
    Outcome out;
    size_t frames = 0;
    ASSERT_TRUE(render(
        *seg, host::SoundSettings{host::OplCore::dosbox, 44100}, 10,
        [&](const int16_t*, size_t n) {
            frames += n;
            return true;
        },
        nullptr, out, error));
    EXPECT_TRUE(out.song_ended);
    EXPECT_EQ(out.frames, frames);
    EXPECT_NEAR(double(frames) / 44100, (64 + 5) * 23860.0 / 1193182.0, 0.002);
}

#ifdef HAVE_CONVCVSB
TEST_F(RenderTest, ModuleWrittenByTheConverterLoadsInTheEditorAndRenders)
{
    convcvsb::CvModule cv;
    cv.list = {0, 1, 0, 0xFFFF};
    cv.patterns.assign(2 * convcvsb::kCvPatternSize, 0);
    const uint8_t word[4] = {1, 49, 15, 3};
    std::memcpy(cv.patterns.data(), word, 4);  // pattern 0, line 0, ch 0
    std::memcpy(cv.patterns.data() + convcvsb::kCvPatternSize + 5 * 4, word, 4);  // pattern 1, ch 5
    Bytes file;
    std::string error;
    ASSERT_TRUE(convcvsb::build_sb_module(cv, file, error)) << error;
    ASSERT_EQ(file[12] | file[13] << 8, file.size());  // the patch block at the very end, empty

    EditorModule m;
    core::ModuleSource src{file, 8, nullptr, 0};
    ASSERT_TRUE(m.d.TARGET().LOAD_MODULE(src));
    ASSERT_EQ(m.pm.NOPATT, 2);
    EXPECT_EQ(m.sb->SB_NUM_PATCH(), 0);
    EXPECT_EQ(std::vector<int16_t>(m.pm.PATTLIST_ENTRIES().begin(), m.pm.PATTLIST_ENTRIES().end()),
              (std::vector<int16_t>{0, 1, 0}));
    for (int p = 0; p < 2; ++p) {
        std::vector<uint8_t> wide(convcvsb::kSbPatternSize);
        convcvsb::widen_pattern(cv.patterns.data() + p * convcvsb::kCvPatternSize, wide.data());
        EXPECT_EQ(std::memcmp(m.pm.FIND_PATTERN(p)->pw.data(), wide.data(), wide.size()), 0) << p;
    }
    write_file(dir / "CONV.MOD", file);
    const ProgramRun r = run_program(
        {(dir / "CONV.MOD").string(), (dir / "conv.wav").string(), "--core", "dosbox"}, dir);
    ASSERT_EQ(r.code, 0) << r.err;
    Wav w;
    ASSERT_TRUE(read_wav(dir / "conv.wav", w));
    // entries 0 and 1 at speed 3 each, then entry 2 plays pattern 0 again: a new entry
    EXPECT_NEAR(double(w.samples.size()) / w.rate, 3 * 64 * 3 * 23860.0 / 1193182.0, 0.002);
    // the notes name patches the module does not have: nothing sounds
    EXPECT_EQ(rms(w.samples.data(), w.samples.size()), 0.0);
}
#endif

}  // namespace
}  // namespace trako_render
