#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "editor/host/pds/card.h"
#include "editor/host/pds/console.h"
#include "editor/host/pds/testing.h"
#include "editor/host/ports/board.h"
#include "editor/host/ports/clock.h"
#include "editor/link/pds_link.h"
#include "editor/ui/testing.h"

namespace pds {
namespace {

using Trace = std::vector<host::RecordingDevice::Access>;
host::RecordingDevice::Access W(uint16_t port, uint16_t v) { return {true, 8, port, v}; }
host::RecordingDevice::Access R(uint16_t port, uint16_t v) { return {false, 8, port, v}; }

// Replies are taken in order over the device's life, so later ones are appended.
void more(host::RecordingDevice& d, std::initializer_list<uint16_t> r)
{
    d.replies.insert(d.replies.end(), r);
}

struct Recorded {
    Recorded() { bus.attach(0x300, 0x306, card); }
    ui::TestUi t;
    host::ManualClock clk;
    host::Board board{clk};
    host::PortBus& bus = board.bus;
    host::RecordingDevice card;
    PdsLink link{board, t.ui};
};

TEST(PdsLink, NothingIsSentBeforeInit)
{
    Recorded x;
    const uint8_t block[] = {1, 2, 3};
    EXPECT_EQ(x.link.PDS_STATUS(), 0);
    EXPECT_EQ(x.link.PDS_OUTBYTE(0x42), 0);
    x.link.PDS_OUTLONG(0x12345678);
    EXPECT_EQ(x.link.PDS_OUTBLOCK(block, 3), 1);
    EXPECT_TRUE(x.card.trace.empty());
    EXPECT_TRUE(x.t.keys.seen.empty());
    EXPECT_EQ(x.clk.t_, 0u);
}

TEST(PdsLink, ExactPortOrderForInitAndEachByte)
{
    Recorded x;
    x.link.PDS_INIT();
    EXPECT_EQ(x.card.trace, (Trace{W(0x302, 0xFF), W(0x306, 0x98)}));
    EXPECT_EQ(x.link.PDS_STATUS(), 1);
    EXPECT_GE(x.clk.t_, 10'000u);  // the console gets its 10 ms

    // First byte: strobe with 0x15, expect bit 4 high; the console answers on the third poll.
    x.card.trace.clear();
    x.card.replies = {0x05, 0x05, 0x15, 0x04};
    EXPECT_EQ(x.link.PDS_OUTBYTE(0x31), 1);
    EXPECT_EQ(x.card.trace, (Trace{W(0x302, 0x31), W(0x304, 0x15), R(0x304, 0x05), R(0x304, 0x05),
                                   R(0x304, 0x15)}));
    EXPECT_EQ(x.link.H_STAT, 0x04);
    // Second byte: 0x04, expect bit 4 low; other input bits are ignored.
    x.card.trace.clear();
    EXPECT_EQ(x.link.PDS_OUTBYTE(0x80), 1);
    EXPECT_EQ(x.card.trace, (Trace{W(0x302, 0x80), W(0x304, 0x04), R(0x304, 0x04)}));
    EXPECT_EQ(x.link.H_STAT, 0x15);

    // A long goes most significant byte first.
    x.card.trace.clear();
    more(x.card, {0xF0, 0x00, 0xFF, 0x0F});
    x.link.PDS_OUTLONG(0x18414);
    EXPECT_EQ(x.card.trace,
              (Trace{W(0x302, 0x00), W(0x304, 0x15), R(0x304, 0xF0), W(0x302, 0x01), W(0x304, 0x04),
                     R(0x304, 0x00), W(0x302, 0x84), W(0x304, 0x15), R(0x304, 0xFF), W(0x302, 0x14),
                     W(0x304, 0x04), R(0x304, 0x0F)}));

    // An empty block sends nothing and succeeds.
    x.card.trace.clear();
    EXPECT_EQ(x.link.PDS_OUTBLOCK(nullptr, 0), 0);
    EXPECT_TRUE(x.card.trace.empty());

    // An odd number of bytes acknowledged: a second init keeps the phase.
    more(x.card, {0x10});
    EXPECT_EQ(x.link.PDS_OUTBYTE(7), 1);
    EXPECT_EQ(x.link.H_STAT, 0x04);
    x.card.trace.clear();
    x.link.PDS_INIT();
    more(x.card, {0x00});
    EXPECT_EQ(x.link.PDS_OUTBYTE(8), 1);
    EXPECT_EQ(x.card.trace,
              (Trace{W(0x302, 0xFF), W(0x306, 0x98), W(0x302, 8), W(0x304, 0x04), R(0x304, 0x00)}));
    EXPECT_TRUE(x.t.keys.seen.empty());
}

// A console on a fake clock that answers when the 18.2 Hz clock reaches a given tick. Every read
// of its port takes a microsecond.
class TimedConsole : public host::PortDevice {
public:
    TimedConsole(host::ManualClock& clk, int64_t ack_tick) : clk_(clk), ack_tick_(ack_tick) {}
    uint8_t read8(uint16_t port) override
    {
        if (port != 0x304) return 0xFF;
        ++reads;
        clk_.advance_us(1);
        if (ack_tick_ >= 0 && ticks_now(clk_) >= static_cast<uint64_t>(ack_tick_)) level_ = strobe_;
        return level_ ? 0x10 : 0x00;
    }
    void write8(uint16_t port, uint8_t v) override
    {
        ++writes;
        if (port == 0x304) strobe_ = v & 1;
    }
    int reads = 0, writes = 0;

private:
    host::ManualClock& clk_;
    int64_t ack_tick_;
    bool strobe_ = false, level_ = false;
};

// Records how the wait sleeps.
class SleepLog : public host::ManualClock {
public:
    void sleep_us(uint64_t us) override
    {
        if (sleeps.empty()) first_sleep_at = t_;
        sleeps.push_back(us);
        ManualClock::sleep_us(us);
    }
    std::vector<uint64_t> sleeps;
    uint64_t first_sleep_at = 0;
};

TEST(PdsLink, TimeOutOnTheFakeClock)
{
    struct Case {
        int64_t ack_tick;  // -1: never
        int16_t result;
    };
    const Case cases[] = {{0, 1}, {1, 1}, {17, 1}, {18, 1}, {19, 0}, {25, 0}, {-1, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "ack at tick " << c.ack_tick);
        ui::TestUi t;
        SleepLog clk;
        host::Board board{clk};
        TimedConsole console(clk, c.ack_tick);
        board.bus.attach(0x300, 0x306, console);
        PdsLink link(board, t.ui);
        link.PDS_INIT();
        clk.t_ = 0;  // the byte's strobe starts tick 0
        clk.sleeps.clear();
        if (c.result == 0) t.keys.key(' ');

        EXPECT_EQ(link.PDS_OUTBYTE(0x55), c.result);
        EXPECT_EQ(link.PDS_STATUS(), c.result);
        for (uint64_t s : clk.sleeps) EXPECT_LE(s, SLEEP_MAX_US);
        if (!clk.sleeps.empty()) {
            EXPECT_GE(clk.first_sleep_at, SPIN_US);  // about 100 us of polling first
        }
        if (c.result) {
            EXPECT_EQ(link.H_STAT, 0x04);
            EXPECT_TRUE(t.keys.seen.empty());
            continue;
        }
        // Given up at the 19th tick, not much later.
        EXPECT_EQ(ticks_now(clk), 19u);
        EXPECT_EQ(link.H_STAT, 0x15);  // left as it was
        ASSERT_EQ(t.keys.seen.size(), 1u);
        EXPECT_TRUE(t.keys.seen[0].contains("Target computer is not responding"));

        // Down: every later send fails at once, silently, touching nothing.
        const int reads = console.reads, writes = console.writes;
        const uint64_t now = clk.t_;
        const uint8_t block[] = {1, 2, 3, 4};
        EXPECT_EQ(link.PDS_OUTBYTE(1), 0);
        EXPECT_EQ(link.PDS_OUTBLOCK(block, 4), 1);
        link.PDS_OUTLONG(0xDEADBEEF);
        EXPECT_EQ(console.reads, reads);
        EXPECT_EQ(console.writes, writes);
        EXPECT_EQ(clk.t_, now);
        EXPECT_EQ(t.keys.seen.size(), 1u);
    }
}

TEST(PdsLink, TheFirstFailureStopsABlock)
{
    ui::TestUi t;
    host::ManualClock clk;
    host::Board board{clk};
    // Acknowledges the first three bytes only.
    host::PdsCard card(
        std::make_unique<host::LocalConsole>(clk, host::AckPolicy{host::AckPolicy::never, 0, 3}));
    card.attach(board.bus);
    auto& console = static_cast<host::LocalConsole&>(card.far_side());
    PdsLink link(board, t.ui);
    link.PDS_INIT();
    t.keys.key(' ');
    const uint8_t block[] = {10, 11, 12, 13, 14, 15};
    EXPECT_EQ(link.PDS_OUTBLOCK(block, 6), 1);
    EXPECT_EQ(console.side.received(), (std::vector<uint8_t>{10, 11, 12, 13}));
    EXPECT_EQ(t.keys.seen.size(), 1u);
    EXPECT_EQ(link.PDS_STATUS(), 0);
}

// A late acknowledge must not let a later byte pass without a strobe edge of its own.
TEST(PdsLink, LateAcknowledgeDoesNotDesynchroniseTheToggle)
{
    struct Case {
        const char* what;
        host::AckPolicy first_byte;  // for byte 0; the rest are answered at once
        // Bytes 1 and 2, each sent after a fresh init: taken by the link?
        int16_t second, third;
    };
    const Case cases[] = {
        // The answer to byte 0 comes 2 s late; byte 1 must still be strobed and answered.
        {"late", {host::AckPolicy::late, 2'000'000, 0, 1}, 1, 1},
        // No answer to byte 0 at all: the line already stands where byte 1 would wait for it,
        // so byte 1 cannot be told apart and fails; byte 2 goes through in step again.
        {"never", {host::AckPolicy::never, 0, 0, 1}, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ui::TestUi t;
        host::ManualClock clk;
        host::Board board{clk};
        host::PdsCard card(std::make_unique<host::LocalConsole>(clk, c.first_byte));
        card.attach(board.bus);
        auto& console = static_cast<host::LocalConsole&>(card.far_side());
        PdsLink link(board, t.ui);
        t.keys.key(' ').key(' ').key(' ');

        link.PDS_INIT();
        EXPECT_EQ(link.PDS_OUTBYTE(0xA0), 0);
        clk.advance_us(3'000'000);  // whatever answer was coming has come
        link.PDS_INIT();
        EXPECT_EQ(link.PDS_OUTBYTE(0xA1), c.second);
        link.PDS_INIT();
        EXPECT_EQ(link.PDS_OUTBYTE(0xA2), c.third);
        EXPECT_EQ(link.PDS_OUTBYTE(0xA3), 1);
        // Every byte reached the console on a strobe edge of its own.
        EXPECT_EQ(console.side.received(), (std::vector<uint8_t>{0xA0, 0xA1, 0xA2, 0xA3}));
        EXPECT_EQ(t.keys.seen.size(), c.second ? 1u : 2u);
    }
}

std::vector<uint8_t> random_block(size_t n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::vector<uint8_t> b(n);
    for (uint8_t& x : b) x = static_cast<uint8_t>(rng());
    return b;
}

// The link on a card of its own, wired to a pds-console; the card hangs up when it goes.
// Bytes go only once the console has served the connection its first answer: a console
// process that the machine has not run yet is not a console that does not answer.
struct OverSocket {
    OverSocket(const host::pdstest::ConsoleProcess& console, ui::Ui& ui)
        : card(std::make_unique<host::SocketConsole>(console.socket)), link(board, ui)
    {
        card.attach(board.bus);
        link.PDS_INIT();
        served = console.wait_log("connected\n");
    }
    host::SteadyClock clock;
    host::Board board{clock};
    host::PdsCard card;
    PdsLink link;
    bool served = false;
};

TEST(PdsLinkToConsole, ABlockArrivesWholeAndInOrder)
{
    struct Case {
        const char* what;
        std::vector<std::string> args;
    };
    const Case cases[] = {
        {"answering at once", {}},
        // Late, but well inside the second: the wait's sleeping phase.
        {"some answers late",
         {"--ack", "late", "--delay-ms", "30", "--from", "100", "--until", "104"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        host::pdstest::ConsoleProcess console(c.args);
        const std::vector<uint8_t> block = random_block(3000, 7);
        ui::TestUi t;
        {
            OverSocket x(console, t.ui);
            ASSERT_TRUE(x.served);
            EXPECT_EQ(x.link.PDS_OUTBLOCK(block), 0);
            x.link.PDS_OUTLONG(0x18414);
            EXPECT_EQ(x.link.PDS_STATUS(), 1);
        }
        ASSERT_EQ(console.wait(), 0);
        std::string got = host::pdstest::slurp(console.dump);
        std::string want(block.begin(), block.end());
        want += std::string("\x00\x01\x84\x14", 4);
        EXPECT_EQ(got.size(), want.size());
        EXPECT_TRUE(got == want);
        EXPECT_TRUE(t.keys.seen.empty());
    }
}

TEST(PdsLinkToConsole, AConsoleThatStopsAnsweringTakesTheLinkDownOnce)
{
    host::pdstest::ConsoleProcess console({"--ack", "never", "--from", "500"});
    const std::vector<uint8_t> block = random_block(1000, 9);
    ui::TestUi t;
    t.keys.key(' ');
    {
        OverSocket x(console, t.ui);
        ASSERT_TRUE(x.served);
        EXPECT_EQ(x.link.PDS_OUTBLOCK(block), 1);
        EXPECT_EQ(x.link.PDS_STATUS(), 0);
        EXPECT_EQ(x.link.PDS_OUTBLOCK(block), 1);  // at once, and silently
    }
    ASSERT_EQ(console.wait(), 0);
    std::string got = host::pdstest::slurp(console.dump);
    EXPECT_TRUE(got ==
                std::string(block.begin(), block.begin() + 501));  // byte 500 taken, unanswered
    ASSERT_EQ(t.keys.seen.size(), 1u);
    EXPECT_TRUE(t.keys.seen[0].contains("Target computer is not responding"));
}

// The card never waits on the socket: bytes the console promised but does not read only go as
// far as the socket takes them, and the link times out instead of hanging.
TEST(PdsLinkToConsole, AConsoleThatStopsReadingTakesTheLinkDownInsteadOfHangingIt)
{
    host::pdstest::ConsoleProcess console;
    const std::vector<uint8_t> block = random_block(200'000, 11);
    ui::TestUi t;
    t.keys.key(' ');
    {
        OverSocket x(console, t.ui);
        // Stopped only once it has promised the card its first window: stopped before, it
        // would promise nothing, and the block's first byte would wait for an answer.
        ASSERT_TRUE(x.served);
        console.pause(true);
        EXPECT_EQ(x.link.PDS_OUTBLOCK(block), 1);
        EXPECT_EQ(x.link.PDS_STATUS(), 0);
        console.pause(false);
    }
    ASSERT_EQ(console.wait(), 0);
    const std::string got = host::pdstest::slurp(console.dump);
    EXPECT_GT(got.size(), 0u);
    EXPECT_LT(got.size(), block.size());
    EXPECT_TRUE(got == std::string(block.begin(), block.begin() + static_cast<long>(got.size())));
    ASSERT_EQ(t.keys.seen.size(), 1u);
    EXPECT_TRUE(t.keys.seen[0].contains("Target computer is not responding"));
}

}  // namespace
}  // namespace pds
