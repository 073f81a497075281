// trako on the UltraSound as a new user runs it, in a real terminal (a detached tmux of 80 x 43):
// an 8SVX sample made by sox becomes a patch, a typed note sounds at its pitch, notes are typed
// in, the module plays with the display and the meter following, is saved, and after a new start
// is loaded and sounds the same. What the editor plays is caught with SDL's disk audio driver,
// which writes the output to a file as a device would play it.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "editor/drivers/gu_driver.h"
#include "editor/testing/tmux_fixture.h"

namespace {

namespace fs = std::filesystem;

class GuTmux : public tmuxtest::TrakoTest {
protected:
    GuTmux() : TrakoTest("trako-gu", TRAKO_PROGRAM) {}
    void SetUp() override
    {
        TrakoTest::SetUp();
        if (IsSkipped()) return;
        if (!tmuxtest::installed("sox")) GTEST_SKIP() << "sox is not installed";
    }
    void start()
    {
        fs::remove(audio());
        start_trako({{"SDL_AUDIODRIVER", "disk"},
                     {"SDL_DISKAUDIOFILE", audio()},
                     {"SDL_DISKAUDIODELAY", "10"}});
    }
    std::string audio() const { return dir_ + "/audio.raw"; }
    void choose_ultrasound()
    {
        ASSERT_TRUE(wait_screen("Formats supported :-")) << screen();
        keys("Space");
        ASSERT_TRUE(wait_screen("Module Type")) << screen();
        keys("Down Down Enter");
        ASSERT_TRUE(wait_screen("Module type : PC Gravis Ultrsnd")) << screen();
    }
    size_t audio_frames() const
    {
        std::error_code ec;
        const auto n = fs::file_size(audio(), ec);
        return ec ? 0 : n / 2;
    }
    std::vector<int16_t> audio_from(size_t frame)
    {
        std::ifstream f(audio(), std::ios::binary);
        f.seekg(static_cast<std::streamoff>(frame * 2));
        std::vector<char> b((std::istreambuf_iterator<char>(f)), {});
        std::vector<int16_t> v(b.size() / 2);
        if (!v.empty()) std::memcpy(v.data(), b.data(), v.size() * 2);
        return v;
    }
    // The frequency of the loudest stretch after frame, by its zero crossings; 0 for silence.
    double pitch_after(size_t frame)
    {
        // a fifth of a second of sound after the key
        std::vector<int16_t> v;
        size_t first = 0;
        const bool sounded = await(
            [&] {
                v = audio_from(frame);
                first = 0;
                while (first < v.size() && std::abs(v[first]) < 200) ++first;
                return first + 8820 <= v.size();
            },
            20);
        if (!sounded) return 0;
        int crossings = 0;
        size_t a = 0, b = 0;
        for (size_t i = first + 1; i < first + 8820; ++i)
            if (v[i - 1] < 0 && v[i] >= 0) {
                if (!crossings) a = i;
                b = i;
                ++crossings;
            }
        return crossings > 1 ? (crossings - 1) * 44100.0 / double(b - a) : 0;
    }
};

TEST_F(GuTmux, SamplePatchTypedNoteComposePlaySaveAndLoadInTheNextRun)
{
    ASSERT_EQ(std::system(("cd '" + dir_ +
                           "' && sox -n -r 22050 -c 1 -b 8 -t 8svx TONE.IFF synth 2 sine 441 "
                           "vol 0.8")
                              .c_str()),
              0);
    // note 37: the card steps FREQ_TAB[37] / 2 / 512 sample points a frame at 44,100 frames a
    // second; the sample has 22,050 / 441 = 50 points a cycle
    const double want = 44100.0 * (drivers::FREQ_TAB[37] >> 1) / 512 / 50;

    start();
    choose_ultrasound();
    menu("Right Enter");  // "Patch editor"
    ASSERT_TRUE(wait_screen("There are no gravis")) << screen();
    keys("IC");  // Insert
    ASSERT_TRUE(wait_screen("Sample to load")) << screen();
    keys("T O N E . I F F Enter");
    ASSERT_TRUE(wait_screen("Name : TONE.IFF")) << screen();
    ASSERT_TRUE(wait_screen("Sample length : ")) << screen();
    keys("Escape");
    ASSERT_TRUE(await([&] { return screen().find("Edit Gravis") == std::string::npos; }));

    // a note typed in the pattern editor, octave 2
    keys("F2 F2");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    size_t at = audio_frames();
    keys("q");
    const double heard = pitch_after(at);
    EXPECT_NEAR(heard, want, want * 0.01);

    // compose: Space silences the note test first, then switches editing on
    keys("Space");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    keys("Space");
    ASSERT_TRUE(wait_screen("[Edit]")) << screen();
    keys("q w e");
    ASSERT_TRUE(wait_screen("02: E-3 01")) << screen();

    // "Play module": the display follows the playing line, the meter moves
    menu("Right Down Down Down Down Down Down Enter");
    // the meter (row 40 from column 59): column 0, first, shows its level while it sounds
    const bool metered = await([&] {
        const std::string s = screen();
        std::vector<std::string> lines;
        for (size_t a = 0, b; a < s.size(); a = b + 1) {
            b = s.find('\n', a);
            if (b == std::string::npos) b = s.size();
            lines.push_back(s.substr(a, b - a));
        }
        if (lines.size() <= 40) return false;
        // columns are characters, some of them wider than a byte
        std::vector<std::string> cols;
        for (size_t i = 0; i < lines[40].size();) {
            size_t n = 1;
            while (i + n < lines[40].size() && (lines[40][i + n] & 0xC0) == 0x80) ++n;
            cols.push_back(lines[40].substr(i, n));
            i += n;
        }
        if (cols.size() < 59 + 14) return false;
        for (int c = 59; c < 59 + 14; ++c)
            if (cols[static_cast<size_t>(c)] != " ") return true;
        return false;
    });
    EXPECT_TRUE(metered) << screen();
    const bool scrolled = await([&] {
        const std::string s = screen();
        return s.find("00: C-3") == std::string::npos && s.find("30:") != std::string::npos;
    });
    EXPECT_TRUE(scrolled) << screen();

    keys("Space");  // stop

    // "Save module"
    menu("Right Down Down Enter");
    ASSERT_TRUE(wait_screen("Save module as")) << screen();
    keys("S O N G Enter");
    ASSERT_TRUE(await([&] { return fs::exists(dir_ + "/SONG.INF"); })) << screen();
    ASSERT_TRUE(fs::exists(dir_ + "/SONG.MOD"));
    keys("M-x");
    ASSERT_TRUE(wait_gone()) << screen();

    start();
    choose_ultrasound();
    menu("Right Down Enter");  // "Load module"
    ASSERT_TRUE(wait_screen("Load module")) << screen();
    keys("S O N G . M O D Enter");
    ASSERT_TRUE(wait_screen("02: E-3 01")) << screen();
    // a new run starts without a patch chosen: F10 takes the next, patch 1
    if (screen().find("Patch :   1") == std::string::npos) keys("F10");
    ASSERT_TRUE(wait_screen("Patch :   1")) << screen();
    keys("F2 F2");
    ASSERT_TRUE(wait_screen("Octave : 2")) << screen();
    at = audio_frames();
    keys("q");
    EXPECT_NEAR(pitch_after(at), heard, want * 0.002) << screen();
    keys("M-x");
    ASSERT_TRUE(wait_gone()) << screen();
}

}  // namespace
