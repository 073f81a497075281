#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <numbers>
#include <vector>

#include "editor/host/dma/dma.h"
#include "editor/host/dma/testing.h"
#include "editor/host/gf1/gf1.h"
#include "editor/host/gf1/testing.h"

namespace host {
namespace {

using testing::Gf1Card;
constexpr uint16_t p = Gf1Card::p;
constexpr uint16_t half = 0xF000;      // exponent 15, mantissa 0: exactly half of full scale
constexpr uint16_t one_sample = 1024;  // advances an 8-bit voice one byte a frame

std::vector<int16_t> render(Gf1Card& card, size_t n)
{
    std::vector<int16_t> out(n);
    card.chip.generate(out.data(), n);
    return out;
}

TEST(Gf1, ReadsBackWhatMovesWhilePlaying)
{
    Gf1Card card;
    card.run();
    for (unsigned i = 0; i < 64; ++i) card.poke(0x1000 + i, static_cast<uint8_t>(i));
    card.voice(3, 0x1000, 0x1040, 0x1000, 0x08, one_sample, 0x4000);
    card.w8(0x06, 0x43);  // a step of 3 every 8 frames
    card.w8(0x07, 0x10);
    card.w8(0x08, 0xF0);
    card.w8(0x0D, 0x00);
    render(card, 100);

    card.select(3);
    EXPECT_EQ(card.address(0x8A), uint32_t{0x1000 + 100 % 64} << 9);
    EXPECT_EQ(card.r16(0x89), 0x4000 + ((100 / 8 * 3) << 4));
    EXPECT_EQ(card.r16(0x81), one_sample);
    EXPECT_EQ(card.r8(0x80), 0x08);
    EXPECT_EQ(card.r8(0x86), 0x43);
    EXPECT_EQ(card.address(0x82), uint32_t{0x1000} << 9);
    EXPECT_EQ(card.address(0x84), uint32_t{0x1040} << 9);
    EXPECT_EQ(card.r8(0x8E), 0xCD);
    card.select(2);  // other voices stay where they were put
    EXPECT_EQ(card.address(0x8A), 0u);

    // A word register written a byte at a time, low then high; a byte register through the
    // word port takes the high byte.
    card.select(3);
    card.bus.outp(p + 0x103, 0x01);
    card.bus.outp(p + 0x104, 0x34);
    EXPECT_EQ(card.r16(0x81), one_sample);  // nothing until the high byte
    card.bus.outp(p + 0x103, 0x01);
    card.bus.outp(p + 0x105, 0x12);
    EXPECT_EQ(card.r16(0x81), 0x1234);
    card.w16(0x0C, 0x0F00);
    EXPECT_EQ(card.r8(0x8C), 0x0F);

    // Every write that reaches a register is seen once, whole; reads are not writes.
    std::vector<std::array<int, 3>> trace;
    card.chip.on_write = [&](uint8_t v, uint8_t reg, uint16_t value) {
        trace.push_back({v, reg, value});
    };
    card.bus.outp(p + 0x103, 0x09);
    card.bus.outp(p + 0x104, 0x00);
    card.bus.outp(p + 0x105, 0x80);
    card.w8(0x00, 0x08);
    card.r16(0x8A);
    card.select(7);
    card.w16(0x01, 0x0400);
    EXPECT_EQ(trace, (std::vector<std::array<int, 3>>{
                         {3, 0x09, 0x8000}, {3, 0x00, 0x08}, {7, 0x01, 0x0400}}));
}

TEST(Gf1, OutputRateFollowsTheActiveVoices)
{
    struct Case {
        uint8_t reg;
        unsigned voices;
        uint32_t rate;
    } cases[] = {
        {0xCD, 14, 44100}, {0xC0, 14, 44100}, {0xCE, 15, 41160},
        {0xD3, 20, 30870}, {0xDF, 32, 19293},
    };
    Gf1Card card;
    card.run();
    for (const Case& c : cases) {
        card.w8(0x0E, c.reg);
        EXPECT_EQ(card.chip.active_voices(), c.voices) << std::hex << int{c.reg};
        EXPECT_EQ(card.chip.output_rate(), c.rate);
        EXPECT_EQ(card.r8(0x8E), 0xC0 | (c.voices - 1));
    }
    // Voices past the active ones do not run.
    card.voice(31, 0, 0x1000, 0, 0x00, one_sample, half);
    card.w8(0x0E, 0xDE);  // 31 voices
    render(card, 10);
    card.select(31);
    EXPECT_EQ(card.address(0x8A), 0u);
    card.w8(0x4C, 0);  // a reset goes back to 14
    EXPECT_EQ(card.chip.output_rate(), 44100u);
}

TEST(Gf1, InterpolatesBetweenSamplePointsOfEitherWidth)
{
    Gf1Card card;
    card.run();
    const int8_t bytes[] = {0, 100, -100, 0};
    for (unsigned i = 0; i < 4; ++i) card.poke(0x200 + i, static_cast<uint8_t>(bytes[i]));
    card.voice(0, 0x200, 0x300, 0x200, 0x00, 512, half);  // half a point a frame
    EXPECT_EQ(render(card, 6), (std::vector<int16_t>{0, 6400, 12800, 0, -12800, -6400}));
    card.select(0);
    EXPECT_EQ(card.address(0x8A), (0x200u << 9) + 6 * 256);

    const int16_t words[] = {0, 20000, -20000, 0};
    for (unsigned i = 0; i < 4; ++i) {
        card.poke(0x400 + 2 * i, static_cast<uint8_t>(words[i]));
        card.poke(0x401 + 2 * i, static_cast<uint8_t>(words[i] >> 8));
    }
    card.voice(0, 0x400, 0x500, 0x400, 0x04, 512, half);  // 16-bit: half a point a frame
    EXPECT_EQ(render(card, 6), (std::vector<int16_t>{0, 5000, 10000, 0, -10000, -5000}));
    card.select(0);
    EXPECT_EQ(card.address(0x8A), (0x400u << 9) + 6 * 512);  // positions count bytes
}

TEST(Gf1, LoopsTurnsAndStops)
{
    // Byte i of the sample is 2i, so at half volume the output is 256 x the point played.
    struct Case {
        const char* name;
        uint8_t control;
        uint32_t from;
        std::vector<int> points;
        uint8_t control_after;
    } cases[] = {
        {"loop", 0x08, 0, {0, 1, 2, 3, 4, 5, 6, 7, 4, 5, 6, 7, 4, 5}, 0x08},
        {"bidirectional", 0x18, 0, {0, 1, 2, 3, 4, 5, 6, 7, 8, 7, 6, 5, 4, 5}, 0x18},
        {"backwards loop", 0x48, 7, {7, 6, 5, 8, 7, 6, 5, 8, 7, 6, 5, 8, 7, 6}, 0x48},
        // Stopped at the end, the voice holds the point there, as the card does.
        {"no loop", 0x00, 0, {0, 1, 2, 3, 4, 5, 6, 7, 8, 8, 8, 8, 8, 8}, 0x01},
        {"stop bit", 0x02, 2, {2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2}, 0x02},
    };
    for (const Case& c : cases) {
        Gf1Card card;
        card.run();
        for (unsigned i = 0; i < 16; ++i) card.poke(0x100 + i, static_cast<uint8_t>(2 * i));
        card.voice(0, 0x104, 0x108, 0x100 + c.from, c.control, one_sample, half);
        auto out = render(card, c.points.size());
        std::vector<int> points;
        for (int16_t s : out) points.push_back(s / 256);
        EXPECT_EQ(points, c.points) << c.name;
        card.select(0);
        EXPECT_EQ(card.r8(0x80), c.control_after) << c.name;
    }
}

TEST(Gf1, KeyOffFreezesTheVoiceAndTheReleaseFadesIt)
{
    Gf1Card card;
    card.run();
    for (unsigned i = 0; i < 16; ++i) card.poke(0x100 + i, static_cast<uint8_t>(8 * i));
    card.voice(0, 0x100, 0x110, 0x100, 0x08, one_sample, 0xFFF0);
    card.w8(0x07, 0x10);  // the ramp's lower bound, as a patch load leaves it
    render(card, 5);
    card.select(0);
    card.w8(0x00, static_cast<uint8_t>(card.r8(0x80) | 2));  // the driver's key-off
    card.w8(0x0D, 3);
    card.w8(0x06, 0x64);
    card.w8(0x08, 0);
    card.w8(0x0D, 0x40);
    auto out = render(card, 107 * 8);  // (0xFFF - 0x100) / 36 steps, one every 8 frames
    EXPECT_EQ(out[0], 10220);          // the point it stopped on (40 x 256), held at 511/512
    for (size_t i = 1; i < out.size(); ++i) ASSERT_LE(out[i], out[i - 1]) << i;
    EXPECT_EQ(out.back(), 0);
    EXPECT_EQ(card.address(0x8A), 0x105u << 9);
    EXPECT_EQ(card.r16(0x89), 0x1000);
}

TEST(Gf1, RollingOverInterruptsOnceAndPlaysOn)
{
    Gf1Card card;
    card.run();
    for (unsigned i = 0; i < 16; ++i) card.poke(0x100 + i, static_cast<uint8_t>(2 * i));
    card.voice(0, 0x104, 0x108, 0x100, 0x28, one_sample, half);
    card.w8(0x0D, 0x07);  // roll over; the ramp itself stays stopped
    auto out = render(card, 8);
    EXPECT_TRUE(card.chip.irq_line());
    EXPECT_EQ(card.r8(0x8F), 0x40 | 0x20 | 0);
    out = render(card, 4);
    EXPECT_EQ(out, (std::vector<int16_t>{8 * 256, 9 * 256, 10 * 256, 11 * 256}));
    EXPECT_FALSE(card.chip.irq_line());  // past the end, the bound is not met again
}

TEST(Gf1, WaveInterruptsComeThroughTheSourceRegister)
{
    Gf1Card card;
    card.run();
    card.voice(5, 0x100, 0x108, 0x100, 0x28, one_sample, half);  // loop, wave IRQ
    render(card, 7);
    EXPECT_FALSE(card.chip.irq_line());
    render(card, 1);
    EXPECT_TRUE(card.chip.irq_line());
    EXPECT_EQ(card.bus.inp(p + 6) & 0x20, 0x20);
    card.select(5);
    EXPECT_EQ(card.r8(0x80), 0xA8);             // pending
    EXPECT_EQ(card.r8(0x8F), 0x40 | 0x20 | 5);  // bit 7 clear: a wave interrupt of voice 5
    EXPECT_EQ(card.r8(0x8F), 0xFF);             // nothing more
    EXPECT_FALSE(card.chip.irq_line());
    EXPECT_EQ(card.r8(0x80), 0x28);
    card.w8(0x4C, 3);  // interrupts off: the cause is kept, the line stays low
    render(card, 8);
    EXPECT_EQ(card.bus.inp(p + 6) & 0x20, 0x20);
    EXPECT_FALSE(card.chip.irq_line());
}

TEST(Gf1, TheMixSaturates)
{
    Gf1Card card;
    card.run();
    for (unsigned i = 0; i < 8; ++i) {
        card.poke(0x100 + i, 0x7F);
        card.poke(0x200 + i, 0x80);
    }
    card.voice(0, 0x100, 0x104, 0x100, 0x08, one_sample, 0xFFF0);
    card.voice(1, 0x100, 0x104, 0x100, 0x08, one_sample, 0xFFF0);
    EXPECT_EQ(render(card, 2), (std::vector<int16_t>{32767, 32767}));
    card.voice(0, 0x200, 0x204, 0x200, 0x08, one_sample, 0xFFF0);
    card.voice(1, 0x200, 0x204, 0x200, 0x08, one_sample, 0xFFF0);
    EXPECT_EQ(render(card, 2), (std::vector<int16_t>{-32768, -32768}));
    card.w8(0x4C, 5);  // DAC off: silent, though the voices run
    EXPECT_EQ(render(card, 2), (std::vector<int16_t>{0, 0}));
}

// The driver's sizing: a test byte at the start of each bank, stopping where it does not read
// back or where address 0 changed (the memory wrapped).
unsigned memtop(Gf1Card& card)
{
    uint16_t pattern = 0xDE42;
    unsigned banks = 0;
    for (uint32_t b = 0; b < 4; ++b) {
        auto test = static_cast<uint8_t>(pattern);
        card.poke(b << 18, test);
        if (card.peek(b << 18) != test || card.peek(0) != 0x42) break;
        ++banks;
        pattern = static_cast<uint16_t>((pattern << 1) | (pattern >> 15));
    }
    return banks * 16384 - 1;
}

TEST(Gf1, MemorySizesAsTheDriverSeesThem)
{
    for (unsigned banks = 1; banks <= 4; ++banks)
        for (bool aliasing : {false, true}) {
            Gf1Card card(Gf1Config{banks, aliasing});
            EXPECT_EQ(memtop(card), banks * 16384 - 1) << banks << (aliasing ? " aliasing" : "");
        }
    Gf1Card plain(Gf1Config{1, false});
    plain.poke(0x40000, 0x12);
    EXPECT_EQ(plain.peek(0x40000), 0xFF);  // a missing bank keeps nothing
    EXPECT_EQ(plain.peek(0), 0x00);
    Gf1Card mirrored(Gf1Config{2, true});
    mirrored.poke(0xC0010, 0x34);  // bank 3 is bank 1
    EXPECT_EQ(mirrored.peek(0x40010), 0x34);
    EXPECT_EQ(mirrored.peek(0xC0010), 0x34);
}

TEST(Gf1, AddressesWrapAt20Bits)
{
    Gf1Card card;
    card.run();
    card.w16(0x43, 0x0010);
    card.w8(0x44, 0xFF);  // only 4 bits of the high part exist
    card.bus.outp(p + 0x107, 0x55);
    EXPECT_EQ(card.chip.peek(0xF0010), 0x55);
    EXPECT_EQ(card.r8(0xC4), 0x0F);
    // A voice at the top of memory interpolates towards address 0.
    card.poke(0xFFFFF, 0);
    card.poke(0, 100);
    card.select(0);
    card.voice(0, 0xFFFFF, 0xFFFFF, 0xFFFFF, 0x02, 512, half);
    card.address(0x04, (0xFFFFFu << 9) + 511);
    card.address(0x0A, (0xFFFFFu << 9) + 256);
    card.w8(0x00, 0x00);
    EXPECT_EQ(render(card, 1)[0], 6400);
}

TEST(Gf1, MemorySetting)
{
    struct Case {
        const char* text;
        bool ok;
        unsigned banks;
        bool aliasing;
    } cases[] = {
        {"256", true, 1, false},   {"512", true, 2, false},   {"768,alias", true, 3, true},
        {"1024", true, 4, false},  {"", false, 0, false},     {"128", false, 0, false},
        {"2048", false, 0, false}, {"512,", false, 0, false}, {",alias", false, 0, false},
        {"1M", false, 0, false},   {" 512", false, 0, false},
    };
    for (const Case& c : cases) {
        Gf1Config cfg{9, false};
        EXPECT_EQ(parse_gf1_memory(c.text, cfg), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(cfg.banks, c.banks) << c.text;
            EXPECT_EQ(cfg.aliasing, c.aliasing) << c.text;
        } else {
            EXPECT_EQ(cfg.banks, 9u) << c.text;
        }
    }
    std::string complaint = "x";
    unsetenv("TRAKO_GUS_MEMORY");
    EXPECT_EQ(gf1_config_from_env(&complaint).banks, 4u);
    EXPECT_EQ(complaint, "");
    setenv("TRAKO_GUS_MEMORY", "512", 1);
    EXPECT_EQ(gf1_config_from_env(&complaint).banks, 2u);
    setenv("TRAKO_GUS_MEMORY", "lots\x01", 1);
    EXPECT_EQ(gf1_config_from_env(&complaint).banks, 4u);
    EXPECT_NE(complaint.find("TRAKO_GUS_MEMORY=lots? is not a card memory size"), std::string::npos)
        << complaint;
    unsetenv("TRAKO_GUS_MEMORY");
}

// The driver's volume table: level i (0-255) as a GF1 volume.
constexpr uint16_t vol_tab[256] = {
    0x0000, 0x7000, 0x8800, 0x9400, 0x9C00, 0xA200, 0xA600, 0xAA00, 0xAE00, 0xB100, 0xB300, 0xB500,
    0xB700, 0xB900, 0xBB00, 0xBD00, 0xBF00, 0xC080, 0xC180, 0xC280, 0xC380, 0xC480, 0xC580, 0xC680,
    0xC780, 0xC880, 0xC980, 0xCA80, 0xCB80, 0xCC80, 0xCD80, 0xCE80, 0xCF80, 0xD040, 0xD0C0, 0xD140,
    0xD1C0, 0xD240, 0xD2C0, 0xD340, 0xD3C0, 0xD440, 0xD4C0, 0xD540, 0xD5C0, 0xD640, 0xD6C0, 0xD740,
    0xD7C0, 0xD840, 0xD8C0, 0xD940, 0xD9C0, 0xDA40, 0xDAC0, 0xDB40, 0xDBC0, 0xDC40, 0xDCC0, 0xDD40,
    0xDDC0, 0xDE40, 0xDEC0, 0xDF40, 0xDFC0, 0xE020, 0xE060, 0xE0A0, 0xE0E0, 0xE120, 0xE160, 0xE1A0,
    0xE1E0, 0xE220, 0xE260, 0xE2A0, 0xE2E0, 0xE320, 0xE360, 0xE3A0, 0xE3E0, 0xE420, 0xE460, 0xE4A0,
    0xE4E0, 0xE520, 0xE560, 0xE5A0, 0xE5E0, 0xE620, 0xE660, 0xE6A0, 0xE6E0, 0xE720, 0xE760, 0xE7A0,
    0xE7E0, 0xE820, 0xE860, 0xE8A0, 0xE8E0, 0xE920, 0xE960, 0xE9A0, 0xE9E0, 0xEA20, 0xEA60, 0xEAA0,
    0xEAE0, 0xEB20, 0xEB60, 0xEBA0, 0xEBE0, 0xEC20, 0xEC60, 0xECA0, 0xECE0, 0xED20, 0xED60, 0xEDA0,
    0xEDE0, 0xEE20, 0xEE60, 0xEEA0, 0xEEE0, 0xEF20, 0xEF60, 0xEFA0, 0xEFE0, 0xF010, 0xF030, 0xF050,
    0xF070, 0xF090, 0xF0B0, 0xF0D0, 0xF0F0, 0xF110, 0xF130, 0xF150, 0xF170, 0xF190, 0xF1B0, 0xF1D0,
    0xF1F0, 0xF210, 0xF230, 0xF250, 0xF270, 0xF290, 0xF2B0, 0xF2D0, 0xF2F0, 0xF310, 0xF330, 0xF350,
    0xF370, 0xF390, 0xF3B0, 0xF3D0, 0xF3F0, 0xF410, 0xF430, 0xF450, 0xF470, 0xF490, 0xF4B0, 0xF4D0,
    0xF4F0, 0xF510, 0xF530, 0xF550, 0xF570, 0xF590, 0xF5B0, 0xF5D0, 0xF5F0, 0xF610, 0xF630, 0xF650,
    0xF670, 0xF690, 0xF6B0, 0xF6D0, 0xF6F0, 0xF710, 0xF730, 0xF750, 0xF770, 0xF790, 0xF7B0, 0xF7D0,
    0xF7F0, 0xF810, 0xF830, 0xF850, 0xF870, 0xF890, 0xF8B0, 0xF8D0, 0xF8F0, 0xF910, 0xF930, 0xF950,
    0xF970, 0xF990, 0xF9B0, 0xF9D0, 0xF9F0, 0xFA10, 0xFA30, 0xFA50, 0xFA70, 0xFA90, 0xFAB0, 0xFAD0,
    0xFAF0, 0xFB10, 0xFB30, 0xFB50, 0xFB70, 0xFB90, 0xFBB0, 0xFBD0, 0xFBF0, 0xFC10, 0xFC30, 0xFC50,
    0xFC70, 0xFC90, 0xFCB0, 0xFCD0, 0xFCF0, 0xFD10, 0xFD30, 0xFD50, 0xFD70, 0xFD90, 0xFDB0, 0xFDD0,
    0xFDF0, 0xFE10, 0xFE30, 0xFE50, 0xFE70, 0xFEB0, 0xFED0, 0xFEF0, 0xFF10, 0xFF30, 0xFF50, 0xFF70,
    0xFF90, 0xFFB0, 0xFFD0, 0xFFF0,
};

TEST(Gf1, VolumeTableLevelsDecodeToTheirShareOfFullScale)
{
    Gf1Card card;
    card.run();
    for (unsigned i = 0; i < 8; i += 2) {  // a constant full-scale 16-bit signal
        card.poke(0x100 + i, 0xFF);
        card.poke(0x101 + i, 0x7F);
    }
    card.voice(0, 0x100, 0x104, 0x100, 0x0C, 1024, 0);
    double last = -1;
    for (unsigned i = 1; i < 256; ++i) {
        card.select(0);
        card.w16(0x09, vol_tab[i]);
        double level = render(card, 1)[0] / 32767.0;
        EXPECT_NEAR(level, (i - 0.5) / 255, 1.0 / 255 + 1.0 / 32767) << i;
        EXPECT_GE(level, last) << i;
        last = level;
    }
    card.w16(0x09, vol_tab[0]);
    EXPECT_EQ(render(card, 1)[0], 0);
}

TEST(Gf1, RampsRunToTheirBoundAtTheirRate)
{
    struct Case {
        const char* name;
        uint8_t rate;
        uint16_t from;  // 12 bits
        uint8_t lower, upper;
        uint8_t control;
        size_t frames;  // until the ramp stops
        uint16_t to;
    } cases[] = {
        {"every frame", 0x01, 0x100, 0x10, 0x20, 0x00, 256, 0x200},
        {"every 8", 0x44, 0x100, 0x10, 0x20, 0x00, 64 * 8, 0x200},
        {"every 64", 0x88, 0x100, 0x10, 0x20, 0x00, 32 * 64, 0x200},
        {"every 512", 0xD0, 0x100, 0x10, 0x20, 0x00, 16 * 512, 0x200},
        {"overshoot stops at the bound", 0x3F, 0x100, 0x10, 0x20, 0x00, 5, 0x200},
        {"release", 0x64, 0xF00, 0x10, 0x00, 0x40, 100 * 8, 0x100},
        {"slide down to silence", 0xC0 | 0x3C, 0x800, 0x00, 0x80, 0x40, 35 * 512, 0x000},
    };
    for (const Case& c : cases) {
        Gf1Card card;
        card.run();
        card.voice(0, 0x100, 0x200, 0x100, 0x08, one_sample, static_cast<uint16_t>(c.from << 4));
        card.w8(0x06, c.rate);
        card.w8(0x07, c.lower);
        card.w8(0x08, c.upper);
        card.w8(0x0D, c.control);
        card.chip.advance(c.frames - 1);
        EXPECT_EQ(card.r8(0x8D) & 1, 0) << c.name;
        card.chip.advance(1);
        EXPECT_EQ(card.r8(0x8D), c.control | 1) << c.name;
        EXPECT_EQ(card.r16(0x89), c.to << 4) << c.name;
        card.chip.advance(600);
        EXPECT_EQ(card.r16(0x89), c.to << 4) << c.name;
    }
}

TEST(Gf1, RampsLoopTurnAndInterrupt)
{
    Gf1Card card;
    card.run();
    card.voice(2, 0x100, 0x200, 0x100, 0x03, one_sample, 0x1000);  // the voice is stopped
    card.w8(0x06, 0x08);
    card.w8(0x07, 0x10);
    card.w8(0x08, 0x20);
    card.w8(0x0D, 0x38);  // loop, bidirectional, IRQ
    card.chip.advance(31);
    EXPECT_FALSE(card.chip.irq_line());
    card.chip.advance(1);  // 0x100 + 32 x 8 = the upper bound
    EXPECT_TRUE(card.chip.irq_line());
    EXPECT_EQ(card.bus.inp(p + 6) & 0x40, 0x40);
    EXPECT_EQ(card.r8(0x8D), 0x80 | 0x40 | 0x38);  // pending, now going down
    EXPECT_EQ(card.r8(0x8F), 0x80 | 0x20 | 2);     // bit 6 clear: a ramp interrupt of voice 2
    EXPECT_EQ(card.r8(0x8F), 0xFF);
    card.chip.advance(4);
    EXPECT_EQ(card.r16(0x89), (0x200 - 32) << 4);
    card.w8(0x0D, 0x28);  // a plain loop, upwards: 4 frames to the bound, then from the lower
    card.chip.advance(4 + 16);
    EXPECT_EQ(card.r16(0x89), (0x100 + 16 * 8) << 4);
}

struct TimerCase {
    uint8_t voices;  // register 0x0E
    unsigned timer;
    uint8_t count;
    size_t frames;  // of a second
    unsigned interrupts;
};

TEST(Gf1, TimersInterruptOnTimeWithoutDrift)
{
    const TimerCase cases[] = {
        {0xCD, 1, 6, 44100, 50},          // 20 ms at 44.1 kHz: 882 frames
        {0xD3, 1, 6, 30870, 50},          // 617.4 frames each at 20 voices
        {0xCD, 2, 256 - 25, 44100, 125},  // 8 ms
        {0xDF, 2, 0, 19293, 12},          // 81.92 ms at 32 voices
    };
    for (const TimerCase& c : cases) {
        Gf1Card card;
        card.run();
        card.w8(0x0E, c.voices);
        const uint8_t bit = c.timer == 1 ? 4 : 8;
        card.w8(c.timer == 1 ? 0x46 : 0x47, c.count);
        card.w8(0x45, bit);
        card.bus.outp(p + 8, 4);
        card.bus.outp(p + 9, c.timer == 1 ? 1 : 2);
        // Driven as a machine does: up to the next event, then answer the interrupt.
        unsigned seen = 0;
        size_t done = 0;
        while (done < c.frames) {
            size_t n = std::min(card.chip.frames_to_event(), c.frames - done);
            ASSERT_GT(n, 0u);
            card.chip.advance(n);
            done += n;
            if (card.chip.irq_line()) {
                EXPECT_EQ(card.bus.inp(p + 6), bit);
                ++seen;
                card.w8(0x45, 0);
                EXPECT_FALSE(card.chip.irq_line());
                card.w8(0x45, bit);
            }
        }
        EXPECT_EQ(seen, c.interrupts) << int{c.voices} << " timer " << c.timer;
    }
}

// A count written while the timer runs takes effect at once: with the time already run past the
// new period, the timer expires on the next frame, and the machine is told so.
TEST(Gf1, ATimerShortenedWhileRunningExpiresAtOnce)
{
    Gf1Card card;
    card.run();
    card.w8(0x46, 0);  // 256 units: 20.48 ms, 903 frames at 14 voices
    card.w8(0x45, 4);
    card.bus.outp(p + 8, 4);
    card.bus.outp(p + 9, 1);
    card.chip.advance(800);
    EXPECT_FALSE(card.chip.irq_line());
    card.w8(0x46, 156);  // 100 units: 8 ms, already past
    const size_t n = card.chip.frames_to_event();
    ASSERT_LE(n, 1u);
    card.chip.advance(std::max<size_t>(n, 1));
    EXPECT_TRUE(card.chip.irq_line());
    EXPECT_EQ(card.bus.inp(p + 6), 0x04);
}

TEST(Gf1, TimerFlagsAndControl)
{
    Gf1Card card;
    card.run();
    card.w8(0x46, 6);
    card.w8(0x45, 4);
    card.bus.outp(p + 8, 4);
    card.bus.outp(p + 9, 1);
    EXPECT_EQ(card.chip.frames_to_event(), 882u);
    card.chip.advance(881);
    EXPECT_EQ(card.bus.inp(p + 6), 0);
    EXPECT_EQ(card.bus.inp(p + 8), 0);
    card.chip.advance(1);
    EXPECT_EQ(card.bus.inp(p + 6), 0x04);
    EXPECT_EQ(card.bus.inp(p + 8), 0xC0);  // timer 1 expired
    card.bus.outp(p + 9, 0x80);            // clears the expired flags only
    EXPECT_EQ(card.bus.inp(p + 8), 0);
    EXPECT_EQ(card.bus.inp(p + 6), 0x04);
    card.w8(0x4C, 3);  // interrupts off
    EXPECT_FALSE(card.chip.irq_line());
    card.w8(0x4C, 7);
    EXPECT_TRUE(card.chip.irq_line());
    card.w8(0x45, 0);  // the handler's answer
    EXPECT_EQ(card.bus.inp(p + 6), 0);
    card.chip.advance(882 * 3);  // the timer runs on, but raises nothing with its interrupt off
    EXPECT_FALSE(card.chip.irq_line());
    EXPECT_EQ(card.chip.frames_to_event(), SIZE_MAX);
    card.bus.outp(p + 9, 0);  // stopped
    card.w8(0x45, 4);
    card.chip.advance(882 * 3);
    EXPECT_FALSE(card.chip.irq_line());
    card.w8(0x4C, 0);  // in reset nothing runs
    card.chip.advance(882 * 3);
    EXPECT_EQ(card.bus.inp(p + 6), 0);
}

// ---- DMA uploads ------------------------------------------------------------------------------

struct Upload : ::testing::Test {
    PhysicalMemory memory;
    Dma8237Pair dma{memory};
    Gf1Card card;
    void SetUp() override
    {
        dma.attach(card.bus);
        card.run();
    }

    // The driver's way: pieces that stay inside a DMA page, the card's start address, then
    // each further piece from the card's interrupt. Returns the frames it took.
    size_t send(unsigned ch, uint32_t phys, uint32_t bytes, uint16_t unit, uint8_t invert = 0)
    {
        card.chip.connect_dma(&dma.channel(ch));
        const bool wide = ch >= 4;
        const uint32_t page = wide ? 0x20000 : 0x10000;
        uint32_t at = phys, left = wide ? bytes & ~1u : bytes;
        auto piece = [&] {
            uint32_t n = std::min(left, page - (at & (page - 1)));
            testing::program_dma(card.bus, ch, at, wide ? n / 2 : n, 0x08);
            at += n;
            left -= n;
        };
        piece();
        card.w16(0x42,
                 wide ? static_cast<uint16_t>(((unit >> 1) & 0x1FFF) | (unit & 0xC000)) : unit);
        const uint8_t control = static_cast<uint8_t>(0x21 | (wide ? 4 : 0) | invert);
        card.w8(0x41, control);
        size_t frames = 0;
        for (;;) {
            size_t n = card.chip.frames_to_event();
            EXPECT_NE(n, SIZE_MAX);
            if (n == SIZE_MAX) return frames;
            if (n > 1) {
                card.chip.advance(n - 1);  // not before its time
                EXPECT_FALSE(card.chip.irq_line());
            }
            card.chip.advance(1);
            frames += n;
            EXPECT_TRUE(card.chip.irq_line());
            EXPECT_EQ(card.bus.inp(Gf1Card::p + 6) & 0x80, 0x80);
            EXPECT_EQ(card.r8(0x41) & 0x40, 0x40);
            EXPECT_FALSE(card.chip.irq_line());
            EXPECT_EQ(card.r8(0x41) & 0x40, 0);  // read once
            if (left == 0) break;
            piece();
            card.w8(0x41, control);  // the card goes on where it stopped
        }
        if (wide && (bytes & 1)) {  // a word channel cannot move the odd byte
            card.poke(uint32_t{unit} * 16 + bytes - 1, memory.read(phys + bytes - 1) ^ invert);
        }
        return frames;
    }
};

std::vector<uint8_t> source(size_t n)
{
    std::vector<uint8_t> v(n);
    uint32_t x = 12345;
    for (auto& b : v) b = static_cast<uint8_t>((x = x * 1103515245 + 12345) >> 16);
    return v;
}

TEST_F(Upload, CrossesDmaPagesOnBothWidths)
{
    struct Case {
        unsigned channel;
        uint32_t phys;
        uint32_t bytes;
        uint16_t unit;
    } cases[] = {
        {1, 0x2F000, 100001, 16384 + 3},  // two page crossings, an odd length and unit
        {3, 0x4FFFF, 2, 2},               // one byte either side of a page
        {5, 0x3F000, 100001, 16384 + 2},  // one 128 KB crossing, the odd byte poked
        {7, 0x1FFFE, 4, 100},             // a word either side
        {6, 0x20000, 0x20000, 0},         // exactly one page
    };
    for (const Case& c : cases) {
        auto src = source(c.bytes);
        memory.map_at(c.phys, src.data(), src.size());
        EXPECT_EQ(card.chip.peek(c.unit * 16u), 0) << c.channel;
        size_t frames = send(c.channel, c.phys, c.bytes, c.unit);
        // One transfer a voice slot: 14 bytes a frame on a byte channel, 28 on a word channel.
        const uint32_t per_frame = c.channel >= 4 ? 28 : 14;
        EXPECT_NEAR(static_cast<double>(frames), c.bytes / double(per_frame), 3.0) << c.channel;
        bool same = true;
        for (uint32_t i = 0; i < c.bytes; ++i) same &= card.chip.peek(c.unit * 16u + i) == src[i];
        EXPECT_TRUE(same) << "channel " << c.channel;
        EXPECT_EQ(card.chip.peek(c.unit * 16u + c.bytes), 0) << c.channel;  // nothing beyond
        memory.unmap(c.phys);
        for (uint32_t i = 0; i < c.bytes + 1; ++i) card.chip.poke(c.unit * 16u + i, 0);
    }
}

TEST_F(Upload, CompletesLaterAndInvertsOnRequest)
{
    auto src = source(1000);
    uint32_t at = memory.map(src.data(), src.size());
    card.chip.connect_dma(&dma.channel(1));
    testing::program_dma(card.bus, 1, at, 1000, 0x08);
    card.w16(0x42, 64);
    card.w8(0x41, 0xA1);                 // with the top bit of each byte inverted
    EXPECT_EQ(card.chip.peek(1024), 0);  // nothing has moved before time passes
    card.chip.advance(10);
    EXPECT_EQ(card.chip.peek(1024 + 139), src[139] ^ 0x80);
    EXPECT_EQ(card.chip.peek(1024 + 140), 0);
    EXPECT_EQ(card.r16(0xC2), 64 + 140 / 16);  // the card's address follows the data
    card.chip.advance(100);
    for (unsigned i = 0; i < 1000; ++i) ASSERT_EQ(card.chip.peek(1024 + i), src[i] ^ 0x80) << i;
    EXPECT_EQ(card.bus.inp(p + 6) & 0x80, 0x80);

    // A masked channel holds the transfer; it goes on once unmasked.
    testing::program_dma(card.bus, 1, at, 1000, 0x08);
    card.bus.outp(0x0A, 5);
    card.w16(0x42, 256);
    card.w8(0x41, 0x01);  // no interrupt this time
    card.chip.advance(200);
    EXPECT_EQ(card.chip.peek(4096), 0);
    card.bus.outp(0x0A, 1);
    card.chip.advance(100);
    EXPECT_EQ(card.chip.peek(4096 + 999), src[999]);
    EXPECT_EQ(card.r8(0x41) & 0x40, 0x40);  // done, though it raised nothing
    EXPECT_FALSE(card.chip.irq_line());
}

TEST_F(Upload, ReadsCardMemoryBackAndKeepsItsRate)
{
    for (unsigned i = 0; i < 1400; ++i) card.chip.poke(0x8000 + i, static_cast<uint8_t>(i * 3));
    std::vector<uint8_t> back(1400);
    uint32_t at = memory.map_writable(back.data(), back.size());
    card.chip.connect_dma(&dma.channel(3));
    testing::program_dma(card.bus, 3, at, 1400, 0x04);  // device to memory
    card.w16(0x42, 0x8000 / 16);
    card.w8(0x41, 0x3B);  // card to PC, the slowest rate: a byte every fourth slot
    EXPECT_EQ(card.chip.frames_to_event(), 400u);
    card.chip.advance(400);
    EXPECT_TRUE(card.chip.irq_line());
    for (unsigned i = 0; i < 1400; ++i) ASSERT_EQ(back[i], static_cast<uint8_t>(i * 3)) << i;
}

TEST_F(Upload, AWordChannelAddressesTheCardIn32ByteSteps)
{
    auto src = source(64);
    memory.map_at(0x100000, src.data(), src.size());
    send(5, 0x100000, 64, 16384 + 5);  // an odd unit lands one unit lower, as on the card
    for (unsigned i = 0; i < 64; ++i) ASSERT_EQ(card.chip.peek((16384 + 4) * 16 + i), src[i]);
}

// ---- Pitch ------------------------------------------------------------------------------------

double goertzel(const std::vector<int16_t>& x, double freq, double rate)
{
    const double w = 2 * std::numbers::pi * freq / rate, c = 2 * std::cos(w);
    double s1 = 0, s2 = 0;
    for (int16_t v : x) {
        double s = v + c * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    return s1 * s1 + s2 * s2 - c * s1 * s2;
}

double peak(const std::vector<int16_t>& x, double around, double rate)
{
    double best = around, span = 0.02 * around;
    for (int round = 0; round < 3; ++round) {
        double centre = best, top = -1;
        for (int i = -20; i <= 20; ++i) {
            double f = centre + span * i / 20;
            double power = goertzel(x, f, rate);
            if (power > top) {
                top = power;
                best = f;
            }
        }
        span /= 10;
    }
    return best;
}

TEST(Gf1, ALoopingSquareSoundsAtItsFrequency)
{
    Gf1Card card;
    card.run();
    for (unsigned i = 0; i < 64; ++i) card.poke(32 + i, i < 32 ? 0x80 : 0x7F);
    // Notes from the driver's frequency table, low to high.
    for (uint16_t f : {56, 120, 254, 570, 1208, 1712}) {
        card.voice(0, 32, 96, 32, 0x08, f, half);
        auto out = render(card, 88200);
        double expected = 44100.0 * (f >> 1) / 512 / 64;
        double got = peak(out, expected, 44100);
        EXPECT_NEAR(got / expected, 1.0, 0.003) << f << ": " << got << " Hz";
    }
}

}  // namespace
}  // namespace host
