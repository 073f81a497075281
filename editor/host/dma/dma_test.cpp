#include <gtest/gtest.h>

#include <numeric>
#include <stdexcept>
#include <vector>

#include "editor/host/dma/dma.h"
#include "editor/host/dma/memory.h"
#include "editor/host/dma/testing.h"

namespace host {
namespace {

using testing::program_dma;

constexpr uint8_t read_demand = 0x08;  // memory to device, demand mode

struct Pc : ::testing::Test {
    PortBus bus;
    PhysicalMemory memory;
    Dma8237Pair dma{memory};
    void SetUp() override { dma.attach(bus); }
};

std::vector<uint8_t> counting(size_t n, uint8_t seed = 0)
{
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i * 7 + seed + (i >> 8));
    return v;
}

TEST(PhysicalMemory, MapsWherePlacedAndFloatsElsewhere)
{
    PhysicalMemory m;
    std::vector<uint8_t> a(100, 1), b(40, 2);
    uint32_t pa = m.map(a.data(), a.size());
    uint32_t pb = m.map(b.data(), b.size());
    EXPECT_EQ(pa, PhysicalMemory::first_free);
    EXPECT_EQ(pb, pa + 112);  // the next free paragraph
    EXPECT_EQ(m.read(pa + 99), 1);
    EXPECT_EQ(m.read(pa + 100), 0xFF);
    EXPECT_EQ(m.read(pb), 2);
    m.write(pb, 9);  // read-only: lost
    EXPECT_EQ(b[0], 2);
    m.unmap(pa);
    EXPECT_EQ(m.read(pa), 0xFF);
    std::vector<uint8_t> c(16, 3);
    EXPECT_EQ(m.map(c.data(), c.size()), pa);  // the hole is used again
    uint32_t pw = m.map_writable(b.data(), b.size());
    m.write(pw + 1, 9);
    EXPECT_EQ(b[1], 9);
}

TEST(PhysicalMemory, RefusesOverlapsAndTheEndOfTheBus)
{
    PhysicalMemory m;
    std::vector<uint8_t> a(0x20000);
    m.map_at(0x1FFF0, a.data(), a.size());
    EXPECT_THROW(m.map_at(0x3FFEF, a.data(), 1), std::logic_error);
    EXPECT_THROW(m.map_at(0x1FF00, a.data(), 0x100), std::logic_error);
    EXPECT_NO_THROW(m.map_at(0x3FFF0, a.data(), 1));
    EXPECT_THROW(m.map_at(PhysicalMemory::limit - 4, a.data(), 8), std::logic_error);
    EXPECT_EQ(m.mappings(), 2u);
    EXPECT_THROW(m.map(a.data(), PhysicalMemory::limit), std::length_error);
}

TEST_F(Pc, ByteChannelMovesOnePieceThenStopsAtTerminalCount)
{
    auto src = counting(300);
    memory.map_at(0x2FF00, src.data(), src.size());
    // The first piece ends at the 64 KB page, as a driver cuts it.
    program_dma(bus, 1, 0x2FF00, 0x100, read_demand);
    DmaChannel& ch = dma.channel(1);
    EXPECT_FALSE(ch.wide());
    EXPECT_EQ(ch.ready(true), 0x100u);
    EXPECT_EQ(ch.ready(false), 0u);  // programmed to read memory only

    std::vector<uint8_t> got(400);
    bool tc = true;
    EXPECT_EQ(ch.read(got.data(), 0x80, tc), 0x80u);
    EXPECT_FALSE(tc);
    bus.outp(0x0C, 0);
    EXPECT_EQ(bus.inp(0x02), 0x80);  // current address, low then high
    EXPECT_EQ(bus.inp(0x02), 0xFF);
    EXPECT_EQ(bus.inp(0x03), 0x7F);  // current count
    EXPECT_EQ(bus.inp(0x03), 0x00);
    EXPECT_EQ(ch.read(got.data() + 0x80, 400, tc), 0x80u);  // stops at the terminal count
    EXPECT_TRUE(tc);
    EXPECT_TRUE(dma.state(1).masked);
    EXPECT_EQ(ch.read(got.data(), 1, tc), 0u);
    EXPECT_EQ(bus.inp(0x08) & 0x0F, 0x02);  // terminal count of channel 1, cleared by reading
    EXPECT_EQ(bus.inp(0x08) & 0x0F, 0x00);
    EXPECT_TRUE(std::equal(got.begin(), got.begin() + 0x100, src.begin()));

    // The second piece starts the next page.
    program_dma(bus, 1, 0x30000, 300 - 0x100, read_demand);
    EXPECT_EQ(ch.read(got.data() + 0x100, 400, tc), 300u - 0x100);
    EXPECT_TRUE(tc);
    EXPECT_TRUE(std::equal(src.begin(), src.end(), got.begin()));
}

TEST_F(Pc, WordChannelMovesWordsWithinA128KPage)
{
    auto src = counting(0x40);
    memory.map_at(0x5FFE0, src.data(), src.size());
    program_dma(bus, 5, 0x5FFE0, 0x10, read_demand);
    EXPECT_EQ(dma.state(5).address, (0x5FFE0 >> 1) & 0xFFFF);
    EXPECT_EQ(dma.state(5).page, 0x05);
    DmaChannel& ch = dma.channel(5);
    EXPECT_TRUE(ch.wide());
    std::vector<uint8_t> got(0x20);
    bool tc = false;
    EXPECT_EQ(ch.read(got.data(), 0x10, tc), 0x10u);
    EXPECT_TRUE(tc);
    EXPECT_TRUE(std::equal(got.begin(), got.end(), src.begin()));
    EXPECT_EQ(bus.inp(0xD0) & 0x0F, 0x02);  // channel 5 is channel 1 of the second controller

    // Page bit 0 is not an address line on a word channel: 0x60000 is the start of page 6.
    program_dma(bus, 5, 0x60000, 0x10, read_demand);
    EXPECT_EQ(ch.read(got.data(), 0x10, tc), 0x10u);
    EXPECT_TRUE(std::equal(got.begin(), got.begin() + 0x20, src.begin() + 0x20));
}

TEST_F(Pc, AddressWrapsInsideThePageAndAutoInitialiseReloads)
{
    std::vector<uint8_t> page(0x10000);
    std::iota(page.begin(), page.end(), uint8_t{0});
    memory.map_at(0x40000, page.data(), page.size());
    program_dma(bus, 3, 0x4FFFE, 4, read_demand | 0x10);
    uint8_t got[8] = {};
    bool tc = false;
    EXPECT_EQ(dma.channel(3).read(got, 8, tc), 4u);
    EXPECT_TRUE(tc);
    EXPECT_EQ(std::vector<uint8_t>(got, got + 4), (std::vector<uint8_t>{0xFE, 0xFF, 0x00, 0x01}));
    EXPECT_FALSE(dma.state(3).masked);  // auto-initialised: ready for the same block again
    EXPECT_EQ(dma.channel(3).read(got, 2, tc), 2u);
    EXPECT_EQ(got[0], 0xFE);
}

TEST_F(Pc, MasksAndModesDecideWhatMoves)
{
    std::vector<uint8_t> buf(16, 0x5A);
    uint32_t at = memory.map_writable(buf.data(), buf.size());
    program_dma(bus, 1, at, 16, 0x04);  // device to memory
    uint8_t in[4] = {1, 2, 3, 4}, out[4];
    bool tc;
    EXPECT_EQ(dma.channel(1).read(out, 4, tc), 0u);
    EXPECT_EQ(dma.channel(1).write(in, 4, tc), 4u);
    EXPECT_EQ(buf[3], 4);
    bus.outp(0x0F, 0x0F);  // mask all
    EXPECT_EQ(dma.channel(1).write(in, 4, tc), 0u);
    EXPECT_EQ(dma.channel(1).ready(false), 0u);
    bus.outp(0x0E, 0);  // unmask all
    EXPECT_EQ(dma.channel(1).ready(false), 12u);
    bus.outp(0x08, 0x04);  // controller disabled
    EXPECT_EQ(dma.channel(1).write(in, 4, tc), 0u);
    bus.outp(0x0D, 0);  // master clear: everything masked again
    EXPECT_TRUE(dma.state(1).masked);
    EXPECT_EQ(dma.channel(4).ready(true), 0u);  // the cascade moves nothing
}

}  // namespace
}  // namespace host
