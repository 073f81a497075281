// EPS disk images and instruments on synthetic images built here: the packed fields, the
// directory and block chains, extraction, and conversion of an instrument's waves.
#include <gtest/gtest.h>

#include <map>

#include "convert/bytes.h"
#include "convert/cli.h"
#include "convert/eps_fields.h"
#include "convert/formats.h"
#include "convert/gkhfile.h"
#include "convert/insfile.h"
#include "convert/reader_test_util.h"
#include "convert/save_test_util.h"

namespace cnvt {
namespace {

using namespace test;

TEST(EpsFields, PackedEncodingsAsATable)
{
    struct Case {
        const char* kind;
        std::uint32_t value;
        Bytes bytes;
    };
    const Case cases[] = {
        {"fourbyte", 0x12345678, {0x12, 0x34, 0x56, 0x78}},
        {"twobyte", 0xBEEF, {0xBE, 0xEF}},
        // bits 4-11 | 0-3 in the high nibble | 16-23 | 12-15 in the high nibble
        {"EPSLong", 0xABCDEF, {0xDE, 0xF0, 0xAB, 0xC0}},
        {"EPSLong", 0x000288, {0x28, 0x80, 0x00, 0x00}},
        // bits 12-19 | 0 | 4-11 | 0-3 in the high nibble
        {"EPSOffset", 0xABCDE, {0xAB, 0x00, 0xCD, 0xE0}},
        {"EPSOffset", 0x00288, {0x00, 0x00, 0x28, 0x80}},
        // three words, low byte first: bits 16-23, 8-15, 0-7
        {"WavePosition", 0xABCDEF, {0xAB, 0, 0xCD, 0, 0xEF, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        const std::string k = c.kind;
        Bytes got;
        std::uint32_t back = 0;
        auto run = [&](auto field) {
            EXPECT_EQ(field.Get(), 0u);  // constructed as 0
            field.Set(c.value);
            got.assign(field.b, field.b + sizeof field.b);
            decltype(field) again;
            std::memcpy(again.b, c.bytes.data(), sizeof again.b);
            back = again.Get();
        };
        if (k == "fourbyte") run(fourbyte{});
        if (k == "twobyte") run(twobyte{});
        if (k == "EPSLong") run(EPSLong{});
        if (k == "EPSOffset") run(EPSOffset{});
        if (k == "WavePosition") run(WavePosition{});
        EXPECT_EQ(got, c.bytes);
        EXPECT_EQ(back, c.value);
    }
    InstrHeader h;
    EXPECT_EQ(get32be(h.bytes + 6), 0xFFD0FFF8u);
    EXPECT_EQ(h.sample(0), 0u);
}

// ---- synthetic instruments and disks ------------------------------------------------------------

struct Sample {
    std::string name;
    std::vector<std::int16_t> data;
    std::uint16_t period;
    std::uint8_t lo, root, hi;
    std::uint16_t loop_mode;
    std::uint32_t loop_start, loop_end;
    bool no_data = false;
};

// The instrument data of an extracted file (from offset 512 on): header, then each sample's
// header and data.
Bytes instrument(const std::string& name, const std::vector<Sample>& samples)
{
    InstrHeader ins;
    set_eps_name(ins.bytes, name);
    Bytes body;
    std::uint32_t pos = InstrHeader::kSize;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const Sample& s = samples[i];
        ins.set_sample(i, pos);
        WaveHeader h;
        EPSLong len;
        len.Set(static_cast<std::uint32_t>(WaveHeader::kSize + 2 * s.data.size()));
        set_field_at(h.bytes, 0, len);
        set_eps_name(h.bytes, s.name);
        if (s.no_data) h.bytes[35] = 1;
        h.bytes[170] = s.root;
        put16be(h.bytes + 238, s.loop_mode);
        WavePosition p;
        p.Set(s.loop_start);
        set_field_at(h.bytes, 256, p);
        h.bytes[262] = 0x40;
        p.Set(s.loop_end);
        set_field_at(h.bytes, 264, p);
        h.bytes[270] = 0x80;
        put16le(h.bytes + 272, s.period);
        h.bytes[274] = s.lo;
        h.bytes[276] = s.hi;
        body.insert(body.end(), h.bytes, h.bytes + WaveHeader::kSize);
        for (std::int16_t v : s.data) {
            body.push_back(static_cast<std::uint8_t>(static_cast<std::uint16_t>(v) >> 8));
            body.push_back(static_cast<std::uint8_t>(v));
        }
        pos += static_cast<std::uint32_t>(WaveHeader::kSize + 2 * s.data.size());
    }
    Bytes out(InstrHeader::kSize + body.size());
    std::memcpy(out.data(), ins.bytes, InstrHeader::kSize);
    std::copy(body.begin(), body.end(), out.begin() + InstrHeader::kSize);
    return out;
}

std::vector<std::int16_t> ramp(std::size_t n, int start, int step)
{
    std::vector<std::int16_t> v;
    for (std::size_t i = 0; i < n; ++i)
        v.push_back(static_cast<std::int16_t>(start + step * static_cast<int>(i)));
    return v;
}

// Two samples with separate key ranges and a third that shares another's data.
std::vector<Sample> piano_samples()
{
    return {{"PIANO LOW   ", ramp(100, -20000, 400), 25, 0, 30, 40, 1, 10, 90},
            {"PIANO HIGH  ", ramp(80, 30000, -700), 0, 41, 50, 80, 0, 0, 0},
            {"PIANO COPY  ", {}, 25, 0, 30, 40, 0, 0, 0, true}};
}

struct DiskFile {
    std::string name;  // 12 characters
    int type;
    std::vector<std::uint32_t> chain;  // the blocks in file order
    std::uint16_t contiguous;
    Bytes data;  // cut or padded to the blocks
};

class Disk {
public:
    std::vector<std::uint8_t> tag_offset;  // with a 0x0B 0x0B tag: the disk position
    int plain_tags = 0;
    std::uint32_t blocks = 100;
    std::vector<DiskFile> files;
    std::map<std::uint32_t, std::uint16_t> extra_links;  // table entries set by hand

    Bytes image(std::uint32_t disk_at = 0) const
    {
        Bytes disk(static_cast<std::size_t>(blocks) * 512, 0);
        std::memcpy(&disk[512 + 31], "MYDISK", 6);
        auto link = [&](std::uint32_t from, std::uint16_t to) {
            put16be(&disk[(5 + from / 170) * 512 + (from % 170) * 3 + 1], to);
        };
        for (std::size_t i = 0; i < files.size(); ++i) {
            const DiskFile& f = files[i];
            std::uint8_t* e = &disk[3 * 512 + 26 * i];
            e[1] = static_cast<std::uint8_t>(f.type);
            for (int k = 0; k < 12; ++k)
                e[2 + k] = static_cast<std::uint8_t>(k < static_cast<int>(f.name.size()) ? f.name[k]
                                                                                         : ' ');
            put16be(e + 14, static_cast<std::uint32_t>(f.chain.size()));
            put16be(e + 16, f.contiguous);
            put32be(e + 18, f.chain.empty() ? 0 : f.chain[0]);
            for (std::size_t k = 0; k < f.chain.size(); ++k) {
                for (std::size_t j = 0; j < 512; ++j) {
                    const std::size_t at = 512 * k + j;
                    disk[512 * f.chain[k] + j] = at < f.data.size() ? f.data[at] : 0;
                }
                if (k + 1 < f.chain.size())
                    link(f.chain[k], static_cast<std::uint16_t>(f.chain[k + 1]));
            }
        }
        for (auto [from, to] : extra_links) link(from, to);
        Builder b;
        const int tags = plain_tags + (disk_at ? 1 : 0);
        b.str("TDDF").le16(0).le16(static_cast<std::uint32_t>(tags));
        for (int i = 0; i < plain_tags; ++i) b.u8(1).u8(2).zeros(4).le32(0xDEAD);
        if (disk_at) b.u8(0x0B).u8(0x0B).zeros(4).le32(disk_at).zeros(0);
        while (b.size() < (disk_at ? disk_at : b.size())) b.u8(0xEE);
        b.bytes(disk);
        return b.data();
    }

    // The bytes a file holds: its blocks in order.
    static Bytes content(const DiskFile& f)
    {
        Bytes b(f.chain.size() * 512, 0);
        std::copy(f.data.begin(),
                  f.data.begin() + static_cast<std::ptrdiff_t>(std::min(f.data.size(), b.size())),
                  b.begin());
        return b;
    }
};

// A disk with a fragmented instrument, a contiguous bank and an entry of unknown type.
Disk sample_disk()
{
    Disk d;
    d.files.push_back(
        {"PIANO", 3, {20, 21, 40, 41}, 2, instrument("GRAND PIANO", piano_samples())});
    d.files.push_back({"BANK ONE", 4, {50, 51, 52}, 3, pattern_bytes(1536, 3)});
    d.files.push_back({"ODD THING", 40, {60}, 1, pattern_bytes(512, 4)});
    return d;
}

struct Quiet {
    std::ostringstream out, err;
    Quiet() { set_console(out, err); }
    ~Quiet() { set_console(std::cout, std::cerr); }
};

TEST(GkhFile, ListsTheDirectory)
{
    TempDir tmp;
    const std::string img = tmp.path("disk.gkh");
    write_file(img, sample_disk().image());
    ASSERT_EQ(DetectType(img), ft_gkh);
    Quiet q;
    GKHFile g;
    ASSERT_EQ(0, g.Open(img));
    EXPECT_EQ(g.Text(), "MYDISK");
    ASSERT_EQ(g.Waves(), 3);
    EXPECT_EQ(g.wave(0).offset, 20u * 512);
    EXPECT_EQ(g.wave(0).size, 4u * 512);
    EXPECT_EQ(g.wave(0).rate, 2u);         // the contiguous count
    EXPECT_EQ(g.wave(2).patch_modes, 28);  // type 40 counts as unknown
    ASSERT_EQ(0, g.View());
    const std::string want =
        "\n\t\tFile            Type              Size  \n"
        "\t\t---------------------------------------------\n"
        "\t\tPIANO           Instrument         2048 Bytes\n"
        "\t\tBANK ONE        Bank               1536 Bytes\n"
        "\t\tODD THING       Unknown             512 Bytes\n"
        "\n\t    3 file(s) use 4096 Bytes, 807424 free Bytes\n";
    const std::string out = q.out.str();
    ASSERT_GE(out.size(), want.size());
    EXPECT_EQ(out.substr(out.size() - want.size()), want);
    EXPECT_NE(out.find("  Source  : Ensoniq EPS Disk Image"), std::string::npos);
}

TEST(GkhFile, DiskPositionWithAndWithoutTheTag)
{
    Disk d = sample_disk();
    d.plain_tags = 2;
    struct Case {
        std::uint32_t disk_at;
        std::uint64_t want;
    };
    // Two tags without 0x0B 0x0B: the disk follows them at 8 + 20; with the tag it lies where the
    // tag says.
    const Case cases[] = {{0, 28}, {200, 200}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.disk_at);
        TempDir tmp;
        write_file(tmp.path("d.gkh"), d.image(c.disk_at));
        GKHFile g;
        ASSERT_EQ(0, g.Open(tmp.path("d.gkh")));
        EXPECT_EQ(g.disk_offset(), c.want);
        EXPECT_EQ(g.Text(), "MYDISK");
        ASSERT_EQ(0, g.Save_File(tmp.path("bank.bnk"), 1));
        Bytes f = read_file(tmp.path("bank.bnk"));
        EXPECT_EQ(Bytes(f.begin() + 512, f.end()), Disk::content(d.files[1]));
    }
}

TEST(GkhFile, ExtractsFragmentedAndContiguousFiles)
{
    Disk d = sample_disk();
    // The bank is contiguous: its table entries are nonsense and must not be consulted.
    d.extra_links[50] = 7;
    d.extra_links[51] = 9;
    TempDir tmp;
    write_file(tmp.path("d.gkh"), d.image());
    GKHFile g;
    ASSERT_EQ(0, g.Open(tmp.path("d.gkh")));
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const std::string out = tmp.path("f" + std::to_string(i));
        ASSERT_EQ(0, g.Save_File(out, i));
        Bytes f = read_file(out);
        ASSERT_EQ(f.size(), 512 + d.files[i].chain.size() * 512);
        EXPECT_EQ(Bytes(f.begin() + 512, f.end()), Disk::content(d.files[i]));
    }
    // The header of the extracted instrument.
    Bytes f = read_file(tmp.path("f0"));
    Builder h;
    h.str("\r\nEPS File:       PIANO           Instrument   \r\n").u8(0x1A).u8(3).u8(0);
    h.be16(4).be16(2).be16(20).zeros(454);
    EXPECT_EQ(Bytes(f.begin(), f.begin() + 512), h.data());
    EXPECT_EQ(DetectType(tmp.path("f0")), ft_ins);  // passes the instrument check
    EXPECT_EQ(g.Save_File(tmp.path("x"), 3), e_undefined);
}

TEST(GkhFile, BrokenChainsAndShortImages)
{
    struct Case {
        const char* what;
        std::uint16_t next;  // where the table sends the file's first block
    };
    // Block 1800 is past the 1700 entries of the table; block 5000 is past the end of the image.
    const Case cases[] = {{"past the table", 1800}, {"past the image", 1650}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Disk d;
        d.files.push_back({"LOST", 4, {30, 31, 32}, 1, pattern_bytes(1536, 5)});
        d.extra_links[31] = c.next;  // the second block leads nowhere
        TempDir tmp;
        write_file(tmp.path("d.gkh"), d.image());
        write_file(tmp.path("lost.bnk"), Bytes{1, 2, 3});
        GKHFile g;
        ASSERT_EQ(0, g.Open(tmp.path("d.gkh")));
        EXPECT_EQ(g.Save_File(tmp.path("lost.bnk"), 0), e_read);
        EXPECT_EQ(read_file(tmp.path("lost.bnk")), (Bytes{1, 2, 3}));
        EXPECT_EQ(files_in(tmp.dir()), (std::vector<std::string>{"d.gkh", "lost.bnk"}));
    }
    // An image that ends inside the directory or the block table does not open.
    Bytes full = sample_disk().image();
    for (std::size_t len : {std::size_t{0}, std::size_t{7}, std::size_t{8 + 512 + 40},
                            std::size_t{8 + 4 * 512}, std::size_t{8 + 15 * 512 - 1}}) {
        SCOPED_TRACE(len);
        TempDir tmp;
        write_file(tmp.path("d.gkh"),
                   Bytes(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(len)));
        GKHFile g;
        EXPECT_EQ(g.Open(tmp.path("d.gkh")), e_read);
    }
    // A tag count larger than the file.
    Bytes tags = full;
    put16le(&tags[6], 0xFFFF);
    TempDir tmp;
    write_file(tmp.path("d.gkh"), tags);
    GKHFile g;
    EXPECT_EQ(g.Open(tmp.path("d.gkh")), e_read);
}

// A chain that comes back to a block it passed, or a count larger than the disk, would write far
// more than the disk holds: the entry is refused with a message, and nothing is written.
TEST(GkhFile, ChainsThatLoopOrOutgrowTheDiskAreRefused)
{
    struct Case {
        const char* what;
        std::uint32_t first;
        std::uint16_t next;    // where the table sends the first block
        std::uint16_t blocks;  // the count the entry claims
        const char* message;
    };
    const Case cases[] = {
        {"on itself", 30, 30, 0xFFFF, "loops"},
        {"back two blocks", 30, 31, 3, "loops"},  // 30, 31, then 31's link: 30 again
        {"a count past the disk", 30, 31, 1586, "loops"},
        {"past the disk", 30, 1600, 3, "leaves the disk"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Disk d;
        d.files.push_back({"LOOP", 4, {c.first}, 1, pattern_bytes(512, 5)});
        d.extra_links[c.first] = c.next;
        d.extra_links[31] = static_cast<std::uint16_t>(c.first);
        Bytes img = d.image();
        put16be(&img[8 + 3 * 512 + 14], c.blocks);
        TempDir tmp;
        write_file(tmp.path("d.gkh"), img);
        Quiet q;
        GKHFile g;
        ASSERT_EQ(0, g.Open(tmp.path("d.gkh")));
        EXPECT_EQ(g.Save_File(tmp.path("loop.bnk"), 0), e_read);
        EXPECT_NE(q.err.str().find(c.message), std::string::npos) << q.err.str();
        EXPECT_EQ(files_in(tmp.dir()), (std::vector<std::string>{"d.gkh"}));
    }
}

// Spoiled tags, directory entries and block-table entries: the image opens with an error, or
// every file extracts cleanly or with error 6 (never a crash, a hang or a read outside the image),
// and a conversion of the disk leaves nothing behind but what it reports.
TEST(GkhFile, SpoiledDirectoriesAndTables)
{
    const Bytes good = sample_disk().image();
    std::vector<std::size_t> spots;
    for (std::size_t p = 0; p < 8; ++p) spots.push_back(p);  // magic and tag count
    for (std::size_t p = 0; p < 3 * 26; ++p) spots.push_back(8 + 3 * 512 + p);  // three entries
    for (std::uint32_t b : {20u, 21u, 40u, 41u, 50u, 60u})
        for (std::size_t k = 0; k < 3; ++k)
            spots.push_back(8 + 5 * 512 + b * 3 + k);  // their links
    TempDir tmp;
    const std::string img = tmp.path("d.gkh");
    Quiet quiet;
    for (std::size_t p : spots) {
        for (std::uint8_t v : {std::uint8_t{0xFF}, std::uint8_t{0x00}, std::uint8_t{0x80}}) {
            SCOPED_TRACE("byte " + std::to_string(p) + " = " + std::to_string(v));
            Bytes b = good;
            b[p] = v;
            write_file(img, b);
            GKHFile g;
            const int code = g.Open(img);
            EXPECT_TRUE(code == e_ok || code == e_read) << code;
            if (code != e_ok) continue;
            for (int i = 0; i < g.Waves(); ++i) {
                const int c = g.Save_File("/dev/null", i);
                EXPECT_TRUE(c == e_ok || c == e_read) << "file " << i << " code " << c;
            }
            g.Close();
        }
    }
    // A whole run over a disk whose instrument entry is spoiled in its count fields.
    for (std::size_t p : {8 + 3 * 512 + 14, 8 + 3 * 512 + 16, 8 + 3 * 512 + 18}) {
        SCOPED_TRACE(p);
        Bytes b = good;
        b[p] = 0xFF;
        b[p + 1] = 0xFF;
        write_file(img, b);
        const std::string out = tmp.path("out" + std::to_string(p));
        const RunResult r = run_convert({img, out, "-WAV"});
        // The run goes on to its end; whatever it could not convert makes it fail.
        EXPECT_EQ(r.code, r.err.find("ERROR") == std::string::npos ? exit_ok : exit_failed);
        EXPECT_NE(r.out.find("Seeking in PIANO"), std::string::npos) << r.out;
    }
}

// ---- instruments ----------------------------------------------------------------------------

// An extracted instrument file: the 512-byte header and the instrument data.
Bytes ins_file(const Bytes& data)
{
    Builder b;
    b.str("\r\nEPS File:       PIANO           Instrument   \r\n").u8(0x1A).u8(3).zeros(461);
    b.bytes(data);
    return b.data();
}

TEST(InsFile, ReadsTheWaveSamples)
{
    TempDir tmp;
    const std::string path = tmp.path("piano.ins");
    write_file(path, ins_file(instrument("GRAND PIANO", piano_samples())));
    ASSERT_EQ(DetectType(path), ft_ins);
    auto r = GetFileType(path);
    ASSERT_EQ(0, r->Open(path));
    EXPECT_EQ(r->Text(), "GRAND PIANO ");
    ASSERT_EQ(r->Waves(), 2);  // the sample without data of its own is skipped
    const WaveInfo& a = r->wave(0);
    EXPECT_EQ(a.name, "PIANO LOW   ");
    EXPECT_EQ(a.offset, 512u + 648 + 288);
    EXPECT_EQ(a.size, 200u);
    EXPECT_EQ(a.rate, 25000u);
    EXPECT_EQ(a.lo, 0);
    EXPECT_EQ(a.root, 30);
    EXPECT_EQ(a.hi, 40);
    EXPECT_EQ(a.loop_mode, lm_loop | lm_bidi);
    EXPECT_EQ(a.loop_begin, 10u);
    EXPECT_EQ(a.loop_end, 90u);
    EXPECT_EQ(a.begin_fraction, 0x40);
    EXPECT_EQ(a.end_fraction, 0x80);
    EXPECT_EQ(a.coding, c_signed | c_16bit | c_swapped);
    const WaveInfo& b = r->wave(1);
    EXPECT_EQ(b.rate, 44100u);
    EXPECT_EQ(b.loop_mode, 0);
    EXPECT_EQ(b.offset, 512u + 648 + 288 + 200 + 288);
    ASSERT_EQ(0, r->Save_PCM(tmp.path("a.raw"), 0, c_16bit | c_signed));
    EXPECT_EQ(decode(read_file(tmp.path("a.raw")), c_16bit | c_signed), ramp(100, -20000, 400));
}

TEST(InsFile, RatesFromThePeriod)
{
    struct Case {
        std::uint16_t period;
        std::uint32_t rate;
    };
    // 1 / (period * 1.6 us), whole hertz; outside 1000..44100 Hz (and for 0) 44100.
    const Case cases[] = {{0, 44100},  {25, 25000},  {15, 41666}, {14, 44100},
                          {625, 1000}, {626, 44100}, {1, 44100},  {0xFFFF, 44100}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.period);
        TempDir tmp;
        std::vector<Sample> s = {{"S", ramp(4, 0, 1), c.period, 0, 48, 107, 0, 0, 0}};
        write_file(tmp.path("i.ins"), ins_file(instrument("I", s)));
        INSFile f;
        ASSERT_EQ(0, f.Open(tmp.path("i.ins")));
        ASSERT_EQ(f.Waves(), 1);
        EXPECT_EQ(f.wave(0).rate, c.rate);
    }
}

TEST(InsFile, BrokenInstrumentsGiveError6)
{
    const Bytes good = ins_file(instrument("GRAND PIANO", piano_samples()));
    struct Case {
        const char* what;
        std::size_t at;
        std::vector<std::uint8_t> bytes;
        std::size_t cut;  // length of the file, 0: whole
    };
    const std::size_t wave0 = 512 + 648;
    const Case cases[] = {
        {"header cut", 0, {}, 512 + 600},
        {"data cut", 0, {}, wave0 + 288 + 100},
        {"sample header past the end", 512 + 132, {0xFF, 0, 0xFF, 0xF0}, 0},
        {"total length shorter than the header", wave0, {0x01, 0x00, 0, 0}, 0},  // 16 bytes
        {"total length past the end", wave0, {0xFF, 0xF0, 0x0F, 0xF0}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes f = good;
        std::copy(c.bytes.begin(), c.bytes.end(), f.begin() + static_cast<std::ptrdiff_t>(c.at));
        if (c.cut) f.resize(c.cut);
        TempDir tmp;
        write_file(tmp.path("i.ins"), f);
        INSFile r;
        EXPECT_EQ(r.Open(tmp.path("i.ins")), e_read);
        EXPECT_EQ(r.Waves(), 0);  // a bad instrument gives no waves
    }
    check_every_prefix(
        good, [] { return std::make_unique<INSFile>(); }, true);
    // Spoiled sample positions (in the instrument header) and wave-sample headers: lengths, loop
    // points and the no-data word.
    check_spoiled(
        good, [] { return std::make_unique<INSFile>(); }, true, 512 + 132, 512 + 132 + 12);
    check_spoiled(
        good, [] { return std::make_unique<INSFile>(); }, true, wave0, wave0 + 288);
}

// ---- converting disks ---------------------------------------------------------------------------

// Runs the program with TMPDIR set to a folder of the test, to see that the instrument's private
// temporary file goes away.
struct Converted {
    RunResult run;
    std::vector<std::string> temp_left;
};
Converted convert_disk(const TempDir& tmp, const std::string& image, const std::string& out,
                       const std::string& fmt)
{
    const std::string scratch = tmp.path("scratch");
    std::filesystem::create_directory(scratch);
    const char* old = std::getenv("TMPDIR");
    const std::string saved = old ? old : "";
    ::setenv("TMPDIR", scratch.c_str(), 1);
    reset_outputs();
    Converted c{run_convert({image, out, fmt}), {}};
    if (old)
        ::setenv("TMPDIR", saved.c_str(), 1);
    else
        ::unsetenv("TMPDIR");
    c.temp_left = files_in(scratch);
    return c;
}

TEST(InsFile, ConvertsThroughTheCommandLine)
{
    TempDir tmp;
    const std::string ins = tmp.path("grand.ins");
    write_file(ins, ins_file(instrument("GRAND PIANO", piano_samples())));
    RunResult r = run_convert({ins, tmp.path("out"), "-AIF"});
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(files_in(tmp.path("out")), (std::vector<std::string>{"GRAND00.AIF", "GRAND01.AIF"}));
    // An instrument is no container.
    RunResult x = run_convert({ins, tmp.path("x"), "-OUT"});
    EXPECT_NE(x.err.find("Invalid option for this format"), std::string::npos) << x.err;
}

TEST(GkhConvert, InstrumentWavesToWavReadBySox)
{
    ASSERT_TRUE(have_program("sox"));
    TempDir tmp;
    write_file(tmp.path("disk.gkh"), sample_disk().image());
    const std::string out = tmp.path("out");
    Converted c = convert_disk(tmp, tmp.path("disk.gkh"), out, "-WAV");
    EXPECT_EQ(c.run.code, 0) << c.run.err;
    EXPECT_EQ(c.run.err, "");
    EXPECT_NE(c.run.out.find("    Seeking in PIANO"), std::string::npos) << c.run.out;
    // The waves are named after the disk's file; no instrument file stays behind, and the bank and
    // the unknown file are not touched.
    EXPECT_EQ(files_in(out), (std::vector<std::string>{"PIANO00.WAV", "PIANO01.WAV"}));
    EXPECT_TRUE(c.temp_left.empty());
    SoxRead a = sox_read(out + "/PIANO00.WAV");
    ASSERT_TRUE(a.ok);
    EXPECT_EQ(a.rate, 25000u);
    EXPECT_EQ(a.channels, 1u);
    EXPECT_EQ(a.samples, ramp(100, -20000, 400));
    SoxRead b = sox_read(out + "/PIANO01.WAV");
    EXPECT_EQ(b.rate, 44100u);
    EXPECT_EQ(b.samples, ramp(80, 30000, -700));
}

// The instrument's private folder goes where TMPDIR says; a TMPDIR that cannot hold it fails
// that instrument with the folder's name and the reason, and the run says so in its exit code.
TEST(GkhConvert, AnUnusableTmpdirIsNamedWithItsReason)
{
    TempDir tmp;
    write_file(tmp.path("disk.gkh"), sample_disk().image());
    write_file(tmp.path("plain"), Bytes{1});
    struct Case {
        std::string tmpdir;
        const char* reason;
    };
    const Case cases[] = {{tmp.path("plain"), "Not a directory"},
                          {tmp.path("missing"), "No such file or directory"},
                          {tmp.path("missing") + "/", "No such file or directory"}};
    const char* old = std::getenv("TMPDIR");
    const std::string saved = old ? old : "";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tmpdir);
        ::setenv("TMPDIR", c.tmpdir.c_str(), 1);
        const std::string out = tmp.path("out");
        const RunResult r = run_convert({tmp.path("disk.gkh"), out, "-WAV"});
        if (old)
            ::setenv("TMPDIR", saved.c_str(), 1);
        else
            ::unsetenv("TMPDIR");
        EXPECT_EQ(r.code, exit_failed);
        EXPECT_EQ(r.err, "\n  ERROR   : File can't be opened (" +
                             (c.tmpdir.back() == '/' ? c.tmpdir.substr(0, c.tmpdir.size() - 1)
                                                     : c.tmpdir) +
                             "/convert-eps.XXXXXX): " + c.reason +
                             "\n\n  FAILED  : 1 file or wave was not converted\n");
        EXPECT_TRUE(files_in(out).empty());
    }
    // Extracted files name the path that cannot be written.
    std::filesystem::create_directories(tmp.path("ex/PIANO00.INS"));
    const RunResult r = run_convert({tmp.path("disk.gkh"), tmp.path("ex"), "-OUT"});
    EXPECT_EQ(r.code, exit_failed);
    EXPECT_NE(r.err.find("  ERROR   : File can't be opened (" + tmp.path("ex/PIANO00.INS") +
                         "): Is a directory\n"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(files_in(tmp.path("ex")),
              (std::vector<std::string>{"BANK_O01.BNK", "ODD_TH02.UNK", "PIANO00.INS"}));
}

TEST(GkhConvert, CombinedPatchOfAnInstrument)
{
    TempDir tmp;
    write_file(tmp.path("disk.gkh"), sample_disk().image());
    const std::string out = tmp.path("out");
    Converted c = convert_disk(tmp, tmp.path("disk.gkh"), out, "-PAT");
    EXPECT_EQ(c.run.err, "");
    ASSERT_EQ(files_in(out), (std::vector<std::string>{"PIANO.PAT"}));
    auto r = GetFileType(out + "/PIANO.PAT");
    ASSERT_EQ(0, r->Open(out + "/PIANO.PAT"));
    ASSERT_EQ(r->Waves(), 2);
    EXPECT_EQ(r->wave(0).size, 200u);
    EXPECT_EQ(r->wave(1).size, 160u);
    EXPECT_EQ(r->wave(1).rate, 44100u);
}

TEST(GkhConvert, OverlappingKeyRangesGiveOnePatchPerWave)
{
    TempDir tmp;
    Disk d;
    std::vector<Sample> s = piano_samples();
    s[1].lo = 30;  // overlaps the first sample's 0..40
    d.files.push_back({"PIANO", 3, {20, 21, 22, 23}, 4, instrument("GRAND PIANO", s)});
    write_file(tmp.path("disk.gkh"), d.image());
    const std::string out = tmp.path("out");
    Converted c = convert_disk(tmp, tmp.path("disk.gkh"), out, "-PAT");
    EXPECT_EQ(c.run.err, "");
    EXPECT_EQ(files_in(out), (std::vector<std::string>{"PIANO00.PAT", "PIANO01.PAT"}));
}

TEST(GkhConvert, ExtractsEveryFile)
{
    TempDir tmp;
    Disk d = sample_disk();
    write_file(tmp.path("disk.gkh"), d.image());
    const std::string out = tmp.path("out");
    Converted c = convert_disk(tmp, tmp.path("disk.gkh"), out, "-OUT");
    EXPECT_EQ(c.run.err, "");
    EXPECT_NE(c.run.out.find("\tExtracting PIANO        (  2048 Bytes)  -->  PIANO00.INS"),
              std::string::npos)
        << c.run.out;
    // Type 40 is unknown: extension UNK.
    EXPECT_EQ(files_in(out),
              (std::vector<std::string>{"BANK_O01.BNK", "ODD_TH02.UNK", "PIANO00.INS"}));
    Bytes bank = read_file(out + "/BANK_O01.BNK");
    EXPECT_EQ(Bytes(bank.begin() + 512, bank.end()), Disk::content(d.files[1]));
    EXPECT_EQ(DetectType(out + "/PIANO00.INS"), ft_ins);
}

TEST(GkhConvert, NamesFromTheDiskAreSanitised)
{
    TempDir tmp;
    Disk d;
    d.files.push_back({"../../ETC/X", 4, {20}, 1, pattern_bytes(512, 1)});
    d.files.push_back(
        {std::string("A\x01\x7F/B\\C"), 3, {30, 31, 32, 33}, 4, instrument("I", piano_samples())});
    write_file(tmp.path("disk.gkh"), d.image());
    const std::string out = tmp.path("out");
    std::filesystem::create_directory(out);
    Converted x = convert_disk(tmp, tmp.path("disk.gkh"), out, "-OUT");
    Converted w = convert_disk(tmp, tmp.path("disk.gkh"), out, "-WAV");
    // Separators, dots and control bytes became underscores; nothing was written outside.
    EXPECT_EQ(files_in(out), (std::vector<std::string>{"A___B_00.WAV", "A___B_01.INS",
                                                       "A___B_01.WAV", "______00.BNK"}));
    EXPECT_EQ(files_in(tmp.dir()), (std::vector<std::string>{"disk.gkh", "out", "scratch"}));
}

TEST(GkhConvert, CollidingInstrumentNamesDoNotOverwrite)
{
    // "STRINGS 1" and "STRINGS 2" both give STRING00.WAV and STRING01.WAV.
    TempDir tmp;
    Disk d;
    std::vector<Sample> other = piano_samples();
    other[0].data = ramp(100, 5, 3);
    d.files.push_back({"STRINGS 1", 3, {20, 21, 22, 23}, 4, instrument("S1", piano_samples())});
    d.files.push_back({"STRINGS 2", 3, {30, 31, 32, 33}, 4, instrument("S2", other)});
    write_file(tmp.path("disk.gkh"), d.image());
    const std::string out = tmp.path("out");
    Converted c = convert_disk(tmp, tmp.path("disk.gkh"), out, "-WAV");
    EXPECT_EQ(files_in(out), (std::vector<std::string>{"STRING00.WAV", "STRING01.WAV"}));
    EXPECT_NE(c.run.err.find("The target and the source file have the same name (STRING00.WAV)"),
              std::string::npos)
        << c.run.err;
    // The first instrument's wave is kept.
    auto r = GetFileType(out + "/STRING00.WAV");
    ASSERT_EQ(0, r->Open(out + "/STRING00.WAV"));
    EXPECT_EQ(r->wave(0).size, 200u);
    ASSERT_EQ(0, r->Save_PCM(tmp.path("a.raw"), 0, c_16bit | c_signed));
    EXPECT_EQ(decode(read_file(tmp.path("a.raw")), c_16bit | c_signed), ramp(100, -20000, 400));
    EXPECT_TRUE(c.temp_left.empty());
}

}  // namespace
}  // namespace cnvt
