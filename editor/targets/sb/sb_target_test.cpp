/*
 * Drives the Sound Blaster target from its setup to its patch editor on a headless PC, and judges
 * it by the sound rendered, the chip registers written, the module image and the screens shown. A
 * test queues its keys first, then calls the routine that reads them, and looks afterwards at the
 * screens kept in t.keys.seen. Playback moves on only as render is called, so a check placed
 * between a call and the next render sees what the call itself did. The fixtures build on one
 * another: SbTargetTest holds the machine and the dispatcher, SbWithoutCard leaves out the card's
 * setting, and SbFiles adds a working directory of its own.
 */
#include "editor/targets/sb/sb_target.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "editor/drivers/sb_driver.h"
#include "editor/host/ports/clock.h"
#include "editor/host/sound/machine.h"
#include "editor/host/sound/pc.h"
#include "editor/ui/testing.h"

namespace targets {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// Builds a DOS environment block: strings that each end in a zero byte, with one more zero byte
// closing the block. Null leaves the BLASTER string out altogether.
std::string env_block(const char* blaster)
{
    std::string b = "PATH=/bin";
    // The zero is appended as a char because a string literal would end at it and add nothing.
    b += '\0';
    if (blaster) {
        b += std::string("BLASTER=") + blaster;
        b += '\0';
    }
    b += '\0';
    return b;
}

// Carrier only, multiple 1, sustained, fast attack: a clean tone at the note's pitch.
sb_patch sine_patch(const char* name = "Sine")
{
    sb_patch p;
    p.name = name;
    // Modulator and carrier bytes alternate. The modulator's level byte 0x3F is the OPL2's
    // greatest attenuation, so the carrier at level 0 is heard unmodulated; bit 0x20 in its 0x21
    // holds the note, and 0x0F gives it the fastest release.
    p.regs = {0x01, 0x21, 0x3F, 0x00, 0xF0, 0xF0, 0x00, 0x0F, 0x00, 0x00, 0x00};
    return p;
}

// Root mean square of the samples from index from onwards, which lets a caller skip the start of a
// sound or the tail of an old one. Nothing left to measure gives 0 instead of a division by zero.
double rms(const std::vector<int16_t>& v, size_t from = 0)
{
    double s = 0;
    for (size_t i = from; i < v.size(); ++i) s += double(v[i]) * v[i];
    return v.size() > from ? std::sqrt(s / double(v.size() - from)) : 0;
}

Bytes read_file(const fs::path& p)
{
    // A file that cannot be opened yields no bytes, so a missing file shows up as a size or
    // content mismatch in the caller.
    std::ifstream f(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), {});
}

// A headless PC with the fast core, whose environment has the given setting (null: none).
host::PcOptions pc_with(const char* blaster)
{
    host::PcOptions o;
    // The rate must stay equal to the 44100 that render and the sample offsets in the tests count
    // with.
    o.sound = {host::OplCore::dosbox, 44100};
    o.environment = env_block(blaster);
    return o;
}

// Member order matters here: d owns the target and is declared after pc and regs, so it is
// destroyed before them. The target's destructor still needs the PC, and its last chip writes may
// still land in regs.
struct SbTargetTest : ::testing::Test {
    ui::TestUi t;
    core::PatternModel pm{t.ui};
    core::SamplePool samples;
    host::Pc pc;
    host::VectorTable& ivt = pc.ivt();
    host::SoundMachine& machine = pc.machine();
    // The last value written to each chip register.
    std::array<uint8_t, 256> regs{};
    core::Dispatch d{pm, t.ui, samples};
    SbTarget* sb = nullptr;

    explicit SbTargetTest(const char* blaster = "A220 I5 D1 T3") : pc(pc_with(blaster))
    {
        auto target = std::make_unique<SbTarget>(pc);
        // The dispatcher takes ownership; sb is a plain pointer into it and is valid as long as d
        // is.
        sb = static_cast<SbTarget*>(&d.ADD_TARGET(std::move(target)));
        pm.MOD_TYPE = core::mt_sblast;
        pc.opl()->on_write = [this](uint8_t r, uint8_t v) { regs[r] = v; };
    }

    // The target comes first because its setup gives the pattern model nine channels, which the
    // patterns are then made with. A failed ASSERT in here leaves only this function, and the
    // calling test runs on.
    void start()
    {
        ASSERT_TRUE(d.INIT_TARGET());
        ASSERT_TRUE(pm.CREATE_PATTERNS());
        pm.RESET_PATTLIST();
    }

    // Runs the machine for the given time and returns the sound, timer interrupts included: 0.1 s
    // is 4410 samples and about five ticks of the 50 Hz timer.
    std::vector<int16_t> render(double seconds)
    {
        std::vector<int16_t> b(static_cast<size_t>(seconds * 44100));
        machine.render(b.data(), b.size());
        return b;
    }
    // The note waiting in a column's slot: note in the low byte, patch in the next, 0 once the
    // engine has taken it. The driver must exist, so call it only after a successful start.
    uint32_t incoming(int col) { return sb->driver()->INCOMING[col].load(); }
    // Looks at bit 0x20, the key-on bit, in the last value written to registers 0xB0 to 0xB8, one
    // for each of the nine channels.
    bool any_key_on()
    {
        for (int ch = 0; ch < 9; ++ch)
            if (regs[0xB0 + ch] & 0x20) return true;
        return false;
    }
};

TEST_F(SbTargetTest, InitSetsUpTheCardAndKillPutsTheTimerBack)
{
    // Vector 8 is the PC's timer interrupt; it is read before start so that there is something to
    // compare the restored one with.
    const host::InterruptVector bios = ivt.get(8);
    start();
    EXPECT_EQ(pm.PW_ON_LINE, 9);
    EXPECT_EQ(d.MOD_DIR, SB_MOD_PATH);
    EXPECT_EQ(d.TRACK_TARGET, 1);
    EXPECT_EQ(d.EQUI, sb->SB_EQUI.data());
    EXPECT_EQ(samples.DISABLE_SAMPLES, 1);
    ASSERT_NE(sb->driver(), nullptr);
    EXPECT_TRUE(sb->driver()->timer_running());
    EXPECT_NE(ivt.get(8), bios);
    // the timer runs while nothing plays
    render(0.1);
    // Five ticks are due in 0.1 s; one fewer is allowed for where the first tick falls.
    EXPECT_GE(machine.timer_interrupts(), 4u);
    d.KILL_TARGET();
    EXPECT_EQ(ivt.get(8), bios);
    EXPECT_EQ(sb->driver(), nullptr);
}

TEST(SbTargetLife, TheTimerIsPutBackWhenTheTargetGoesWithoutKill)
{
    ui::TestUi t;
    core::PatternModel pm{t.ui};
    core::SamplePool samples;
    host::Pc pc(pc_with("A220 I5 D1 T3"));
    host::VectorTable& ivt = pc.ivt();
    const host::InterruptVector bios = ivt.get(8);
    {
        // The inner scope ends the dispatcher, and the target with it, while pc is still alive.
        // KILL is never called, so it is the destructor's SB_KILLSB that has to restore the
        // vector.
        core::Dispatch d{pm, t.ui, samples};
        d.ADD_TARGET(std::make_unique<SbTarget>(pc));
        pm.MOD_TYPE = core::mt_sblast;
        ASSERT_TRUE(d.INIT_TARGET());
        EXPECT_NE(ivt.get(8), bios);
    }
    EXPECT_EQ(ivt.get(8), bios);
}

struct SbWithoutCard : SbTargetTest {
    SbWithoutCard() : SbTargetTest(nullptr) {}
};

TEST_F(SbWithoutCard, SaysSoAndStillSavesTheModule)
{
    // One key for each of the two messages expected: the failed setup and the refused playing.
    t.keys.type("xx");
    EXPECT_FALSE(d.INIT_TARGET());
    ASSERT_GE(t.keys.seen.size(), 1u);
    EXPECT_TRUE(t.keys.seen[0].contains(TXT_SB_INIT_FAILED));
    // SB_INITSB sets the channel count before it tries the card, so patterns can be made and saved
    // after a failure too.
    EXPECT_EQ(pm.PW_ON_LINE, 9);
    ASSERT_TRUE(pm.CREATE_PATTERNS());
    pm.RESET_PATTLIST();
    EXPECT_FALSE(sb->SB_PLAY_MOD(SB_IMAGE_MODULE, 0, 0));
    EXPECT_TRUE(t.keys.seen[1].contains(TXT_SB_UNAVAILABLE));
    // notes, tracking and channels are quietly nothing
    d.SEND_NOTE(0, 49, 1);
    d.TRACK_TARGET_REPLAY();
    d.DISABLE_CHANNEL(3);
    const fs::path dir = fs::temp_directory_path() / ("sb_nocard_" + std::to_string(getpid()));
    fs::create_directories(dir);
    EXPECT_TRUE(sb->SB_SAVE_MODULE((dir / "A.MOD").string()));
    // 16 bytes of header and 4 for the one-entry play list make the 20; then come 2 for the
    // pattern's directory entry and 6 for the blank pattern's runs. There are no patches to add.
    EXPECT_EQ(read_file(dir / "A.MOD").size(), 20u + 2 + 6);
    fs::remove_all(dir);
}

TEST_F(SbTargetTest, ATestedNoteReachesItsSlotAndSounds)
{
    start();
    sb->SB_PATCHES.push_back(sine_patch());
    ASSERT_TRUE(sb->SB_PLAY_MOD(SB_IMAGE_AUDITION, 0, 0));
    EXPECT_LT(rms(render(0.2)), 1.0);
    d.SEND_NOTE(3, 49, 1);
    // 49 | 1 << 8 is 305: note 49 with patch 1 above it. It has to be read before the next render,
    // in which the engine takes the note and clears the slot.
    EXPECT_EQ(incoming(3), 49u | 1u << 8);
    const auto sound = render(0.3);
    EXPECT_EQ(incoming(3), 0u);  // the engine took it
    // The first 4410 samples, 0.1 s, are left out of the measure.
    EXPECT_GT(rms(sound, 4410), 500.0);
    d.TRACK_TARGET_REPLAY();
    EXPECT_EQ(d.TRK_PATNO, 0);
    EXPECT_GT(sb->SB_EQUI[8 - 3], 0);  // column 3 is chip channel 5
    EXPECT_EQ(sb->SB_EQUI[3], 0);
    // a patch made after the image was built is played too: the image is made again
    sb->SB_PATCHES.push_back(sine_patch("Second"));
    // Patch 2 is above the one patch in the image but within the list, so SB_SEND_NOTE starts a
    // new audition image first and then places the note. The other way round, the restart would
    // come after the note.
    d.SEND_NOTE(4, 37, 2);
    EXPECT_EQ(drivers::rd16(sb->SB_MOD(), drivers::hdr_numptch), 2);
    EXPECT_EQ(incoming(4), 37u | 2u << 8);
}

TEST_F(SbTargetTest, PlayFollowsThePositionAndStopSilencesEveryChannel)
{
    start();
    sb->SB_PATCHES.push_back(sine_patch());
    core::pattern* p0 = pm.FIND_PATTERN(0);
    core::pattern* p1 = pm.APPEND_NEW_PATTERN();
    ASSERT_TRUE(p0 && p1);
    for (core::pattern* p : {p0, p1}) {
        p->at(0, 0).fx = 15;  // speed 1: a row a tick
        p->at(0, 0).fxdata = 1;
        for (int ch = 0; ch < 9; ++ch) {
            p->at(0, ch).inst = 1;
            // A different note in each column, 40 to 48.
            p->at(0, ch).note = static_cast<uint8_t>(40 + ch);
        }
    }
    // The list becomes 1, 0, the reverse of the pattern numbers, so that a pattern number cannot
    // be mistaken for a list position in the checks below.
    pm.PATTLIST_SET(0, 1);
    pm.PATTLIST_INSERT(1, 0);
    d.PLAY_MOD(0);
    EXPECT_EQ(sb->playing_type(), SB_IMAGE_MODULE);
    render(0.5);  // about 25 rows into the first entry
    d.TRACK_TARGET_REPLAY();
    EXPECT_EQ(d.TRK_PATNO, 1);
    // The position counts down from 64: half a second at 50 rows a second leaves 64 - 25 = 39.
    EXPECT_NEAR(d.TRK_PATPOS, 64 - 25, 2);
    for (int ch = 0; ch < 9; ++ch) EXPECT_GT(sb->SB_EQUI[static_cast<size_t>(ch)], 0) << ch;
    render(1.0);  // into the second entry
    d.TRACK_TARGET_REPLAY();
    EXPECT_EQ(d.TRK_PATNO, 0);
    // 1.5 s in all is 75 rows; 64 went to the first entry, so the second is 11 rows in and the
    // position is near 53.
    EXPECT_NEAR(d.TRK_PATPOS, 64 - (75 - 64), 2);
    EXPECT_TRUE(any_key_on());
    EXPECT_GT(rms(render(0.1)), 500.0);
    d.STOP_MOD();
    // Nothing has been rendered since the stop, so the key-offs must have been written by SB_STOP
    // itself and not by a later tick.
    EXPECT_FALSE(any_key_on());
    const auto after = render(0.4);
    EXPECT_LT(rms(after, 4410), 1.0);
    // notes after a stop wait for the next start instead of piling up
    d.SEND_NOTE(0, 49, 1);
    // Stopping set the image type to -1, and SB_SEND_NOTE drops a note while there is no image.
    EXPECT_EQ(incoming(0), 0u);
}

TEST_F(SbTargetTest, PlayPatternPlaysThatPatternAloneAndPlayTestIsSilentUntilANote)
{
    start();
    sb->SB_PATCHES.push_back(sine_patch());
    pm.APPEND_NEW_PATTERN();
    core::pattern* p2 = pm.APPEND_NEW_PATTERN();
    ASSERT_NE(p2, nullptr);
    pm.FIND_PATTERN(0)->at(0, 0) = {1, 30, 0, 0};  // not played
    // In order: instrument 1, note 52, effect 15 with data 1, which is a row a tick.
    p2->at(0, 8) = {1, 52, 15, 1};
    d.TARGET().PLAY_PATTERN(2);
    EXPECT_EQ(sb->playing_type(), SB_IMAGE_PATTERN);
    const auto sound = render(0.5);
    d.TRACK_TARGET_REPLAY();
    // The pattern keeps its own number in the image, although it is the list's sole entry.
    EXPECT_EQ(d.TRK_PATNO, 2);
    EXPECT_NEAR(d.TRK_PATPOS, 64 - 25, 2);
    EXPECT_GT(rms(sound, 4410), 500.0);
    // Register 0xA0 holds the low eight bits of the first channel's frequency. Notes count from 1,
    // hence the index 52 - 1.
    EXPECT_EQ(regs[0xA0 + 0],
              drivers::SB_FREQTAB[52 - 1] & 0xFF);  // column 8: the first chip channel
    render(1.0);                                    // the one-entry list comes round again
    d.TRACK_TARGET_REPLAY();
    EXPECT_EQ(d.TRK_PATNO, 2);

    d.TARGET().PLAY_TEST();
    EXPECT_EQ(sb->playing_type(), SB_IMAGE_AUDITION);
    EXPECT_FALSE(any_key_on());
    EXPECT_LT(rms(render(0.3), 4410), 1.0);
}

// The mask runs by chip channel, opposite to the columns: the bit is 9 - column - 1, so column 0
// is bit 8 and column 8 is bit 0.
TEST_F(SbTargetTest, ChannelsAreDisabledByTheirBit)
{
    start();
    auto& mask = sb->driver()->SB_CHANDIS();
    d.DISABLE_CHANNEL(0);
    EXPECT_EQ(mask.load(), 1u << 8);
    d.DISABLE_CHANNEL(8);
    EXPECT_EQ(mask.load(), (1u << 8) | 1u);
    d.ENABLE_CHANNEL(0);
    EXPECT_EQ(mask.load(), 1u);
    d.DISABLE_CHANNEL(9);
    // Column 9 gives bit -1 and is refused by that. Column -1 would give bit 9, which fits the
    // 16-bit mask, so it takes the separate check for a negative column to refuse it.
    d.DISABLE_CHANNEL(-1);
    EXPECT_EQ(mask.load(), 1u);
}

TEST_F(SbTargetTest, PatchEditorAuditionsWhatIsEditedAndNewPatchesToo)
{
    start();
    sb->SB_PATCHES.push_back(sine_patch());
    std::vector<double> heard;
    std::vector<uint32_t> slots;
    // Runs at each idle step of the editor. The slot must be noted before rendering, since
    // rendering lets the engine empty it.
    t.keys.idle = [&] {
        slots.push_back(incoming(0));
        // Skips the first 2205 samples, 0.05 s, so that what sounded before the step hardly
        // counts.
        heard.push_back(rms(render(0.2), 2205));
    };
    t.keys.type("z").idle_steps(1);                   // audition patch 1
    t.keys.ext(ui::S_DOWN).ext(ui::S_DOWN).key('+');  // change a field while it sounds
    t.keys.idle_steps(1);
    t.keys.ext(0x52);                                      // Insert: patch 2
    t.keys.type("x").idle_steps(1);                        // audition the new patch
    t.keys.key(' ').idle_steps(1);                         // stop
    t.keys.key(ui::K_ESC).ext(ui::S_UP).key(ui::K_ENTER);  // the menu's last item: Quit
    const int16_t r = d.EDIT_PATCHES(1);
    // The editor returns the number of the patch it was left on, here the inserted one.
    EXPECT_EQ(r, 2);
    ASSERT_EQ(slots.size(), 4u);
    // Note 49 with patch 1, or 305; the x key two lines on gives note 51 with patch 2, or 563.
    EXPECT_EQ(slots[0], (1u + 48) | 1u << 8);
    EXPECT_GT(heard[0], 500.0);
    EXPECT_EQ(slots[2], (3u + 48) | 2u << 8);
    EXPECT_LT(heard[3], 1.0);
    ASSERT_EQ(sb->SB_NUM_PATCH(), 2);
    EXPECT_NE(sb->SB_PATCHES[0].regs, sine_patch().regs);  // the '+' changed something
    // the image held the edited patch, and was made again for the second
    const drivers::Segment& img = sb->SB_MOD();
    const uint16_t ptch = drivers::rd16(img, drivers::hdr_ptch);
    EXPECT_EQ(drivers::rd16(img, drivers::hdr_numptch), 2);
    EXPECT_TRUE(std::equal(sb->SB_PATCHES[0].regs.begin(), sb->SB_PATCHES[0].regs.end(),
                           img.begin() + ptch));
    // The target reports no image after the editor has closed, and PLAYING follows from the same
    // field.
    EXPECT_EQ(sb->playing_type(), -1);   // leaving stopped the audition
    EXPECT_FALSE(d.TARGET().PLAYING());  // and the editor learns so
    EXPECT_TRUE(std::find(d.PTC_ROOT.begin(), d.PTC_ROOT.end(), 1) != d.PTC_ROOT.end());
    // the box and the panel were shown
    EXPECT_TRUE(t.keys.seen[0].contains("Edit Soundblaster Patches"));
    EXPECT_TRUE(t.keys.seen[0].contains("Freq. Mult. : "));
    EXPECT_TRUE(t.keys.seen[0].contains("Sine"));
}

TEST_F(SbTargetTest, PatchEditedWhileTheModulePlaysIsHeardInIt)
{
    start();
    pm.FIND_PATTERN(0)->at(0, 0) = {1, 49, 0, 0};
    // Two equal patches, so that any difference found later comes from the edit.
    sb->SB_PATCHES = {sine_patch(), sine_patch()};
    d.TARGET().PLAY_MOD(0);
    ASSERT_EQ(sb->playing_type(), SB_IMAGE_MODULE);
    // Num, Name, AM of the modulator: switched on, no note played.
    t.keys.ext(ui::S_DOWN).ext(ui::S_DOWN).key('+');
    t.keys.key(ui::K_ESC).ext(ui::S_UP).key(ui::K_ENTER);
    d.EDIT_PATCHES(2);                               // patch number 2
    EXPECT_EQ(sb->playing_type(), SB_IMAGE_MODULE);  // still the module
    EXPECT_TRUE(d.TARGET().PLAYING());
    const drivers::Segment& img = sb->SB_MOD();
    const uint16_t ptch = drivers::rd16(img, drivers::hdr_ptch);
    // A patch takes 16 bytes in the image, so the second starts at ptch + 16. The module image
    // already holds it, and SB_GIVE_PATCH copies it in place without restarting the music.
    EXPECT_EQ(img[ptch + 16], sb->SB_PATCHES[1].regs[0]);
    // 0x80 is the amplitude modulation bit of the modulator's first byte.
    EXPECT_EQ(img[ptch + 16] & 0x80, 0x80);
    EXPECT_EQ(img[ptch], sine_patch().regs[0]);  // the other patch as it was
}

TEST_F(SbTargetTest, PatchEditorWithoutPatchesSaysSo)
{
    start();
    // With no patch to edit, Escape must still reach the menu, or the editor could not be left.
    t.keys.key(ui::K_ESC).ext(ui::S_UP).key(ui::K_ENTER);
    EXPECT_EQ(d.EDIT_PATCHES(0), 0);
    EXPECT_TRUE(t.keys.seen[0].contains("There are no Soundblaster"));
    EXPECT_TRUE(t.keys.seen[0].contains("patches loaded"));
    EXPECT_EQ(sb->SB_NUM_PATCH(), 0);
}

TEST_F(SbTargetTest, PatchPanelUpAndDownKeepToTheirColumn)
{
    start();
    sb->SB_PATCHES.push_back(sb_patch{});
    // Num, Name, modulator AM, then Right: carrier AM, switched on.
    t.keys.ext(ui::S_DOWN).ext(ui::S_DOWN).ext(ui::S_RIGHT).key('+');
    // Up from the carrier's AM reaches the name, and Down from there the modulator's AM.
    t.keys.ext(ui::S_UP).ext(ui::S_DOWN).key('+');
    // Down the modulator column from AM to Wave, then once more: Feedback, not the carrier.
    for (int i = 0; i < 12; ++i) t.keys.ext(ui::S_DOWN);
    t.keys.key('+');
    t.keys.key(ui::K_ESC).ext(ui::S_UP).key(ui::K_ENTER);
    d.EDIT_PATCHES(0);
    const auto& r = sb->SB_PATCHES[0].regs;
    EXPECT_EQ(r[0], 0x80);  // modulator AM
    EXPECT_EQ(r[1], 0x80);  // carrier AM
    // Feedback sits in bits 1 to 3 of its register, so a value of 1 is stored as 0x02.
    EXPECT_EQ(r[8], 0x02);  // feedback 1
    EXPECT_EQ(r[10], 0);    // the carrier's wave left alone
}

TEST_F(SbTargetTest, PatchNumberTypedInGoesThereOrIsPutBack)
{
    start();
    sb->SB_PATCHES = {sine_patch("One"), sine_patch("Two"), sine_patch("Three")};
    // Num: 3 goes to the third patch; then 299, which does not exist, is put back to 3.
    t.keys.key(ui::K_ENTER).key(8).type("3").key(ui::K_ENTER);
    // Key 8 is Backspace; one is enough because the number in the field is a single digit both
    // times.
    t.keys.key(ui::K_ENTER).key(8).type("299").key(ui::K_ENTER);
    t.keys.key(ui::K_ESC).ext(ui::S_UP).key(ui::K_ENTER);
    EXPECT_EQ(d.EDIT_PATCHES(0), 3);
    const auto& last = t.keys.seen.back();
    EXPECT_TRUE(last.contains("Three"));
    // The arguments are row, column and length. The trailing blanks show that no digits of 299
    // were left behind.
    EXPECT_EQ(last.text(3, 14, 10), "Num  : 3  ");
}

TEST_F(SbTargetTest, UnknownKeysAreShownInsideTheBox)
{
    start();
    for (bool with_patch : {false, true}) {
        sb->SB_PATCHES.clear();
        if (with_patch) sb->SB_PATCHES.push_back(sine_patch());
        // The screens pile up across calls, and the indexes below count from the first key of this
        // round.
        t.keys.seen.clear();
        // F5, then Down: on the empty panel Down is no key of the panel's either.
        t.keys.ext(0x3F).ext(ui::S_DOWN).key(ui::K_ESC).ext(ui::S_UP).key(ui::K_ENTER);
        d.EDIT_PATCHES(0);
        const auto& first = t.keys.seen.front();
        // One screen is kept for each key read and F5 is read as two, so screen 2 is the first one
        // taken after the editor has dealt with it.
        const auto& told = t.keys.seen.at(2);
        EXPECT_EQ(told.text(27, 14, 10), "SpKey : 3f") << with_patch;
        // Nothing else on the screen changed.
        for (int y = 0; y < 43; ++y) {
            if (y == 27) continue;
            EXPECT_EQ(told.text(y, 0, 80), first.text(y, 0, 80)) << with_patch << " row " << y;
        }
    }
}

TEST_F(SbTargetTest, LoadWhereMenuIsShownAndPutAway)
{
    start();
    sb->SB_PATCHES.push_back(sine_patch());
    // Load patch (the fifth item), then Escape in the where menu.
    t.keys.key(ui::K_ESC);
    for (int i = 0; i < 4; ++i) t.keys.ext(ui::S_DOWN);
    t.keys.key(ui::K_ENTER).key(ui::K_ESC);
    t.keys.key(ui::K_ESC).ext(ui::S_UP).key(ui::K_ENTER);
    d.EDIT_PATCHES(0);
    // (an extended key is read as two)
    ASSERT_GE(t.keys.seen.size(), 12u);
    // Escape is read 0, the four Downs are reads 1 to 8, and Enter is read 9; read 10 is therefore
    // the where menu waiting for its answer, and 11 is the panel again.
    const auto& asking = t.keys.seen[10];
    EXPECT_TRUE(asking.contains("Load where"));
    EXPECT_EQ(asking.text(11, 31, 12), "Over current");
    EXPECT_EQ(asking.text(12, 31, 6), "As new");
    // Put away: the screen is the panel's again.
    EXPECT_EQ(t.keys.seen[11].dump(), t.keys.seen[0].dump());
    EXPECT_EQ(sb->SB_NUM_PATCH(), 1);
}

// Gives each test an empty directory and makes it the current one, so that plain names such as
// TUNE.MOD can be typed and saved. The process number keeps test processes running side by side
// apart.
struct SbFiles : SbTargetTest {
    fs::path dir = fs::temp_directory_path() / ("sb_files_" + std::to_string(getpid()));
    // Taken as a member initialiser, which runs before the constructor body changes the directory.
    fs::path old_cwd = fs::current_path();
    SbFiles()
    {
        fs::remove_all(dir);
        fs::create_directories(dir);
        fs::current_path(dir);
    }
    ~SbFiles() override
    {
        // Goes back first, so that the process is not left in a directory that has been removed.
        fs::current_path(old_cwd);
        fs::remove_all(dir);
    }
};

TEST_F(SbFiles, ModuleRoundTripWithAndWithoutInfo)
{
    start();
    pm.FIND_PATTERN(0)->at(10, 7) = {1, 60, 4, 0x21};
    core::pattern* p1 = pm.APPEND_NEW_PATTERN();
    p1->at(0, 0) = {2, 30, 0, 0};
    pm.PATTLIST_INSERT(1, 1);
    pm.MODNAME = "Tune";
    sb->SB_PATCHES = {sine_patch("Lead"), sine_patch("Bass")};
    sb->SB_PATCHES[1].regs[3] = 0x12;
    // These are copies: loading throws the patterns away, and p1 must not be used after that.
    const auto patterns0 = pm.FIND_PATTERN(0)->pw, patterns1 = p1->pw;
    const auto patches = sb->SB_PATCHES;
    ASSERT_TRUE(d.TARGET().SAVE_MODULE("TUNE.MOD", core::sv_module));
    // Saving writes the info file beside the module, under the same name with .INF.
    const Bytes file = read_file("TUNE.MOD"), info = read_file("TUNE.INF");
    EXPECT_EQ(info, SB_INFO_FILE("Tune", patches));

    for (bool with_info : {true, false}) {
        pm.KILL_PATTERNS();
        // A name the file does not contain. It is replaced when the info file is given and stays
        // when there is none.
        pm.MODNAME = "Other";
        sb->SB_KILL_PATCHES();
        core::ModuleSource src{file, 8, with_info ? &info : nullptr, 0};
        ASSERT_TRUE(d.TARGET().LOAD_MODULE(src));
        ASSERT_EQ(pm.NOPATT, 2);
        EXPECT_EQ(pm.FIND_PATTERN(0)->pw, patterns0);
        EXPECT_EQ(pm.FIND_PATTERN(1)->pw, patterns1);
        EXPECT_EQ(std::vector<int16_t>(pm.PATTLIST_ENTRIES().begin(), pm.PATTLIST_ENTRIES().end()),
                  (std::vector<int16_t>{0, 1}));
        ASSERT_EQ(sb->SB_NUM_PATCH(), 2);
        EXPECT_EQ(sb->SB_PATCHES[1].regs, patches[1].regs);
        // The module itself carries only the register bytes; without the info file the patches
        // come back unnamed.
        EXPECT_EQ(sb->SB_PATCHES[0].name, with_info ? "Lead" : SB_UNNAMED);
        EXPECT_EQ(pm.MODNAME, with_info ? "Tune" : "Other");
    }
}

TEST_F(SbFiles, ModuleWithoutPatternsLoadsWithABlankPatternZero)
{
    start();
    // Something in the old pattern 0, so that a pattern left over from before the load would be
    // noticed.
    pm.FIND_PATTERN(0)->at(0, 0) = {1, 2, 3, 4};
    // header, an empty list, no patterns, no patches
    const Bytes file = {'V', 'E', 'L', 'K', 'S', 'B', 'l',  'a', 16, 0,
                        19,  0,   19,  0,   0,   0,   0xFF, 0,   0};
    // The list at offset 16 starts with its 0xFF end, and both words of 19 equal the file's
    // length, so no pattern data lies between them. SB_LOAD_MODULE then appends the blank pattern
    // and resets the list to it.
    ASSERT_TRUE(d.TARGET().LOAD_MODULE(core::ModuleSource{file, 8, nullptr, 0}));
    ASSERT_EQ(pm.NOPATT, 1);
    EXPECT_EQ(pm.FIND_PATTERN(0)->at(0, 0), core::pattern_word{});
    EXPECT_EQ(std::vector<int16_t>(pm.PATTLIST_ENTRIES().begin(), pm.PATTLIST_ENTRIES().end()),
              (std::vector<int16_t>{0}));
    EXPECT_EQ(sb->SB_NUM_PATCH(), 0);
}

TEST_F(SbFiles, FailedLoadAndSaveChangeNothing)
{
    start();
    pm.FIND_PATTERN(0)->at(0, 0) = {1, 2, 3, 4};
    sb->SB_PATCHES = {sine_patch()};
    // The word 0xFFFF after the 16 is an offset far beyond this 17-byte file.
    Bytes bad = {'V', 'E', 'L', 'K', 'S', 'B', 'l', 'a', 16, 0, 0xFF, 0xFF, 0, 0, 0, 0, 0xFF};
    t.keys.type("xxx");
    // The file is parsed into a separate result first; the patterns and patches are replaced only
    // when that succeeded.
    EXPECT_FALSE(d.TARGET().LOAD_MODULE(core::ModuleSource{bad, 8, nullptr, 0}));
    EXPECT_TRUE(t.keys.seen[0].contains("damaged"));
    EXPECT_EQ(pm.FIND_PATTERN(0)->at(0, 0), (core::pattern_word{1, 2, 3, 4}));
    EXPECT_EQ(sb->SB_NUM_PATCH(), 1);
    // a directory in the module file's place
    fs::create_directory("DIR.MOD");
    EXPECT_FALSE(sb->SB_SAVE_MODULE("DIR.MOD"));
    EXPECT_TRUE(t.keys.seen[1].contains(TXT_SAVE_MODULE_FAILED));
    EXPECT_TRUE(fs::is_directory("DIR.MOD"));
    // a module named like its own info file
    EXPECT_FALSE(sb->SB_SAVE_MODULE("SONG.INF"));
    EXPECT_TRUE(t.keys.seen[2].contains(TXT_SAVE_MODULE_FAILED));
    // Refused before anything is written: changing the extension to .INF gives the same name, so
    // the info file would replace the module.
    EXPECT_FALSE(fs::exists("SONG.INF"));
}

TEST_F(SbFiles, PatchFilesThroughTheEditorMenu)
{
    start();
    sb->SB_PATCHES = {sine_patch("Bell")};
    // Save patch (the sixth item), typed name
    t.keys.key(ui::K_ESC);
    for (int i = 0; i < 5; ++i) t.keys.ext(ui::S_DOWN);
    // The name is typed without an extension, and the file is looked for below as BELL.PAT.
    t.keys.key(ui::K_ENTER).type("BELL").key(ui::K_ENTER);
    // Load patch "As new" from a file that is no patch: nothing is appended
    std::ofstream("JUNK") << "not a patch at all";
    t.keys.key(ui::K_ESC);
    for (int i = 0; i < 4; ++i) t.keys.ext(ui::S_DOWN);
    // Down moves from "Over current" to "As new"; the x at the end answers the message that
    // refuses the file.
    t.keys.key(ui::K_ENTER).ext(ui::S_DOWN).key(ui::K_ENTER).type("JUNK").key(ui::K_ENTER).key('x');
    // Load patch "As new" from the saved file
    t.keys.key(ui::K_ESC);
    for (int i = 0; i < 4; ++i) t.keys.ext(ui::S_DOWN);
    t.keys.key(ui::K_ENTER).ext(ui::S_DOWN).key(ui::K_ENTER).type("BELL.PAT").key(ui::K_ENTER);
    t.keys.key(ui::K_ESC).ext(ui::S_UP).key(ui::K_ENTER);
    EXPECT_EQ(d.EDIT_PATCHES(1), 2);
    EXPECT_EQ(read_file("BELL.PAT"), SB_PATCH_FILE(sine_patch("Bell")));
    // Two patches, not three: the refused file added none.
    ASSERT_EQ(sb->SB_NUM_PATCH(), 2);
    EXPECT_EQ(sb->SB_PATCHES[1], sine_patch("Bell"));
    bool told = false;
    for (const auto& s : t.keys.seen) told = told || s.contains(TXT_UNKNOWN_PATCH);
    EXPECT_TRUE(told);
}

TEST_F(SbFiles, PatchFromAFifoADeviceOrADirectoryIsRefusedAtOnce)
{
    start();
    ASSERT_EQ(::mkfifo("PIPE.PAT", 0600), 0);
    fs::create_directory("DIR.PAT");
    // A FIFO with no writer must not hold the editor up; should it, this ends the test.
    ::alarm(60);
    // A pipe nobody writes to would block an ordinary open, /dev/zero never ends, and a directory
    // has no content to read.
    for (const char* name : {"PIPE.PAT", "/dev/zero", "DIR.PAT"}) {
        SCOPED_TRACE(name);
        t.keys.seen.clear();
        sb_patch p = sine_patch("Kept");
        t.keys.type(name).key(ui::K_ENTER).key('x');
        EXPECT_FALSE(sb->SB_LOAD_PATCH(p));
        // The caller's patch must come through a failed load untouched, because it may be the one
        // being edited.
        EXPECT_EQ(p, sine_patch("Kept"));
        ASSERT_FALSE(t.keys.seen.empty());
        EXPECT_TRUE(t.keys.seen.back().contains(TXT_PATCH_LOAD_FAILED));
    }
    ::alarm(0);
}

TEST_F(SbFiles, PatchLoadedOverTheCurrentOneWhileTheModulePlaysIsHeardInIt)
{
    start();
    pm.FIND_PATTERN(0)->at(0, 0) = {1, 49, 0, 0};
    sb->SB_PATCHES = {sine_patch()};
    sb_patch bell = sine_patch("Bell");
    // Unlike the sine patch's 0x01, so the first byte in the image tells which of the two is
    // there.
    bell.regs[0] = 0x87;
    const Bytes file = SB_PATCH_FILE(bell);
    // The unnamed stream is closed at the end of the statement, so the file is complete before the
    // editor opens it.
    std::ofstream("BELL.PAT", std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()),
               static_cast<std::streamsize>(file.size()));
    d.TARGET().PLAY_MOD(0);
    // Load patch (the fifth item), "Over current", the file.
    t.keys.key(ui::K_ESC);
    for (int i = 0; i < 4; ++i) t.keys.ext(ui::S_DOWN);
    // The first Enter opens the where menu and the second takes its first item, "Over current".
    t.keys.key(ui::K_ENTER).key(ui::K_ENTER).type("BELL.PAT").key(ui::K_ENTER);
    t.keys.key(ui::K_ESC).ext(ui::S_UP).key(ui::K_ENTER);
    d.EDIT_PATCHES(1);
    ASSERT_EQ(sb->SB_PATCHES[0], bell);
    EXPECT_EQ(sb->playing_type(), SB_IMAGE_MODULE);
    const drivers::Segment& img = sb->SB_MOD();
    // The patch was replaced in the running image; the type checked above shows that the module
    // was not swapped for an audition.
    EXPECT_EQ(img[drivers::rd16(img, drivers::hdr_ptch)], 0x87);
}

TEST_F(SbTargetTest, ModuleInfoBox)
{
    start();
    sb->SB_PATCHES = {sine_patch(), sine_patch()};
    t.keys.key(' ');
    d.MODULE_INFO();
    const auto& s = t.keys.seen.at(0);
    EXPECT_TRUE(s.contains("Module Info"));
    EXPECT_EQ(s.text(12, 27, 12), "Patterns : 1");
    EXPECT_EQ(s.text(13, 27, 12), "Patches  : 2");
    EXPECT_EQ(s.text(14, 27, 25), "Size of pattern data : 8 ");  // the entry, 6 bytes of runs
    EXPECT_EQ(s.text(15, 27, 25), "Size of patch data   : 32");
    // 20 bytes of header and list, 8 of pattern data and 2 * 16 of patches make 60.
    EXPECT_EQ(s.text(17, 27, 22), "Total module size : 60");
    EXPECT_EQ(s.text(18, 27, 26), "(Max in editor    : 65536)");
}

TEST_F(SbTargetTest, ModuleInfoBoxLeavesTheScreenAsItWas)
{
    start();
    // Every cell of the screen different from its neighbours.
    for (int i = 0; i < 80 * 43; ++i) t.mem.data()[i * 2] = static_cast<uint8_t>('a' + i % 26);
    // The letters repeat every 26 cells and a row has 80, so each row is shifted by two against
    // the one above. A box put back a row or a column out of place would therefore show.
    const std::string before = t.mem.dump(0, 42);
    t.keys.key(' ');
    d.MODULE_INFO();
    EXPECT_TRUE(t.keys.seen.at(0).contains("Module Info"));
    // The box covers one column and one row more than the size it is drawn with; storing only that
    // size would leave its right and bottom edges on the screen.
    EXPECT_EQ(t.mem.dump(0, 42), before);
}

}  // namespace
}  // namespace targets
