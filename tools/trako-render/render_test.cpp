/*
 * Tests the trako-render program and the editor's background render end to end. A test builds a
 * module in the editor's model and saves it to a file, so its pattern edits must come before the
 * save. It then runs the program as a child process and reads the results back with the small
 * helpers here, which measure length, loudness and pitch. The RenderTest fixture supplies an empty
 * folder that modules, outputs and captured messages share. EditorRender makes that folder the
 * current one and drives the editor loop with scripted keys. One test calls the render library
 * directly to see its outcome record.
 */
#include "tools/trako-render/render.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sndfile.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include "editor/core/dispatch.h"
#include "editor/core/editor_loop.h"
#include "editor/core/startup.h"
#include "editor/drivers/sb_driver.h"
#include "editor/host/sound/pc.h"
#include "editor/render/render_key.h"
#include "editor/targets/gb/gb_module.h"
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
    // A file that cannot be opened gives an empty vector rather than an error, so a test sees a
    // missing output as one without content.
    return Bytes(std::istreambuf_iterator<char>(f), {});
}

void write_file(const fs::path& p, const Bytes& b)
{
    std::ofstream f(p, std::ios::binary);
    f.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

struct ProgramRun {
    // Stays -1 unless the command exited normally, so a failed start or an abnormal end cannot
    // pass for exit code 0.
    int code = -1;
    std::string out, err;
};

// Runs the program with its output and errors caught in files.
ProgramRun run_program(const std::vector<std::string>& args, const fs::path& dir)
{
    std::string cmd = std::string(TRAKO_RENDER_BIN);
    // The command goes through a shell, so each argument is put in single quotes to stay one word.
    // An argument must therefore not contain a single quote itself.
    for (const auto& a : args) cmd += " '" + a + "'";
    // Both files are replaced on each run, and they lie in the test's own folder, where a test
    // that lists the folder will meet them.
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
    // The twelve-byte RIFF header is checked by size first, so neither comparison reads past a
    // short file.
    if (b.size() < 12 || std::memcmp(b.data(), "RIFF", 4) != 0 ||
        std::memcmp(b.data() + 8, "WAVE", 4) != 0)
        return false;
    auto u32 = [&](size_t at) {
        // Little-endian: the bytes 44 AC 00 00 (hex) give 0xAC44, which is 44100. The top byte is
        // widened to unsigned before its shift, because a value of 0x80 or more shifted by 24
        // would not fit a signed int.
        return uint32_t(b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t(b[at + 3]) << 24);
    };
    auto u16 = [&](size_t at) { return unsigned(b[at] | b[at + 1] << 8); };
    size_t at = 12;
    // Walks chunk by chunk, each with a four-byte name and a four-byte length, and stops when no
    // whole chunk header is left. The format chunk must come before the data chunk, because the
    // reader returns as soon as it has the samples.
    while (at + 8 <= b.size()) {
        const uint32_t len = u32(at + 4);
        if (std::memcmp(b.data() + at, "fmt ", 4) == 0) {
            w.channels = int(u16(at + 10));
            w.rate = int(u32(at + 12));
            w.bits = int(u16(at + 22));
        } else if (std::memcmp(b.data() + at, "data", 4) == 0) {
            // The stated length is held to the bytes really present, and a last odd byte is
            // dropped: a length of 10 with 7 bytes left gives 3 samples.
            const size_t n = std::min<size_t>(len, b.size() - at - 8) / 2;
            w.samples.resize(n);
            std::memcpy(w.samples.data(), b.data() + at + 8, n * 2);
            return true;
        }
        // Chunks are padded to an even length, and the padding is not counted in len: a chunk of 5
        // bytes moves on by 8 + 5 + 1 = 14.
        at += 8 + len + (len & 1);
    }
    return false;
}

double rms(const int16_t* v, size_t n)
{
    double s = 0;
    // Summed in double, since the squares of a few loud samples already overflow a 32-bit int. No
    // samples at all gives 0, the same as silence.
    for (size_t i = 0; i < n; ++i) s += double(v[i]) * v[i];
    return n ? std::sqrt(s / double(n)) : 0;
}

// Frequency by rising zero crossings, interpolated, over n samples.
double pitch(const int16_t* v, size_t n, int rate)
{
    // A crossing time cannot be negative, so -1 marks that none has been found yet.
    double first = -1, last = -1;
    int crossings = 0;
    for (size_t i = 1; i < n; ++i)
        if (v[i - 1] < 0 && v[i] >= 0) {
            // The crossing is placed on the straight line between the two samples: from -30 to 10
            // it lies 30 / 40 = 0.75 of the way. This keeps the result finer than whole samples
            // allow.
            const double t = double(i - 1) + double(-v[i - 1]) / double(v[i] - v[i - 1]);
            if (first < 0) first = t;
            last = t;
            ++crossings;
        }
    // n crossings enclose n - 1 periods: crossings at 10, 110 and 210 at 44100 Hz give 2 * 44100 /
    // 200 = 441 Hz. Fewer than two crossings enclose no period, so the result is 0, which also
    // avoids dividing by zero.
    return crossings > 1 ? (crossings - 1) * rate / (last - first) : 0;
}

// OPL2 pitch of a block and F-number word at the chip's 49,716 Hz sample clock.
double fm_hz(uint16_t word)
{
    // The low ten bits are the F-number and the next three the block; higher bits are ignored. The
    // word 0x1244 has F-number 580 and block 4, so the pitch is 580 * 49716 / 65536, about 440 Hz.
    const int fnum = word & 0x3FF, block = word >> 10 & 7;
    return fnum * 49716.0 / double(1 << (20 - block));
}

struct RenderTest : ::testing::Test {
    // Named after the process id, so test processes running side by side keep apart, while tests
    // within one process use the same path one after another.
    fs::path dir = fs::temp_directory_path() / ("trako_render_" + std::to_string(getpid()));
    RenderTest()
    {
        // Clears what an earlier process with the same id may have left behind, so a test that
        // checks the folder's contents starts from an empty one.
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    ~RenderTest() override { fs::remove_all(dir); }
};

// The editor's own save: a Sound Blaster target in a dispatch, a module made in the model.
struct EditorModule {
    host::Pc pc;
    ui::TestUi t;
    // The order of these members matters: the model is built on the interface, and the dispatch on
    // the model, the interface and the sample pool, so each must come after what it refers to.
    // Destruction then runs the other way.
    core::PatternModel pm{t.ui};
    core::SamplePool samples;
    core::Dispatch d{pm, t.ui, samples};
    // Points into the dispatch, which takes ownership of the target through the unique_ptr, so it
    // must not be deleted here or used after d is gone.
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

// Notes count from 1, because 0 in a cell means no note. That is why lookups in the frequency
// table subtract one.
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
    // A cell is written as patch, note, effect, parameter, and at() takes the line first and then
    // the column, both from 0. Patch numbers count from 1, so patch 1 is the sine just added.
    p0->at(0, 0) = {1, HELD_NOTE, 15, 2};  // speed 2, the note held through both patterns
    p1->at(0, 1) = {0, 0, 15, 4};          // speed 4
    // The first argument is the place in the song list, the second the pattern: entry 1 plays
    // pattern 1, after entry 0 with pattern 0.
    m.pm.PATTLIST_INSERT(1, 1);
    const fs::path mod = dir / "SONG.MOD";
    ASSERT_TRUE(m.sb->SB_SAVE_MODULE(mod.string()));

    // Length and pitch come from the module and not from the emulator, so both cores must meet the
    // same expectations.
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
        // 128 + 256 = 384 ticks last about 7.68 s. The 2 ms allowed are a tenth of a tick, so a
        // single tick too many or too few fails.
        EXPECT_NEAR(double(w.samples.size()) / w.rate, want, 0.002) << core;
        // Guards the reads below: the pitch is taken over four seconds starting one second in, so
        // at least five seconds of samples must be there.
        ASSERT_GT(w.samples.size(), 44100u * 6);
        const int16_t* mid = w.samples.data() + 44100;
        EXPECT_GT(rms(mid, 44100), 1000.0) << core;
        const double hz = fm_hz(drivers::SB_FREQTAB[HELD_NOTE - 1]);
        // The 0.3 percent allowed is far below a semitone, which is about 6 percent, so a
        // neighbouring note cannot pass.
        EXPECT_NEAR(pitch(mid, 44100 * 4, w.rate), hz, hz * 0.003) << core;
    }
}

// The module has no notes, so besides the length this shows that a core at rest gives exact zeros.
// The count is exact too: 0.5 s at 44100 Hz is 22050 samples, with no tolerance.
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
    // Made from the damaged bytes on purpose: the expected message names the Corvalane format, so
    // the kind of module has to be told from its first eight bytes before the directory is looked
    // at.
    Bytes corv = damaged;
    std::memcpy(corv.data(), "VELKCorv", 8);
    write_file(dir / "CORV.MOD", corv);
    // Five bytes are fewer than the eight that name a module's kind, so this also covers a file
    // too short for that comparison.
    write_file(dir / "TEXT.MOD", Bytes{'h', 'e', 'l', 'l', 'o'});
    Bytes empty_list = read_file(good);
    empty_list[16] = 0xFF;  // the list ends before its first entry
    write_file(dir / "NOLIST.MOD", empty_list);
    // Stands in the place of the output in several failing runs below. Its three bytes must
    // survive them all.
    write_file(dir / "OLD.wav", Bytes{'o', 'l', 'd'});
    Bytes snes = good_bytes;
    std::memcpy(snes.data(), "VELKSNES", 8);
    write_file(dir / "SNES.MOD", snes);
    // Stem 5 cannot be written here, so the stems beside it must not stay either; the folder's
    // contents are checked after the runs.
    fs::create_directories(dir / "stems" / "GOOD-05.wav");  // a folder where a stem goes

    const struct {
        std::vector<std::string> args;
        // 1 is for a run that failed on its files, 2 for a command line that was refused. Naming
        // the module as its own output counts as the second, also when the path is spelled
        // differently, as with the extra "." folder.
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
        {{good.string(), "a.wav", "--rate", "7"}, 2, "--rate"},
        {{good.string(), "a.wav", "--rate", "44.1"}, 2, "--rate"},
        {{good.string(), "a.wav", "--loops", "0"}, 2, "--loops"},
        {{good.string(), "a.wav", "--loops", "101"}, 2, "--loops"},
        {{good.string(), "a.wav", "--fade", "-1"}, 2, "--fade"},
        {{good.string(), "a.wav", "--format", "mp3"}, 2, "--format"},
        {{good.string(), "--stems"}, 2, "needs a value"},
        {{good.string(), "--stems", (dir / "s").string(), "a.wav", "b.wav"}, 2, "at most one"},
        {{good.string(), "--stems", (dir / "s").string(), "--play"}, 2, "--play"},
        {{good.string(), "--stems", (dir / "s").string(), good.string()}, 2, "the module itself"},
        {{(dir / "SNES.MOD").string(), (dir / "OLD.wav").string()}, 1, "Super NES module"},
        {{good.string(), dir.string()}, 1, "Is a directory"},
        {{good.string(), "/dev/full", "--format", "flac"}, 1, "/dev/full"},
        {{good.string(), "--stems", (dir / "OLD.wav").string()}, 1, "not a folder"},
        {{good.string(), "--stems", (dir / "stems").string()}, 1, "GOOD-05.wav"},
        // the mix on a full disk: the folder made for the stems goes again
        {{good.string(), "/dev/full", "--stems", (dir / "new").string()}, 1, "/dev/full"},
        {{good.string(), "--stems", (dir / "nodir" / "new").string()}, 1, "cannot make the folder"},
    };
    for (const auto& c : cases) {
        // The cases share one folder and run in order, so a case that damaged GOOD.MOD or left a
        // file behind would disturb those after it. On Linux, writing to /dev/full fails as a full
        // disk does, which gives a write error without filling anything.
        const ProgramRun r = run_program(c.args, dir);
        EXPECT_EQ(r.code, c.code) << c.args[0] << " " << r.err;
        // Messages of a failed run are looked for in the error output only, unlike the help text,
        // which is expected in the normal output with exit code 0.
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    }
    EXPECT_EQ(read_file(dir / "OLD.wav"),
              (Bytes{'o', 'l', 'd'}));       // a failed run keeps the old file
    EXPECT_EQ(read_file(good), good_bytes);  // and never writes over the module
    // Nothing half-made stays: no temporary, no stem, no folder made for the stems.
    EXPECT_FALSE(fs::exists(dir / "new"));
    // Only refused command lines name this folder, so it shows that the arguments are checked
    // before any folder is made.
    EXPECT_FALSE(fs::exists(dir / "s"));
    std::set<std::string> left;
    for (const auto& e : fs::directory_iterator(dir / "stems")) left.insert(e.path().filename());
    EXPECT_EQ(left, (std::set<std::string>{"GOOD-05.wav"}));
    // A leading dot is how the check recognises a temporary file left behind. Finished outputs and
    // the captured messages have plain names.
    for (const auto& e : fs::directory_iterator(dir))
        EXPECT_NE(e.path().filename().string()[0], '.') << e.path();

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
    const fs::path mod = dir / "JUMP.MOD";
    ASSERT_TRUE(m.sb->SB_SAVE_MODULE(mod.string()));
    std::string error;
    render::Module module;
    ASSERT_TRUE(render::load_module(mod.string(), module, error)) << error;
    render::Outcome out;
    size_t frames = 0;
    render::Settings settings;
    settings.core = host::OplCore::dosbox;
    // Well above the expected length of 69 ticks, about 1.38 s, so song_ended can only be true if
    // the song stopped by itself and was not cut.
    settings.seconds = 10;
    ASSERT_TRUE(render::render(
        module, settings,
        [&](const render::Block& b) {
            // Counted independently of the renderer, to compare with the total it reports in its
            // outcome.
            frames += b.frames;
            return true;
        },
        nullptr, nullptr, out, error));
    EXPECT_TRUE(out.song_ended);
    EXPECT_EQ(out.frames, frames);
    EXPECT_NEAR(double(frames) / 44100, (64 + 5) * 23860.0 / 1193182.0, 0.002);

    // --positions: a line for each row played, entry 0's 64 rows and entry 1's first five.
    const ProgramRun r = run_program(
        {mod.string(), (dir / "jump.wav").string(), "--positions", "--core", "dosbox"}, dir);
    ASSERT_EQ(r.code, 0) << r.err;
    std::string want;
    for (int row = 0; row < 64; ++row) want += "0 " + std::to_string(row) + "\n";
    for (int row = 0; row < 5; ++row) want += "1 " + std::to_string(row) + "\n";
    EXPECT_EQ(r.out.substr(0, want.size()), want);
    // Exactly one line may follow the positions. If there is none, find returns npos, which plus
    // one wraps to 0 and does not equal the size, so the check fails then as well.
    EXPECT_EQ(r.out.find('\n', want.size()) + 1, r.out.size()) << r.out;  // then the summary
}

#ifdef HAVE_CONVCVSB
TEST_F(RenderTest, ModuleWrittenByTheConverterLoadsInTheEditorAndRenders)
{
    convcvsb::CvModule cv;
    // The list is closed by 0xFFFF, which the editor's entries, compared further down, no longer
    // contain.
    cv.list = {0, 1, 0, 0xFFFF};
    cv.patterns.assign(2 * convcvsb::kCvPatternSize, 0);
    const uint8_t word[4] = {1, 49, 15, 3};
    std::memcpy(cv.patterns.data(), word, 4);  // pattern 0, line 0, ch 0
    std::memcpy(cv.patterns.data() + convcvsb::kCvPatternSize + 5 * 4, word, 4);  // pattern 1, ch 5
    Bytes file;
    std::string error;
    ASSERT_TRUE(convcvsb::build_sb_module(cv, file, error)) << error;
    // Bytes 12 and 13 hold the offset of the patch block, low byte first. An offset equal to the
    // file size means that nothing follows, so the editor must find no patches.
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
        // The converter's patterns are narrower than the editor's, so each one is widened in the
        // same way before the two are compared byte for byte.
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

// ---- stems, formats, loops and fades ----

targets::sb_patch sine_patch()
{
    targets::sb_patch sine;
    sine.name = "Sine";
    sine.regs = {0x01, 0x21, 0x3F, 0x00, 0xF0, 0xF0, 0x00, 0x0F, 0x00, 0x00, 0x00};
    return sine;
}

// One tick in seconds, about 0.019997. At 44100 Hz that is about 881.9 samples, so positions
// worked out from it need a small margin.
constexpr double TICK = 23860.0 / 1193182.0;
// Twelve semitones apart, so the higher pitch is double the lower, and a stem holding the wrong
// column's note would miss its expected pitch by far.
constexpr uint8_t LOW_NOTE = 46, HIGH_NOTE = 58;

// Two columns of notes: column 1 holds A-3 from the start, column 2 A-4 from line 8. The speed
// is set in column 1, a break in column 5 ends pattern 0 after line 32, and pattern 1 sets speed 2
// in column 3: every stem must keep the timing of all of them.
struct TwoColumns : EditorModule {
    fs::path mod;
    double seconds = (33 * 3 + 64 * 2) * TICK;
    explicit TwoColumns(const fs::path& dir)
    {
        sb->SB_PATCHES.push_back(sine_patch());
        core::pattern* p0 = pm.FIND_PATTERN(0);
        p0->at(0, 0) = {1, LOW_NOTE, 15, 3};
        p0->at(8, 1) = {1, HIGH_NOTE, 0, 0};
        p0->at(32, 4) = {0, 0, 13, 0};
        core::pattern* p1 = pm.APPEND_NEW_PATTERN();
        p1->at(0, 2) = {0, 0, 15, 2};
        pm.PATTLIST_INSERT(1, 1);
        mod = dir / "SONG.MOD";
        sb->SB_SAVE_MODULE(mod.string());
    }
};

Wav must_read(const fs::path& p)
{
    Wav w;
    // EXPECT and not ASSERT, because an ASSERT can only be used in a function that returns
    // nothing. A failed read is reported and the test goes on with a Wav that may have no samples.
    EXPECT_TRUE(read_wav(p, w)) << p;
    return w;
}

// The largest difference between the mix and the sum of the stems, where the mix is not
// clamped.
int sum_error(const Wav& mix, const std::vector<Wav>& stems)
{
    int worst = 0;
    for (size_t i = 0; i < mix.samples.size(); ++i) {
        int sum = 0;
        // at() throws if a stem is shorter than the mix, instead of reading past its end. Stems of
        // 100, -30 and 5 add up to 75, so a mix sample of 74 is 1 apart.
        for (const Wav& s : stems) sum += s.samples.at(i);
        if (std::abs(mix.samples[i]) < 32767)
            worst = std::max(worst, std::abs(sum - mix.samples[i]));
    }
    return worst;
}

std::vector<Wav> read_stems(const fs::path& dir, const std::string& name, bool drums)
{
    std::vector<Wav> out;
    // File names count from 01 and the vector from 0, so column 1 is at index 0. The drums, when
    // asked for, come last, at index 9.
    for (int i = 1; i <= 9; ++i) {
        char n[32];
        std::snprintf(n, sizeof n, "%s-%02d.wav", name.c_str(), i);
        out.push_back(must_read(dir / n));
    }
    if (drums) out.push_back(must_read(dir / (name + "-drums.wav")));
    return out;
}

TEST_F(RenderTest, StemsHoldEachColumnAloneInTheMixsTimeAndAddUpToIt)
{
    TwoColumns m(dir);
    const fs::path stems = dir / "stems";
    // 49716 Hz is the chip's own rate, where no resampling takes place, and 44100 Hz needs it.
    // That is why the sums below have different limits.
    for (const int rate : {44100, 49716}) {
        // Removes the stems of the previous rate, so an old file cannot stand in for one this run
        // failed to write.
        fs::remove_all(stems);
        const ProgramRun r = run_program(
            {m.mod.string(), "--stems", stems.string(), "--rate", std::to_string(rate)}, dir);
        ASSERT_EQ(r.code, 0) << r.err;
        EXPECT_NE(r.out.find("9 stems"), std::string::npos) << r.out;
        EXPECT_FALSE(fs::exists(stems / "SONG-drums.wav"));  // no percussion mode, no drums stem
        const Wav mix = must_read(stems / "SONG.wav");
        EXPECT_EQ(mix.rate, rate);
        EXPECT_NEAR(double(mix.samples.size()) / rate, m.seconds, 0.002);
        const std::vector<Wav> st = read_stems(stems, "SONG", false);
        for (const Wav& w : st) ASSERT_EQ(w.samples.size(), mix.samples.size());

        // Column 1 alone at its pitch; column 2 silent until line 8, then at its own.
        const size_t line8 = size_t(8 * 3 * TICK * rate) - 10;
        EXPECT_EQ(rms(st[1].samples.data(), line8), 0.0);
        // Starts a little after the line, to pass over the beginning of the note, and measures one
        // second.
        EXPECT_GT(rms(st[1].samples.data() + line8 + 200, size_t(rate)), 1000.0);
        const double low = fm_hz(drivers::SB_FREQTAB[LOW_NOTE - 1]);
        const double high = fm_hz(drivers::SB_FREQTAB[HIGH_NOTE - 1]);
        const size_t at = size_t(rate);
        EXPECT_NEAR(pitch(st[0].samples.data() + at, size_t(rate) * 2, rate), low, low * 0.003);
        EXPECT_NEAR(pitch(st[1].samples.data() + at, size_t(rate) * 2, rate), high, high * 0.003);
        // These columns must be silent although columns 3 and 5 are not empty: they carry the
        // speed change and the break, which act on the song's timing but make no sound.
        for (int i = 2; i < 9; ++i)
            EXPECT_EQ(rms(st[size_t(i)].samples.data(), st[size_t(i)].samples.size()), 0.0) << i;

        // The mix is the Nuked core's own, sample for sample, and the stems add up to it within
        // the resampler's rounding (at the chip's own rate, exactly).
        ASSERT_EQ(run_program({m.mod.string(), (dir / "plain.wav").string(), "--core", "nuked",
                               "--rate", std::to_string(rate)},
                              dir)
                      .code,
                  0);
        EXPECT_EQ(must_read(dir / "plain.wav").samples, mix.samples);
        const int error = sum_error(mix, st);
        EXPECT_LE(error, rate == 49716 ? 0 : 2) << rate;
        std::printf("stems against the mix at %d Hz: at most %d apart\n", rate, error);
        // The program reports its own figure for the difference, which must be the one measured
        // here from the files.
        EXPECT_NE(r.out.find("within " + std::to_string(error)), std::string::npos) << r.out;
    }
}

#ifndef TRAKO_NO_HANDHELD_EMU
TEST_F(RenderTest, AGameboyModuleSavedInTheGameboyFormatRendersWithItsRowsAndStems)
{
    ui::TestUi t;
    core::PatternModel pm{t.ui};
    pm.SET_CHANNELS(4);
    pm.CREATE_PATTERNS();
    pm.RESET_PATTLIST();
    pm.FIND_PATTERN(0)->at(0, 0) = {1, 37, 15, 2};
    // The second note starts at row 16 on another channel, so one stem must begin with silence
    // while the first already sounds.
    pm.FIND_PATTERN(0)->at(16, 1) = {1, 44, 0, 0};
    pm.FIND_PATTERN(0)->at(31, 3) = {0, 0, 13, 0};  // a break after row 31
    targets::GbPatches g;
    targets::gb_patch sq;
    sq.wave_sl = 0x80;
    sq.env = 0xF0;
    g.p12.push_back(sq);
    const targets::GbModuleFile f = targets::GB_MODULE_FILE(pm, g, targets::HH_GBOY);
    ASSERT_TRUE(f.ok) << f.error;
    const fs::path mod = dir / "TUNE.GBM";
    write_file(mod, f.bytes);
    const fs::path stems = dir / "stems";
    for (const int rate : {44100, 48000}) {
        fs::remove_all(stems);
        const ProgramRun r = run_program({mod.string(), "--gb-packed", "--positions", "--stems",
                                          stems.string(), "--rate", std::to_string(rate)},
                                         dir);
        ASSERT_EQ(r.code, 0) << r.err;
        // One line a row: entry 0, rows 0-31, then the end of the song.
        std::string want;
        for (int row = 0; row < 32; ++row) want += "0 " + std::to_string(row) + "\n";
        EXPECT_EQ(r.out.substr(0, want.size()), want);
        EXPECT_NE(r.out.find("4 stems"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("UltraSound"), std::string::npos) << r.out;
        const Wav mix = must_read(stems / "TUNE.wav");
        // 32 rows of 2 ticks, each tick 20 ms, make 1.28 s.
        EXPECT_NEAR(double(mix.samples.size()) / rate, 32 * 2 * 0.020, 0.001);
        std::vector<Wav> st;
        for (const char* n : {"01", "02", "03", "04"})
            st.push_back(must_read(stems / (std::string("TUNE-") + n + ".wav")));
        for (const Wav& w : st) ASSERT_EQ(w.samples.size(), mix.samples.size());
        // Row 16 starts at 0.64 s, which is about sample 28224 at 44100 Hz. The checks around it
        // stay a few samples away on either side.
        const size_t row16 = size_t(16 * 2 * 0.020 * rate);
        EXPECT_EQ(rms(st[1].samples.data(), row16 - 2), 0.0);
        EXPECT_GT(rms(st[1].samples.data() + row16 + 10, size_t(rate) / 4), 300.0);
        EXPECT_GT(rms(st[0].samples.data(), row16), 300.0);
        const int error = sum_error(mix, st);
        // Here 44100 Hz is the rate at which the stems add up exactly, and 48000 Hz the one that
        // leaves room for rounding.
        EXPECT_LE(error, rate == 44100 ? 0 : 2) << rate;
        std::printf("hand-held stems against the mix at %d Hz: at most %d apart\n", rate, error);
    }
    // Read as the standard format it is not the module it was.
    const ProgramRun plain = run_program({mod.string(), (dir / "x.wav").string()}, dir);
    EXPECT_NE(plain.code, 0) << plain.out;
    EXPECT_FALSE(fs::exists(dir / "x.wav"));
}
#endif

TEST_F(RenderTest, PercussionModeGivesTheDrumsAStemOfTheirOwn)
{
    EditorModule m;
    // Five copies of one patch, so patch numbers 1 to 5 exist. The cells below name only the
    // first.
    for (int i = 0; i < 5; ++i) m.sb->SB_PATCHES.push_back(sine_patch());
    core::pattern* p = m.pm.FIND_PATTERN(0);
    p->at(0, 2) = {1, 30, 15, 3};       // a note on FM channel 6: the bass drum's pitch
    p->at(0, 5) = {1, LOW_NOTE, 0, 0};  // and a melody beside the drums
    p->at(16, 0) = {0, 0, 14, 0x11};    // percussion mode on
    p->at(17, 1) = {0, 0, 14, 0x24};    // the bass drum
    p->at(17, 0) = {0, 0, 14, 0x23};    // the snare
    const fs::path mod = dir / "DRUMS.MOD";
    ASSERT_TRUE(m.sb->SB_SAVE_MODULE(mod.string()));
    const ProgramRun r = run_program({mod.string(), "--stems", dir.string()}, dir);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("10 stems"), std::string::npos) << r.out;
    const Wav mix = must_read(dir / "DRUMS.wav");
    const std::vector<Wav> st = read_stems(dir, "DRUMS", true);
    // 16 rows at 3 ticks are 48 ticks, about 0.96 s or sample 42329. It is the moment percussion
    // mode starts, and the checks keep 50 samples away from it where exact silence is expected.
    const size_t line16 = size_t(16 * 3 * TICK * 44100);
    // Column 3 sounds on FM channel 6 until percussion mode takes the channel for its drums.
    EXPECT_GT(rms(st[2].samples.data(), line16 - 50), 100.0);
    EXPECT_EQ(rms(st[2].samples.data() + line16 + 50, mix.samples.size() - line16 - 50), 0.0);
    EXPECT_EQ(rms(st[9].samples.data(), line16 - 50), 0.0);
    EXPECT_GT(rms(st[9].samples.data() + line16, mix.samples.size() - line16), 100.0);
    // Column 6 is not touched by the drums, so its melody is measured over the whole song.
    EXPECT_GT(rms(st[5].samples.data(), mix.samples.size()), 1000.0);
    EXPECT_LE(sum_error(mix, st), 2);
}

Bytes samples_by_sox(const fs::path& p, const fs::path& dir)
{
    const fs::path raw = dir / "sox.raw";
    const std::string cmd =
        "sox '" + p.string() + "' -t raw -e signed -b 16 -L '" + raw.string() + "' 2>/dev/null";
    // An empty result on failure cannot equal a real song's bytes, so a file sox cannot read fails
    // the comparison.
    if (std::system(cmd.c_str()) != 0) return {};
    return read_file(raw);
}

std::vector<int16_t> samples_by_sndfile(const fs::path& p, int& rate, int& format)
{
    SF_INFO info{};
    SNDFILE* f = sf_open(p.c_str(), SFM_READ, &info);
    if (!f) return {};
    // One value for each frame, which is right for mono files only. If the file does not open,
    // rate and format keep what the caller put in them.
    std::vector<int16_t> v(static_cast<size_t>(info.frames));
    sf_read_short(f, v.data(), info.frames);
    sf_close(f);
    rate = info.samplerate;
    format = info.format;
    return v;
}

TEST_F(RenderTest, FlacAndWavHoldTheSameSamplesForSoxAndLibsndfile)
{
    if (std::system("command -v sox >/dev/null 2>&1") != 0) GTEST_SKIP() << "sox is not installed";
    TwoColumns m(dir);
    ASSERT_EQ(run_program({m.mod.string(), (dir / "a.wav").string(), "--core", "nuked"}, dir).code,
              0);
    // The capital extension shows that the format is chosen from the name whatever its case. The
    // next run uses a name that does not tell the format and asks for FLAC with an option.
    ASSERT_EQ(run_program({m.mod.string(), (dir / "a.FLAC").string(), "--core", "nuked"}, dir).code,
              0);
    ASSERT_EQ(
        run_program(
            {m.mod.string(), (dir / "b.snd").string(), "--format", "flac", "--core", "nuked"}, dir)
            .code,
        0);
    const Wav wav = must_read(dir / "a.wav");
    ASSERT_GT(wav.samples.size(), 44100u);
    // The samples as bytes in memory order, which on a little-endian machine is the order sox is
    // told to write.
    Bytes le(wav.samples.size() * 2);
    std::memcpy(le.data(), wav.samples.data(), le.size());
    for (const char* name : {"a.wav", "a.FLAC", "b.snd"}) {
        EXPECT_EQ(samples_by_sox(dir / name, dir), le) << name;
        int rate = 0, format = 0;
        EXPECT_EQ(samples_by_sndfile(dir / name, rate, format), wav.samples) << name;
        EXPECT_EQ(rate, 44100);
        EXPECT_EQ(format & SF_FORMAT_TYPEMASK,
                  std::string(name) == "a.wav" ? SF_FORMAT_WAV : SF_FORMAT_FLAC)
            << name;
        EXPECT_EQ(format & SF_FORMAT_SUBMASK, SF_FORMAT_PCM_16) << name;
    }
    EXPECT_LT(fs::file_size(dir / "a.FLAC"), fs::file_size(dir / "a.wav"));

    // Stems in FLAC, asked for with the dosbox core, which has no channel outputs: the Nuked
    // core renders them, and their mix is the plain Nuked one.
    const ProgramRun st = run_program(
        {m.mod.string(), "--stems", (dir / "fl").string(), "--format", "flac", "--core", "dosbox"},
        dir);
    ASSERT_EQ(st.code, 0) << st.err;
    EXPECT_NE(st.out.find("nuked core"), std::string::npos) << st.out;
    int rate = 0, format = 0;
    EXPECT_EQ(samples_by_sndfile(dir / "fl" / "SONG.flac", rate, format), wav.samples);
    const std::vector<int16_t> first =
        samples_by_sndfile(dir / "fl" / "SONG-01.flac", rate, format);
    // The variables are reused, so at this point format describes the first stem and not the mix
    // read before it.
    EXPECT_EQ(format & SF_FORMAT_TYPEMASK, SF_FORMAT_FLAC);
    EXPECT_EQ(first.size(), wav.samples.size());
    EXPECT_GT(rms(first.data(), first.size()), 1000.0);
    EXPECT_TRUE(fs::exists(dir / "fl" / "SONG-09.flac"));
}

TEST_F(RenderTest, LoopsPlayTheSongAgainAndAFadeEndsIt)
{
    TwoColumns m(dir);
    // Each run writes the same file again. The samples are returned by value, so earlier results
    // stay valid for comparison.
    const auto run = [&](std::vector<std::string> extra) {
        std::vector<std::string> args{m.mod.string(), (dir / "x.wav").string(), "--core", "dosbox"};
        args.insert(args.end(), extra.begin(), extra.end());
        const ProgramRun r = run_program(args, dir);
        EXPECT_EQ(r.code, 0) << r.err;
        return must_read(dir / "x.wav").samples;
    };
    const std::vector<int16_t> once = run({});
    const std::vector<int16_t> thrice = run({"--loops", "3"});
    EXPECT_NEAR(double(thrice.size()) / 44100, 3 * m.seconds, 0.004);
    // The second pass starts where the first did: the same song again.
    ASSERT_GT(thrice.size(), 2 * once.size());
    // Begins a tenth of a second into the second pass, so a pass that was only silence added at
    // the end would fail.
    EXPECT_GT(rms(thrice.data() + once.size() + 4410, 44100), 1000.0);

    const std::vector<int16_t> faded = run({"--fade", "2"});
    ASSERT_EQ(faded.size(), once.size());
    // The fade lies within the song's last two seconds and adds no length. Before sample size -
    // 88200 the two runs must be identical.
    const size_t fade = 2 * 44100, from = once.size() - fade;
    EXPECT_TRUE(std::equal(once.begin(), once.begin() + long(from), faded.begin()));
    const size_t quarter = fade / 4;
    const double before = rms(once.data() + from + quarter, quarter);
    const double after = rms(faded.data() + from + quarter, quarter);
    // For a gain falling evenly from 0.75 to 0.5 the root mean square is sqrt((0.75^3 - 0.5^3) /
    // (3 * 0.25)), about 0.629. The plain average would be 0.625.
    EXPECT_NEAR(after / before, 0.63, 0.05);  // the gain from 3/4 down to 1/2
    // In the last 100 of 88200 samples the gain is at most about 0.0011, so even a full-scale
    // sample of 32767 comes down to about 37.
    EXPECT_LT(rms(faded.data() + faded.size() - 100, 100), 60.0);
    // A fade longer than the song fades all of it.
    const std::vector<int16_t> all = run({"--fade", "1000"});
    ASSERT_EQ(all.size(), once.size());
    // A fade fitted to the whole song has fallen to about half at its middle sample. The 2 allows
    // for rounding.
    EXPECT_LT(std::abs(all[all.size() / 2]), std::abs(once[once.size() / 2]) / 2 + 2);
}

TEST_F(RenderTest, ASignalRemovesTheFilesBeingWritten)
{
    TwoColumns m(dir);
    const fs::path stems = dir / "sig";
    // Started directly and not through run_program, whose shell would stand between the test and
    // the program: pid must be the process that gets the signal. It also keeps the captured output
    // files out of the folder listed at the end.
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        execl(TRAKO_RENDER_BIN, TRAKO_RENDER_BIN, m.mod.c_str(), (dir / "mix.flac").c_str(),
              "--stems", stems.c_str(), "--loops", "100", static_cast<char*>(nullptr));
        // Reached only if the program could not be started. _exit skips the destructors, which
        // would otherwise remove the test folder under the parent, and its normal exit makes the
        // signal check fail.
        _exit(127);
    }
    // Until the render is under way: its stems folder and temporaries exist.
    for (int i = 0; i < 200 && !fs::exists(stems); ++i) usleep(10000);
    usleep(300000);
    kill(pid, SIGTERM);
    int st = 0;
    ASSERT_EQ(waitpid(pid, &st, 0), pid);
    // The process must end by the signal itself. Cleaning up and then leaving with an ordinary
    // exit code would not pass.
    EXPECT_TRUE(WIFSIGNALED(st) && WTERMSIG(st) == SIGTERM) << st;
    EXPECT_FALSE(fs::exists(stems));
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename());
    EXPECT_EQ(names, (std::set<std::string>{"SONG.MOD", "SONG.INF"}));
}

// ---- the editor's render ----

struct EditorRender : RenderTest {
    host::Pc pc;
    ui::TestUi t;
    core::PatternModel pm{t.ui};
    core::SamplePool samples;
    core::Dispatch d{pm, t.ui, samples};
    core::Session s{t.ui, pm, d};
    targets::SbTarget* sb = nullptr;
    std::unique_ptr<render::RenderKey> key;
    std::unique_ptr<core::EditorLoop> loop;
    // Taken before the constructor's body changes the folder, so the destructor can go back to it.
    fs::path old_cwd = fs::current_path();

    EditorRender()
    {
        // The file requester starts in the current folder.
        fs::current_path(dir);
        s.INIT();
        pm.MOD_TYPE = core::mt_sblast;
        sb =
            static_cast<targets::SbTarget*>(&d.ADD_TARGET(std::make_unique<targets::SbTarget>(pc)));
        EXPECT_TRUE(d.INIT_TARGET());
        s.INIT_SCR();
        EXPECT_TRUE(pm.CREATE_PATTERNS());
        sb->SB_PATCHES.push_back(sine_patch());
        pm.FIND_PATTERN(0)->at(0, 0) = {1, LOW_NOTE, 15, 3};
        pm.FIND_PATTERN(0)->at(8, 1) = {1, HIGH_NOTE, 0, 0};
        key = std::make_unique<render::RenderKey>(t.ui, d);
        // The session reaches the render through these two hooks. They look up key at the moment
        // of the call, so the loop must not run once the destructor has reset it.
        s.RENDER.KEY = [this] { key->KEY(); };
        s.RENDER.POLL = [this] { return key->POLL(); };
        loop = std::make_unique<core::EditorLoop>(s);
    }
    ~EditorRender() override
    {
        // The render goes first, while the test folder is still the current one. The folder is
        // then left before the base class removes it.
        key.reset();
        fs::current_path(old_cwd);
    }
    // Whether the editor showed text when it read a key, after running once more until the
    // render has said its last word (which it may have said already).
    bool shown(const std::string& text)
    {
        // Brings the background job to its end first. One idle step then gives the loop a chance
        // to show the result before Alt+X leaves it.
        key->job().finish();
        t.keys.idle_steps(1).ext(core::sc_alt_x);
        loop->EDIT_MODULE();
        // Searches the screens kept from all key reads so far, so a text shown in an earlier run
        // of the loop in the same test is found too.
        for (const host::TextMemory& screen : t.keys.seen)
            if (screen.contains(text)) return true;
        return false;
    }
};

TEST_F(EditorRender, CtrlWRendersTheModuleInTheBackgroundAsTrakoRenderDoes)
{
    // Saved before any key is typed. The editor's render is later compared with one of this file,
    // so the note typed while it runs must not reach it either.
    ASSERT_TRUE(sb->SB_SAVE_MODULE((dir / "SONG.MOD").string()));
    d.DISABLE_CHANNEL(0);      // the editor's mutes do not reach the render
    key->settings.loops = 12;  // long enough to be still running when the keys are done
    // Ctrl+W, a name, then composing goes on: edit mode, and a note on line 0 of column 1.
    t.keys.key(core::K_CTRL_W).type("OUT").key(ui::K_ENTER).idle_steps(2);
    t.keys.key(' ').type("q").idle_steps(1).ext(core::sc_alt_x);
    loop->EDIT_MODULE();
    EXPECT_TRUE(t.keys.empty());
    // The keys were answered while the render went on.
    EXPECT_TRUE(key->job().running());
    EXPECT_NE(pm.FIND_PATTERN(0)->at(0, 0).note, LOW_NOTE) << "the typed note";
    // 12 passes of 64 rows at 3 ticks are 2304 ticks, about 46.07 s, which is shown with one
    // decimal.
    EXPECT_TRUE(shown("  Rendered OUT.WAV: 46.1 seconds"));
    ASSERT_TRUE(key->job().succeeded());
    ASSERT_NE(t.ui.paths.GET_PATH("wav_path"), nullptr);
    EXPECT_STREQ(t.ui.paths.GET_PATH("wav_path"), ".");

    // The names are relative because the child starts in the current folder, which is the test's.
    // The core is taken from the same sound settings as the editor's, since another core would
    // give different samples.
    const ProgramRun r = run_program({"SONG.MOD", "cli.wav", "--loops", "12", "--core",
                                      host::core_name(host::sound_settings_from_env().core)},
                                     dir);
    ASSERT_EQ(r.code, 0) << r.err;
    const Bytes made = read_file(dir / "OUT.WAV");
    EXPECT_GT(made.size(), 44100u * 2 * 46);  // twelve passes of 3.84 s
    EXPECT_EQ(made, read_file(dir / "cli.wav"));
}

TEST_F(EditorRender, ARenderThatFailsSaysSoAndLeavesNothing)
{
    fs::create_directories(dir / "BUSY.WAV");  // a folder where the file goes
    t.keys.key(core::K_CTRL_W).type("BUSY").key(ui::K_ENTER).ext(core::sc_alt_x);
    loop->EDIT_MODULE();
    EXPECT_TRUE(shown("Render failed: "));
    EXPECT_FALSE(key->job().succeeded());
    // The folder in the way must still be there: a failed render may remove its own files but not
    // what was there before.
    EXPECT_TRUE(fs::is_directory(dir / "BUSY.WAV"));
    for (const auto& e : fs::directory_iterator(dir))
        EXPECT_NE(e.path().filename().string()[0], '.') << e.path();

    // Escape in the requester starts nothing.
    t.keys.key(core::K_CTRL_W).key(ui::K_ESC).ext(core::sc_alt_x);
    loop->EDIT_MODULE();
    // The failed job has already been finished by shown(), so a running job here could only come
    // from the cancelled request.
    EXPECT_FALSE(key->job().running());
}

TEST_F(EditorRender, AModuleOfATargetThatDoesNotRenderIsRefusedNamingIt)
{
    // Only the model's type changes and the Sound Blaster target stays in the dispatch, so the
    // refusal has to go by MOD_TYPE. The message must name both the module's own target and one
    // that can be rendered.
    pm.MOD_TYPE = core::mt_snes;
    render::Module m;
    std::string error;
    EXPECT_FALSE(render::snapshot_module(d, m, error));
    EXPECT_NE(error.find("Super NES"), std::string::npos) << error;
    EXPECT_NE(error.find("Sound Blaster"), std::string::npos) << error;
}

}  // namespace
}  // namespace trako_render
