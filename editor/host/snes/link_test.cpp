// The frames the editor's cache makes, and the link that carries them to a file or a reader.
#include "editor/host/snes/link.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "editor/host/snes/frames.h"
#include "editor/host/snes/testing.h"
#include "editor/host/sound/pc.h"

namespace host {
namespace {

using snestest::Bytes;
using snestest::StreamBuilder;
using snestest::TempDir;

// Checks both stages of the editor's end of the link: SnesFrameWriter cuts a run of bytes into
// length-prefixed frames, and SnesLink gathers bytes until a frame is whole, then passes it to a
// sink, a file or a FIFO. StreamBuilder makes the input, and cat joins blocks into one expected
// value. The failure tests expect a single notice, after which the link discards what it is given.
// FifoReader is a live reading end on a thread; it has to be built before a link writes to its
// FIFO, and joined before its bytes are looked at.
Bytes cat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

TEST(SnesFrameWriter, GoldenFrames)
{
    struct Case {
        const char* what;
        Bytes stream;
        Bytes frames;
    };
    // Each expected value begins with the length, low byte first: a move is 08 00 because the
    // command byte and seven operands make eight. Moving 100 (hex) bytes from 2000 up to 3000
    // names the last bytes, 20FF and 30FF; the move down names the first ones, 3000 and 2000.
    const Case cases[] = {
        {"init: the module header to 1000",
         StreamBuilder().write(0x1000, snestest::module_header()).bytes(),
         cat({{0x19, 0x00, 0x0C, 0x00, 0x10, 0x14, 0x00},
              Bytes(8, 0x20),
              {0x14, 0x00, 0x14, 0x01, 0x14, 0x02, 0xD4, 0x02, 0x14, 0x03, 0x44, 0x03}})},
        {"a move up, copied from the top down",
         StreamBuilder().move(0x2000, 0x3000, 0x100).bytes(),
         {0x08, 0x00, 0x0E, 0xFF, 0x20, 0x00, 0x01, 0xFF, 0x30, 0x01}},
        {"a move down, copied from the bottom up",
         StreamBuilder().move(0x3000, 0x2000, 0x100).bytes(),
         {0x08, 0x00, 0x0E, 0x00, 0x30, 0x00, 0x01, 0x00, 0x20, 0x00}},
        {"a note",
         StreamBuilder().note(1, 48, 2).bytes(),
         {0x06, 0x00, 0x0F, 0x01, 0x30, 0x02, 0x00, 0x00}},
        {"play: the header frame, then the play frame",
         StreamBuilder().header().flush().play().bytes(),
         {0x03, 0x00, 0x0D, 0x00, 0x10, 0x03, 0x00, 0x02, 0x00, 0x00}},
        {"the mask", StreamBuilder().mask(0xFE).bytes(), {0x02, 0x00, 0x10, 0xFE}},
        {"nothing cached, no frame", StreamBuilder().flush().flush().bytes(), {}},
    };
    // The last case matters to the reader: an empty cache must give no bytes, as a frame of length
    // 0 counts as a bad stream there.
    for (const Case& c : cases) EXPECT_EQ(c.stream, c.frames) << c.what;
}

TEST(SnesFrameWriter, AFrameHoldsAtMost65535Bytes)
{
    struct Case {
        size_t n;
        std::vector<size_t> frames;
    };
    // The sizes sit on the edge of what a 16-bit length can say: 65535 fills one frame exactly,
    // one byte more needs a second frame, and 3 * 65535 + 2 leaves a tail of two.
    const Case cases[] = {
        {65535, {65535}}, {65536, {65535, 1}}, {3 * 65535 + 2, {65535, 65535, 65535, 2}}};
    for (const Case& c : cases)
        for (bool one_by_one : {false, true}) {
            Bytes data(c.n);
            // Neighbouring bytes differ by 7 (mod 256), so a byte lost, doubled or swapped where
            // two frames meet shows in the joined data.
            for (size_t i = 0; i < c.n; ++i) data[i] = static_cast<uint8_t>(i * 7);
            Bytes out;
            // The sink only appends, so the check does not depend on how many calls carry one
            // frame.
            SnesFrameWriter w(
                [&](std::span<const uint8_t> f) { out.insert(out.end(), f.begin(), f.end()); });
            if (one_by_one)
                for (uint8_t b : data) w.byte(b);
            else
                w.bytes(data);
            // Sends the part-filled last frame. After exactly 65535 bytes it must not add an empty
            // one.
            w.flush();
            // Length, payload, length, payload ...: the payloads joined are the data.
            Bytes joined;
            size_t at = 0;
            std::vector<size_t> lengths;
            while (at + 2 <= out.size()) {
                // The shift binds tighter than the |, so 01 00 reads as 1 and FF FF as 65535.
                const size_t len = out[at] | out[at + 1] << 8;
                lengths.push_back(len);
                joined.insert(joined.end(), out.begin() + at + 2, out.begin() + at + 2 + len);
                at += 2 + len;
            }
            // The loop also stops at a single stray byte, which only this check would notice.
            EXPECT_EQ(at, out.size());
            EXPECT_EQ(lengths, c.frames) << c.n << (one_by_one ? " byte by byte" : " as a block");
            EXPECT_EQ(joined, data);
        }
}

// ---- the link ----

TEST(SnesLink, DiscardsWithoutAPath)
{
    SnesLink link;
    int notices = 0;
    link.set_notice([&](const std::string&) { ++notices; });
    link.put(StreamBuilder().note(0, 1, 2).bytes());
    // Discarding is not the same as having failed: a link with nowhere to send drops its bytes
    // without a notice.
    EXPECT_TRUE(link.discarding());
    EXPECT_FALSE(link.failed());
    EXPECT_EQ(link.delivered(), 0u);
    EXPECT_EQ(notices, 0);
}

TEST(SnesLink, HandsWholeFramesToASink)
{
    std::vector<Bytes> frames;
    SnesLink link([&](std::span<const uint8_t> f) { frames.emplace_back(f.begin(), f.end()); });
    const Bytes f1 = StreamBuilder().note(1, 48, 2).bytes();
    const Bytes f2 = StreamBuilder().header().flush().play().bytes();
    // Fed byte by byte, the link has to find where each frame ends from the length bytes alone.
    for (uint8_t b : cat({f1, f2})) link.put(b);
    // f2 holds two frames. The first is 5 bytes, two of length and three for the header command,
    // hence the cut at 5.
    EXPECT_EQ(frames, (std::vector<Bytes>{f1, Bytes(f2.begin(), f2.begin() + 5),
                                          Bytes(f2.begin() + 5, f2.end())}));
    EXPECT_FALSE(link.discarding());
    // The count takes in the length bytes: 8 for the note's frame and 5 + 5 for the other two, 18
    // in all.
    EXPECT_EQ(link.delivered(), f1.size() + f2.size());
}

TEST(SnesLink, ThePcOwnsTheProgramsLink)
{
    Pc quiet;
    EXPECT_TRUE(quiet.snes_link().discarding());
    Bytes got;
    PcOptions o;
    o.snes_link = std::make_unique<SnesLink>(
        [&](std::span<const uint8_t> f) { got.insert(got.end(), f.begin(), f.end()); });
    // The options own the link through a unique_ptr, so they can only be moved in.
    Pc pc(std::move(o));
    pc.snes_link().put(StreamBuilder().stop().bytes());
    EXPECT_EQ(got, (Bytes{0x01, 0x00, 0x03}));
}

TEST(SnesLink, AppendsWholeFramesToAFile)
{
    TempDir dir;
    const auto path = dir / "stream.bin";
    snestest::spit(path, {0xAA});  // an earlier run's stream stays
    const Bytes f1 = StreamBuilder().note(1, 48, 2).bytes();
    const Bytes f2 = StreamBuilder().write(0x2000, Bytes(300, 0x55)).bytes();
    {
        // The block closes the link before the file is read for the last time.
        SnesLink link(path.string());
        link.put(f1);
        // The link is still open here, so the frame must have reached the file and not wait in a
        // buffer of the process. The 1 is the AA byte already there.
        EXPECT_EQ(snestest::slurp(path).size(), 1 + f1.size()) << "a whole frame goes at once";
        // The next frame byte by byte: nothing is written before its last byte.
        for (size_t i = 0; i + 1 < f2.size(); ++i) link.put(f2[i]);
        EXPECT_EQ(snestest::slurp(path).size(), 1 + f1.size());
        link.put(f2.back());
        // Only this link's own bytes count; the AA from before is left out.
        EXPECT_EQ(link.delivered(), f1.size() + f2.size());
        EXPECT_FALSE(link.discarding());
    }
    const std::string got = snestest::slurp(path);
    EXPECT_EQ(Bytes(got.begin(), got.end()), cat({{0xAA}, f1, f2}));
}

// Reads a FIFO on a thread until it has the bytes it wants (or a minute has gone: a hang),
// then closes its end.
struct FifoReader {
    // O_NONBLOCK lets the open return with no writer there yet. It runs on the caller's thread, so
    // once the constructor is done the FIFO has a reader and a link can open it.
    FifoReader(const std::string& path, size_t want)
        : fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC))
    {
        // Started in the body, when got and fd are already built, because the thread uses both at
        // once.
        thread = std::thread([this, want] {
            const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            uint8_t buf[4096];
            while (got.size() < want && std::chrono::steady_clock::now() < limit) {
                // Asking for no more than is still wanted leaves later bytes in the pipe. A result
                // of 0 (no writer yet) or -1 (a writer, but no bytes) both mean trying again in a
                // millisecond.
                const ssize_t n = ::read(fd, buf, std::min(sizeof buf, want - got.size()));
                if (n > 0)
                    got.insert(got.end(), buf, buf + n);
                else
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            ::close(fd);
        });
    }
    // A std::thread destroyed while joinable ends the process, so this covers a test that returns
    // early from an ASSERT.
    ~FifoReader() { join(); }
    void join()
    {
        // Makes a second call do nothing, as when the destructor follows an explicit join.
        if (thread.joinable()) thread.join();
    }
    int fd;
    // Filled by the thread without a lock: read it only after join().
    Bytes got;
    std::thread thread;
};

TEST(SnesLink, WritesIntoAFifoThatIsRead)
{
    TempDir dir;
    const auto path = (dir / "link").string();
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    StreamBuilder b;
    // More than a pipe holds, so the link must wait for the reader now and then.
    for (int i = 0; i < 5; ++i) b.write(0x2000, Bytes(60000, static_cast<uint8_t>(i))).flush();
    // Each write makes a frame of 60007 bytes (2 + 5 + 60000), 300035 for the five.
    const Bytes stream = b.bytes();
    FifoReader reader(path, stream.size());
    {
        SnesLink link(path);
        int notices = 0;
        link.set_notice([&](const std::string&) { ++notices; });
        link.put(stream);
        EXPECT_FALSE(link.failed()) << link.failure();
        EXPECT_EQ(notices, 0);
    }
    reader.join();
    EXPECT_EQ(reader.got, stream);
}

TEST(SnesLink, AFailureIsSaidOnceAndTheStreamDiscarded)
{
    TempDir dir;
    const auto fifo = (dir / "fifo").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::filesystem::create_directory(dir / "folder");
    struct Case {
        std::string path;
        const char* first_line;
        const char* detail;
    };
    // Four ways to fail: a FIFO nobody reads, a device that opens but refuses each write as full,
    // a folder, and a path whose parent does not exist.
    const Case cases[] = {
        {fifo, TXT_SNES_LINK_NO_READER, ""},
        {"/dev/full", TXT_SNES_LINK_CANNOT_WRITE, ": No space left on device"},
        {(dir / "folder").string(), TXT_SNES_LINK_CANNOT_WRITE, ": Is a directory"},
        {(dir / "no" / "such").string(), TXT_SNES_LINK_CANNOT_WRITE, ": No such file or directory"},
    };
    for (const Case& c : cases) {
        SnesLink link(c.path);
        std::vector<std::string> notices;
        link.set_notice([&](const std::string& n) { notices.push_back(n); });
        // The first put meets the failure; the other two must pass in silence.
        for (int i = 0; i < 3; ++i) link.put(StreamBuilder().note(0, 48, 1).bytes());
        ASSERT_EQ(notices.size(), 1u) << c.path;
        EXPECT_EQ(notices[0], std::string(c.first_line) + "\n" + c.path + c.detail + "\n" +
                                  TXT_SNES_LINK_DISCARDED);
        EXPECT_TRUE(link.failed());
        EXPECT_TRUE(link.discarding());
        EXPECT_EQ(link.failure(), notices[0]);
    }
}

TEST(SnesLink, AFailureBeforeTheNoticeIsToldWhenItIsSet)
{
    SnesLink link("/dev/full");
    link.put(StreamBuilder().stop().bytes());
    ASSERT_TRUE(link.failed());
    int notices = 0;
    // The failure came before anyone listened, so setting the function must report it. Setting
    // another, or putting more, must not report it again.
    link.set_notice([&](const std::string&) { ++notices; });
    link.set_notice([&](const std::string&) { ++notices; });
    link.put(StreamBuilder().stop().bytes());
    EXPECT_EQ(notices, 1);
}

TEST(SnesLink, AReaderThatGoesAwayRaisesNoSigpipe)
{
    // The test's process would end on SIGPIPE.
    struct sigaction sa {};
    ASSERT_EQ(sigaction(SIGPIPE, nullptr, &sa), 0);
    // If SIGPIPE were already ignored, surviving the writes below would prove nothing.
    ASSERT_EQ(sa.sa_handler, SIG_DFL);

    TempDir dir;
    const auto path = (dir / "link").string();
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    const Bytes first = StreamBuilder().note(1, 48, 2).bytes();
    FifoReader reader(path, first.size());  // reads the first frame, then closes its end
    SnesLink link(path);
    std::vector<std::string> notices;
    link.set_notice([&](const std::string& n) { notices.push_back(n); });
    link.put(first);
    // After the join the reading end is closed, so the puts that follow write into a pipe without
    // a reader.
    reader.join();
    for (int i = 0; i < 4; ++i) link.put(StreamBuilder().write(0x2000, Bytes(1000, 1)).bytes());
    EXPECT_EQ(reader.got, first);
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].substr(0, notices[0].find('\n')), TXT_SNES_LINK_NO_READER);
    EXPECT_TRUE(link.discarding());
    sigset_t pending;
    sigpending(&pending);
    // Had the link merely blocked the signal, it would still be pending here and strike on
    // unblocking.
    EXPECT_FALSE(sigismember(&pending, SIGPIPE));
}

TEST(SnesLink, AReaderThatTakesNothingIsGivenUp)
{
    TempDir dir;
    const auto path = (dir / "link").string();
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    const int rd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);  // never reads
    ASSERT_GE(rd, 0);
    // The short stall_ms keeps the wait for a reader that takes nothing brief.
    SnesLink link(path, {.stall_ms = 100});
    std::vector<std::string> notices;
    link.set_notice([&](const std::string& n) { notices.push_back(n); });
    // Four frames of 65007 bytes are far more than a pipe holds by default, so the link has to
    // wait and then give up.
    for (int i = 0; i < 4; ++i) link.put(StreamBuilder().write(0x2000, Bytes(65000, 1)).bytes());
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].substr(0, notices[0].find('\n')), TXT_SNES_LINK_STALLED);
    EXPECT_TRUE(link.discarding());
    ::close(rd);
}

TEST(SnesLink, TheProgramsLinkComesFromTheEnvironment)
{
    TempDir dir;
    const auto path = dir / "stream.bin";
    ::unsetenv("TRAKO_SNES_LINK");
    EXPECT_TRUE(snes_link_from_env()->discarding());
    ::setenv("TRAKO_SNES_LINK", "", 1);
    EXPECT_TRUE(snes_link_from_env()->discarding());
    ::setenv("TRAKO_SNES_LINK", path.c_str(), 1);
    {
        auto link = snes_link_from_env();
        EXPECT_EQ(link->path(), path.string());
        link->put(StreamBuilder().stop().bytes());
    }
    ::unsetenv("TRAKO_SNES_LINK");
    // The explicit length is needed because of the zero byte: a plain literal would end after the
    // first character.
    EXPECT_EQ(snestest::slurp(path), std::string("\x01\x00\x03", 3));
}

}  // namespace
}  // namespace host
