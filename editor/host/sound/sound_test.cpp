/*
 * Checks the sound side of a headless PC and the files written from it: timer interrupts against
 * rendered frames, the OPL2 through its ports, settings and notices, WAV and DRO output, and the
 * live audio output. Most timing is exact because nothing moves the machine but the test's own
 * render() and skip() calls; only the last test lets an audio thread drive it. Tests that change
 * environment variables or the notice sink put them back or set a harmless value, since both are
 * shared by the whole process.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "editor/host/ports/irq.h"
#include "editor/host/sound/audio.h"
#include "editor/host/sound/dro.h"
#include "editor/host/sound/env.h"
#include "editor/host/sound/machine.h"
#include "editor/host/sound/opl2.h"
#include "editor/host/sound/pc.h"
#include "editor/host/sound/wav.h"

namespace host {
namespace {

namespace fs = std::filesystem;

// A timer handler that counts and acknowledges (or not) the interrupt.
struct Counter {
    // Must be set by whoever builds the counter: the handler acknowledges through it.
    PortBus* bus;
    int count = 0;
    bool eoi = true;
    static void handler(void* ctx)
    {
        auto* c = static_cast<Counter*>(ctx);
        ++c->count;
        // 0x20 written to port 0x20 is the 8259's end-of-interrupt command. Until it arrives the
        // timer's request stays in service and the next one is held back.
        if (c->eoi) c->bus->outp(0x20, 0x20);
    }
};

PcOptions with_core(OplCore core, int rate = 44100)
{
    // The other options keep their headless defaults, so no audio thread runs the machine behind
    // the test's back.
    PcOptions o;
    o.sound = {core, rate};
    return o;
}

// A PC with shorthand for its parts. pc is declared first because the references below are bound
// from it as the members are initialised in order.
struct Rig {
    Pc pc;
    PortBus& bus = pc.bus();
    VectorTable& ivt = pc.ivt();
    SoundMachine& machine = pc.machine();
    explicit Rig(OplCore core = OplCore::dosbox, int rate = 44100) : pc(with_core(core, rate)) {}
    void program(uint16_t divisor)
    {
        // Command 0x36 selects counter 0, low byte then high byte, mode 3, so the two data writes
        // must follow in that order: 23860 is 0x5D34 and goes out as 0x34, then 0x5D.
        bus.outp(0x43, 0x36);
        bus.outp(0x40, static_cast<uint8_t>(divisor));
        bus.outp(0x40, static_cast<uint8_t>(divisor >> 8));
    }
    void opl(uint8_t reg, uint8_t val)
    {
        // The index must go first: the data write that follows lands in whatever register was
        // selected last.
        bus.outp(0x228, reg);
        bus.outp(0x229, val);
    }
};

TEST(Timer, InterruptsFollowTheRenderedAudio)
{
    struct Case {
        int rate;
        int divisor;  // -1: as after boot
        size_t frames;
        int want;
    };
    // The wanted count is the number of whole periods that fit, frames / rate x 1,193,182 /
    // divisor. For the last case 4500 frames are 121,753 timer ticks, and 121,753 / 1193 is
    // 102.06, so 102. Unprogrammed, the counter divides by 65536, which gives 18.2 in a second.
    const Case cases[] = {
        {44100, 23860, 44100, 50},  // 50.008 Hz
        {44100, 23860, 44100 * 4, 200}, {48000, 23860, 48000, 50},
        {44100, -1, 44100, 18},    // 18.2 Hz
        {44100, 1193, 4500, 102},  // 1 kHz
    };
    for (const Case& c : cases) {
        Rig rig(OplCore::dosbox, c.rate);
        Counter counter{&rig.bus};
        rig.ivt.set(8, {&Counter::handler, &counter});
        if (c.divisor >= 0) rig.program(static_cast<uint16_t>(c.divisor));
        std::vector<int16_t> buf(c.frames);
        // In odd pieces, as an audio callback asks for them.
        for (size_t at = 0; at < c.frames;) {
            // 777 does not divide the totals, so the pieces end at uneven points (44100 is 56
            // pieces and 588 frames over). Time left over between calls must be carried, or the
            // count drifts.
            size_t k = std::min<size_t>(777, c.frames - at);
            rig.machine.render(buf.data() + at, k);
            at += k;
        }
        EXPECT_EQ(counter.count, c.want) << c.rate << " " << c.divisor;
    }
}

TEST(Timer, FirstInterruptComesOnePeriodIn)
{
    Rig rig;
    Counter counter{&rig.bus};
    rig.ivt.set(8, {&Counter::handler, &counter});
    rig.program(23860);
    // 23860 / 1193182 s at 44100 Hz is 881.9 samples.
    rig.machine.skip(882);
    // The due time lies inside the 882nd frame, so the interrupt is delivered only when the
    // machine goes on to the next one.
    EXPECT_EQ(counter.count, 0);
    rig.machine.skip(1);
    EXPECT_EQ(counter.count, 1);
}

TEST(Timer, AnUnacknowledgedInterruptHoldsBackTheNext)
{
    Rig rig;
    Counter counter{&rig.bus, 0, false};
    rig.ivt.set(8, {&Counter::handler, &counter});
    rig.program(23860);
    rig.machine.skip(44100);
    // Some 50 periods pass in this second, but the handler never acknowledges the first interrupt,
    // so the others cannot get through.
    EXPECT_EQ(counter.count, 1);
    rig.bus.outp(0x20, 0x20);
    // 1000 frames are longer than one period of 882, so an interrupt is certain to be waiting or
    // fall due. The handler does not acknowledge this one either, which is why the count stops at
    // exactly 2.
    rig.machine.skip(1000);
    EXPECT_EQ(counter.count, 2);
}

TEST(Timer, TheBiosHandlerCountsTheTimeOfDay)
{
    // Neither the vector nor the divisor is touched: the handler already in vector 8 counts at the
    // boot rate, 18.2 a second.
    Rig rig;
    rig.machine.skip(44100);
    EXPECT_EQ(rig.ivt.bios_ticks(), 18u);
}

TEST(Opl2, BothCoresSoundAToneWrittenThroughThePorts)
{
    for (OplCore core : {OplCore::nuked, OplCore::dosbox}) {
        Rig rig(core);
        // Channel 0: sine carrier, modulator silent, block 4 F-number 611, key on.
        for (auto [r, v] : std::vector<std::pair<uint8_t, uint8_t>>{{0x20, 0x01},
                                                                    {0x23, 0x21},
                                                                    {0x40, 0x3F},
                                                                    {0x43, 0x00},
                                                                    {0x60, 0xF0},
                                                                    {0x63, 0xF0},
                                                                    {0x80, 0x00},
                                                                    {0x83, 0x0F},
                                                                    {0xC0, 0x00},
                                                                    {0xA0, 0x63},
                                                                    {0xB0, 0x32}})
            rig.opl(r, v);
        // More than the cores' own buffer sizes in one call.
        std::vector<int16_t> buf(5000, 0);
        // 5000 frames take OplChip::generate through ten pieces, nine of 512 and one of 392, so a
        // fault at a join between pieces would show up here as well.
        rig.machine.render(buf.data(), buf.size());
        double sum = 0;
        // The first 2000 samples are left out to keep the start of the note from weighing on the
        // level; the 3000 that remain are the divisor below.
        for (size_t i = 2000; i < buf.size(); ++i) sum += double(buf[i]) * buf[i];
        EXPECT_GT(std::sqrt(sum / 3000), 300.0) << core_name(core);
        // Key off and silence.
        rig.opl(0x43, 0x3F);
        // 0x12 is the earlier 0x32 without the key-on bit 0x20; block and F-number stay as they
        // were. The skip then gives the release time to die away before the peak is measured.
        rig.opl(0xB0, 0x12);
        rig.machine.skip(20000);
        rig.machine.render(buf.data(), 1000);
        int peak = 0;
        for (size_t i = 0; i < 1000; ++i) peak = std::max(peak, std::abs(int(buf[i])));
        EXPECT_LT(peak, 50) << core_name(core);
    }
}

TEST(Opl2, RegisterWritesAreSeenInOrder)
{
    Rig rig;
    std::vector<std::pair<int, int>> seen;
    // on_write runs inside the data port write, so the list is complete as soon as outp returns.
    rig.pc.opl()->on_write = [&](uint8_t r, uint8_t v) { seen.push_back({r, v}); };
    rig.opl(0xA0, 1);
    rig.bus.inp(0x228);
    rig.opl(0xB0, 2);
    rig.bus.outp(0x228, 0x40);  // an index without data writes nothing
    EXPECT_EQ(seen, (std::vector<std::pair<int, int>>{{0xA0, 1}, {0xB0, 2}}));
}

TEST(Settings, CoreFromTheEnvironment)
{
    // "bogus" below raises a notice; this sink swallows it to keep the test output quiet.
    NoticeSink prev = set_sound_notice_sink([](const std::string&) {});
    struct Case {
        const char* value;
        OplCore want;
    };
    for (const Case& c : {Case{"nuked", OplCore::nuked}, Case{"dosbox", OplCore::dosbox},
                          Case{"woody", OplCore::dosbox}, Case{"bogus", OplCore::nuked},
                          Case{nullptr, OplCore::nuked}}) {
        if (c.value)
            ::setenv("TRAKO_OPL", c.value, 1);
        else
            ::unsetenv("TRAKO_OPL");
        EXPECT_EQ(sound_settings_from_env().core, c.want) << (c.value ? c.value : "unset");
    }
    ::unsetenv("TRAKO_OPL");
    set_sound_notice_sink(prev);
}

TEST(Settings, AnUnknownCoreIsToldOnceAndFallsBackToNuked)
{
    std::vector<std::string> notices;
    // Names already told are remembered for the life of the process, so "foo" must be a value that
    // no earlier test has used, or the first notice would not come.
    NoticeSink prev = set_sound_notice_sink([&](const std::string& t) { notices.push_back(t); });
    ::setenv("TRAKO_OPL", "foo", 1);
    EXPECT_EQ(sound_settings_from_env().core, OplCore::nuked);
    EXPECT_EQ(sound_settings_from_env().core, OplCore::nuked);  // read again for another card
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(
        notices[0],
        "TRAKO_OPL=foo is not a known OPL core (accepted: nuked, dosbox or woody): using nuked");
    // known names and an empty value say nothing
    for (const char* v : {"nuked", "dosbox", "woody", ""}) {
        ::setenv("TRAKO_OPL", v, 1);
        sound_settings_from_env();
    }
    EXPECT_EQ(notices.size(), 1u);
    // a value with terminal control bytes is shown harmlessly
    ::setenv("TRAKO_OPL", "\x1b]0;x\x07", 1);
    EXPECT_EQ(sound_settings_from_env().core, OplCore::nuked);
    ASSERT_EQ(notices.size(), 2u);
    EXPECT_EQ(notices[1].find('\x1b'), std::string::npos);
    // ESC and BEL each become '?' while the printable characters between them stay. rfind with
    // position 0 matches only at the start, so this tests the prefix.
    EXPECT_EQ(notices[1].rfind("TRAKO_OPL=?]0;x? is not", 0), 0u) << notices[1];
    ::unsetenv("TRAKO_OPL");
    set_sound_notice_sink(prev);
}

TEST(Environment, BlasterDefaultsWhenUnset)
{
    const char* saved = std::getenv("BLASTER");
    // Copied because the pointer from getenv may no longer hold once the variable is changed.
    std::string keep = saved ? saved : "";
    ::unsetenv("BLASTER");
    std::string block = dos_environment_block();
    // The length is given because the text holds NULs: 21 characters and one NUL on either side
    // make 23. The NULs prove that the setting is a whole entry, and the block itself must end in
    // two.
    EXPECT_NE(block.find(std::string("\0BLASTER=A220 I5 D1 T3\0", 23)), std::string::npos);
    EXPECT_EQ(block.substr(block.size() - 2), std::string("\0\0", 2));
    ::setenv("BLASTER", "A240 I7 D3 T6", 1);
    block = dos_environment_block();
    EXPECT_NE(block.find("BLASTER=A240 I7 D3 T6"), std::string::npos);
    EXPECT_EQ(block.find("BLASTER=A220"), std::string::npos);
    if (saved)
        ::setenv("BLASTER", keep.c_str(), 1);
    else
        ::unsetenv("BLASTER");
}

struct TempDir {
    // The process id keeps test programs running side by side apart. Tests within one process
    // share the name, so each relies on the one before having removed the directory.
    fs::path path = fs::temp_directory_path() / ("trako-sound-" + std::to_string(::getpid()));
    TempDir() { fs::create_directories(path); }
    ~TempDir() { fs::remove_all(path); }
};

std::vector<uint8_t> slurp(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(Wav, WritesAPcmFileAndReplacesTheOldOne)
{
    TempDir t;
    fs::path out = t.path / "out.wav";
    {
        std::ofstream(out) << "old";
    }
    WavWriter w;
    ASSERT_TRUE(w.open(out.string(), 22050, 1));
    const int16_t s[3] = {1, -2, 0x1234};
    ASSERT_TRUE(w.write(s, 3));
    ASSERT_TRUE(w.finish()) << w.error();
    // Worked header: the RIFF size is 42, 36 bytes of header after that field plus 6 of samples;
    // 0x5622 is 22050 Hz; 0xAC44 is 44100 bytes a second at 2 bytes a frame. Samples are
    // little-endian, so -2 is FE FF.
    std::vector<uint8_t> want = {'R', 'I', 'F',  'F',  42, 0, 0, 0,    'W',  'A',  'V', 'E',  'f',
                                 'm', 't', ' ',  16,   0,  0, 0, 1,    0,    1,    0,   0x22, 0x56,
                                 0,   0,   0x44, 0xAC, 0,  0, 2, 0,    16,   0,    'd', 'a',  't',
                                 'a', 6,   0,    0,    0,  1, 0, 0xFE, 0xFF, 0x34, 0x12};
    EXPECT_EQ(slurp(out), want);
    // A single entry means that the old file was replaced and no temporary one was left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(t.path), fs::directory_iterator()), 1);
}

TEST(Wav, FollowsASymlinkAndReportsFailures)
{
    TempDir t;
    fs::path target = t.path / "target.wav", link = t.path / "link.wav";
    {
        std::ofstream(target) << "old";
    }
    fs::create_symlink("target.wav", link);
    {
        WavWriter w;
        ASSERT_TRUE(w.open(link.string(), 8000, 1));
        ASSERT_TRUE(w.finish());
    }
    EXPECT_TRUE(fs::is_symlink(link));
    // No samples were written, so the target shrinks to the bare 44-byte header, while the link
    // itself must survive.
    EXPECT_EQ(fs::file_size(target), 44u);

    // A directory in the file's place, and a full device.
    fs::create_directory(t.path / "dir.wav");
    {
        WavWriter w;
        // Either call may be the one that reports the directory; the error text has to be there in
        // both cases.
        EXPECT_FALSE(w.open((t.path / "dir.wav").string(), 8000, 1) && w.finish());
        EXPECT_FALSE(w.error().empty());
    }
    {
        WavWriter w;
        ASSERT_TRUE(w.open("/dev/full", 8000, 1));
        std::vector<int16_t> s(100000);
        bool ok = w.write(s.data(), s.size());
        // finish() stands on the left so that it runs even after a failed write: buffered data may
        // meet the full device only when it is flushed.
        ok = w.finish() && ok;
        EXPECT_FALSE(ok);
        EXPECT_FALSE(w.error().empty());
    }
    {
        WavWriter w;
        EXPECT_FALSE(w.open((t.path / "missing" / "x.wav").string(), 8000, 1));
    }
    // Nothing half-written is left behind.
    for (auto& e : fs::directory_iterator(t.path))
        EXPECT_EQ(e.path().filename().string().rfind(".trako", 0), std::string::npos) << e.path();
}

TEST(SaveFile, AFifoNobodyReadsFailsAtOnce)
{
    TempDir t;
    const fs::path fifo = t.path / "song.MOD";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::string error;
    // Without a reader the open would wait for ever: it fails instead, and the FIFO stays.
    EXPECT_FALSE(save_file(fifo.string(), {1, 2, 3}, error));
    EXPECT_NE(error.find("song.MOD"), std::string::npos) << error;
    EXPECT_TRUE(fs::is_fifo(fifo));
    // With one, the bytes go through it.
    const int rd = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    // O_NONBLOCK lets the read end open with no writer present. The three bytes then wait in the
    // pipe after save_file has closed its end, so one thread can do both sides.
    ASSERT_GE(rd, 0);
    error.clear();
    EXPECT_TRUE(save_file(fifo.string(), {1, 2, 3}, error)) << error;
    uint8_t back[8] = {};
    EXPECT_EQ(::read(rd, back, sizeof back), 3);
    EXPECT_EQ(back[2], 3);
    ::close(rd);
}

TEST(Wav, RendersTheMachine)
{
    TempDir t;
    Rig rig(OplCore::dosbox, 8000);
    std::string err;
    ASSERT_TRUE(render_wav(rig.machine, (t.path / "r.wav").string(), 0.25, err)) << err;
    // A quarter of a second at 8000 Hz is 2000 frames of 2 bytes after the header.
    EXPECT_EQ(fs::file_size(t.path / "r.wav"), 44u + 2 * 2000);
    EXPECT_EQ(rig.machine.frames(), 2000u);
    // Negative, not a number, and far beyond what a WAV's 32-bit sizes can describe: each must be
    // refused before a file appears.
    for (double bad : {-1.0, std::nan(""), 1e12}) {
        EXPECT_FALSE(render_wav(rig.machine, (t.path / "bad.wav").string(), bad, err));
        EXPECT_FALSE(fs::exists(t.path / "bad.wav"));
    }
}

TEST(Dro, CaptureBytes)
{
    DroWriter d;
    d.add(0, 0x01, 0x20);
    d.add(0, 0xA0, 0x63);
    d.add(5, 0xB0, 0x32);
    d.add(600, 0xA0, 0x64);
    d.end_at(601);
    std::string err;
    auto b = d.bytes(err);
    // After the length come the delay codes 3 (short) and 4 (long) and a map of three registers,
    // whose positions serve as codes in the pairs. A delay byte holds one less than its count: 3,
    // 4 is 5 ms and 4, 1 is 2 x 256 ms. The delays 5 + 512 + 83 + 1 make the 601 ms of the header.
    std::vector<uint8_t> want = {
        'D',  'B', 'R', 'A', 'W', 'O', 'P',  'L',  2,    0, 0,    0, 8,    0, 0, 0,  // pairs
        0x59, 2,   0,   0,                                                           // 601 ms
        0,    0,   0,   3,   4,   3,   0x01, 0xA0, 0xB0, 0, 0x20, 1, 0x63, 3, 4, 2,
        0x32, 4,   1,   3,   82,  1,   0x64, 3,    0};  // 2 x 256 ms, then 83 ms, then 1 ms
    EXPECT_EQ(b, want);
}

TEST(Dro, TooManyRegistersIsAnError)
{
    DroWriter d;
    // 200 different registers overrun the format's map, whose codes have only 7 bits for the
    // position and so end at 128.
    for (int r = 0; r < 200; ++r) d.add(0, static_cast<uint8_t>(r), 0);
    std::string err;
    EXPECT_TRUE(d.bytes(err).empty());
    EXPECT_FALSE(err.empty());
}

TEST(Audio, RunsFromTheAudioClockWithOrWithoutADevice)
{
    int notices = 0;
    NoticeSink prev = set_sound_notice_sink([&](const std::string&) { ++notices; });
    // The unknown driver comes twice to show that the second failure to open a device is not
    // announced again.
    for (const char* driver : {"dummy", "no-such-driver", "no-such-driver"}) {
        ::setenv("SDL_AUDIODRIVER", driver, 1);
        Rig rig;
        Counter counter{&rig.bus};
        {
            InterruptsOff off(rig.pc.irq());
            rig.ivt.set(8, {&Counter::handler, &counter});
        }
        // The rig's own output is headless and starts nothing, so a separate one is put on the
        // same machine.
        AudioOut out(rig.machine);
        bool device = out.start();
        EXPECT_EQ(out.silent(), !device);
        // The limit of a minute only catches a clock that never ticks: on a loaded machine the
        // audio thread may not run for seconds.
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        // Polls the machine's atomic counter, as counter.count is a plain int that the audio
        // thread writes. At the boot rate two interrupts take about 110 ms of audio.
        while (rig.machine.timer_interrupts() < 2 && std::chrono::steady_clock::now() < limit)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        out.stop();
        EXPECT_GE(rig.machine.timer_interrupts(), 2u) << driver;
    }
    EXPECT_EQ(notices, 1);  // said once
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    set_sound_notice_sink(prev);
}

}  // namespace
}  // namespace host
