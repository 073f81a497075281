// The renderer on the UltraSound: its modules with their samples, and Gameboy and Talisand
// modules played through the emulation, each as its target saves it, on a headless PC's card,
// with each column's voice taken apart inside the GF1 model for the stems.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "editor/core/pattern_model.h"
#include "editor/drivers/gu_driver.h"
#include "editor/drivers/testing/pitch.h"
#include "editor/render/player.h"
#include "editor/render/render_key.h"
#include "editor/targets/gb/gb_module.h"
#include "editor/targets/gb/gb_target.h"
#include "editor/targets/gb/hh_testing.h"
#include "editor/targets/gu/gu_module.h"
#include "editor/targets/gu/gu_testing.h"
#include "editor/targets/ts/ts_module.h"
#include "editor/targets/ts/ts_target.h"
#include "editor/ui/testing.h"

#ifndef TRAKO_NO_HANDHELD_EMU

namespace render {
namespace {

constexpr uint8_t SPEED = 15, BREAK = 13;
constexpr int RATE = 44100;

struct Rendered {
    std::vector<int16_t> mix;
    std::vector<std::vector<int16_t>> stems;
    std::vector<Row> rows;
    int max_error = 0;  // of the stems' sum against the mix, where the mix is not clamped
    Outcome outcome;
};

Rendered render_all(const Module& m, Settings s)
{
    Rendered r;
    std::string error;
    const auto sink = [&](const Block& b) {
        r.mix.insert(r.mix.end(), b.mix, b.mix + b.frames);
        r.stems.resize(b.stems.size());
        for (size_t i = 0; i < b.stems.size(); ++i)
            r.stems[i].insert(r.stems[i].end(), b.stems[i], b.stems[i] + b.frames);
        for (size_t k = 0; k < b.frames && !b.stems.empty(); ++k) {
            if (b.clamped[k]) continue;
            int sum = 0;
            for (const int16_t* st : b.stems) sum += st[k];
            r.max_error = std::max(r.max_error, std::abs(sum - b.mix[k]));
        }
        r.rows.insert(r.rows.end(), b.rows.begin(), b.rows.end());
        return true;
    };
    EXPECT_TRUE(render(m, s, sink, nullptr, nullptr, r.outcome, error)) << error;
    return r;
}

double rms(const std::vector<int16_t>& v, size_t from, size_t to)
{
    double s = 0;
    for (size_t i = from; i < to; ++i) s += double(v[i]) * v[i];
    return to > from ? std::sqrt(s / double(to - from)) : 0;
}

double peak_hz(const std::vector<int16_t>& v, size_t from, size_t to, double want)
{
    const std::vector<double> d(v.begin(), v.end());
    return drivers::goertzel_peak(d, from, to - from, RATE, want * 0.9, want * 1.1);
}

// A 64-byte square loop at the GF1 frequency f (points of (f >> 1) / 512 a frame).
double square_hz(uint16_t f) { return RATE * (f >> 1) / 512.0 / 64.0; }

// A module of a hand-held built as its target saves it: pattern 0 at speed 2, pattern 1 at
// speed 4, a held note on column 0 and, from row 32 of pattern 0, another on column 1.
struct Case {
    const char* name;
    core::mod_type type;
    bool gb_packed;
    // The GF1 frequency each column's note plays at.
    uint16_t f0, f1;
};

constexpr uint8_t NOTE0 = 37, NOTE1 = 44;

struct HhModuleFile {
    ui::TestUi t;
    core::PatternModel pm{t.ui};
    std::vector<uint8_t> bytes;
    std::string error;

    HhModuleFile(core::mod_type type, bool packed, bool second_note = true)
    {
        pm.SET_CHANNELS(4);
        pm.CREATE_PATTERNS();
        pm.RESET_PATTLIST();
        core::pattern* p0 = pm.FIND_PATTERN(0);
        core::pattern* p1 = pm.APPEND_NEW_PATTERN();
        p0->at(0, 0) = {1, NOTE0, SPEED, 2};
        if (second_note) p0->at(32, 1) = {1, NOTE1, 0, 0};
        p1->at(0, 2) = {0, 0, SPEED, 4};
        pm.PATTLIST_INSERT(1, 1);
        const int flag = packed ? targets::HH_GBOY : targets::HH_STANDARD;
        if (type == core::mt_gboy) {
            targets::GbPatches g;
            targets::gb_patch sq;
            sq.wave_sl = 0x80;  // 50 %
            sq.env = 0xF0;      // volume 15, no envelope
            g.p12.push_back(sq);
            const targets::GbModuleFile f = targets::GB_MODULE_FILE(pm, g, flag);
            bytes = f.bytes;
            error = f.error;
        } else {
            const std::vector<targets::ts_patch> patches = {{"sq", 200, 0, 0, 0, 0, 0}};
            const targets::TsModuleFile f = targets::TS_MODULE_FILE(pm, patches, flag);
            bytes = f.bytes;
            error = f.error;
        }
    }
};

const Case CASES[] = {
    {"Gameboy", core::mt_gboy, false, drivers::FREQ_TAB[NOTE0 + 12], drivers::FREQ_TAB[NOTE1 + 12]},
    {"Gameboy, Gameboy crunched", core::mt_gboy, true, drivers::FREQ_TAB[NOTE0 + 12],
     drivers::FREQ_TAB[NOTE1 + 12]},
    {"Talisand", core::mt_tals, false, drivers::FREQ_TAB[NOTE0], drivers::FREQ_TAB[NOTE1]},
    {"Talisand, Gameboy crunched", core::mt_tals, true, drivers::FREQ_TAB[NOTE0],
     drivers::FREQ_TAB[NOTE1]},
};

// What every target's row of the table checks on the module of two held notes (column 0 from
// row 0, column 1 from row 32 of pattern 0 at speed 2; pattern 1 at speed 4): the length, the
// rows played, each column's pitch in its own stem and nowhere before its note, the stems adding
// up to the mix, and the mix the same without stems.
void check_two_columns(const Module& m, size_t stems, uint16_t f0, uint16_t f1)
{
    Settings s;
    s.stems = true;
    s.positions = true;
    const Rendered r = render_all(m, s);
    EXPECT_TRUE(r.outcome.song_ended);
    // The card's timer 1 runs out every 250 x 80 us: a tick is 20 ms, 882 frames.
    EXPECT_EQ(r.mix.size(), size_t(64 * 2 + 64 * 4) * 882);
    ASSERT_EQ(r.stems.size(), stems);
    // Every row once, in order.
    ASSERT_EQ(r.rows.size(), 128u);
    for (size_t i = 0; i < r.rows.size(); ++i) {
        EXPECT_EQ(r.rows[i].entry, i / 64);
        EXPECT_EQ(r.rows[i].row, i % 64);
    }
    // Column 0 alone up to row 32 (32 rows x 2 ticks), then both.
    const size_t second = 32 * 2 * 882;
    const double hz0 = square_hz(f0), hz1 = square_hz(f1);
    EXPECT_NEAR(peak_hz(r.mix, 4410, second, hz0) / hz0, 1.0, 0.002);
    EXPECT_NEAR(peak_hz(r.stems[0], 4410, r.mix.size(), hz0) / hz0, 1.0, 0.002);
    EXPECT_NEAR(peak_hz(r.stems[1], second + 4410, r.mix.size(), hz1) / hz1, 1.0, 0.002);
    EXPECT_GT(rms(r.stems[0], 0, second), 300);
    EXPECT_EQ(rms(r.stems[1], 0, second), 0);
    EXPECT_GT(rms(r.stems[1], second, r.mix.size()), 300);
    for (size_t i = 2; i < stems; ++i) EXPECT_EQ(rms(r.stems[i], 0, r.mix.size()), 0) << i;
    // At the card's own rate nothing is resampled: the stems add up to the mix exactly.
    EXPECT_EQ(r.max_error, 0);

    // The same mix without stems, and at another rate the stems still add up (the resampler's
    // rounding: a step per stem at most).
    EXPECT_EQ(render_all(m, Settings{}).mix, r.mix);
    Settings other = s;
    other.rate = 48000;
    const Rendered o = render_all(m, other);
    EXPECT_NEAR(double(o.mix.size()), 384 * 0.02 * 48000, 1);
    EXPECT_LE(o.max_error, int(stems));
    EXPECT_GT(rms(o.stems[1], size_t(1.4 * 48000), o.mix.size()), 300);
    EXPECT_EQ(rms(o.stems[1], 0, size_t(1.2 * 48000)), 0);
}

TEST(HhRender, LengthPitchAndStemsOfEachHandHeld)
{
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        HhModuleFile f(c.type, c.gb_packed);
        ASSERT_TRUE(f.error.empty()) << f.error;
        Module m;
        std::string error;
        ASSERT_TRUE(check_module(f.bytes, "TUNE", m, error, c.gb_packed)) << error;
        check_two_columns(m, 4, c.f0, c.f1);
    }
}

// The UltraSound: a looping 64-byte square as a patch, held on column 0 and, from row 32, on
// column 1; pattern 0 at speed 2, pattern 1 at speed 4.
TEST(GuRender, LengthPitchAndStemsOfTheUltraSound)
{
    targets::testing::GuFixture f;
    ASSERT_TRUE(f.start());
    std::vector<uint8_t> square(64);
    for (size_t i = 0; i < square.size(); ++i) square[i] = i < 32 ? 0x60 : 0xA0;
    ASSERT_TRUE(f.add("square", square, 64, 0, 64));
    core::pattern* p0 = f.pm.FIND_PATTERN(0);
    core::pattern* p1 = f.pm.APPEND_NEW_PATTERN();
    p0->at(0, 0) = {1, NOTE0, SPEED, 2};
    p0->at(32, 1) = {1, NOTE1, 0, 0};
    p1->at(0, 2) = {0, 0, SPEED, 4};
    f.pm.PATTLIST_INSERT(1, 1);
    hhtest::TempFolder tmp("gu-render");
    const std::string path = (tmp.dir / "SONG.MOD").string();
    ASSERT_TRUE(f.gu->GU_SAVE_MODULE(path));
    Module m;
    std::string error;
    ASSERT_TRUE(load_module(path, m, error)) << error;
    EXPECT_EQ(m.type, core::mt_gravis);
    // The editor's render takes the same file.
    Module snap;
    ASSERT_TRUE(snapshot_module(f.d, snap, error)) << error;
    EXPECT_EQ(snap.file, m.file);

    check_two_columns(m, 14, drivers::FREQ_TAB[NOTE0], drivers::FREQ_TAB[NOTE1]);

    // A file the target refuses is refused with its reason.
    std::vector<uint8_t> bad = m.file;
    bad[10] = 0xF0;
    bad[11] = 0xFF;
    targets::GuLoaded l;
    std::string why;
    ASSERT_FALSE(targets::GU_PARSE_MODULE(bad, nullptr, targets::GU_CHANNELS, l, why));
    while (!why.empty() && why.back() == '\n') why.pop_back();
    for (char& ch : why)
        if (ch == '\n') ch = ' ';
    EXPECT_FALSE(check_module(bad, "BAD.MOD", snap, error));
    EXPECT_EQ(error, "BAD.MOD: " + why);
}

TEST(HhRender, APatternBreakAndLoopsAsTheRowsSay)
{
    HhModuleFile f(core::mt_gboy, false, false);
    // Pattern 0 breaks after its fourth row.
    f.pm.FIND_PATTERN(0)->at(3, 3) = {0, 0, BREAK, 0};
    targets::GbPatches g;
    g.p12.emplace_back();
    const targets::GbModuleFile file = targets::GB_MODULE_FILE(f.pm, g, targets::HH_STANDARD);
    Module m;
    std::string error;
    ASSERT_TRUE(check_module(file.bytes, "TUNE", m, error)) << error;
    Settings s;
    s.positions = true;
    s.loops = 2;
    const Rendered r = render_all(m, s);
    ASSERT_EQ(r.rows.size(), 2u * (4 + 64));
    for (size_t i = 0; i < r.rows.size(); ++i) {
        const size_t k = i % 68;
        EXPECT_EQ(r.rows[i].entry, k < 4 ? 0 : 1) << i;
        EXPECT_EQ(r.rows[i].row, k < 4 ? k : k - 4) << i;
    }
    EXPECT_EQ(r.mix.size(), size_t(2 * (4 * 2 + 64 * 4)) * 882);
}

TEST(HhRender, AModuleTheTargetRefusesIsRefusedWithItsReason)
{
    for (const core::mod_type type : {core::mt_gboy, core::mt_tals}) {
        HhModuleFile f(type, false);
        std::vector<uint8_t> bad = f.bytes;
        bad[10] = 0xF0;  // pdir far past the file
        bad[11] = 0xFF;
        std::string why;
        if (type == core::mt_gboy) {
            targets::GbLoaded l;
            ASSERT_FALSE(targets::GB_PARSE_MODULE(bad, nullptr, targets::HH_STANDARD, l, why));
        } else {
            targets::TsLoaded l;
            ASSERT_FALSE(targets::TS_PARSE_MODULE(bad, nullptr, targets::HH_STANDARD, l, why));
        }
        Module m;
        std::string error;
        EXPECT_FALSE(check_module(bad, "BAD.MOD", m, error));
        std::string one = why;
        while (!one.empty() && one.back() == '\n') one.pop_back();
        for (char& ch : one)
            if (ch == '\n') ch = ' ';
        EXPECT_EQ(error, "BAD.MOD: " + one);
    }
    // The Gameboy crunched format is the hand-helds' alone.
    std::vector<uint8_t> sb(64, 0);
    std::memcpy(sb.data(), "VELKSBla", 8);
    Module m;
    std::string error;
    EXPECT_FALSE(check_module(sb, "SB.MOD", m, error, true));
    EXPECT_NE(error.find("--gb-packed"), std::string::npos) << error;
}

TEST(HhRender, PlaysOnTheAudioDeviceForTheTimeAsked)
{
    HhModuleFile f(core::mt_tals, false);
    Module m;
    std::string error;
    ASSERT_TRUE(check_module(f.bytes, "TUNE", m, error)) << error;
    Outcome o;
    int ticks = 0;
    // SDL's dummy driver in the tests; without any device the play says so.
    if (!play_live(
            m, Settings{}, 0.3, [&](const Progress&) { ++ticks; }, o, error)) {
        EXPECT_NE(error.find("no audio device"), std::string::npos) << error;
        return;
    }
    EXPECT_GE(o.frames, uint64_t(0.3 * RATE));
    EXPECT_FALSE(o.song_ended);
    EXPECT_GT(ticks, 0);
}

// Ctrl+W: the module as the editor holds it is the file "Save module" writes, so its render is
// trako-render's of the saved module.
template <class T>
void snapshot_is_the_saved_module(core::mod_type type, const std::function<void(T&)>& fill,
                                  const std::function<bool(T&, const std::string&)>& save)
{
    hhtest::PlayRig<T> rig(type);
    fill(*rig.target);
    rig.pm.FIND_PATTERN(0)->at(0, 0) = {1, NOTE0, SPEED, 2};
    rig.pm.FIND_PATTERN(0)->at(5, 1) = {1, NOTE1, 0, 0};
    Module snap;
    std::string error;
    ASSERT_TRUE(snapshot_module(rig.d, snap, error)) << error;
    EXPECT_EQ(snap.type, type);
    hhtest::TempFolder tmp("hh-render");
    const std::string path = (tmp.dir / "SONG.MOD").string();
    ASSERT_TRUE(save(*rig.target, path));
    Module saved;
    ASSERT_TRUE(load_module(path, saved, error)) << error;
    EXPECT_EQ(snap.file, saved.file);
    const Rendered r = render_all(snap, Settings{});
    EXPECT_EQ(r.mix.size(), size_t(64 * 2) * 882);
    EXPECT_GT(rms(r.mix, 0, r.mix.size()), 300);
}

TEST(HhRender, TheEditorsRenderIsTheSavedModules)
{
    snapshot_is_the_saved_module<targets::GbTarget>(
        core::mt_gboy,
        [](targets::GbTarget& gb) {
            targets::gb_patch sq;
            sq.wave_sl = 0x80;
            sq.env = 0xF0;
            gb.GB.p12.push_back(sq);
        },
        [](targets::GbTarget& gb, const std::string& path) {
            return gb.GB_SAVE_MODULE(path, targets::HH_STANDARD);
        });
    snapshot_is_the_saved_module<targets::TsTarget>(
        core::mt_tals,
        [](targets::TsTarget& ts) {
            ts.TS_PATCHES = {{"sq", 200, 0, 0, 0, 0, 0}};
        },
        [](targets::TsTarget& ts, const std::string& path) {
            return ts.TS_SAVE_MODULE(path, targets::HH_STANDARD);
        });
}

}  // namespace
}  // namespace render

#endif
