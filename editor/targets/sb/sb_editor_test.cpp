// The Sound Blaster target under the editor's own loop, driven by scripted keys: a typed note
// sounds, "Play module" plays with the display following the playing line, Space silences it.
// The emulated chip runs only when the test renders, so each stretch of keys ends with Alt+X, the
// test renders, and the loop goes on with the next stretch.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "editor/core/editor_loop.h"
#include "editor/drivers/sb_driver.h"
#include "editor/host/ports/clock.h"
#include "editor/host/sound/machine.h"
#include "editor/host/sound/pc.h"
#include "editor/targets/sb/sb_target.h"
#include "editor/ui/testing.h"

namespace targets {
namespace {

host::PcOptions fast_core()
{
    host::PcOptions o;
    o.sound = {host::OplCore::dosbox, 44100};
    return o;
}

double rms(const std::vector<int16_t>& v, size_t from = 0)
{
    double s = 0;
    for (size_t i = from; i < v.size(); ++i) s += double(v[i]) * v[i];
    return v.size() > from ? std::sqrt(s / double(v.size() - from)) : 0;
}

// The screen row (1-24) carrying the playing-line mark, 0 for none, -1 for more than one. The
// second channel's column is looked at, clear of the cursor.
int marked_row(const host::TextMemory& screen)
{
    int found = 0;
    for (int row = 1; row <= core::PATT_ROWS; ++row)
        if (screen.att(core::MARK_FIRST + core::CHANNEL_COLS + 1, row) == core::PLAYING_ATT)
            found = found ? -1 : row;
    return found;
}

struct SbInTheEditor : ::testing::Test {
    ui::TestUi t;
    core::PatternModel pm{t.ui};
    core::SamplePool samples;
    host::Pc pc{fast_core()};
    host::SoundMachine& machine = pc.machine();
    std::array<uint8_t, 256> regs{};
    core::Dispatch d{pm, t.ui, samples};
    core::Session s{t.ui, pm, d};
    SbTarget* sb = nullptr;
    std::unique_ptr<core::EditorLoop> loop;

    SbInTheEditor()
    {
        s.INIT();
        pm.MOD_TYPE = core::mt_sblast;
        sb = static_cast<SbTarget*>(&d.ADD_TARGET(std::make_unique<SbTarget>(pc)));
        pc.opl()->on_write = [this](uint8_t r, uint8_t v) { regs[r] = v; };
        EXPECT_TRUE(d.INIT_TARGET());
        s.INIT_SCR();
        EXPECT_TRUE(pm.CREATE_PATTERNS());
        sb->SB_PATCHES.push_back(sine_patch());
        loop = std::make_unique<core::EditorLoop>(s);
    }

    // Carrier only, sustained, fast attack.
    static sb_patch sine_patch()
    {
        sb_patch p;
        p.name = "Sine";
        p.regs = {0x01, 0x21, 0x3F, 0x00, 0xF0, 0xF0, 0x00, 0x0F, 0x00, 0x00, 0x00};
        return p;
    }
    // The keys typed so far, then Alt+X.
    void run()
    {
        t.keys.ext(core::sc_alt_x);
        loop->EDIT_MODULE();
        EXPECT_TRUE(t.keys.empty());
    }
    std::vector<int16_t> render(double seconds)
    {
        std::vector<int16_t> b(static_cast<size_t>(seconds * 44100));
        machine.render(b.data(), b.size());
        return b;
    }
    uint32_t incoming(int col) { return sb->driver()->INCOMING[col].load(); }
    bool any_key_on()
    {
        for (int ch = 0; ch < 9; ++ch)
            if (regs[0xB0 + ch] & 0x20) return true;
        return false;
    }
};

TEST_F(SbInTheEditor, ATypedNoteReachesTheIncomingSlotAndSounds)
{
    for (int i = 0; i < 4; ++i) t.keys.ext(core::sc_f2);  // octave 4
    t.keys.ext(core::sc_f10);                             // patch 1
    t.keys.key('z');                                      // C-4
    run();
    EXPECT_EQ(sb->playing_type(), SB_IMAGE_AUDITION);
    EXPECT_EQ(incoming(0), 49u | 1u << 8);
    const auto sound = render(0.3);
    EXPECT_EQ(incoming(0), 0u);
    EXPECT_GT(rms(sound, 4410), 500.0);
    EXPECT_EQ(regs[0xA0 + 8], drivers::SB_FREQTAB[49 - 1] & 0xFF);  // column 0 is chip channel 8
    // not in edit mode: the pattern is untouched
    EXPECT_EQ(pm.FIND_PATTERN(0)->at(0, 0), core::pattern_word{});
}

TEST_F(SbInTheEditor, PlayModuleIsFollowedOnTheScreenAndSpaceSilencesIt)
{
    core::pattern* p0 = pm.FIND_PATTERN(0);
    core::pattern* p1 = pm.APPEND_NEW_PATTERN();
    ASSERT_TRUE(p0 && p1);
    for (core::pattern* p : {p0, p1}) {
        p->at(0, 0).fx = 15;  // speed 1: a row a tick
        p->at(0, 0).fxdata = 1;
        for (int ch = 0; ch < 9; ++ch)
            p->at(0, ch) = {1, static_cast<uint8_t>(40 + ch), ch == 0 ? uint8_t{15} : uint8_t{0},
                            ch == 0 ? uint8_t{1} : uint8_t{0}};
    }
    p1->at(30, 2) = {1, 77, 0, 0};
    pm.PATTLIST_SET(0, 1);
    pm.PATTLIST_INSERT(1, 0);

    t.keys.key(core::K_PLAY_MODULE);
    run();
    EXPECT_EQ(sb->playing_type(), SB_IMAGE_MODULE);
    render(0.5);  // about 25 rows into pattern 1, the first entry
    t.keys.idle_steps(1);
    run();
    EXPECT_EQ(loop->curr_patno, 1);
    const int line = 64 - d.TRK_PATPOS;  // the line playing
    EXPECT_NEAR(line, 25, 2);
    // the playing line is held on row 14, the view scrolled under it
    EXPECT_EQ(loop->topline, line + 1 - core::FOLLOW_ROW);
    // (the screen as it was while the loop waited for the next key)
    EXPECT_EQ(marked_row(t.keys.seen.back()), core::FOLLOW_ROW);
    // and the pattern shown is pattern 1 from that line: its note at line 30 on its row
    const std::string row = t.keys.seen.back().text(30 - loop->topline + 1, 0, 80);
    EXPECT_NE(row.find("E-6"), std::string::npos) << row;

    render(1.0);  // into the second entry, pattern 0, about 11 rows in
    t.keys.idle_steps(1);
    run();
    EXPECT_EQ(loop->curr_patno, 0);
    const int line0 = 64 - d.TRK_PATPOS;
    EXPECT_NEAR(line0, 11, 2);
    EXPECT_EQ(loop->topline, 0);
    EXPECT_EQ(marked_row(t.keys.seen.back()), line0 + 1);
    EXPECT_TRUE(any_key_on());
    EXPECT_GT(rms(render(0.1)), 500.0);

    t.keys.key(' ');
    run();
    EXPECT_FALSE(any_key_on());
    EXPECT_LT(rms(render(0.4), 4410), 1.0);
    EXPECT_EQ(sb->playing_type(), -1);
}

}  // namespace
}  // namespace targets
