// The sound itself: module images rendered through the emulated chip, with the timer interrupt
// driven by the audio clock, and checked by an independent player of the register capture.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "editor/drivers/sb_driver.h"
#include "editor/drivers/test_util.h"
#include "editor/drivers/testing/pitch.h"
#include "editor/drivers/testing/sb_image.h"
#include "editor/drivers/testing/sb_render.h"
#include "editor/host/sound/audio.h"
#include "editor/host/sound/dro.h"
#include "editor/host/sound/machine.h"
#include "editor/host/sound/pc.h"
#include "editor/host/sound/wav.h"

namespace drivers {
namespace {

namespace fs = std::filesystem;

// Plays one-note module images through the driver and an emulated FM chip, then measures loudness
// and pitch in the samples that come out. Render joins the PC, the driver and a hook on the chip's
// register writes; the hook feeds the DRO capture and keeps the last keyed frequency word, from
// which expected_hz gives the pitch to compare with. A test builds an image, hands it to SB_INIT
// after Render has set up the driver and timer, and then pulls samples itself or starts the audio
// thread. WAV files come back through read_wav for the same measurements.
struct Pcm {
    // Stays 0 when the file is missing or has no usable header, so a check on the rate also
    // catches a failed read.
    int rate = 0;
    std::vector<double> samples;  // first channel
};

// A small reader for the 16-bit PCM files both renders produce.
Pcm read_wav(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> d((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Pcm pcm;
    // Little-endian and unchecked: the caller makes sure that at + 1 lies inside the data.
    auto u16 = [&](size_t at) { return static_cast<unsigned>(d[at] | (d[at + 1] << 8)); };
    auto u32 = [&](size_t at) { return u16(at) | (u16(at + 2) << 16); };
    // The size test comes first so that an empty or missing file never reaches the memcmp calls.
    if (d.size() < 12 || std::memcmp(d.data(), "RIFF", 4) != 0 ||
        std::memcmp(d.data() + 8, "WAVE", 4) != 0)
        return pcm;
    // Used if the data chunk comes before any fmt chunk; the rate then stays 0.
    unsigned channels = 1, bits = 16;
    for (size_t at = 12; at + 8 <= d.size();) {
        const size_t len = u32(at + 4);
        const size_t body = at + 8;
        if (std::memcmp(d.data() + at, "fmt ", 4) == 0 && body + 16 <= d.size()) {
            channels = u16(body + 2);
            pcm.rate = static_cast<int>(u32(body + 4));
            bits = u16(body + 14);
        } else if (std::memcmp(d.data() + at, "data", 4) == 0 && bits == 16 && channels > 0) {
            // A data length that runs past the end of the file is cut back to the bytes that are
            // there.
            const size_t end = std::min(d.size(), body + len);
            // Steps by whole frames and reads the first two bytes of each: stereo moves 4 bytes at
            // a time and drops the right channel. An incomplete last frame is left out.
            for (size_t p = body; p + 2 * channels <= end; p += 2 * channels)
                pcm.samples.push_back(static_cast<int16_t>(u16(p)));
            break;
        }
        // RIFF chunks are padded to an even length: a 5-byte body moves the position by 8 + 5 + 1
        // = 14.
        at = body + len + (len & 1);
    }
    return pcm;
}

// Root mean square of the samples from index from onward, or 0 when nothing is left to measure. A
// steady sine gives its peak divided by the square root of 2, so the tests' limit of 300 needs a
// peak of about 424.
double rms(const std::vector<double>& s, size_t from)
{
    double sum = 0;
    for (size_t i = from; i < s.size(); ++i) sum += s[i] * s[i];
    return s.size() > from ? std::sqrt(sum / static_cast<double>(s.size() - from)) : 0;
}

host::PcOptions headless(host::OplCore core, host::AudioMode audio = host::AudioMode::none)
{
    host::PcOptions o;
    o.sound = {core, 44100};
    o.audio = audio;
    return o;
}

struct Render {
    host::Pc pc;
    // These references and the driver are bound to parts of pc, so pc has to be declared before
    // them; it is then also destroyed after them.
    host::VectorTable& ivt = pc.ivt();
    host::SoundMachine& machine = pc.machine();
    SbDriver sb{pc.board()};
    host::DroWriter dro;
    std::unique_ptr<Segment> seg = std::make_unique<Segment>();
    uint16_t freq_word = 0;  // the last block/F-number written to FM channel 8
    // Low frequency byte, held until the write to 0xB8 supplies the block and the high bits.
    uint8_t a8 = 0;

    explicit Render(host::OplCore core, host::AudioMode audio = host::AudioMode::none)
        : pc(headless(core, audio))
    {
        // Installed before SB_SETUP so that the capture also holds whatever setup writes to the
        // chip.
        pc.opl()->on_write = [this](uint8_t reg, uint8_t val) {
            // Frames become milliseconds, multiplied before dividing to keep the precision: 22050
            // frames at 44100 Hz give 500.
            dro.add(machine.frames() * 1000 / static_cast<uint64_t>(machine.rate()), reg, val);
            if (reg == 0xA8) a8 = val;
            // Bit 0x20 is key-on. Key-off writes are passed over, so the word of the last sounded
            // note can still be read after SB_STOP. For example, 0x62 in 0xA8 and then 0x32 in
            // 0xB8 give 0x1262.
            if (reg == 0xB8 && (val & 0x20))
                freq_word = static_cast<uint16_t>(a8 | ((val & 0x1F) << 8));
        };
        // EXPECT, because the ASSERT macros return from the function and cannot be used in a
        // constructor.
        EXPECT_EQ(sb.SB_SETUP(pc.environment()), 1);
        sb.SB_SET_TIMER();
    }
    // The hook captures this and writes into dro, which is destroyed before pc, so it must be gone
    // before the members are.
    ~Render() { pc.opl()->on_write = nullptr; }

    // The frequency the chip plays for the last frequency word: F-number x 49716 / 2^(20 - block).
    double expected_hz() const
    {
        // Bits 0-9 are the F-number and bits 10-12 the block. 0x1262 is F-number 610 in block 4:
        // 610 x 49716 / 65536 is about 462.7 Hz.
        const int fnum = freq_word & 0x3FF, block = (freq_word >> 10) & 7;
        return fnum * 49716.0 / std::ldexp(1.0, 20 - block);
    }
};

// One note on patch 1 in the first row, with no effects. At the sequencer's starting speed of 7
// the pattern lasts 64 x 7 = 448 ticks, nearly 9 seconds at 50 Hz, so the short renders here end
// before the song repeats.
SbModule sine_module(uint8_t note)
{
    SbModule m;
    m.patterns.resize(1);
    m.patterns[0].at(0, 0) = {1, note, 0, 0};
    m.list = {0};
    m.patches = {testing::sine_patch()};
    return m;
}

std::string temp_dir()
{
    // The process id keeps test processes running side by side out of each other's files.
    fs::path d = fs::temp_directory_path() / ("trako-render-" + std::to_string(::getpid()));
    fs::create_directories(d);
    return d.string();
}

// Runs a program without a shell and waits for it. Gives its exit code, 127 if it could not be
// started, or -1 if a signal ended it.
int run(const std::vector<std::string>& argv)
{
    pid_t pid = ::fork();
    if (pid == 0) {
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        // execvp finds the end of the arguments by this null pointer.
        args.push_back(nullptr);
        int null = ::open("/dev/null", O_WRONLY);
        if (null >= 0) {
            ::dup2(null, 1);
            ::dup2(null, 2);
        }
        // adplay looks for its settings in the home folder and fails without one
        if (!::getenv("HOME")) ::setenv("HOME", "/tmp", 1);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(FmRender, PitchThroughTheNukedCoreAndAnIndependentPlayer)
{
    const std::string dir = temp_dir();
    for (uint8_t note : {58, 25}) {  // A in block 4 (about 463 Hz), C in block 2
        // A new machine for each note, so the frame count, interrupt count and capture start
        // afresh.
        Render r(host::OplCore::nuked);
        ASSERT_TRUE(build_sb_image(sine_module(note), *r.seg));
        r.sb.SB_INIT(*r.seg, 0);
        const std::string ours = dir + "/ours.wav", dro = dir + "/capture.dro",
                          theirs = dir + "/adplay.wav";
        std::string err;
        ASSERT_TRUE(host::render_wav(r.machine, ours, 1.2, err)) << err;
        r.sb.SB_STOP();
        // In milliseconds, past the 1.2 s render, so the capture extends beyond the stop.
        r.dro.end_at(1300);
        ASSERT_TRUE(r.dro.save(dro, err)) << err;
        // Notes count from 1, since 0 in a row means no note; hence the table index note - 1.
        EXPECT_EQ(r.freq_word & 0x1FFF, SB_FREQTAB[note - 1]);
        const double want = r.expected_hz();

        // The timer ran the engine from the audio clock: 1.2 s at 50 Hz.
        EXPECT_NEAR(static_cast<double>(r.machine.timer_interrupts()), 60.0, 1.0);

        Pcm a = read_wav(ours);
        ASSERT_EQ(a.rate, 44100);
        ASSERT_GE(a.samples.size(), 44100u);
        const size_t skip = static_cast<size_t>(0.3 * a.rate);  // past the attack
        EXPECT_GT(rms(a.samples, skip), 300.0);
        const double got =
            goertzel_peak(a.samples, skip, a.rate / 2, a.rate, want * 0.8, want * 1.25);
        // Neighbouring semitones are about 6% apart, so a 1% limit tells a wrong note from a right
        // one.
        EXPECT_NEAR(got / want, 1.0, 0.01)
            << "rendered " << got << " Hz, registers say " << want << " Hz";

        ASSERT_EQ(run({"adplay", "-o", "-e", "nuked", "-O", "disk", "-d", theirs, dro}), 0)
            << "adplay (Debian package adplay) must be installed for this check";
        Pcm b = read_wav(theirs);
        ASSERT_GT(b.rate, 0);
        // Taken from the file's own rate, as the other player need not use 44100 Hz.
        const size_t bskip = static_cast<size_t>(0.3 * b.rate);
        ASSERT_GT(b.samples.size(), bskip + static_cast<size_t>(b.rate / 2));
        EXPECT_GT(rms(b.samples, bskip), 300.0);
        const double other = goertzel_peak(b.samples, bskip, static_cast<size_t>(b.rate / 2),
                                           b.rate, want * 0.8, want * 1.25);
        EXPECT_NEAR(other / want, 1.0, 0.01) << "adplay rendered " << other << " Hz";
        EXPECT_NEAR(other / got, 1.0, 0.01);
        std::printf("note %d: registers %.2f Hz, ours %.2f Hz, adplay %.2f Hz\n", note, want, got,
                    other);
    }
    fs::remove_all(dir);
}

TEST(FmRender, TheFastCoreSoundsTheSamePitch)
{
    Render r(host::OplCore::dosbox);
    ASSERT_TRUE(build_sb_image(sine_module(58), *r.seg));
    r.sb.SB_INIT(*r.seg, 0);
    std::vector<int16_t> buf(44100);
    // One second straight into memory. The measured window, 13000 + 22050 = 35050 samples, fits
    // inside it.
    r.machine.render(buf.data(), buf.size());
    std::vector<double> s(buf.begin(), buf.end());
    const double want = r.expected_hz();
    EXPECT_GT(rms(s, 13000), 300.0);
    EXPECT_NEAR(goertzel_peak(s, 13000, 22050, 44100, want * 0.8, want * 1.25) / want, 1.0, 0.01);
}

TEST(FmRender, AStoppedEngineIsSilent)
{
    Render r(host::OplCore::nuked);
    ASSERT_TRUE(build_sb_image(sine_module(58), *r.seg));
    r.sb.SB_INIT(*r.seg, 0);
    // Half a second of playing first, so that the silence below is the result of the stop.
    r.machine.skip(22050);
    r.sb.SB_STOP();
    r.machine.skip(22050);  // let the release run out
    std::vector<int16_t> buf(4410);
    r.machine.render(buf.data(), buf.size());
    std::vector<double> s(buf.begin(), buf.end());
    EXPECT_LT(rms(s, 0), 5.0);
}

TEST(FmRender, StopTimerHandshakeWithTheAudioThread)
{
    // No sound device in tests: the machine paced by the real-time clock on a thread of its own.
    Render r(host::OplCore::dosbox, host::AudioMode::paced);
    // The sink is shared by the whole process: the old one is kept and put back at the end.
    host::NoticeSink prev = host::set_sound_notice_sink([](const std::string&) {});
    host::AudioOut& out = r.pc.audio();
    out.start();
    ASSERT_TRUE(out.running());
    // the audio thread's ticks; the limit only catches a hang on a slow machine
    for (int i = 0; i < 12000 && r.machine.timer_interrupts() < 3; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_GE(r.machine.timer_interrupts(), 3u);
    // The PIT runs at about 1193182 Hz, and divided by 23860 that is about 50 Hz.
    EXPECT_EQ(r.pc.board().pit.divisor(), 23860u);
    // Called while the audio thread is still running, which is the point of the test; out.stop()
    // must therefore come later.
    r.sb.SB_STOP_TIMER();
    EXPECT_FALSE(r.sb.timer_running());
    // The PIT's full count, about 18.2 Hz.
    EXPECT_EQ(r.pc.board().pit.divisor(), 65536u);
    EXPECT_NE(r.ivt.get(8).fn, &SbDriver::TIMER_HANDLER);
    out.stop();
    host::set_sound_notice_sink(prev);
}

}  // namespace
}  // namespace drivers

namespace drivers {
namespace {

TEST(FmRender, HeadlessRenderOfAnImageWithItsCapture)
{
    const std::string dir = temp_dir();
    auto seg = std::make_unique<Segment>();
    ASSERT_TRUE(build_sb_image(sine_module(58), *seg));
    SbRender how;
    how.sound = {host::OplCore::dosbox, 22050};
    how.seconds = 0.5;
    how.dro_path = dir + "/x.dro";
    std::string err;
    ASSERT_TRUE(render_sb_image(*seg, dir + "/x.wav", how, err)) << err;
    Pcm a = read_wav(dir + "/x.wav");
    EXPECT_EQ(a.rate, 22050);
    // 0.5 s at 22050 Hz.
    EXPECT_EQ(a.samples.size(), 11025u);
    EXPECT_GT(rms(a.samples, 5000), 300.0);
    EXPECT_GT(fs::file_size(dir + "/x.dro"), 26u);
    // A destination that cannot be written is an error, not a silent success.
    EXPECT_FALSE(render_sb_image(*seg, dir + "/no/such/dir/x.wav", how, err));
    EXPECT_FALSE(err.empty());
    fs::remove_all(dir);
}

TEST(FmRender, TheCardSitsAtTheBlasterBase)
{
    struct Case {
        const char* blaster;  // null: unset
        uint16_t base;
    };
    for (const Case& c :
         {Case{"A240 I7 D1 T3", 0x240}, Case{"garbage", 0x220}, Case{nullptr, 0x220}}) {
        host::PcOptions o = headless(host::OplCore::dosbox);
        // The explicit length of 11 keeps both closing zero bytes; without it the string would end
        // at the first one.
        o.environment =
            c.blaster ? testing::env_block(c.blaster) : std::string("PATH=/bin\0\0", 11);
        host::Pc pc(std::move(o));
        EXPECT_EQ(pc.sb_base(), c.base);
        // The FM chip answers 8 ports above the base: 0x248 for a card at 0x240.
        EXPECT_EQ(pc.bus().device_at(static_cast<uint16_t>(c.base + 8)), pc.opl());
    }
    // Played through the PC's own bus and vector table, from its paced audio clock.
    Render r(host::OplCore::dosbox, host::AudioMode::paced);
    // The sequencer keeps a pointer to the segment and reads rows in place, so it must outlive the
    // playing.
    auto seg = std::make_unique<Segment>();
    ASSERT_TRUE(build_sb_image(sine_module(58), *seg));
    // Atomic because the hook also runs on the audio thread while this thread polls the count.
    std::atomic<int> writes{0};
    // Replaces Render's own hook, so dro and freq_word are no longer updated. Set before the audio
    // thread starts, so the two never touch the hook at once.
    r.pc.opl()->on_write = [&](uint8_t, uint8_t) { ++writes; };
    r.sb.SB_INIT(*seg, 0);
    r.pc.audio().start();
    for (int i = 0; i < 12000 && writes < 14; ++i)  // a minute: only a hang fails
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_GE(writes.load(), 14);  // the patch and the note
    r.sb.SB_STOP_TIMER();
    r.sb.SB_SHUTDOWN();
    r.pc.audio().stop();
}

}  // namespace
}  // namespace drivers
