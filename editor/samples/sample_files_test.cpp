/*
 * Checks how SampleStore takes sample data from disk and how it transfers data in blocks. Small
 * helpers build IFF 8SVX files byte by byte, and a fixture gives each test its own directory and
 * store. Most loading tests follow the order the store needs: NEW_SAMPLE finds type-dependent
 * length and loop, ALLOC_BUF provides a slot, then OPENSAMP, READSAMP and CLOSESAMP move the data.
 * Messages and menus are driven by keys queued in advance, and the screens recorded in t.keys.seen
 * show what was displayed. The last test uses a stream that logs each request, to pin down the
 * size of the pieces.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "editor/samples/sample_store.h"
#include "editor/ui/testing.h"

namespace samples {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// Returns what the command prints on standard output; error output is included only if the command
// itself redirects it with 2>&1. The value put in rc is the status from pclose, not a plain exit
// code, so compare it with 0 only.
std::string run(const std::string& cmd, int* rc = nullptr)
{
    std::string out;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    const int status = pclose(p);
    if (rc) *rc = status;
    return out;
}

Bytes be32(uint32_t v) { return {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)}; }
Bytes operator+(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
Bytes text(const char* s) { return Bytes(s, s + std::strlen(s)); }
Bytes chunk(const char* id, const Bytes& data)
{
    // The size field counts the data without the padding byte. A 7-byte body is written with size
    // 7 but takes 8 + 7 + 1 = 16 bytes, which is why the reader must add the odd byte itself when
    // it skips a chunk.
    Bytes c = text(id) + be32(static_cast<uint32_t>(data.size())) + data;
    if (data.size() & 1) c.push_back(0);
    return c;
}
// A voice header: one-shot and repeat lengths, 8000 Hz, one octave, the compression given.
Bytes vhdr(uint32_t oneshot, uint32_t repeat, uint8_t compression = 0)
{
    // The data is 20 bytes long. DETERMINE_LENGTH reads the first 16, up to the compression byte,
    // and skips the 4 bytes of volume using the chunk size.
    return chunk("VHDR", be32(oneshot) + be32(repeat) + be32(0) +
                             Bytes{0x1F, 0x40, 1, compression} + be32(0x10000));
}
Bytes form(const char* type, const Bytes& chunks)
{
    // The FORM size covers the 4 bytes of the type as well as the chunks, but not the 8 bytes
    // before the type.
    return text("FORM") + be32(static_cast<uint32_t>(chunks.size() + 4)) + text(type) + chunks;
}

// The store is built with t.ui, so t must stay declared before it: members are constructed in
// order of declaration and destroyed in reverse.
struct Files : ::testing::Test {
    ui::TestUi t;
    SampleStore store{t.ui, 100000};
    std::string dir;
    void SetUp() override
    {
        std::string tmpl = (fs::temp_directory_path() / "trako-smpfile-XXXXXX").string();
        // mkdtemp replaces the XXXXXX in the string itself, hence the writable tmpl.data(). The
        // directory is set as the swap parent before INIT_SAMPLES runs, and TearDown removes it
        // with whatever was written there.
        dir = ::mkdtemp(tmpl.data());
        store.SWAP_DIR.parent = dir;
        ASSERT_EQ(store.INIT_SAMPLES(), 1);
    }
    void TearDown() override { fs::remove_all(dir); }
    std::string write(const std::string& name, const Bytes& b)
    {
        const std::string path = dir + "/" + name;
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
        return path;
    }
    // Loads a file as a user's load does: the length, a slot, the data.
    sample* load(const std::string& path, sample_type type, bool* read_ok = nullptr)
    {
        sample* s = store.NEW_SAMPLE(path.c_str(), type, 8);
        if (!s) return nullptr;
        // A sample of length 0 is returned without a slot, because READSAMP refuses a transfer of
        // 0 bytes. In that case read_ok is left as the caller set it.
        if (s->len == 0) return s;
        EXPECT_EQ(store.ALLOC_BUF(s, s->len), 1);
        EXPECT_EQ(store.OPENSAMP(s), 1);
        const int16_t ok = store.READSAMP(s, s->len);
        if (read_ok) *read_ok = ok == 1;
        store.CLOSESAMP(s);
        return s;
    }
    // Takes len as a count of bytes, which holds for the 8-bit samples made here; a 16-bit PCM
    // sample has two bytes per frame.
    static Bytes data(const sample* s) { return Bytes(s->buf, s->buf + s->len); }
    bool saw(const char* text) const
    {
        for (const host::TextMemory& m : t.keys.seen)
            if (m.contains(text)) return true;
        return false;
    }
};

TEST_F(Files, RawFileIsReadWhole)
{
    Bytes b(70000);
    // The second term tells apart the 4096-byte pieces of the transfer. Since 4096 * 7 is a
    // multiple of 256, bytes 4096 apart would be equal without it; with it they differ by 8, so a
    // piece that is repeated or misplaced shows up.
    for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<uint8_t>(i * 7 + (i >> 9));
    const std::string path = write("kick.raw", b);
    sample* s = load(path, raw_unsigned);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(*s->name, path);
    EXPECT_EQ(s->len, 70000u);
    EXPECT_EQ(s->rep, 0u);
    EXPECT_EQ(s->rlen, 0u);
    EXPECT_EQ(s->t, raw_unsigned);
    EXPECT_EQ(data(s), b);
    EXPECT_EQ(s->fin, nullptr);

    // Written back through the transfer buffer.
    MemoryStream out;
    EXPECT_TRUE(store.WRITESAMP(s, out));
    EXPECT_EQ(out.data, b);
}

TEST_F(Files, ShortReadFails)
{
    const std::string path = write("grow.raw", Bytes(100, 1));
    sample* s = store.NEW_SAMPLE(path.c_str(), raw_signed, 8);
    ASSERT_EQ(s->len, 100u);
    ASSERT_EQ(store.ALLOC_BUF(s, 100), 1);
    fs::resize_file(path, 60);  // the file shrank after its length was taken
    ASSERT_EQ(store.OPENSAMP(s), 1);
    // FARFREAD delivers 60 of the 100 bytes, and READSAMP accepts nothing but the full count.
    EXPECT_EQ(store.READSAMP(s, 100), 0);
    store.CLOSESAMP(s);
    // More than its slot is never read.
    ASSERT_EQ(store.OPENSAMP(s), 1);
    EXPECT_EQ(store.READSAMP(s, 101), 0);
    store.CLOSESAMP(s);
}

TEST_F(Files, OnlyRegularFilesAreOpened)
{
    const std::string fifo = dir + "/pipe.raw";
    // Opening a FIFO for reading normally blocks until a writer appears, so a plain open would
    // hang the test instead of failing it.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(store.NEW_SAMPLE(fifo.c_str(), raw_signed, 8), nullptr);  // at once, no writer
    EXPECT_EQ(store.NEW_SAMPLE(dir.c_str(), raw_signed, 8), nullptr);
    EXPECT_EQ(store.NEW_SAMPLE("/dev/zero", raw_signed, 8), nullptr);
    // A refused file must leave no sample behind in the store.
    EXPECT_EQ(store.SMP_ROOT, nullptr);
}

// 8SVX files written by two independent programs read back as the same bytes that sox gives
// for them as raw signed 8-bit data.
TEST_F(Files, EightSvxFromOtherWriters)
{
    // The shell's "command -v" prints nothing for a program it cannot find, so empty output means
    // it is not installed.
    if (run("command -v sox").empty() || run("command -v sndfile-convert").empty())
        GTEST_SKIP() << "sox or sndfile-convert is not installed";
    const std::string wav = dir + "/in.wav";
    int rc = 0;
    // One channel, as a CHAN value of 6 would be refused as stereo. 0.7 seconds at 11025 Hz gives
    // about 7717 frames, hence the lower bound of 7000 bytes below, which also keeps an empty
    // output from passing as a match.
    run("sox -n -r 11025 -b 16 -c 1 '" + wav + "' synth 0.7 sine 300 sine 1234 2>&1", &rc);
    ASSERT_EQ(rc, 0);
    struct Case {
        const char* name;
        std::string cmd;
    };
    const Case cases[] = {
        {"x.8svx", "sox '" + wav + "' -e signed -b 8 '" + dir + "/x.8svx'"},
        {"y.svx", "sndfile-convert -pcms8 '" + wav + "' '" + dir + "/y.svx'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        run(c.cmd + " 2>&1", &rc);
        ASSERT_EQ(rc, 0);
        const std::string path = dir + "/" + c.name;
        // Error output is not redirected here, because standard output is the sample data itself
        // and a warning would be mixed into it.
        const std::string want = run("sox '" + path + "' -t raw -e signed -b 8 -", &rc);
        ASSERT_EQ(rc, 0);
        ASSERT_GT(want.size(), 7000u);
        bool ok = false;
        sample* s = load(path, iff, &ok);
        ASSERT_NE(s, nullptr);
        EXPECT_TRUE(ok);
        // READSAMP changes iff to raw_signed once the data is in the slot, since the pool then
        // holds plain signed bytes.
        EXPECT_EQ(s->t, raw_signed);
        EXPECT_EQ(s->len, want.size());
        EXPECT_EQ(data(s), Bytes(want.begin(), want.end()));
        EXPECT_EQ(s->rep, want.size());  // all one-shot
        EXPECT_EQ(s->rlen, 0u);
        EXPECT_TRUE(t.keys.seen.empty());
    }
}

TEST_F(Files, EightSvxLayouts)
{
    // An odd length, so that BODY needs its padding byte and the expected len of 7 shows that the
    // padding is not counted.
    const Bytes body = {1, 2, 3, 0x80, 0x7F, 0xFF, 9};
    struct Case {
        const char* what;
        Bytes file;
        const char* message;  // or null
        uint32_t len, rep, rlen;
    };
    const Case cases[] = {
        {"plain", form("8SVX", vhdr(4, 3) + chunk("BODY", body)), nullptr, 7, 4, 3},
        // The FORM size ends in '8', which must not hide the "8SVX" behind it.
        {"size ending in 0x38",
         [&] {
             Bytes f =
                 form("8SVX", vhdr(7, 0) + chunk("ANNO", Bytes(256, 'x')) + chunk("BODY", body));
             // The size is 4 for the type + 28 for VHDR + 264 for ANNO + 16 for BODY = 312 =
             // 0x138, whose low byte is '8'. SEARCH_FILE first matches that byte, then meets the
             // real '8' and has to start again from it.
             EXPECT_EQ(f[7], 0x38);
             return f;
         }(),
         nullptr, 7, 7, 0},
        {"a NAME holding BODY",
         form("8SVX", vhdr(7, 0) + chunk("NAME", text("BODY\0\0\0\2xyz")) + chunk("CHAN", be32(2)) +
                          chunk("BODY", body)),
         nullptr, 7, 7, 0},
        {"16-bit", form("16SV", vhdr(7, 0) + chunk("BODY", body)), TXT_NOT_IFF, 0, 0, 0},
        {"form type not followed by VHDR",
         form("8SVX", chunk("NAME", text("x")) + vhdr(7, 0) + chunk("BODY", body)), TXT_NOT_IFF, 0,
         0, 0},
        {"compressed", form("8SVX", vhdr(7, 0, 1) + chunk("BODY", body)), TXT_IFF_COMPRESSED, 0, 0,
         0},
        {"stereo", form("8SVX", vhdr(7, 0) + chunk("CHAN", be32(6)) + chunk("BODY", body)),
         TXT_IFF_STEREO, 0, 0, 0},
        {"BODY larger than the file", form("8SVX", vhdr(7, 0)) + text("BODY") + be32(1000) + body,
         TXT_IFF_SHORT, 0, 0, 0},
        {"no BODY", form("8SVX", vhdr(7, 0) + chunk("ANNO", text("hello"))), nullptr, 0, 0, 0},
        {"cut in the voice header",
         [&] {
             Bytes f = form("8SVX", vhdr(7, 0));
             // The first 24 bytes are the 12 of the FORM header, the 8 of the VHDR header and the
             // one-shot length. The search for "8SVXVHDR" therefore succeeds, and it is reading
             // the repeat length that fails.
             f.resize(24);
             return f;
         }(),
         TXT_NOT_IFF, 0, 0, 0},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = write("s" + std::to_string(n++) + ".IFF", c.file);
        const size_t seen = t.keys.seen.size();
        // The key has to be queued before the call, because the message is shown and answered
        // inside NEW_SAMPLE.
        if (c.message) t.keys.key(' ');
        sample* s = store.NEW_SAMPLE(path.c_str(), iff, 8);
        // A file that cannot be used as 8SVX still yields a sample, with len, rep and rlen at 0;
        // the message is what tells the user.
        ASSERT_NE(s, nullptr);
        ASSERT_EQ(t.keys.seen.size(), seen + (c.message ? 1 : 0));
        if (c.message) {
            EXPECT_TRUE(t.keys.seen.back().contains(c.message));
        }
        EXPECT_EQ(s->len, c.len);
        EXPECT_EQ(s->rep, c.rep);
        EXPECT_EQ(s->rlen, c.rlen);
        if (c.len) {
            ASSERT_EQ(store.ALLOC_BUF(s, s->len), 1);
            ASSERT_EQ(store.OPENSAMP(s), 1);
            EXPECT_EQ(store.READSAMP(s, s->len), 1);
            store.CLOSESAMP(s);
            EXPECT_EQ(data(s), body);
            EXPECT_EQ(s->t, raw_signed);
        }
    }
}

TEST_F(Files, SearchRetriesTheCharacterThatBrokeAMatch)
{
    // The second 'B' breaks the match "BOD" and begins the next one, which ends at 'Y'. That is
    // the tenth byte, so the position is 10 and the '!' stays unread.
    MemoryStream in(text("xx8BODBODY!"));
    EXPECT_EQ(SampleStore::SEARCH_FILE(in, "BODY"), 1);
    EXPECT_EQ(in.pos, 10u);
    MemoryStream none(text("BODBOD"));
    EXPECT_EQ(SampleStore::SEARCH_FILE(none, "BODY"), 0);
    MemoryStream num(Bytes{0x12, 0x34, 0x56, 0x78, 0x9A});
    EXPECT_EQ(SampleStore::GETLONG(num), 0x12345678u);
    // Only 0x9A is left, and fewer than four bytes give 0 rather than a partial number.
    EXPECT_EQ(SampleStore::GETLONG(num), 0u);  // the end of the data
}

TEST_F(Files, TypeFromTheNameOrTheMenu)
{
    EXPECT_EQ(store.DETERMINE_SAMPLE_TYPE("/x/y/DRUM.BRR"), brr);
    EXPECT_EQ(store.DETERMINE_SAMPLE_TYPE("DRUM.IFF"), iff);
    EXPECT_TRUE(t.keys.seen.empty());

    struct Case {
        const char* name;
        int downs;
        bool escape;
        int16_t want;
    };
    // Extensions are compared with their case, so "drum.raw" and "drum.iff" go to the menu. The
    // directory is cut off before the dot is looked for, and the extension runs from the first
    // dot, so "BRR.old" matches no type. The menu starts on its first item, and n presses of Down
    // choose item n + 1.
    const Case cases[] = {
        {"drum.raw", 0, false, raw_signed}, {"drum", 1, false, raw_unsigned},
        {"drum.iff", 3, false, iff},        {"sounds.IFF/drum", 2, false, brr},
        {"drum.BRR.old", 0, true, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        t.keys.seen.clear();
        for (int i = 0; i < c.downs; ++i) t.keys.ext(ui::S_DOWN);
        t.keys.key(c.escape ? ui::K_ESC : ui::K_ENTER);
        // These two cells lie under the top left and bottom right corners of the menu, so a saved
        // area that is one row or column too small would fail the comparison with before.
        t.mem.put(25, 10, 'A', 7);
        t.mem.put(55, 15, 'B', 7);
        const host::TextMemory before = t.mem;
        EXPECT_EQ(store.DETERMINE_SAMPLE_TYPE(c.name), c.want);
        ASSERT_FALSE(t.keys.seen.empty());
        const host::TextMemory& shown = t.keys.seen[0];
        EXPECT_NE(shown.text(10, 25, 31).find("Load sample as"), std::string::npos);
        EXPECT_EQ(shown.ch(25, 10), ui::BOX_TL);
        EXPECT_EQ(shown.ch(55, 15), ui::BOX_BR);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(shown.text(11 + i, 26, 15).find(S_TYPES[i]), 0u);
        EXPECT_TRUE(t.mem == before);  // the area behind it is back
    }
}

// Reads and writes through the 4096-byte buffer, with the pieces the stream was asked for.
struct Recording : Stream {
    explicit Recording(size_t have) : have(have) {}
    // Bytes the stream can still supply or accept; running out makes a transfer short.
    size_t have;
    std::vector<size_t> asked;
    size_t read(void* p, size_t n) override
    {
        // The size is logged before it is cut to what is left, so asked shows the caller's
        // requests and not the results.
        asked.push_back(n);
        const size_t k = std::min(n, have);
        std::memset(p, 0x5A, k);
        have -= k;
        return k;
    }
    size_t write(const void*, size_t n) override
    {
        asked.push_back(n);
        const size_t k = std::min(n, have);
        have -= k;
        return k;
    }
};

TEST_F(Files, BlockTransfersGoThroughTheBuffer)
{
    Bytes buf(10000);
    Recording whole(1 << 20);
    EXPECT_EQ(store.FARFREAD(buf.data(), 1, 10000, whole), 10000u);
    EXPECT_EQ(whole.asked, (std::vector<size_t>{4096, 4096, 1808}));
    EXPECT_EQ(buf[9999], 0x5A);
    Recording items(1 << 20);
    EXPECT_EQ(store.FARFREAD(buf.data(), 4, 2500, items), 2500u);
    Recording early(5000);
    std::fill(buf.begin(), buf.end(), 0);
    EXPECT_EQ(store.FARFREAD(buf.data(), 1, 10000, early), 5000u);
    // The second piece brings only 5000 - 4096 = 904 bytes. A third request would mean that the
    // short count had been ignored.
    EXPECT_EQ(early.asked, (std::vector<size_t>{4096, 4096}));  // stops after a short piece
    EXPECT_EQ(buf[4999], 0x5A);
    EXPECT_EQ(buf[5000], 0);
    Recording early4(5000);
    // The result counts whole items, not bytes: 5000 / 4 = 1250.
    EXPECT_EQ(store.FARFREAD(buf.data(), 4, 2500, early4), 1250u);

    Recording out(1 << 20);
    EXPECT_EQ(store.FARFWRITE(buf.data(), 2, 5000, out), 5000u);
    EXPECT_EQ(out.asked, (std::vector<size_t>{4096, 4096, 1808}));
    Recording full(6000);
    // One full piece of 4096 and 1904 bytes of the next are accepted, and both count towards the
    // result.
    EXPECT_EQ(store.FARFWRITE(buf.data(), 1, 10000, full), 6000u);
    EXPECT_EQ(store.FARFREAD(buf.data(), 0, 10, whole), 0u);

    // Through stdio, as the editor's files are opened.
    const std::string path = write("ten.raw", Bytes(10000, 7));
    std::FILE* f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    StdioStream in(f);
    EXPECT_EQ(store.FARFREAD(buf.data(), 1, 10000, in), 10000u);
    EXPECT_EQ(buf[9999], 7);
    std::fclose(f);

    // A real file that cannot take the data.
    auto dev = std::make_unique<FileStream>(::open("/dev/full", O_WRONLY));
    // On Linux, writes to /dev/full fail for lack of space, so no item counts as written, and
    // close has to report the failure as well.
    EXPECT_EQ(store.FARFWRITE(buf.data(), 1, 10000, *dev), 0u);
    EXPECT_FALSE(dev->close());
}

}  // namespace
}  // namespace samples
