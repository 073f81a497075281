// The sound itself: images with uploaded samples played through the GF1 model, with the card's
// timer interrupt driven by the audio clock.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "editor/drivers/gu_driver.h"
#include "editor/drivers/gu_test_util.h"
#include "editor/drivers/testing/gu_render.h"
#include "editor/drivers/testing/pitch.h"
#include "editor/host/sound/audio.h"

namespace drivers {
namespace {

namespace fs = std::filesystem;
using testing::GuRig;

// A 64-byte square, one period: 32 points high, 32 low (signed bytes).
std::vector<uint8_t> square64()
{
    std::vector<uint8_t> s(64);
    for (int i = 0; i < 64; ++i) s[static_cast<size_t>(i)] = i < 32 ? 0x60 : 0xA0;
    return s;
}

GuModule square_module(uint8_t note)
{
    GuModule m;
    m.patterns.resize(1);
    m.list = {0};
    m.patches = {GuPatch::sample(2, 64, true, 0)};
    m.patterns[0].at(0, 0) = {1, note, 0, 0};
    return m;
}

// Crossings of zero upwards, interpolated, from sample from on: the frequency they make.
double crossing_frequency(const std::vector<int16_t>& s, size_t from, int rate)
{
    double first = -1, last = -1;
    int n = 0;
    for (size_t i = from + 1; i < s.size(); ++i)
        if (s[i - 1] < 0 && s[i] >= 0) {
            const double t = static_cast<double>(i - 1) +
                             static_cast<double>(-s[i - 1]) / static_cast<double>(s[i] - s[i - 1]);
            if (first < 0) first = t;
            last = t;
            ++n;
        }
    return n > 1 ? (n - 1) * rate / (last - first) : 0;
}

TEST(GuRender, PitchOfANoteOnALoopingSquare)
{
    for (uint8_t note : {1, 13, 25, 37, 49, 59}) {
        GuRig r;
        const auto sq = square64();
        ASSERT_EQ(r.gu.GU_SEND_SAMPLE(sq.data(), 64, 2), 2);
        ASSERT_TRUE(r.gu.GU_WAIT_SAMPLE());
        r.gu.GU_SET_TIMER();
        r.play(square_module(note));
        const int rate = r.pc.machine().rate();
        std::vector<int16_t> buf(static_cast<size_t>(rate) * 3 / 2);
        r.pc.machine().render(buf.data(), buf.size());
        const double want = 44100.0 * (FREQ_TAB[note] >> 1) / 512.0 / 64.0;
        const size_t from = static_cast<size_t>(rate) / 10;  // past the first tick
        const double got = crossing_frequency(buf, from, rate);
        EXPECT_NEAR(got / want, 1.0, 0.003) << "note " << int(note) << " " << got << " Hz";
        const std::vector<double> d(buf.begin(), buf.end());
        const double peak = goertzel_peak(d, from, d.size() - from, rate, want * 0.95, want * 1.05);
        EXPECT_NEAR(peak / want, 1.0, 0.003) << "note " << int(note) << " " << peak << " Hz";
    }
}

TEST(GuRender, StoppedIsSilentAfterTheRelease)
{
    GuRig r;
    const auto sq = square64();
    ASSERT_TRUE(r.gu.GU_SEND_SAMPLE(sq.data(), 64, 2));
    ASSERT_TRUE(r.gu.GU_WAIT_SAMPLE());
    r.gu.GU_SET_TIMER();
    r.play(square_module(37));
    r.run(0.5);
    r.gu.GU_STOP();
    r.run(1.0);
    std::vector<int16_t> buf(4410);
    r.pc.machine().render(buf.data(), buf.size());
    int peak = 0;
    for (int16_t v : buf) peak = std::max(peak, std::abs(static_cast<int>(v)));
    EXPECT_LT(peak, 8);
}

TEST(GuRender, HeadlessRenderToWav)
{
    const fs::path dir = fs::temp_directory_path() / ("gu_render_" + std::to_string(getpid()));
    fs::create_directories(dir);
    auto seg = std::make_unique<Segment>();
    ASSERT_TRUE(build_gu_image(square_module(37), *seg));
    GuRender how;
    how.seconds = 0.5;
    std::string err;
    const std::string wav = (dir / "x.wav").string();
    ASSERT_TRUE(render_gu_image(*seg, {GuUpload{square64(), 2}}, wav, how, err)) << err;
    // 44 bytes of header, 22,050 samples of two bytes.
    EXPECT_EQ(fs::file_size(wav), 44u + 2u * 22050u);
    std::ifstream in(wav, std::ios::binary);
    std::vector<char> d((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    int peak = 0;
    for (size_t i = 44 + 2 * 4410; i + 1 < d.size(); i += 2)
        peak = std::max(peak,
                        std::abs(static_cast<int>(static_cast<int16_t>(
                            static_cast<uint8_t>(d[i]) | (static_cast<uint8_t>(d[i + 1]) << 8)))));
    EXPECT_GT(peak, 4000);
    EXPECT_FALSE(
        render_gu_image(*seg, {GuUpload{square64(), 2}}, (dir / "no/x.wav").string(), how, err));
    // A sample that does not land where the image expects it is refused.
    EXPECT_FALSE(render_gu_image(*seg, {GuUpload{std::vector<uint8_t>(32), 65535}}, wav, how, err));
    fs::remove_all(dir);
}

// Live: SDL's audio device (the dummy driver in tests) runs the machine, the card's timer runs
// the engine on that thread, and an upload completes while it plays.
TEST(GuRender, PlaysThroughTheAudioDevice)
{
    host::PcOptions o = testing::gu_options("240,1,1,5,7", {});
    o.audio = host::AudioMode::device;
    host::NoticeSink prev = host::set_sound_notice_sink([](const std::string&) {});
    host::Pc pc(std::move(o));
    GuDriver gu(pc.board(), pc.memory());
    ASSERT_EQ(gu.GU_SETUP(pc.environment()), 1);
    pc.audio().start();
    ASSERT_TRUE(pc.audio().running());
    const auto sq = square64();
    ASSERT_EQ(gu.GU_SEND_SAMPLE(sq.data(), 64, 2), 2);
    EXPECT_TRUE(gu.GU_WAIT_SAMPLE());
    for (uint32_t i = 0; i < 64; ++i) {
        host::InterruptsOff off(pc.irq());
        ASSERT_EQ(pc.ultrasound()->chip().peek(32 + i), sq[i]);
    }
    auto seg = std::make_unique<Segment>();
    ASSERT_TRUE(build_gu_image(square_module(37), *seg));
    gu.GU_SET_TIMER();
    gu.GU_INIT(*seg, 0);
    // A minute at most: only a hang fails.
    for (int i = 0; i < 12000 && gu.GU_EQUI()[13].load() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_GT(gu.GU_EQUI()[13].load(), 0);
    EXPECT_GT(pc.ultrasound()->delivered(), 0u);
    gu.GU_STOP_TIMER();
    EXPECT_FALSE(gu.timer_running());
    EXPECT_EQ(gu.TIMER_STOPPED.load(), 1);
    gu.GU_SHUTDOWN();
    pc.audio().stop();
    host::set_sound_notice_sink(prev);
}

}  // namespace
}  // namespace drivers
