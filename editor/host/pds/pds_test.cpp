#include <gtest/gtest.h>

#include <poll.h>

#include <cstdlib>
#include <fstream>
#include <optional>

#include "editor/host/pds/card.h"
#include "editor/host/pds/console.h"
#include "editor/host/pds/socket_console.h"
#include "editor/host/pds/testing.h"
#include "editor/host/pds/wire.h"
#include "editor/host/ports/clock.h"

namespace host {
namespace {

TEST(PdsCard, PortsAsTheLinkSeesThem)
{
    PortBus bus;
    ManualClock clock;
    auto far = std::make_unique<LocalConsole>(clock);
    LocalConsole& console = *far;
    PdsCard card(std::move(far));
    card.attach(bus);

    EXPECT_EQ(bus.inp(0x300), 0xFF);
    bus.outp(0x302, 0xFF);
    bus.outp(0x306, 0x98);
    EXPECT_EQ(bus.inp(0x302), 0xFF);
    EXPECT_EQ(bus.inp(0x304), 0x00);
    EXPECT_TRUE(console.side.received().empty());

    bus.outp(0x302, 0x42);
    bus.outp(0x304, 0x15);  // strobe up: the console latches and answers high
    EXPECT_EQ(console.side.received(), std::vector<uint8_t>{0x42});
    EXPECT_EQ(bus.inp(0x304), 0x15);
    bus.outp(0x304, 0x15);  // no edge, no byte
    bus.outp(0x302, 0x43);
    bus.outp(0x304, 0x04);  // strobe down: the next byte, answered low
    EXPECT_EQ(console.side.received(), (std::vector<uint8_t>{0x42, 0x43}));
    EXPECT_EQ(bus.inp(0x304), 0x04);
    // Programming the card again leaves the control lines as they are.
    bus.outp(0x306, 0x98);
    EXPECT_EQ(bus.inp(0x304), 0x04);
    EXPECT_EQ(console.side.received().size(), 2u);
    EXPECT_EQ(bus.device_at(0x307), nullptr);
}

TEST(PdsCard, WithoutAConsoleTheAcknowledgeNeverComes)
{
    PortBus bus;
    PdsCard card;
    card.attach(bus);
    for (uint8_t c : {0x15, 0x04, 0x15}) {
        bus.outp(0x304, c);
        EXPECT_EQ(bus.inp(0x304) & PDS_ACK_BIT, 0);
    }
}

TEST(ConsoleSide, AcknowledgesAsItIsTold)
{
    struct Case {
        const char* what;
        AckPolicy policy;
        // Ack level right after bytes 0..3 are strobed (with 0x15, 0x04, 0x15, 0x04), and 2 s
        // later.
        std::vector<int> at_once, later;
    };
    const Case cases[] = {
        {"normal", {}, {1, 0, 1, 0}, {1, 0, 1, 0}},
        {"never", {AckPolicy::never}, {0, 0, 0, 0}, {0, 0, 0, 0}},
        {"never from byte 2", {AckPolicy::never, 0, 2}, {1, 0, 0, 0}, {1, 0, 0, 0}},
        {"late by 1.5 s", {AckPolicy::late}, {0, 1, 0, 1}, {1, 0, 1, 0}},
        {"late for byte 1 only", {AckPolicy::late, 1'500'000, 1, 2}, {1, 1, 1, 0}, {1, 0, 1, 0}},
    };
    for (const Case& c : cases) {
        ConsoleSide side(c.policy);
        std::vector<std::string> log;
        side.log = [&](const std::string& l) { log.push_back(l); };
        uint64_t t = 1000;
        bool strobe = false;
        for (int i = 0; i < 4; ++i) {
            strobe = !strobe;
            side.lines(static_cast<uint8_t>(0xA0 + i), strobe ? 0x15 : 0x04, t);
            EXPECT_EQ(side.ack(), c.at_once[i] != 0) << c.what << ", byte " << i;
            side.advance(t + 2'000'000);
            EXPECT_EQ(side.ack(), c.later[i] != 0) << c.what << ", byte " << i << " later";
            t += 3'000'000;
        }
        EXPECT_EQ(side.received(), (std::vector<uint8_t>{0xA0, 0xA1, 0xA2, 0xA3})) << c.what;
        ASSERT_GE(log.size(), 4u);
        EXPECT_EQ(log[0], "byte 000000 = A0");
        EXPECT_EQ(log[3], "byte 000003 = A3");
    }
}

TEST(ConsoleSide, OnlyStrobeEdgesCarryBytes)
{
    ConsoleSide side;
    side.lines(1, 0x04, 0);  // strobe starts low: no edge
    side.lines(2, 0x05, 0);  // edge
    side.lines(3, 0x15, 0);  // strobe still high
    side.lines(4, 0x00, 0);  // edge
    EXPECT_EQ(side.received(), (std::vector<uint8_t>{2, 4}));
    EXPECT_FALSE(side.ack());
}

TEST(ConsoleSide, PromisesOnlyTheBytesItAnswersAtOnce)
{
    constexpr uint64_t all = std::numeric_limits<uint64_t>::max();
    struct Case {
        const char* what;
        AckPolicy policy;
        std::vector<uint64_t> after;  // prompt_until() after 0, 1, 2, 3 bytes
    };
    const Case cases[] = {
        {"normal", {}, {all, all, all, all}},
        {"never", {AckPolicy::never}, {0, 1, 2, 3}},
        {"never from byte 2", {AckPolicy::never, 0, 2}, {2, 2, 2, 3}},
        {"late for byte 1 only", {AckPolicy::late, 1000, 1, 2}, {1, 1, all, all}},
        {"an empty range", {AckPolicy::never, 0, 2, 2}, {all, all, all, all}},
    };
    for (const Case& c : cases) {
        ConsoleSide side(c.policy);
        bool strobe = false;
        for (size_t i = 0; i < c.after.size(); ++i) {
            EXPECT_EQ(side.prompt_until(), c.after[i]) << c.what << ", after " << i << " bytes";
            strobe = !strobe;
            side.lines(0, strobe ? 0x15 : 0x04, 0);
        }
    }
}

// A peer that speaks the wire by hand, to see exactly what the card sends and how it takes
// the console's answers.
class FakePeer {
public:
    FakePeer()
    {
        char tmpl[] = "/tmp/trako-pds-peer-XXXXXX";
        if (!mkdtemp(tmpl)) throw std::runtime_error("mkdtemp failed");
        dir_ = tmpl;
        path = dir_ + "/peer.sock";
        lfd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
        if (::bind(lfd_, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 ||
            ::listen(lfd_, 1) != 0)
            throw std::runtime_error("cannot listen");
    }
    ~FakePeer()
    {
        if (fd_ >= 0) ::close(fd_);
        ::close(lfd_);
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    void accept() { fd_ = ::accept(lfd_, nullptr, nullptr); }
    void answer(bool level, uint64_t count, uint64_t promise)
    {
        uint8_t a[wire::ACK_LENGTH] = {wire::ACK, level};
        wire::put64(a + 2, count);
        wire::put64(a + 10, promise);
        ASSERT_EQ(::send(fd_, a, sizeof a, MSG_NOSIGNAL), static_cast<ssize_t>(sizeof a));
    }
    void raw(const std::string& bytes)
    {
        ASSERT_EQ(::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(bytes.size()));
    }
    // Everything the card sent that arrives within a short while.
    std::string received()
    {
        std::string got;
        pollfd p{fd_, POLLIN, 0};
        char buf[256];
        while (::poll(&p, 1, 100) > 0) {
            ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
            if (n <= 0) break;
            got.append(buf, static_cast<size_t>(n));
        }
        return got;
    }

    std::string path;

private:
    std::string dir_;
    int lfd_ = -1, fd_ = -1;
};

// Reads the acknowledge line a few times over a short while, as a waiting link would.
bool ack_after_a_while(ConsoleEnd& far)
{
    for (int i = 0; i < 20; ++i) {
        far.ack();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return far.ack();
}

TEST(SocketConsole, TakesPromisedBytesItselfAndIgnoresOvertakenAnswers)
{
    FakePeer peer;
    SocketConsole far(peer.path);
    ASSERT_TRUE(far.connected()) << far.error();
    peer.accept();

    // No promise yet: the byte waits for the console's answer.
    far.lines(0x41, 0x15);
    EXPECT_FALSE(ack_after_a_while(far));
    EXPECT_EQ(peer.received(), "L\x41\x15");
    peer.answer(true, 1, 3);  // taken; bytes 1 and 2 will be answered at once
    EXPECT_TRUE(ack_after_a_while(far));

    // Within the promise: acknowledged here, the console is only told.
    far.lines(0x42, 0x04);
    EXPECT_FALSE(far.ack());
    far.lines(0x43, 0x04);  // no edge: no byte
    far.lines(0x44, 0x15);
    EXPECT_TRUE(far.ack());
    EXPECT_EQ(peer.received(),
              "B\x42\x04L\x43\x04"
              "B\x44\x15");
    // An answer the console gave before it saw those bytes cannot move the line.
    peer.answer(false, 1, 3);
    EXPECT_TRUE(ack_after_a_while(far));

    // Past the promise: the console's answer again, and one that counts every byte counts.
    far.lines(0x45, 0x04);
    EXPECT_TRUE(ack_after_a_while(far));
    EXPECT_EQ(peer.received(), "L\x45\x04");
    peer.answer(false, 4, 4);
    EXPECT_FALSE(ack_after_a_while(far));
}

TEST(SocketConsole, AnAnswerItCannotReadDropsTheConsole)
{
    FakePeer peer;
    SocketConsole far(peer.path);
    peer.accept();
    far.lines(1, 0x15);
    peer.raw("Z");
    EXPECT_FALSE(ack_after_a_while(far));
    EXPECT_FALSE(far.connected());
    EXPECT_NE(far.error().find(peer.path), std::string::npos) << far.error();
    far.lines(2, 0x04);  // a lost console takes nothing and says nothing more
    EXPECT_FALSE(far.ack());
}

TEST(Decoders, RawIsAlwaysThere)
{
    ASSERT_FALSE(decoders().empty());
    EXPECT_STREQ(decoders()[0].name, "raw");
    EXPECT_NE(make_decoder("raw"), nullptr);
    EXPECT_EQ(make_decoder("no such target"), nullptr);
}

TEST(ConsoleFromEnv, NoSettingMeansNoConsoleAndABadOneIsSaid)
{
    unsetenv("TRAKO_PDS");
    EXPECT_NE(dynamic_cast<NoConsole*>(console_from_env().get()), nullptr);
    setenv("TRAKO_PDS", "/nonexistent/trako/console.sock", 1);
    std::string why;
    auto far = console_from_env(&why);
    auto* s = dynamic_cast<SocketConsole*>(far.get());
    ASSERT_NE(s, nullptr);
    EXPECT_FALSE(s->connected());
    EXPECT_NE(why.find("/nonexistent/trako/console.sock"), std::string::npos) << why;
    EXPECT_FALSE(far->ack());
    far->lines(1, 1);  // nothing to send to: no crash, no signal
    unsetenv("TRAKO_PDS");
}

// Reads the card's input port until the acknowledge line is at level. The limit of a minute
// only catches a console that never answers: on a loaded machine it may not run for seconds.
bool wait_ack(PortBus& bus, bool level)
{
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (((bus.inp(0x304) & PDS_ACK_BIT) != 0) != level) {
        if (std::chrono::steady_clock::now() > limit) return false;
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    return true;
}

TEST(PdsConsoleProcess, LatchesOnEdgesAndAnswersOverTheSocket)
{
    pdstest::ConsoleProcess console;
    PortBus bus;
    {
        auto far = std::make_unique<SocketConsole>(console.socket);
        ASSERT_TRUE(far->connected()) << far->error();
        PdsCard card(std::move(far));
        card.attach(bus);
        bus.outp(0x302, 0xFF);
        bus.outp(0x306, 0x98);
        const uint8_t bytes[] = {0x31, 0x00, 0xFF, 0x7E};
        bool strobe = false;
        for (uint8_t b : bytes) {
            strobe = !strobe;
            bus.outp(0x302, b);
            bus.outp(0x304, strobe ? 0x15 : 0x04);
            ASSERT_TRUE(wait_ack(bus, strobe)) << "no acknowledge for " << int(b);
        }
        bus.detach(card);
    }  // the card hangs up; the console finishes
    EXPECT_EQ(console.wait(), 0);
    EXPECT_EQ(pdstest::slurp(console.dump), std::string("\x31\x00\xFF\x7E", 4));
    std::string log = pdstest::slurp(console.log);
    EXPECT_NE(log.find("mode 98"), std::string::npos) << log;
    EXPECT_NE(log.find("byte 000002 = FF"), std::string::npos) << log;
    EXPECT_NE(log.find("closed after 4 bytes"), std::string::npos) << log;
}

TEST(PdsConsoleProcess, NeverAcknowledgesPastItsCount)
{
    pdstest::ConsoleProcess console({"--ack", "never", "--from", "1"});
    PortBus bus;
    PdsCard card(std::make_unique<SocketConsole>(console.socket));
    card.attach(bus);
    bus.outp(0x302, 1);
    bus.outp(0x304, 0x15);
    ASSERT_TRUE(wait_ack(bus, true));
    bus.outp(0x302, 2);
    bus.outp(0x304, 0x04);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_NE(bus.inp(0x304) & PDS_ACK_BIT, 0);  // still high: byte 2 was taken, not answered
}

TEST(PdsConsoleProcess, AConsoleThatJoinsLaterLearnsWhereTheLinesStand)
{
    char tmpl[] = "/tmp/trako-pds-join-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string path = std::string(tmpl) + "/console.sock";
    PortBus bus;
    auto first = std::make_unique<pdstest::ConsoleProcess>(std::vector<std::string>{}, path);
    auto card = std::make_unique<PdsCard>(std::make_unique<SocketConsole>(path));
    card->attach(bus);
    bus.outp(0x306, 0x98);
    bus.outp(0x302, 1);
    bus.outp(0x304, 0x15);  // strobe left high
    ASSERT_TRUE(wait_ack(bus, true));
    first.reset();  // that console goes away

    pdstest::ConsoleProcess second({}, path);
    bus.outp(0x302, 0xFF);
    bus.outp(0x306, 0x98);             // programming the card again finds the new console
    EXPECT_TRUE(wait_ack(bus, true));  // it answers the strobe as it stands
    bus.outp(0x302, 2);
    bus.outp(0x304, 0x04);  // an edge for the new console
    EXPECT_TRUE(wait_ack(bus, false));
    bus.detach(*card);
    card.reset();  // hangs up
    EXPECT_EQ(second.wait(), 0);
    EXPECT_EQ(pdstest::slurp(second.dump), "\x02");
    std::filesystem::remove_all(tmpl);
}

// pds-console as the card sees it on the wire: what it promises, and what it answers.
TEST(PdsConsoleProcess, PromisesWhatItAnswersAtOnceAndAnswersTheRest)
{
    pdstest::ConsoleProcess console(
        {"--ack", "late", "--delay-ms", "50", "--from", "2", "--until", "3"});
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, console.socket.c_str(), console.socket.size() + 1);
    ASSERT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
    struct Answer {
        bool level;
        uint64_t count, promise;
    };
    // The next answer, if one comes within timeout_ms: a short while where none may come, a
    // minute (only a hang) where one must.
    auto answer = [&](int timeout_ms) -> std::optional<Answer> {
        uint8_t a[wire::ACK_LENGTH];
        size_t have = 0;
        pollfd p{fd, POLLIN, 0};
        while (have<sizeof a&& ::poll(&p, 1, timeout_ms)> 0) {
            ssize_t n = ::recv(fd, a + have, sizeof a - have, 0);
            if (n <= 0) break;
            have += static_cast<size_t>(n);
        }
        if (have < sizeof a) return std::nullopt;
        EXPECT_EQ(a[0], wire::ACK);
        return Answer{a[1] != 0, wire::get64(a + 2), wire::get64(a + 10)};
    };
    auto send = [&](const std::string& m) {
        ASSERT_EQ(::send(fd, m.data(), m.size(), MSG_NOSIGNAL), static_cast<ssize_t>(m.size()));
    };

    auto first = answer(60'000);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->count, 0u);
    EXPECT_EQ(first->promise, 2u);  // byte 2 comes late
    send(
        "B\x10\x15"
        "B\x11\x04");  // taken by the card itself: no answer
    EXPECT_FALSE(answer(100));
    send(std::string("L\x12\x15", 3));
    auto next = answer(60'000);  // the bytes after it will come at once: promised straight away
    ASSERT_TRUE(next);
    EXPECT_FALSE(next->level);
    EXPECT_EQ(next->count, 3u);
    EXPECT_GT(next->promise, 1000u);
    auto late = answer(60'000);  // and the late one is answered late
    ASSERT_TRUE(late);
    EXPECT_TRUE(late->level);
    EXPECT_EQ(late->count, 3u);
    send(std::string("B\x13\x04", 3));
    EXPECT_FALSE(answer(100));
    ::close(fd);
    ASSERT_EQ(console.wait(), 0);
    EXPECT_EQ(pdstest::slurp(console.dump), "\x10\x11\x12\x13");
}

TEST(PdsConsoleProgram, CommandLine)
{
    using pdstest::run_program;
    const std::string prog = pdstest::pds_console_path();
    EXPECT_EQ(run_program({prog, "--help"}), 0);
    EXPECT_EQ(run_program({prog, "--decode", "list"}), 0);
    EXPECT_EQ(run_program({prog}), 2);
    EXPECT_EQ(run_program({prog, "--socket", "/tmp/x", "--ack", "sometimes"}), 2);
    EXPECT_EQ(run_program({prog, "--socket", "/tmp/x", "--from", "-3"}), 2);
    EXPECT_EQ(run_program({prog, "--socket", "/tmp/x", "--decode", "nothing"}), 2);
    EXPECT_EQ(run_program({prog, "--socket"}), 2);
    // A path that is someone's file is left alone.
    char tmpl[] = "/tmp/trako-pds-file-XXXXXX";
    int fd = mkstemp(tmpl);
    ASSERT_GE(fd, 0);
    ::close(fd);
    EXPECT_EQ(run_program({prog, "--socket", tmpl, "--once"}), 1);
    EXPECT_TRUE(std::filesystem::is_regular_file(tmpl));
    std::filesystem::remove(tmpl);
}

}  // namespace
}  // namespace host
