/*
 * Plays small modules through the Sound Blaster driver and checks the chip register writes, level
 * meters and driver variables tick by tick. A typical test builds a module, starts it with the
 * rig's play, discards the start-up writes with take, runs some ticks and compares what take then
 * returns. Pattern columns run opposite to FM channels, so column 0 is channel 8 and shows up in
 * registers 0xA8 and 0xB8. Unless a set-speed effect changes it, a row lasts 7 ticks and row 1 is
 * read on tick 8. The last tests swap in recorders for the PC timer and interrupt controller and
 * check how the timer interrupt is taken over and given back.
 */
#include "editor/drivers/sb_driver.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "editor/drivers/blaster.h"
#include "editor/drivers/test_util.h"
#include "editor/host/ports/clock.h"
#include "editor/host/ports/irq.h"

namespace drivers {
namespace {

using testing::FmRig;
using testing::marked_patch;
using testing::Reg;
using testing::values_of;

// The frequency word a note loads, without the key-on bit.
uint16_t fw(int note) { return SB_FREQTAB[static_cast<size_t>(note - 1)]; }
// The byte a note puts in the channel's 0xA0 register. It cannot tell octaves apart: notes 1 and
// 13 both give 0x6B and differ in the 0xB0 register, which holds the block.
uint8_t lo(int note) { return static_cast<uint8_t>(fw(note)); }

// One empty pattern played by a one-entry list, with patches numbered from 1. As the expected
// traces show, byte n of marked patch p reads p * 16 + n, so 0x23 in a trace is byte 3 of patch 2.
SbModule one_pattern(int patches = 1)
{
    SbModule m;
    m.patterns.resize(1);
    m.list = {0};
    for (int p = 1; p <= patches; ++p) m.patches.push_back(marked_patch(p));
    return m;
}

// The FM pair sits 8 ports above the BLASTER base, so A220 gives 0x228 for the index and 0x229 for
// the data.
TEST(FmSetup, WritesIndexThenValue)
{
    host::ManualClock clock;
    host::Board board{clock};
    host::RecordingDevice chip;
    board.bus.attach(0x228, 0x229, chip);
    SbDriver sb{board};
    ASSERT_EQ(sb.SB_SETUP(testing::env_block("A220 I5 D1 T3")), 1);
    EXPECT_EQ(sb.SB_FM_BASEPORT, 0x228);
    EXPECT_EQ(sb.CV_AMVIBRHY, 0xC0);
    // Each write: the index port, then the data port; no settling reads.
    std::vector<host::RecordingDevice::Access> want;
    // The chip latches the register index first and applies the next data byte to it, so the test
    // compares the order of the port accesses and not just the values.
    for (auto [reg, val] : {Reg{0x01, 0x20}, Reg{0xBD, 0xC0}}) {
        want.push_back({true, 8, 0x228, reg});
        want.push_back({true, 8, 0x229, val});
    }
    EXPECT_EQ(chip.trace, want) << chip.dump();
}

// Set-up fails on a block without the variable, with the settings out of order, with a lower-case
// name, and on an empty block. The explicit string lengths keep the embedded zero bytes, which a
// plain C string would cut off.
TEST(FmSetup, NoUsableBlasterWritesNothing)
{
    for (std::string block : {std::string("PATH=/bin\0\0", 11), testing::env_block("I5 A220 D1 T3"),
                              std::string("blaster=A220 I5 D1 T3\0\0", 23), std::string("\0", 1)}) {
        host::ManualClock clock;
        host::Board board{clock};
        host::RecordingDevice chip;
        board.bus.attach(0x228, 0x229, chip);
        SbDriver sb{board};
        EXPECT_EQ(sb.SB_SETUP(block), 0);
        EXPECT_FALSE(sb.set_up());
        EXPECT_TRUE(chip.trace.empty());
    }
}

// The four settings must come in the order A, I, D, T, with capital letters, separated by spaces,
// and with hexadecimal values. A value too wide for its field fails the whole string: A10000
// exceeds 16 bits and I100 exceeds a byte.
TEST(Blaster, ParsesAndRefuses)
{
    struct Case {
        const char* text;
        bool ok;
        BlasterSetting want;
    };
    const Case cases[] = {
        {"A220 I5 D1 T3", true, {0x220, 5, 1, 3}},
        {"A240 I10 D3 T6", true, {0x240, 0x10, 3, 6}},  // I10 is hexadecimal: interrupt 16
        {"A22f I5 D1 T3", true, {0x22F, 5, 1, 3}},      // lower-case digits
        {"A220   I5  D1 T3", true, {0x220, 5, 1, 3}},
        {"  A220 I5 D1 T3", true, {0x220, 5, 1, 3}},
        {"A220 I5 D1 T3 H5 P330", true, {0x220, 5, 1, 3}},  // nothing after T is read
        {"I5 A220 D1 T3", false, {}},
        {"A220 D1 I5 T3", false, {}},
        {"A220 I5 D1", false, {}},
        {"A220 I5 T3", false, {}},
        {"a220 I5 D1 T3", false, {}},
        {"A I5 D1 T3", false, {}},
        {"A2G0 I5 D1 T3", false, {}},
        {"A220 I5x D1 T3", false, {}},
        {"A220,I5,D1,T3", false, {}},
        {"A10000 I5 D1 T3", false, {}},
        {"AFFFF I5 D1 T3", false, {}},  // its FM pair would leave the port space
        {"A220 I100 D1 T3", false, {}},
        {"", false, {}},
    };
    for (const Case& c : cases) {
        auto got = parse_blaster(c.text);
        EXPECT_EQ(got.has_value(), c.ok) << c.text;
        if (got && c.ok) {
            EXPECT_EQ(*got, c.want) << c.text;
        }
    }
}

TEST(Blaster, FindsTheVariableInAnEnvironmentBlock)
{
    // XBLASTER ends in the wanted name, so the search must match from the start of an entry and
    // not anywhere in the text.
    std::string block("XBLASTER=A1 I1 D1 T1\0PATH=/bin\0BLASTER=A220 I5 D1 T3\0\0", 54);
    auto v = find_env(block, "BLASTER=");
    ASSERT_TRUE(v);
    EXPECT_EQ(*v, "A220 I5 D1 T3");
    // Two zero bytes in a row end the environment block, so a variable placed after them is not
    // found.
    EXPECT_FALSE(find_env(std::string("PATH=/bin\0\0BLASTER=A220 I5 D1 T3\0", 34), "BLASTER="));
}

// Notes above 84 take the last table entry instead of reading past it. Register 0xB8 holds key-on
// 0x20, the block times 4 and the top two F-number bits: note 84 gives 0x20 + 6 * 4 + 2 = 0x3A.
TEST(FmNotes, FrequencyOfNotesAtTheTableEndsAndBeyond)
{
    struct Case {
        uint8_t note;
        uint8_t a, b;
    };
    // Note 1: F-number 363 (0x16B), block 0; note 84: 686 (0x2AE), block 6; key-on 0x20.
    const Case cases[] = {
        {1, 0x6B, 0x21}, {13, 0x6B, 0x25}, {84, 0xAE, 0x3A}, {85, 0xAE, 0x3A}, {200, 0xAE, 0x3A}};
    for (const Case& c : cases) {
        FmRig rig;
        ASSERT_TRUE(build_sb_audition_image({}, *rig.seg));
        rig.sb.SB_INIT(*rig.seg, 0);
        rig.take();
        // The first word holds the note in its low byte and the patch in its high byte, so patch 0
        // here means that just the frequency is written.
        rig.sb.SB_PLAY_NOTE(0, c.note, 0);
        rig.ticks(1);
        EXPECT_EQ(rig.take(), (std::vector<Reg>{{0xA8, c.a}, {0xB8, c.b}})) << int(c.note);
    }
}

// A note with a patch goes out as key-off, then the patch bytes, then the frequency with key-on.
// The key-off has to come first because the chip starts a new attack when key-on goes from 0 to 1.
// Columns are handled in rising order, so channel 8 is written before channel 0.
TEST(FmPatches, LoadOrderOnAChannel)
{
    FmRig rig;
    SbModule m = one_pattern(2);
    m.patterns[0].at(0, 0) = {2, 1, 0, 0};   // column 0 is FM channel 8 (operators 0x12, 0x15)
    m.patterns[0].at(0, 8) = {1, 13, 0, 0};  // column 8 is FM channel 0 (operators 0x00, 0x03)
    rig.play(m);
    auto init = rig.take();
    ASSERT_EQ(init.size(), 9u);  // every channel keyed off
    rig.ticks(1);
    // Patch bytes go out in order, modulator before carrier for each register group: bytes 0 and 1
    // to 0x20, 2 and 3 to 0x40, 4 and 5 to 0x60, 6 and 7 to 0x80. Byte 8 goes to the channel's
    // 0xC0 register, and 9 and 10 to the 0xE0 group.
    std::vector<Reg> want = {
        {0xB8, 0x00}, {0x32, 0x20}, {0x35, 0x21}, {0x52, 0x22}, {0x55, 0x23}, {0x72, 0x24},
        {0x75, 0x25}, {0x92, 0x26}, {0x95, 0x27}, {0xC8, 0x28}, {0xF2, 0x29}, {0xF5, 0x2A},
        {0xA8, 0x6B}, {0xB8, 0x21}, {0xB0, 0x00}, {0x20, 0x10}, {0x23, 0x11}, {0x40, 0x12},
        {0x43, 0x13}, {0x60, 0x14}, {0x63, 0x15}, {0x80, 0x16}, {0x83, 0x17}, {0xC0, 0x18},
        {0xE0, 0x19}, {0xE3, 0x1A}, {0xA0, 0x6B}, {0xB0, 0x25},
    };
    EXPECT_EQ(rig.take(), want);
    // Meters by hardware channel: column 0 is meter 8.
    EXPECT_EQ(rig.sb.SB_EQUI()[8].load(), 0xFF);
    // A patch loaded without a volume effect sets its meter to full scale, whatever attenuation
    // the patch itself holds.
    EXPECT_EQ(rig.sb.SB_EQUI()[0].load(), 0xFF);
    EXPECT_EQ(rig.sb.SB_EQUI()[4].load(), 0);
}

// The module holds one patch and the row asks for patch 2. The patch load is skipped as a whole,
// with no key-off and no meter change, but the row's note still sounds.
TEST(FmPatches, NumbersTheImageDoesNotHoldAreIgnored)
{
    FmRig rig;
    SbModule m = one_pattern(1);
    m.patterns[0].at(0, 0) = {2, 1, 0, 0};
    rig.play(m);
    rig.take();
    rig.ticks(1);
    EXPECT_EQ(rig.take(), (std::vector<Reg>{{0xA8, 0x6B}, {0xB8, 0x21}}));
    EXPECT_EQ(rig.sb.SB_EQUI()[8].load(), 0);
}

// With a patch on the same row, volume effect 0xC replaces the patch's attenuation by 64 - data,
// limited to 63, and keeps the key scale bits. Data is first capped at 63, so 32 gives 0x80 + 32 =
// 0xA0, and both 63 and 0x50 give 0x81. The meter shows the capped data times 4.
TEST(FmPatches, ForcedLevel)
{
    struct Case {
        uint8_t data;
        uint8_t level, meter;
    };
    // Byte 3 of the patch: key scale 2, attenuation 10.
    const Case cases[] = {
        {0, 0xBF, 0}, {1, 0xBF, 4}, {32, 0xA0, 128}, {63, 0x81, 252}, {0x50, 0x81, 252}};
    for (const Case& c : cases) {
        FmRig rig;
        SbModule m = one_pattern(1);
        m.patches[0][3] = 0x8A;
        m.patterns[0].at(0, 0) = {1, 1, 0xC, c.data};
        rig.play(m);
        rig.take();
        rig.ticks(1);
        EXPECT_EQ(values_of(rig.take(), 0x55), std::vector<uint8_t>{c.level}) << int(c.data);
        EXPECT_EQ(rig.sb.SB_EQUI()[8].load(), c.meter) << int(c.data);
        // The patch load uses up the volume effect and clears it, so the level is written once and
        // the remaining ticks of the row write nothing.
        EXPECT_EQ(rig.sb.CHAN_INFO[0].effect, 0);
        rig.ticks(6);
        EXPECT_TRUE(rig.take().empty());
    }
}

// Without a patch on the row the attenuation is 63 - data, one less than when a patch is loaded:
// data 0x20 gives 0x80 + 31 = 0x9F here, against 0xA0 there. The key scale comes from the patch
// loaded on row 0.
TEST(FmEffects, VolumeSetWithoutAPatch)
{
    struct Case {
        uint8_t data, level;
    };
    const Case cases[] = {{0x00, 0xBF}, {0x20, 0x9F}, {0x3F, 0x80}, {0x50, 0x80}};
    for (const Case& c : cases) {
        FmRig rig;
        SbModule m = one_pattern(1);
        m.patches[0][3] = 0x8A;
        m.patterns[0].at(0, 0) = {1, 1, 0, 0};
        m.patterns[0].at(1, 0) = {0, 0, 0xC, c.data};
        rig.play(m);
        // Seven ticks use up row 0, so the next tick reads row 1 with the volume effect.
        rig.ticks(7);
        rig.take();
        rig.ticks(1);
        EXPECT_EQ(rig.take(), (std::vector<Reg>{{0x55, c.level}})) << int(c.data);
    }
}

// Effect 0xE takes its command from the high digit: 0 keys off, 1 switches percussion mode and 2
// strikes drum y, which uses patch y + 1 and bit y of register 0xBD. So 0x23 loads bytes 4, 6 and
// 2 of patch 4 and sets bit 3, giving 0xC8. The bit is cleared before it is set, because the chip
// sounds a drum when its bit goes from 0 to 1.
TEST(FmPercussion, Strikes)
{
    struct Case {
        uint8_t data;
        std::vector<Reg> want;
    };
    const Case cases[] = {
        // Bass drum: both operators, from patch 5.
        {0x24,
         {{0x70, 0x54},
          {0x90, 0x56},
          {0x50, 0x52},
          {0x73, 0x55},
          {0x93, 0x57},
          {0x53, 0x53},
          {0xBD, 0xC0},
          {0xBD, 0xD0}}},
        {0x20, {{0x71, 0x14}, {0x91, 0x16}, {0x51, 0x12}, {0xBD, 0xC0}, {0xBD, 0xC1}}},
        {0x21, {{0x75, 0x24}, {0x95, 0x26}, {0x55, 0x22}, {0xBD, 0xC0}, {0xBD, 0xC2}}},
        {0x22, {{0x72, 0x34}, {0x92, 0x36}, {0x52, 0x32}, {0xBD, 0xC0}, {0xBD, 0xC4}}},
        {0x23, {{0x74, 0x44}, {0x94, 0x46}, {0x54, 0x42}, {0xBD, 0xC0}, {0xBD, 0xC8}}},
        {0x25, {}},  // no sixth instrument
        {0x11, {{0xBD, 0xE0}}},
        {0x10, {{0xBD, 0xC0}}},
        {0x00, {{0xB8, 0x00}}},  // key off
        {0x35, {}},
    };
    for (const Case& c : cases) {
        FmRig rig;
        SbModule m = one_pattern(5);
        m.patterns[0].at(0, 0) = {0, 0, 0xE, c.data};
        rig.play(m);
        rig.take();
        rig.ticks(1);
        EXPECT_EQ(rig.take(), c.want) << std::hex << int(c.data);
    }
}

// The second strike of drum 3 drops 0xE8 to 0xE0 before raising it again; without that step the
// bit would stay set and the drum would not sound. Mode bit 0x20 survives the strikes until 0x10
// clears it along with the drum bit.
TEST(FmPercussion, ModeStaysOnAndTheSameDrumSoundsTwice)
{
    FmRig rig;
    SbModule m = one_pattern(5);
    m.patterns[0].at(0, 0) = {0, 0, 0xE, 0x11};
    m.patterns[0].at(1, 0) = {0, 0, 0xE, 0x23};
    m.patterns[0].at(2, 0) = {0, 0, 0xE, 0x23};
    m.patterns[0].at(3, 0) = {0, 0, 0xE, 0x10};
    rig.play(m);
    rig.take();
    rig.ticks(7 * 4);
    EXPECT_EQ(values_of(rig.take(), 0xBD),
              (std::vector<uint8_t>{0xE0, 0xE0, 0xE8, 0xE0, 0xE8, 0xC0}));
}

// Drum 3 needs patch 4 and the module has two, so even the writes to 0xBD are left out.
TEST(FmPercussion, StrikeBeyondThePatchesIsIgnored)
{
    FmRig rig;
    SbModule m = one_pattern(2);
    m.patterns[0].at(0, 0) = {0, 0, 0xE, 0x23};
    rig.play(m);
    rig.take();
    rig.ticks(1);
    EXPECT_TRUE(rig.take().empty());
}

// Ticks (from 1) on which column 0 wrote its frequency.
std::vector<int> note_ticks(FmRig& rig, int ticks)
{
    // The trace is emptied after each tick, so a frequency write is credited to the tick that made
    // it.
    std::vector<int> at;
    for (int t = 1; t <= ticks; ++t) {
        rig.ticks(1);
        if (!values_of(rig.take(), 0xA8).empty()) at.push_back(t);
    }
    return at;
}

// A set-speed effect already applies to the row it stands on: speed 3 on row 0 puts row 1 on tick
// 4. Speed 0 makes a row last 256 ticks, so row 1 comes on tick 257.
TEST(FmSequencer, TickOnWhichEachRowIsRead)
{
    struct Case {
        int speed;  // -1: no set-speed effect
        std::vector<int> want;
    };
    const Case cases[] = {{-1, {1, 8, 15, 22}},
                          {1, {1, 2, 3, 4}},
                          {7, {1, 8, 15, 22}},
                          {3, {1, 4, 7, 10}},
                          {0, {1, 257, 513, 769}}};
    for (const Case& c : cases) {
        FmRig rig;
        SbModule m = one_pattern();
        for (int r = 0; r < 4; ++r) m.patterns[0].at(r, 0) = {0, static_cast<uint8_t>(1 + r), 0, 0};
        if (c.speed >= 0) m.patterns[0].at(0, 5) = {0, 0, 0xF, static_cast<uint8_t>(c.speed)};
        rig.play(m);
        rig.take();
        EXPECT_EQ(note_ticks(rig, c.want.back()), c.want) << c.speed;
    }
}

// Patterns 0-3; pattern p plays note 1 + p on row 0 and note 20 + p on row 1; speed 1.
SbModule song(std::vector<uint8_t> list)
{
    SbModule m;
    m.patterns.resize(4);
    for (int p = 0; p < 4; ++p) {
        m.patterns[static_cast<size_t>(p)].at(0, 0) = {0, static_cast<uint8_t>(1 + p), 0, 0};
        m.patterns[static_cast<size_t>(p)].at(1, 0) = {0, static_cast<uint8_t>(20 + p), 0, 0};
        // The speed effect sits in column 8, which leaves column 0 for the notes and columns 1 to
        // 7 for the effects a test adds.
        m.patterns[static_cast<size_t>(p)].at(0, 8) = {0, 0, 0xF, 1};
    }
    m.list = std::move(list);
    return m;
}

// The notes column 0 played on each of n ticks (0: none).
std::vector<int> played(FmRig& rig, int n)
{
    std::vector<int> notes;
    for (int t = 0; t < n; ++t) {
        rig.ticks(1);
        auto a = values_of(rig.take(), 0xA8);
        int note = 0;
        // This works because the eight notes that song() uses have different low bytes. A note
        // outside this list would be reported as 0, the same as silence.
        if (!a.empty())
            for (int k : {1, 2, 3, 4, 20, 21, 22, 23})
                if (lo(k) == a.back()) note = k;
        notes.push_back(note);
    }
    return notes;
}

// A break goes to row 0 of the next list entry and ignores its data; a jump goes to the entry its
// data names. When both stand on one row the jump's target wins and the break does not add a
// further entry, so list index 2 plays notes 3 and 22. A target past the list end goes to entry 0.
TEST(FmSequencer, BreakJumpAndBoth)
{
    struct Case {
        const char* name;
        std::vector<std::pair<int, SbWord>> row0;  // column, word on row 0 of pattern 0
        std::vector<int> want;                     // notes of ticks 1-3
        uint16_t plidx;                            // list index on tick 2
    };
    const Case cases[] = {
        {"break", {{1, {0, 0, 0xD, 0x05}}}, {1, 2, 21}, 1},
        {"jump", {{1, {0, 0, 0xB, 0x02}}}, {1, 3, 22}, 2},
        {"both", {{1, {0, 0, 0xB, 0x02}}, {3, {0, 0, 0xD, 0x00}}}, {1, 3, 22}, 2},
        {"jump past the list",
         {{1, {0, 0, 0xB, 0x09}}},
         {1, 1, 1},
         0},  // entry 0, row 0: the jump again
    };
    for (const Case& c : cases) {
        FmRig rig;
        SbModule m = song({0, 1, 2});
        for (auto& [col, w] : c.row0) m.patterns[0].at(0, col) = w;
        rig.play(m);
        rig.take();
        rig.ticks(1);
        rig.take();
        // The jump or break takes effect when the next row is due, so the list index is still 0
        // after the tick that read it. The song is then restarted to collect the notes from tick
        // 1.
        EXPECT_EQ(rig.sb.SB_PLIDX(), 0) << c.name;
        rig.sb.SB_INIT(*rig.seg, 0);
        rig.take();
        auto notes = played(rig, 2);
        EXPECT_EQ(rig.sb.SB_PLIDX(), c.plidx) << c.name;
        notes.push_back(played(rig, 1)[0]);
        EXPECT_EQ(notes, c.want) << c.name;
    }
}

// The list has entries 0 to 2. Starting at 3 or beyond begins at entry 0 instead of reading past
// the list.
TEST(FmSequencer, StartPositions)
{
    struct Case {
        uint16_t start;
        int note;
        uint16_t plidx;
    };
    const Case cases[] = {{0, 1, 0}, {2, 3, 2}, {3, 1, 0}, {500, 1, 0}};
    for (const Case& c : cases) {
        FmRig rig;
        rig.play(song({0, 1, 2}), c.start);
        rig.take();
        EXPECT_EQ(played(rig, 1)[0], c.note) << c.start;
        EXPECT_EQ(rig.sb.SB_PLIDX(), c.plidx) << c.start;
    }
}

// Only patterns 0 to 3 exist, so entry 9 plays as 64 empty rows. Pattern 3 has set speed 1, which
// carries over, so each entry lasts 64 ticks and the list starts again at index 128.
TEST(FmSequencer, TheListLoopsAndAnEntryWithoutAPatternPlaysEmpty)
{
    FmRig rig;
    rig.play(song({3, 9}));  // entry 1 names no pattern
    rig.take();
    auto notes = played(rig, 64 + 64 + 2);
    EXPECT_EQ(notes[0], 4);
    EXPECT_EQ(notes[1], 23);
    for (int t = 64; t < 128; ++t) EXPECT_EQ(notes[static_cast<size_t>(t)], 0) << t;
    EXPECT_EQ(notes[128], 4);  // back to the start of the list
    EXPECT_EQ(rig.sb.SB_PLIDX(), 0);
}

TEST(FmSequencer, AnEmptyListStaysStopped)
{
    FmRig rig;
    SbModule m = song({});
    rig.play(m);
    EXPECT_EQ(rig.sb.CV_PLAYING, 0);
    rig.take();
    rig.ticks(200);
    EXPECT_TRUE(rig.take().empty());
}

// The published count lags the sequencer by a tick. Tick 1 still shows the starting value 1, tick
// 2 shows the 64 set when the pattern was entered, and the 63 set by row 1 on tick 8 shows on tick
// 9.
TEST(FmSequencer, PublishesRowsLeft)
{
    FmRig rig;
    rig.play(one_pattern());
    rig.ticks(1);
    EXPECT_EQ(rig.sb.SB_PATPOS(), 1);
    rig.ticks(1);
    EXPECT_EQ(rig.sb.SB_PATPOS(), 64);
    rig.ticks(7);
    EXPECT_EQ(rig.sb.SB_PATPOS(), 63);
}

// A hand-made image: one pattern whose crunched data is given, list {0}, no patches.
void raw_image(Segment& seg, const std::vector<uint8_t>& data)
{
    // Zeros after the given data read as empty slots, so the pattern can play on past the bytes a
    // case supplies.
    seg.fill(0);
    std::vector<uint8_t> img = {'V', 'E', 'L', 'K', 'S', 'B', 'l',  'a', 16, 0, 20,
                                0,   0,   0,   0,   0,   0,   0xFF, 1,   0,  2, 0};
    img.insert(img.end(), data.begin(), data.end());
    // Bytes 12 and 13 take the offset just past the pattern data. The directory at offset 20 has
    // its pattern count of 1 in the word before it, and its entry 2 leads to the data at 20 + 2 =
    // 22.
    img[12] = static_cast<uint8_t>(img.size());
    img[13] = static_cast<uint8_t>(img.size() >> 8);
    std::copy(img.begin(), img.end(), seg.begin());
}

// A slot is four bytes: note, patch, effect and data. 0xFF and a count stand for that many empty
// slots, counted across rows of nine. In the second case slot 0 sets speed 1 and slots 1 to 20 are
// empty, so the note is slot 21: row 2, column 3, heard on tick 3 on channel 5.
TEST(FmSequencer, RunMarkers)
{
    struct Case {
        const char* name;
        std::vector<uint8_t> data;
        int tick;  // on which the note sounds (speed 1)
        uint8_t reg;
    };
    const Case cases[] = {
        {"count 1 is one slot", {0xFF, 0x01, 1, 0, 0xF, 1}, 1, 0xA7},
        {"run across rows",
         {0x00, 0, 0xF, 1, 0xFF, 20, 1, 0, 0, 0},
         3,
         0xA5},  // slot 21: row 2, column 3
        {"count 0 is 256",
         {0x00, 0, 0xF, 1, 0xFF, 0x00, 1, 0, 0, 0},
         29,
         0xA3},  // slot 257: row 28, column 5
    };
    for (const Case& c : cases) {
        FmRig rig;
        raw_image(*rig.seg, c.data);
        rig.sb.SB_INIT(*rig.seg, 0);
        rig.take();
        int found = 0;
        for (int t = 1; t <= 40 && !found; ++t) {
            rig.ticks(1);
            auto w = rig.take();
            // The notes carry no patch, so the first write of the sounding tick is the low
            // frequency register, which identifies the column.
            if (!w.empty()) {
                found = t;
                EXPECT_EQ(w[0].first, c.reg) << c.name;
            }
        }
        EXPECT_EQ(found, c.tick) << c.name;
    }
}

// ---- effects, over the ticks of a row (speed 7) ----

struct EffectCase {
    // Each inner list holds one tick's writes to the watched register, in order. Two values on
    // tick 1 mean that the note was loaded and the effect then took its first step on the same
    // tick. Entry 7, counted from 0, is the tick that reads row 1.
    const char* name;
    std::vector<SbWord> rows;                // column 0, rows 0..
    uint8_t reg;                             // register watched
    std::vector<std::vector<uint8_t>> want;  // its values on each tick from 1
};

void run_effect(const EffectCase& c, const SbPatch& patch = marked_patch(1))
{
    FmRig rig;
    SbModule m = one_pattern(0);
    m.patches = {patch};
    for (size_t r = 0; r < c.rows.size(); ++r) m.patterns[0].at(static_cast<int>(r), 0) = c.rows[r];
    rig.play(m);
    rig.take();
    std::vector<std::vector<uint8_t>> got;
    // The number of expected entries sets how many ticks are run.
    for (size_t t = 0; t < c.want.size(); ++t) {
        rig.ticks(1);
        got.push_back(values_of(rig.take(), c.reg));
    }
    EXPECT_EQ(got, c.want) << c.name;
}

// The effect's data is doubled to get the F-number steps per tick: 0x10 moves 32 and 0x0A moves
// 20. Crossing an octave changes the F-number by 363 and the block by one. Tone portamento does
// not load the new note but slides towards it, stops exactly on it and then writes nothing more.
TEST(FmEffects, Portamento)
{
    const EffectCase cases[] = {
        // Note 60: F-number 686, block 4; +32 a tick: 718, then 750 -> 387 in block 5.
        {"up across an octave", {{0, 60, 1, 0x10}}, 0xA8, {{0xAE, 0xCE}, {0x83}, {0xA3}}},
        {"up, high byte", {{0, 60, 1, 0x10}}, 0xB8, {{0x32, 0x32}, {0x35}, {0x35}}},
        // Note 49: 363 in block 4; -16: 347 -> 710 in block 3.
        {"down across an octave", {{0, 49, 2, 0x08}}, 0xB8, {{0x31, 0x2E}, {0x2E}}},
        {"down, low byte", {{0, 49, 2, 0x08}}, 0xA8, {{0x6B, 0xC6}, {0xB6}}},
        // Note 49 to note 51 (408) at 20 a tick: 383, 403, then the target; then nothing.
        {"tone portamento hits its target",
         {{0, 49, 0, 0}, {0, 51, 3, 0x0A}},
         0xA8,
         {{0x6B}, {}, {}, {}, {}, {}, {}, {0x7F}, {0x93}, {0x98}, {}, {}}},
        {"tone portamento down",
         {{0, 51, 0, 0}, {0, 49, 3, 0x0A}},
         0xA8,
         {{0x98}, {}, {}, {}, {}, {}, {}, {0x84}, {0x70}, {0x6B}, {}}},
        {"tone portamento with data 0 does not move",
         {{0, 49, 0, 0}, {0, 51, 3, 0x00}},
         0xA8,
         {{0x6B}, {}, {}, {}, {}, {}, {}, {0x6B}, {0x6B}, {0x6B}}},
        {"tone portamento on the target ends at once",
         {{0, 49, 0, 0}, {0, 49, 3, 0x05}},
         0xA8,
         {{0x6B}, {}, {}, {}, {}, {}, {}, {}, {}}},
    };
    for (const auto& c : cases) run_effect(c);
}

// Data 0x40 moves 128 steps, more than the 45 between notes 49 and 51, so the first step is cut
// short at 408 (0x198). The patch number on the row is ignored, so the sounding note is not keyed
// off.
TEST(FmEffects, TonePortamentoRowLoadsNoPatch)
{
    FmRig rig;
    SbModule m = one_pattern(1);
    m.patterns[0].at(0, 0) = {1, 49, 0, 0};
    m.patterns[0].at(1, 0) = {1, 51, 3, 0x40};
    rig.play(m);
    rig.ticks(7);
    rig.take();
    rig.ticks(1);
    auto w = rig.take();
    EXPECT_EQ(w, (std::vector<Reg>{{0xA8, 0x98},
                                   {0xB8, 0x31}}));  // straight to the target, no patch load
    EXPECT_EQ(rig.sb.CHAN_INFO[0].port_target, fw(51));
}

// Tick 7 leaves the pitch at 355, 8 below the base. New vibrato data must go back to 363 first, or
// the new swing would be centred on a detuned pitch. The first value of row 1 is therefore 363 + 4
// = 367 (0x6F).
TEST(FmEffects, VibratoWithNewDataRestartsFromItsBase)
{
    const EffectCase c = {"vibrato restarted",
                          {{0, 49, 4, 0x42}, {0, 0, 4, 0x81}},
                          0xA8,
                          // Row 1 restores 363 and starts again with depth 1 (4 steps), counter 4.
                          {{0x6B, 0x73},
                           {0x7B},
                           {0x73},
                           {0x6B},
                           {0xCE},
                           {0xC6},
                           {0xCE},
                           {0x6F},
                           {0x73},
                           {0x77},
                           {0x7B},
                           {0x77}}};
    run_effect(c);
}

// At most one octave step is made per call, and the F-number is then held within 0 to 1023. For
// 363 - 510 = -147 in block 1, dropping to block 0 adds 363 and leaves 216. In block 7 upwards and
// block 0 downwards there is no block to move to, so the F-number is limited instead.
TEST(FmEffects, FrequencyArithmeticStaysInItsFields)
{
    struct Case {
        uint16_t word;
        int delta;
        uint16_t want;
    };
    const Case cases[] = {
        {0x0C00 | 700, 100, 0x1000 | 437},      // block 3 -> 4
        {0x1C00 | 700, 100, 0x1C00 | 800},      // block 7 stays
        {0x1C00 | 1000, 200, 0x1C00 | 1023},    // F-number full
        {0x2000 | 0x1C00 | 1000, 200, 0x3FFF},  // key-on kept, nothing spills into it
        {0x0000 | 363, -100, 263},              // block 0 stays
        {0x0000 | 50, -100, 0},
        {0x0400 | 363, -510, 0x0000 | 216},
        {0x2400 | 400, -60, 0x2000 | 703},
    };
    for (const Case& c : cases)
        EXPECT_EQ(fm_add_fnum(c.word, c.delta), c.want)
            << std::hex << c.word << " " << std::dec << c.delta;
}

// Vibrato starts in the middle of its swing, so the first run is half the speed value and later
// runs are full length, which keeps the swing centred on the base. When either effect ends, the
// next row writes the base frequency back once. The arpeggio's step carries on across rows, so
// tick 8 plays note + 7 and not the base again.
TEST(FmEffects, VibratoAndArpeggio)
{
    const EffectCase cases[] = {
        // Speed 4, depth 2 (8 steps): counter 2, up, up, then 4 down (crossing into block 3), up.
        {"vibrato",
         {{0, 49, 4, 0x42}, {0, 0, 0, 0}},
         0xA8,
         {{0x6B, 0x73}, {0x7B}, {0x73}, {0x6B}, {0xCE}, {0xC6}, {0xCE}, {0x6B}, {}}},
        {"vibrato high byte",
         {{0, 49, 4, 0x42}},
         0xB8,
         {{0x31, 0x31}, {0x31}, {0x31}, {0x31}, {0x2E}, {0x2E}, {0x2E}}},
        // Data 0 continues with the remembered parameter.
        {"vibrato continues",
         {{0, 49, 4, 0x42}, {0, 0, 4, 0}},
         0xA8,
         {{0x6B, 0x73}, {0x7B}, {0x73}, {0x6B}, {0xCE}, {0xC6}, {0xCE}, {0x6B}, {0x73}}},
        // Speed 0: the first direction holds.
        {"vibrato speed 0",
         {{0, 49, 4, 0x01}},
         0xA8,
         {{0x6B, 0x6F}, {0x73}, {0x77}, {0x7B}, {0x7F}, {0x83}, {0x87}}},
        // x 4, y 7: base, note + 7, note + 4, base, ... across the row boundary.
        {"arpeggio order",
         {{0, 49, 0, 0x47}, {0, 0, 0, 0x47}},
         0xA8,
         {{0x6B, 0x6B}, {0x20}, {0xCA}, {0x6B}, {0x20}, {0xCA}, {0x6B}, {0x20}, {0xCA}}},
        {"arpeggio stopped by data 0",
         {{0, 49, 0, 0x47}, {0, 0, 0, 0}},
         0xA8,
         {{0x6B, 0x6B}, {0x20}, {0xCA}, {0x6B}, {0x20}, {0xCA}, {0x6B}, {0x6B}, {}}},
        {"arpeggio past the table", {{0, 84, 0, 0x77}}, 0xA8, {{0xAE, 0xAE}, {0xAE}, {0xAE}}},
    };
    for (const auto& c : cases) run_effect(c);
}

// The low digit of the data adds attenuation and the high digit removes it, held between 0 and 63
// so that the key scale bits above are not disturbed. With 0x30, 0x45 goes to 0x42 and then stops
// at 0x40. The level is still written on ticks where the limit holds it.
TEST(FmEffects, VolumeSlideLimits)
{
    SbPatch quiet = marked_patch(1);
    quiet[3] = 0x3C;  // attenuation 60
    run_effect({"softer stops at 63", {{1, 49, 0xA, 0x02}}, 0x55, {{0x3C, 0x3E}, {0x3F}, {0x3F}}},
               quiet);
    SbPatch loud = marked_patch(1);
    loud[3] = 0x45;  // key scale 1, attenuation 5
    run_effect({"louder stops at 0", {{1, 49, 0xA, 0x30}}, 0x55, {{0x45, 0x42}, {0x40}, {0x40}}},
               loud);
    run_effect({"data 0 takes the last slide",
                {{1, 49, 0xA, 0x10}, {0, 0, 0xA, 0x00}},
                0x55,
                {{0x45, 0x44}, {0x43}, {0x42}, {0x41}, {0x40}, {0x40}, {0x40}, {0x40}}},
               loud);
}

// ---- columns, meters, play control ----

TEST(FmColumns, MutedColumnsAndIncomingNotes)
{
    FmRig rig;
    SbModule m = one_pattern(1);
    m.patterns[0].at(0, 0) = {0, 1, 0, 0};
    m.patterns[0].at(0, 1) = {0, 2, 0, 0};
    m.patterns[0].at(0, 2) = {0, 3, 0, 0};
    rig.play(m);
    rig.take();
    // The mute mask is indexed by FM channel, so column 0 is bit 8 and column 1 is bit 7.
    rig.sb.SB_CHANDIS().store(0x100 | 0x080);  // columns 0 and 1
    // An incoming note replaces the row's own slot and plays even on a muted column.
    rig.sb.SB_PLAY_NOTE(0, 13 | (1 << 8), 0);  // a note and patch 1 into column 0
    rig.ticks(1);
    auto w = rig.take();
    EXPECT_EQ(values_of(w, 0xA8), std::vector<uint8_t>{0x6B});  // the incoming note plays
    // Notes 1 and 13 share the low byte 0x6B, so the high byte proves which one played: 0x25 is
    // note 13 in block 1, where note 1 would give 0x21. The last value is taken because the patch
    // load writes a key-off first.
    EXPECT_EQ(values_of(w, 0xB8).back(), 0x25);
    EXPECT_TRUE(values_of(w, 0xA7).empty());                     // column 1 stays muted
    EXPECT_EQ(values_of(w, 0xA6), std::vector<uint8_t>{lo(3)});  // column 2 plays
    // The slot is emptied once taken, otherwise the note would sound again on the next row.
    EXPECT_EQ(rig.sb.INCOMING[0].load(), 0u);
}

// The second word holds the effect in its low byte and the data in its high byte. Level 0x20 with
// a patch gives attenuation 64 - 32 = 32, and with key scale 0x40 the register reads 0x60. Column
// 9 is out of range and is dropped.
TEST(FmColumns, AnIncomingNoteCarriesItsEffect)
{
    FmRig rig;
    SbModule m = one_pattern(1);
    m.patches[0][3] = 0x40;
    rig.play(m);
    rig.take();
    rig.sb.SB_PLAY_NOTE(0, 1 | (1 << 8), 0x0C | (0x20 << 8));  // patch 1 at level 0x20
    rig.sb.SB_PLAY_NOTE(9, 1, 0);                              // no such column
    rig.ticks(1);
    EXPECT_EQ(values_of(rig.take(), 0x55), std::vector<uint8_t>{0x60});
    EXPECT_EQ(rig.sb.SB_EQUI()[8].load(), 0x80);
}

TEST(FmColumns, MutedColumnGetsNoTickUpdates)
{
    FmRig rig;
    SbModule m = one_pattern(1);
    m.patterns[0].at(0, 0) = {0, 49, 1, 0x04};
    rig.play(m);
    rig.ticks(2);
    rig.take();
    rig.sb.SB_CHANDIS().store(0x100);
    rig.ticks(3);
    EXPECT_TRUE(rig.take().empty());
    // Six ticks have run by the end, so row 0 is still current and its slide resumes as soon as
    // the column is unmuted, writing the low and high frequency bytes.
    rig.sb.SB_CHANDIS().store(0);
    rig.ticks(1);
    EXPECT_EQ(rig.take().size(), 2u);
}

// Data 2 sets the meter to 2 * 4 = 8. It then drops by 5 a tick and stops at 0, giving 8, 3, 0
// without wrapping. The decay must go on after a stop or the meters would freeze.
TEST(FmColumns, MetersDecayEveryTickAlsoWhenStopped)
{
    FmRig rig;
    SbModule m = one_pattern(1);
    m.patterns[0].at(0, 3) = {1, 49, 0xC, 0x02};  // meter 8 on FM channel 5
    rig.play(m);
    rig.ticks(1);
    EXPECT_EQ(rig.sb.SB_EQUI()[5].load(), 8);
    rig.sb.SB_STOP();
    rig.ticks(1);
    EXPECT_EQ(rig.sb.SB_EQUI()[5].load(), 3);
    rig.ticks(1);
    EXPECT_EQ(rig.sb.SB_EQUI()[5].load(), 0);
}

TEST(FmPlay, PlayStopAndPlayAgainGiveTheSameTrace)
{
    FmRig rig;
    SbModule m = song({0, 1, 2, 3});
    m.patches = {testing::sine_patch(), marked_patch(2)};
    m.patterns[1].at(0, 4) = {2, 40, 4, 0x33};
    m.patterns[2].at(0, 6) = {1, 30, 0xA, 0x01};
    ASSERT_TRUE(build_sb_image(m, *rig.seg));
    // Each run records the start, 150 ticks at speed 1 and the stop, which reaches the effects in
    // patterns 1 and 2. Equal traces show that the start clears the channel state and speed left
    // by the previous run.
    auto run = [&] {
        rig.sb.SB_INIT(*rig.seg, 0);
        rig.ticks(150);
        rig.sb.SB_STOP();
        return rig.take();
    };
    auto first = run();
    auto second = run();
    EXPECT_EQ(first, second);
    // The stop: both operators silent and the key off on every channel, then the rhythm register.
    ASSERT_GE(first.size(), 28u);
    // The stop writes three registers on each of nine channels and then 0xBD, which makes 9 * 3 +
    // 1 = 28.
    std::vector<Reg> tail(first.end() - 28, first.end());
    EXPECT_EQ(tail[0], (Reg{0x40, 0x3F}));
    EXPECT_EQ(tail[1], (Reg{0x43, 0x3F}));
    EXPECT_EQ(tail[2].first, 0xB0);
    // Percussion off and its strikes cleared; the deep AM and vibrato of the set-up kept.
    EXPECT_EQ(tail[27], (Reg{0xBD, 0xC0}));
    // Stopping again, with nothing playing, only silences once more.
    rig.sb.SB_STOP();
    EXPECT_EQ(rig.take().size(), 28u);
}

// ---- timer ----

struct TimerRig : FmRig {
    host::RecordingDevice pit, pic;
    TimerRig()
    {
        // Recorders in place of the board's own timer and interrupt controller.
        bus.detach(board.pit);
        bus.detach(board.pic);
        bus.attach(0x40, 0x43, pit);
        bus.attach(0x20, 0x21, pic);
    }
    ~TimerRig()
    {
        // The driver outlives these devices and restores a running timer when it goes.
        bus.detach(pit);
        bus.detach(pic);
    }
    // Returns the writes as port and value pairs, leaves out reads and empties the trace, so the
    // next call covers just what follows. The ports used here, 0x20 to 0x43, fit the 8-bit
    // register field.
    std::vector<Reg> port_writes(host::RecordingDevice& d)
    {
        std::vector<Reg> out;
        for (const auto& a : d.trace)
            if (a.write)
                out.push_back({static_cast<uint8_t>(a.port), static_cast<uint8_t>(a.value)});
        d.trace.clear();
        return out;
    }
};

TEST(FmTimer, StartHandlerAndStop)
{
    TimerRig rig;
    const host::InterruptVector bios = rig.ivt.get(8);
    rig.sb.SB_SET_TIMER();
    // Command 0x36 selects counter 0 with the low byte first, so the divisor is 0x5D34 = 23860.
    // The PC timer clock of about 1193182 Hz divided by it gives 50 Hz.
    EXPECT_EQ(rig.port_writes(rig.pit),
              (std::vector<Reg>{{0x43, 0x36}, {0x40, 0x34}, {0x40, 0x5D}}));
    host::InterruptVector v = rig.ivt.get(8);
    EXPECT_EQ(v.fn, &SbDriver::TIMER_HANDLER);
    // A second start keeps the original vector.
    rig.sb.SB_SET_TIMER();
    EXPECT_TRUE(rig.port_writes(rig.pit).empty());
    // The handler acknowledges at once and runs a tick.
    rig.play(one_pattern());
    // Calls the handler as an interrupt would. Writing 0x20 to port 0x20 is the end-of-interrupt
    // command, without which the controller would hold back further timer interrupts.
    v.fn(v.ctx);
    EXPECT_EQ(rig.port_writes(rig.pic), (std::vector<Reg>{{0x20, 0x20}}));
    EXPECT_EQ(rig.sb.CV_PATCNT, 64);

    // Stop: interrupts arrive from another thread, as the audio clock would raise them.
    std::atomic<bool> quit{false};
    std::thread irq([&] {
        while (!quit.load()) {
            {
                // The vector is read and called under the interrupt lock, so the driver cannot
                // swap it between the two steps. Once the old vector is back, the thread stops
                // calling the handler.
                host::InterruptsOff off(rig.board.irq);
                host::InterruptVector now = rig.ivt.get(8);
                if (now.fn == &SbDriver::TIMER_HANDLER) now.fn(now.ctx);
            }
            std::this_thread::yield();
        }
    });
    rig.sb.SB_STOP_TIMER();
    quit.store(true);
    irq.join();
    EXPECT_EQ(rig.ivt.get(8), bios);
    EXPECT_FALSE(rig.sb.timer_running());
    // The stop request must be cleared again, or the next timer start would be shut down on its
    // first tick.
    EXPECT_EQ(rig.sb.KILL_TIMER.load(), 0);
    // Divisor 0 counts as 65536, which is the PC's usual rate of about 18.2 Hz.
    EXPECT_EQ(rig.port_writes(rig.pit),
              (std::vector<Reg>{{0x43, 0x36}, {0x40, 0x00}, {0x40, 0x00}}));
}

// With no driver timer running there is nobody to answer a stop request, so the call must neither
// wait, touch the timer ports nor leave the request set.
TEST(FmTimer, StopWithoutStartReturnsAtOnce)
{
    TimerRig rig;
    rig.sb.SB_STOP_TIMER();
    EXPECT_TRUE(rig.pit.trace.empty());
    EXPECT_EQ(rig.sb.KILL_TIMER.load(), 0);
}

// No thread raises interrupts here, so the handler cannot answer the stop request. The foreground
// gives up within half a second of clock time and restores the vector and the timer rate itself,
// with the same port writes as a normal stop.
TEST(FmTimer, StopWaitIsBoundedWhenNoInterruptComes)
{
    TimerRig rig;
    host::ManualClock& clock = rig.clock;
    const host::InterruptVector bios = rig.ivt.get(8);
    rig.sb.SB_SET_TIMER();
    rig.port_writes(rig.pit);
    rig.sb.SB_STOP_TIMER();
    EXPECT_LE(clock.now_us(), SbDriver::stop_timer_wait_us);
    EXPECT_EQ(rig.ivt.get(8), bios);
    EXPECT_EQ(rig.port_writes(rig.pit),
              (std::vector<Reg>{{0x43, 0x36}, {0x40, 0x00}, {0x40, 0x00}}));
    // And it can start again.
    rig.sb.SB_SET_TIMER();
    EXPECT_EQ(rig.ivt.get(8).fn, &SbDriver::TIMER_HANDLER);
}

}  // namespace
}  // namespace drivers
