// The console end of the link: frames taken apart, commands logged and applied to the image,
// the errors of a bad stream, and the module read back through the header.
#include "editor/host/snes/console.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "editor/core/crunch.h"
#include "editor/host/snes/testing.h"

namespace host {
namespace {

using snestest::Bytes;
using snestest::StreamBuilder;

// The log lines in the order they came, and the result of end(), which is false also when an
// earlier feed() had failed.
struct Fed {
    std::vector<std::string> lines;
    bool ok = false;
};

// Feeds the stream in pieces of `piece` bytes and ends it.
Fed run(SnesConsole& c, const Bytes& stream, size_t piece = SIZE_MAX)
{
    Fed r;
    c.log = [&](const std::string& l) { r.lines.push_back(l); };
    // Taking the smaller of piece and what is left keeps the default SIZE_MAX from overflowing at;
    // the whole stream then goes in one call. The results of feed() can be ignored, because end()
    // reports a bad stream too.
    for (size_t at = 0; at < stream.size(); at += std::min(piece, stream.size() - at))
        c.feed(std::span<const uint8_t>(stream).subspan(at, std::min(piece, stream.size() - at)));
    r.ok = c.end();
    return r;
}

// The command lines only.
std::vector<std::string> commands(const Fed& r)
{
    std::vector<std::string> out;
    // Searching backwards from position 0 can match only at the start of the line.
    for (const std::string& l : r.lines)
        if (l.rfind("cmd ", 0) == 0) out.push_back(l);
    return out;
}

// Each stream holds exactly one command, so the console's command count must be 1 and the one
// command line must match completely, the operands, ranges and marks included.
TEST(SnesConsole, OneLinePerCommand)
{
    struct Case {
        Bytes stream;
        const char* line;
    };
    // The write of 17 bytes is one more than the preview shows, so it is the shortest that ends in
    // dots. The raw streams carry operands that draw a mark, and the empty move shows its bare
    // operands because it has no ranges to print.
    const Case cases[] = {
        {StreamBuilder().play().bytes(), "cmd 02 play"},
        {StreamBuilder().raw({0x02, 0x01, 0x00}).bytes(), "cmd 02 play 01 00 ! not 00 00"},
        {StreamBuilder().stop().bytes(), "cmd 03 stop"},
        {StreamBuilder().write(0x1014, {0x00, 0xFF}).bytes(),
         "cmd 0C write 1014-1015 (2 bytes) 00 FF"},
        {StreamBuilder().write(0x2000, Bytes(17, 0xAB)).bytes(),
         "cmd 0C write 2000-2010 (17 bytes) AB AB AB AB AB AB AB AB AB AB AB AB AB AB AB AB ..."},
        {StreamBuilder().write(0x2000, {}).bytes(), "cmd 0C write 2000 (0 bytes)"},
        {StreamBuilder().header().bytes(), "cmd 0D header 1000"},
        {StreamBuilder().raw({0x0D, 0x00, 0x20}).bytes(),
         "cmd 0D header 2000 ! the module header is at 1000"},
        {StreamBuilder().move(0x2000, 0x3000, 0x100).bytes(),
         "cmd 0E move 2000-20FF to 3000-30FF (256 bytes, top down)"},
        {StreamBuilder().move(0x3000, 0x2000, 0x100).bytes(),
         "cmd 0E move 3000-30FF to 2000-20FF (256 bytes, bottom up)"},
        {StreamBuilder().move_raw(0x2000, 0x100, 0x3000, 0).bytes(),
         "cmd 0E move 2000-20FF to 3000-30FF (256 bytes, bottom up) ! against the direction rule"},
        {StreamBuilder().move_raw(0x2000, 0, 0x3000, 1).bytes(),
         "cmd 0E move 0 bytes (a 2000 b 3000 dir 1)"},
        {StreamBuilder().note(1, 48, 2).bytes(), "cmd 0F note channel 1 note 48 patch 2"},
        {StreamBuilder().raw({0x0F, 1, 48, 2, 0, 9}).bytes(),
         "cmd 0F note channel 1 note 48 patch 2 00 09 ! not 00 00"},
        {StreamBuilder().mask(0x7F).bytes(), "cmd 10 mask 7F"},
    };
    for (const Case& c : cases) {
        SnesConsole con;
        const Fed r = run(con, c.stream);
        EXPECT_TRUE(r.ok) << c.line << ": " << con.error();
        EXPECT_EQ(commands(r), std::vector<std::string>{c.line});
        EXPECT_EQ(con.commands(), 1u);
        // The expected count comes from the expected line itself: a '!' in it means one flagged
        // command.
        EXPECT_EQ(con.flagged(), std::string(c.line).find('!') != std::string::npos ? 1u : 0u)
            << c.line;
    }
}

// The log and the image must depend only on the frames, not on how the bytes are handed to feed().
TEST(SnesConsole, FramesAreLoggedAndJoined)
{
    // A write cut across three frames, and a note whose operands run into the next frame.
    Bytes data(100);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i);
    Bytes cmds = StreamBuilder().write(0x2000, data).note(3, 60, 4).bytes();
    // Drops the builder's two length bytes, so that the commands can be framed anew at other
    // places.
    cmds.erase(cmds.begin(), cmds.begin() + 2);  // one frame's payload: the commands alone
    // The write takes 1 + 4 + 100 bytes and the note 1 + 5, together 111.
    ASSERT_EQ(cmds.size(), 111u);
    StreamBuilder cut;
    // The first frame ends inside the write's operands, the second inside its block. The third
    // carries the block's end at 105 and three bytes of the note, and the fourth the note's last
    // three.
    const size_t cuts[] = {0, 3, 50, 108, 111};
    for (int i = 0; i < 4; ++i)
        cut.raw(Bytes(cmds.begin() + cuts[i], cmds.begin() + cuts[i + 1])).flush();
    // Whole, byte by byte, and in sevens, which splits lengths, operands and data at changing
    // places.
    for (size_t piece : {SIZE_MAX, size_t{1}, size_t{7}}) {
        SnesConsole c;
        const Fed r = run(c, cut.bytes(), piece);
        ASSERT_TRUE(r.ok) << c.error();
        // The write's line follows frame 3 because it is logged when its last byte arrives. The
        // total of 111 bytes leaves out the eight bytes of frame lengths.
        EXPECT_EQ(r.lines, (std::vector<std::string>{
                               "frame 1: 3 bytes", "frame 2: 47 bytes", "frame 3: 58 bytes",
                               "cmd 0C write 2000-2063 (100 bytes) 00 01 02 03 04 05 06 07 08 09 "
                               "0A 0B 0C 0D 0E 0F ...",
                               "frame 4: 3 bytes", "cmd 0F note channel 3 note 60 patch 4",
                               "end: 4 frames, 111 bytes, 2 commands, 0 flagged, 0 bytes written "
                               "outside 1000-EFFF"}));
        EXPECT_EQ(c.frames(), 4u);
        EXPECT_TRUE(std::equal(data.begin(), data.end(), c.image().begin() + 0x2000));
        // 2000 + 100 - 1 is 2063, the last byte written; the one after it must stay unmarked.
        EXPECT_TRUE(c.written(0x2063));
        EXPECT_FALSE(c.written(0x2064));
    }
}

TEST(SnesConsole, RandomStreamsCutAnywhereGiveTheSameImage)
{
    // Writes and moves in the editor's directions, cut into frames at random places and fed in
    // random pieces: the image is what the same commands do to plain memory.
    std::mt19937 rng(18);
    auto pick = [&](uint32_t lo, uint32_t hi) {
        return std::uniform_int_distribution<uint32_t>(lo, hi)(rng);
    };
    for (int round = 0; round < 20; ++round) {
        // Starts at zero like the console's image, so the comparison also covers the bytes no
        // command touched.
        std::vector<uint8_t> ref(SNES_MEMORY, 0);
        StreamBuilder b;
        int commands = 0;
        for (int i = 0; i < 40; ++i, ++commands) {
            // Every tenth command may be up to 30000 bytes long, which makes overlapping moves
            // likely; the others stay short.
            const uint32_t len = pick(0, i % 10 == 0 ? 30000 : 300);
            // Both bounds of pick() are included, so a range ends at EFFF at the latest and begins
            // at 1000 at the earliest. This is why no command may be flagged below.
            const uint32_t src = pick(0x1000, 0xF000 - len), dst = pick(0x1000, 0xF000 - len);
            if (pick(0, 1)) {
                Bytes data(len);
                for (uint8_t& x : data) x = static_cast<uint8_t>(pick(0, 255));
                b.write(static_cast<uint16_t>(dst), data);
                std::copy(data.begin(), data.end(), ref.begin() + dst);
            } else if (len > 0) {
                b.move(static_cast<uint16_t>(src), static_cast<uint16_t>(dst),
                       static_cast<uint16_t>(len));
                // memmove copes with overlap, so it gives what a move in the right direction must
                // give.
                std::memmove(ref.data() + dst, ref.data() + src, len);
            } else {
                // A move of length 0 is replaced by a note, which changes no memory and keeps the
                // count at one command per turn.
                b.note(static_cast<uint8_t>(pick(0, 7)), 48, 1);
            }
            // Ends the frame after about one command in four, so frames hold varying numbers of
            // commands.
            if (pick(0, 3) == 0) b.flush();
        }
        SnesConsole c;
        const Fed r = run(c, b.bytes(), pick(1, 5000));
        ASSERT_TRUE(r.ok) << "round " << round << ": " << c.error();
        EXPECT_EQ(c.commands(), static_cast<uint64_t>(commands));
        EXPECT_EQ(c.flagged(), 0u);
        EXPECT_TRUE(std::equal(ref.begin(), ref.end(), c.image().begin())) << "round " << round;
    }
}

// Checks the image after overlapping moves, where the direction decides the outcome. A console
// that copied as memmove does would pass the first two cases and fail the last two.
TEST(SnesConsole, MovesGoByteByByteInTheDirectionGiven)
{
    Bytes data(16);
    // The bytes 10 to 1F, each telling by its value which address from 2000 to 200F it came from.
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(0x10 + i);
    struct Case {
        const char* what;
        // In the operands' order. With direction 1, a and b are the last bytes of the ranges, with
        // 0 the first: a = 200F, len = 16 means 2000-200F.
        uint32_t a, len, b;
        uint8_t dir;
        uint16_t at;  // where to look
        Bytes want;
        bool flagged;
    };
    // In the third case 2004 to 2007 receive 10 to 13, and 2008 then reads 2004, which already
    // holds 10, so the four bytes repeat to the end. In the fourth, 200B down to 2008 receive 1F
    // to 1C, and 2007 then reads the new 1F at 200B.
    const Case cases[] = {
        // Overlapping, in the right direction: the data arrive whole.
        {"up by 4, top down", 0x200F, 16, 0x2013, 1, 0x2004, data, false},
        {"down by 4, bottom up", 0x2004, 12, 0x2000, 0, 0x2000, Bytes(data.begin() + 4, data.end()),
         false},
        // The same moves in the wrong direction repeat what they have just written.
        {"up by 4, bottom up",
         0x2000,
         16,
         0x2004,
         0,
         0x2004,
         {0x10, 0x11, 0x12, 0x13, 0x10, 0x11, 0x12, 0x13, 0x10, 0x11, 0x12, 0x13, 0x10, 0x11, 0x12,
          0x13},
         true},
        {"down by 4, top down",
         0x200F,
         12,
         0x200B,
         1,
         0x2000,
         {0x1C, 0x1D, 0x1E, 0x1F, 0x1C, 0x1D, 0x1E, 0x1F, 0x1C, 0x1D, 0x1E, 0x1F},
         true},
    };
    for (const Case& c : cases) {
        SnesConsole con;
        const Fed r = run(con, StreamBuilder()
                                   .write(0x2000, data)
                                   .move_raw(c.a, static_cast<uint16_t>(c.len), c.b, c.dir)
                                   .bytes());
        ASSERT_TRUE(r.ok) << c.what << ": " << con.error();
        EXPECT_EQ(Bytes(con.image().begin() + c.at, con.image().begin() + c.at + c.want.size()),
                  c.want)
            << c.what;
        // The write is inside the area and never flagged, so a count of 1 can only come from the
        // move.
        EXPECT_EQ(con.flagged(), c.flagged ? 1u : 0u) << c.what;
        if (c.flagged) {
            EXPECT_NE(
                commands(r).back().find("! the wrong direction: it copies over its own source"),
                std::string::npos)
                << commands(r).back();
        }
    }
}

// Counts single bytes at both edges of the area, for writes and for the destination of moves. The
// count must be the same in the getter and in the summary line.
TEST(SnesConsole, FlagsEveryByteWrittenOutsideTheModuleArea)
{
    struct Case {
        Bytes stream;
        uint64_t outside;
    };
    // The first case touches both edges from within and must give 0. The move to EF80 covers
    // EF80-F07F, of which F000-F07F are outside: 80. The one to 0F00 has 0F00-0FFF outside: 100.
    // The pair of writes adds 10 and 100 over two commands.
    const Case cases[] = {
        {StreamBuilder().write(0x1000, Bytes(4, 1)).write(0xEFFC, Bytes(4, 1)).bytes(), 0},
        {StreamBuilder().write(0x0FFE, Bytes(4, 1)).bytes(), 2},
        {StreamBuilder().write(0xEFFE, Bytes(4, 1)).bytes(), 2},
        {StreamBuilder().write(0x0000, Bytes(0x10, 1)).write(0xF000, Bytes(0x100, 1)).bytes(),
         0x110},
        {StreamBuilder().write(0xFFFF, Bytes(1, 1)).bytes(), 1},
        {StreamBuilder().move(0x2000, 0xEF80, 0x100).bytes(), 0x80},
        {StreamBuilder().move(0x2000, 0x0F00, 0x200).bytes(), 0x100},
    };
    for (const Case& c : cases) {
        SnesConsole con;
        const Fed r = run(con, c.stream);
        EXPECT_TRUE(r.ok) << con.error();
        EXPECT_EQ(con.outside_bytes(), c.outside) << commands(r).back();
        // flagged() counts commands and outside_bytes() counts bytes, so only their being zero or
        // not can be compared.
        EXPECT_EQ(con.flagged() > 0, c.outside > 0) << commands(r).back();
        EXPECT_NE(r.lines.back().find(" flagged, " + std::to_string(c.outside) +
                                      " bytes written outside 1000-EFFF"),
                  std::string::npos)
            << r.lines.back();
        if (c.outside) {
            EXPECT_NE(commands(r).back().find(" bytes outside 1000-EFFF"), std::string::npos);
        }
    }
}

// One case for each way a stream can go bad, with the full message, so a wrong number or offset
// fails as well.
TEST(SnesConsole, ABadStreamStopsWithAClearError)
{
    struct Case {
        const char* what;
        Bytes stream;
        const char* error;
    };
    // Two length bytes and six of the command; without the last two, 4 of the 6 have come.
    const Bytes note = StreamBuilder().note(1, 48, 2).bytes();
    // Stream offsets count the frame's length bytes, so the first command is at byte 2. The cut
    // note has 2 of its 5 operands, leaving 3; the cut write announces 10 hex, that is 16 bytes,
    // and has 2, leaving 14.
    const Case cases[] = {
        {"cut in a frame's length",
         {0x06},
         "the stream ends inside the length of frame 1 (stream byte 0)"},
        {"cut in a frame", Bytes(note.begin(), note.end() - 2),
         "the stream ends inside frame 1: 4 of its 6 bytes came"},
        {"a frame of length 0",
         {0x00, 0x00, 0x03},
         "frame 1 at stream byte 0 has length 0 (a frame holds 1 to 65535 bytes)"},
        {"a command cut at the end of the last frame", StreamBuilder().raw({0x0F, 1, 48}).bytes(),
         "the stream ends inside command 0F (stream byte 2): 3 more bytes were due"},
        {"a write's block cut", StreamBuilder().raw({0x0C, 0x00, 0x20, 0x10, 0x00, 1, 2}).bytes(),
         "the stream ends inside command 0C (stream byte 2): 14 more bytes were due"},
        {"an unknown command", StreamBuilder().stop().raw({0x42}).bytes(),
         "unknown command 42 at stream byte 3"},
        {"a write past 64 KB", StreamBuilder().raw({0x0C, 0xF0, 0xFF, 0x20, 0x00}).bytes(),
         "command 0C at stream byte 2 writes 32 bytes at FFF0, past 64 KB"},
        {"a move past 64 KB", StreamBuilder().move_raw(0xFF00, 0x200, 0x1000, 0).bytes(),
         "command 0E at stream byte 2 moves 512 bytes from FF00 to 1000, past 64 KB"},
        {"a move below 0", StreamBuilder().move_raw(0x0100, 0x200, 0x3000, 1).bytes(),
         "command 0E at stream byte 2 moves 512 bytes ending at 0100 to end at 3000, below "
         "address 0"},
        {"a move in no direction", StreamBuilder().move_raw(0x2000, 1, 0x3000, 2).bytes(),
         "command 0E at stream byte 2 has direction 2 (0 or 1)"},
    };
    for (const Case& c : cases) {
        SnesConsole con;
        Bytes stream = c.stream;
        const Fed r = run(con, stream);
        EXPECT_FALSE(r.ok) << c.what;
        EXPECT_EQ(con.error(), c.error) << c.what;
        ASSERT_GE(r.lines.size(), 2u);
        // The error is the last line but one, because end() logs its summary after it.
        EXPECT_EQ(r.lines[r.lines.size() - 2], std::string("error: ") + c.error);
        // Nothing after the error is taken.
        EXPECT_FALSE(con.feed(StreamBuilder().write(0x3000, {1}).bytes()));
        // The write just fed is well formed, so only the earlier error can have kept it out of the
        // image.
        EXPECT_FALSE(con.written(0x3000)) << c.what;
    }
    // What came before an error stays.
    SnesConsole con;
    // The write and the unknown code share a frame; the write is finished before the code is
    // looked at.
    run(con, StreamBuilder().write(0x2000, {7}).raw({0x99}).bytes());
    EXPECT_EQ(con.image()[0x2000], 7);
}

// ---- the model ----

core::pattern some_pattern(int seed)
{
    core::pattern p(SNES_CHANNELS);
    for (int line = 0; line < core::LINES_IN_PATTERN; line += 3 + seed) {
        core::pattern_word& w = p.at(line, (line + seed) % SNES_CHANNELS);
        w.inst = static_cast<uint8_t>(1 + seed);
        w.note = static_cast<uint8_t>(24 + line);
        w.fx = static_cast<uint8_t>(seed);
        w.fxdata = static_cast<uint8_t>(line);
    }
    return p;
}

// Crunches into a buffer of the largest possible size, then cuts it to the size reported, so that
// size() is the real length when patterns are laid out.
Bytes crunched(const core::pattern& p)
{
    Bytes out(core::CRUNCH_MAX_SIZE(SNES_CHANNELS));
    const core::CrunchResult r = core::CRUNCH_PATTERN(out, p, true);
    out.resize(r.size);
    return out;
}

// Low byte first, the order the console reads: 02B1 becomes B1 02. Only the low 16 bits of a value
// are used.
Bytes le16s(std::initializer_list<uint32_t> values)
{
    Bytes b;
    for (uint32_t v : values) {
        b.push_back(static_cast<uint8_t>(v & 0xFF));
        b.push_back(static_cast<uint8_t>(v >> 8 & 0xFF));
    }
    return b;
}

// A module as the editor lays it out: patterns 0 and 1 placed (1 below 0 in memory), the list
// 1 0 1 5 (5 never placed), two patches, and samples in slots 0 and 2 (2 lies above 0).
struct Module {
    // The initialisers run in the order of declaration: the patterns come before their crunched
    // bytes, and these before the addresses computed from their sizes.
    core::pattern p0 = some_pattern(0), p1 = some_pattern(1);
    Bytes c0 = crunched(p0), c1 = crunched(p1);
    // 13C5 is the first byte behind the sample directory, which takes 1 + 4 * 32 = 129 bytes from
    // 1344. Pattern 0 follows directly after pattern 1.
    uint16_t a1 = 0x13C5, a0 = static_cast<uint16_t>(0x13C5 + c1.size());
    // Slot 0: two blocks and the closing byte, looping on its second block; slot 2: one block.
    Bytes s0 = {0xB0, 1, 2, 3, 4, 5, 6, 7, 8, 0xB3, 9, 10, 11, 12, 13, 14, 15, 16, 0x01};
    Bytes s2 = {0xC0, 8, 7, 6, 5, 4, 3, 2, 1, 0x01};
    // Slot 0's 19 bytes fill 3000-3012, so slot 2 begins right behind its closing byte.
    uint16_t sa0 = 0x3000, sa2 = static_cast<uint16_t>(0x3000 + 19);

    // Builds the stream that sends this module. The table addresses written out here must agree
    // with the offsets in snestest::module_header(), since the model finds the tables only through
    // those.
    Bytes stream()
    {
        StreamBuilder b;
        b.write(0x1000, snestest::module_header()).flush();
        b.write(a1, c1).write(a0, c0).flush();
        b.write(0x1014, {1, 0, 1, 5, 0xFF});
        Bytes pdir;
        for (int i = 0; i < SNES_PATTERNS; ++i) {
            const uint32_t addr = i == 0 ? a0 : i == 1 ? a1 : 0;
            // An entry is the address less the directory's, in 16 bits. Address 0 gives EEEC,
            // which the model turns back into 0, so pattern 5 has a written entry and is still not
            // placed.
            const Bytes e = le16s({(addr - 0x1114) & 0xFFFF});
            pdir.insert(pdir.end(), e.begin(), e.end());
        }
        b.write(0x1114, pdir);
        // Patches are 6 bytes each, so number 3 starts at 1214 + 18 = 1226; those between are
        // never written.
        b.write(0x1214 + 6 * 0, {0xFF, 0xFF, 0xEF, 0xE0, 0x00, 0x7F});
        b.write(0x1214 + 6 * 3, {0x10, 0x20, 0x8F, 0x1F, 0x02, 0x40});
        b.write(sa0, s0).write(sa2, s2);
        Bytes sdir = {32};
        for (int i = 0; i < SNES_SLOTS; ++i) {
            const uint32_t start = i == 0 ? sa0 : i == 2 ? sa2 : 0;
            // Slot 0 loops 9 bytes in, at its second block; the other slots loop at their start.
            const uint32_t loop = i == 0 ? sa0 + 9 : start;
            // These offsets count from 1345, the first entry behind the count byte, not from 1344.
            // The start of a free slot comes back as 0.
            const Bytes e = le16s({(start - 0x1345) & 0xFFFF, (loop - 0x1345) & 0xFFFF});
            sdir.insert(sdir.end(), e.begin(), e.end());
        }
        b.write(0x1344, sdir).flush();
        b.header().flush().play().flush().mask(0xFD);
        return b.bytes();
    }
};

// Sends the whole module and compares the model, then its text, with the parts it was built from.
// Nothing may be flagged, as this is the layout the console expects.
TEST(SnesConsole, TheModelIsReadThroughTheHeader)
{
    Module mod;
    SnesConsole c;
    ASSERT_TRUE(run(c, mod.stream()).ok) << c.error();
    EXPECT_EQ(c.flagged(), 0u);
    const SnesModel m = c.model();
    ASSERT_EQ(m.error, "");
    EXPECT_EQ(m.problems, "");
    EXPECT_EQ(m.plist, 20);
    EXPECT_EQ(m.sdir, 836);
    EXPECT_EQ(m.list, (std::vector<int>{1, 0, 1, 5}));
    EXPECT_TRUE(m.list_ended);
    EXPECT_EQ(m.pattern_addr[0], mod.a0);
    EXPECT_EQ(m.pattern_addr[1], mod.a1);
    EXPECT_EQ(m.pattern_addr[2], 0);
    // The list has four entries but only three different patterns, and they come by number: 0, 1,
    // 5.
    ASSERT_EQ(m.patterns.size(), 3u);
    EXPECT_EQ(m.patterns[0].number, 0);
    EXPECT_EQ(m.patterns[0].error, "");
    EXPECT_EQ(m.patterns[0].size, mod.c0.size());
    EXPECT_EQ(m.patterns[0].words.pw, mod.p0.pw);
    EXPECT_EQ(m.patterns[1].words.pw, mod.p1.pw);
    EXPECT_EQ(m.patterns[2].number, 5);
    EXPECT_EQ(m.patterns[2].error, "not placed");
    EXPECT_TRUE(m.patch_written[0]);
    EXPECT_FALSE(m.patch_written[1]);
    EXPECT_EQ(m.patches[3], (std::array<uint8_t, 6>{0x10, 0x20, 0x8F, 0x1F, 0x02, 0x40}));
    EXPECT_EQ(m.slot_count, 32);
    ASSERT_EQ(m.slots.size(), 2u);
    EXPECT_EQ(m.slots[0].slot, 0);
    EXPECT_EQ(m.slots[0].start, mod.sa0);
    EXPECT_EQ(m.slots[0].loop, mod.sa0 + 9);
    EXPECT_EQ(m.slots[0].brr, mod.s0);  // up to the next slot's start
    EXPECT_EQ(m.slots[1].slot, 2);
    EXPECT_EQ(m.slots[1].brr, mod.s2);  // the highest: up to its closing byte
    EXPECT_TRUE(m.playing);
    EXPECT_EQ(m.mask, 0xFD);
    EXPECT_EQ(m.header_commands, 1);

    const std::string text = SnesConsole::model_text(m);
    // Gives the first line that begins with start, or an empty string. The newline searched for in
    // front keeps it from matching inside a line, but also means the text's first line is never
    // found.
    auto line = [&](const std::string& start) {
        const size_t at = text.find("\n" + start);
        return at == std::string::npos ? std::string()
                                       : text.substr(at + 1, text.find('\n', at + 1) - at - 1);
    };
    // The lines before the header are compared as one piece, which also covers the first line that
    // line() cannot find.
    EXPECT_EQ(text.substr(0, text.find("header \"")), "playing 1\nmask FD\nheaders 1\n");
    EXPECT_EQ(line("header \""),
              "header \"        \" plist 20 pdir 276 pdat 532 fparm 724 eparm "
              "788 sdir 836");
    EXPECT_EQ(line("list"), "list 1 0 1 5 end");
    char placed[64];
    std::snprintf(placed, sizeof placed, "placed 0=%04X 1=13C5", mod.a0);
    EXPECT_EQ(line("placed"), placed);
    // Pattern 1's first word: line 0, channel 1 (inst 2, note 24, fx 1, data 0).
    const std::string p1 = "pattern 1 at 13C5 size " + std::to_string(mod.c1.size()) + " ";
    // The word at channel 0 is empty, eight zeros; then 02 18 01 00, where 18 hex is note 24.
    EXPECT_EQ(line("pattern 1").substr(0, p1.size() + 16), p1 + "0000000002180100");
    // 8 channels, 64 lines and 8 hex digits a word.
    EXPECT_EQ(line("pattern 1").size(), p1.size() + 8 * 64 * 8);
    EXPECT_EQ(line("pattern 5"), "pattern 5 not placed");
    EXPECT_EQ(line("patch 0"), "patch 0 FF FF EF E0 00 7F");
    EXPECT_EQ(line("patch 3"), "patch 3 10 20 8F 1F 02 40");
    EXPECT_EQ(line("patch 1"), "");
    EXPECT_EQ(line("slots"), "slots 32");
    EXPECT_EQ(line("slot 2"), "slot 2 start 3013 loop 3013 brr 10 C0080706050403020101");
    EXPECT_EQ(line("slot 0").substr(0, 30), "slot 0 start 3000 loop 3009 br");
}

// Each fault must be told without hiding the rest: a missing header ends the reading, but a bad
// table only adds a problem, and the other tables are still read.
TEST(SnesConsole, AModelOfBadTablesSaysWhatIsWrong)
{
    // No header at all.
    SnesConsole empty;
    run(empty, StreamBuilder().write(0x2000, {1}).bytes());
    EXPECT_EQ(empty.model().error, "the module header at 1000 was never written");
    EXPECT_EQ(SnesConsole::model_text(empty.model()),
              "playing 0\nmask -\nheaders 0\nerror the module header at 1000 was never written\n");

    // A header whose sample directory lies past 64 KB, a list without its end, a pattern whose
    // data run past the pattern, a slot whose BRR data never end.
    Bytes header = snestest::module_header();
    // Bytes 18 and 19 are the last of the header's six offsets, low byte first.
    header[18] = 0xFF;
    header[19] = 0xEF;  // sdir at 0x1000 + 0xEFFF
    StreamBuilder b;
    // The 256 zeros fill 1014-1113 exactly up to the directory, so writing the directory does not
    // supply the missing end mark. Only its first entry is sent.
    b.write(0x1000, header).write(0x1014, Bytes(256, 0)).write(0x1114, le16s({0x2000 - 0x1114}));
    b.write(0x2000, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x10});  // 255 + 255 + 16 words: too many
    SnesConsole c;
    run(c, b.bytes());
    const SnesModel m = c.model();
    EXPECT_EQ(m.problems,
              "the pattern list has no end (0xFF) in 256 bytes\nthe sample directory "
              "at FFFF runs past 64 KB");
    // All 256 list entries are 0, so one pattern is left to decode.
    ASSERT_EQ(m.patterns.size(), 1u);
    EXPECT_EQ(m.patterns[0].addr, 0x2000);
    EXPECT_EQ(m.pattern_addr[1], 0) << "an entry never written places nothing";
    EXPECT_NE(m.patterns[0].error, "");
    const std::string text = SnesConsole::model_text(m);
    EXPECT_NE(text.find("\nproblem the sample directory at FFFF runs past 64 KB\n"),
              std::string::npos);
    // A pattern with an error is printed with its address and the message, without size or words.
    EXPECT_NE(text.find("\npattern 0 at 2000 " + m.patterns[0].error + "\n"), std::string::npos);
}

// Three slots, each with a different fault in where its data end; each is still listed with its
// own message.
TEST(SnesConsole, ASlotWhoseDataAreNotRightIsSaid)
{
    StreamBuilder b;
    b.write(0x1000, snestest::module_header());
    b.write(0x3000, {0xC0, 1, 2, 3, 4, 5, 6, 7, 8, 0x01});
    Bytes sdir = {32};
    for (int i = 0; i < SNES_SLOTS; ++i) {
        // Slot 1 begins inside slot 0; slot 3 holds nothing that ends.
        const uint32_t start = i == 0 ? 0x3000 : i == 1 ? 0x3005 : i == 3 ? 0x4000 : 0;
        // Start and loop are the same here, so the loop lies inside the data and its check does
        // not mask the faults looked for.
        const Bytes e = le16s({(start - 0x1345) & 0xFFFF, (start - 0x1345) & 0xFFFF});
        sdir.insert(sdir.end(), e.begin(), e.end());
    }
    b.write(0x1344, sdir);
    SnesConsole c;
    run(c, b.bytes());
    const SnesModel m = c.model();
    ASSERT_EQ(m.slots.size(), 3u);
    // The closing byte at 3009 is found, but slot 1 already begins at 3005, so slot 0 keeps only
    // 3000-3004.
    EXPECT_EQ(m.slots[0].error, "no closing byte before the next slot at 3005");
    EXPECT_EQ(m.slots[0].brr, (Bytes{0xC0, 1, 2, 3, 4}));
    // Slot 1 begins on a data byte of value 5, whose low two bits are 1, so it reads as a closing
    // byte; yet the slot runs on to 4000.
    EXPECT_EQ(m.slots[1].error, "the closing byte at 3005 is not the last");
    // Memory from 4000 up was never written and holds zeros, and no higher slot gives an end, so
    // there is nothing to store.
    EXPECT_EQ(m.slots[2].error, "no closing byte");
    EXPECT_TRUE(m.slots[2].brr.empty());
    EXPECT_NE(SnesConsole::model_text(m).find("\nslot 3 start 4000 loop 4000 ! no closing byte\n"),
              std::string::npos);
}

}  // namespace
}  // namespace host
