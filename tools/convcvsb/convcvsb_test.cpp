// convcvsb, run as the real program in a private folder: a hand-computed golden module, the
// corpus converted and read back by an independent reader, and bad inputs.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tools/common/tool_test_util.h"
#include "tools/convcvsb/pattern_corpus.h"
#include "tools/convcvsb/sb_decode_test_util.h"

using tool_test::read_file;
using tool_test::RunResult;
using tool_test::TempDir;
using tool_test::write_file;

namespace {

// The folder is the program's working directory, so tests pass bare file names and the messages
// repeat them bare. CONVCVSB_BIN must still resolve after the change of directory.
RunResult convcvsb(const TempDir& dir, const std::vector<std::string>& args)
{
    return tool_test::run_tool(CONVCVSB_BIN, args, dir.path());
}

// Built from a list of chars rather than a C string, so zero bytes count towards the length;
// be32(20) is 00 00 00 14 in hex.
std::string be32(uint32_t v)
{
    return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16),
                       static_cast<char>(v >> 8), static_cast<char>(v)};
}
std::string be16(unsigned v)
{
    return std::string{static_cast<char>(v >> 8), static_cast<char>(v)};
}

// A module as the editor writes it for the Corvalane target.
std::string cv_module(const std::vector<unsigned>& list,
                      const std::vector<std::vector<uint8_t>>& patterns, int npatches = 1)
{
    // The + 1 is the terminator appended below. Three entries and two patterns give 20 + 8 = 28
    // and 28 + 3072 = 3100.
    uint32_t pattdata = 20 + 2 * static_cast<uint32_t>(list.size() + 1);
    uint32_t instblk = pattdata + 1536 * static_cast<uint32_t>(patterns.size());
    std::string f = "VELKCorv" + be32(20) + be32(pattdata) + be32(instblk);
    for (unsigned e : list) f += be16(e);
    f += be16(0xFFFF);
    for (const auto& p : patterns) f.append(p.begin(), p.end());
    // Each patch is 26 bytes of filler. The converter stops reading at instblk, so neither their
    // number nor their content may affect the result.
    for (int i = 0; i < npatches; ++i) f += std::string(26, static_cast<char>(0x40 + i));
    return f;
}

std::vector<uint8_t> blank_cv() { return std::vector<uint8_t>(1536, 0); }

}  // namespace

TEST(Convcvsb, TheExampleModuleGivesTheGoldenBytes)
{
    // Three list entries and two patterns: pattern 0 holds inst 3, note 40 (with an effect) in
    // line 0, channel 0 and a word in the last channel of the last line; pattern 1 is blank.
    auto p0 = blank_cv();
    // The index is line * 6 + channel, so the two calls fill words 0 and 383, the first and last
    // of the pattern.
    convcvsb_corpus::set_word(p0, 0, 3, 40, 0x0C, 0x20);
    convcvsb_corpus::set_word(p0, 63 * 6 + 5, 1, 49, 0x00, 0x05);
    TempDir dir;
    write_file(dir / "song.mod", cv_module({0, 1, 0}, {p0, blank_cv()}));

    RunResult r = convcvsb(dir, {"song.mod", "song_sb.mod"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "Pattlist: 20  Pattdata: 28  Instblk: 3100\nRead 2 patterns\n");
    EXPECT_EQ(r.err, "");
    // The length is passed explicitly because the bytes contain zeros, at which a plain literal
    // would end. It adds up as 22 bytes up to the directory, 4 of directory, 16 for pattern 0 and
    // 6 for pattern 1. In nine-channel terms the second word is number 63 * 9 + 5 = 572, which
    // leaves 571 blanks between the two: 255 + 255 + 61, the last written as 0x3D.
    const std::string golden = std::string(
        "VELKSBla"
        "\x10\x00"                   // plist
        "\x16\x00"                   // pdir = E + 18 = 22
        "\x30\x00"                   // ptch = the end of the file
        "\x00\x00"                   // no patches
        "\x00\x01\x00\xFF"           // the list, ended by 0xFF
        "\x02\x00"                   // two patterns
        "\x04\x00\x14\x00"           // directory, relative to pdir
        "\x28\x03\x0C\x20"           // note 40, inst 3, fx, fxdata
        "\xFF\xFF\xFF\xFF\xFF\x3D"   // 571 blank words
        "\x31\x01\x00\x05"           // line 63, channel 5
        "\xFF\x03"                   // the three new channels of line 63
        "\xFF\xFF\xFF\xFF\xFF\x42",  // pattern 1: 576 blank words
        48);
    EXPECT_EQ(read_file(dir / "song_sb.mod"), golden);
    // An exact match, so a temporary file left beside the output would fail it.
    EXPECT_EQ(dir.names(), (std::set<std::string>{"song.mod", "song_sb.mod"}));
}

TEST(Convcvsb, TheCorpusConvertsAndReadsBack)
{
    const auto corpus = convcvsb_corpus::cv_patterns();
    std::vector<unsigned> list;
    // Steps of 7 take the patterns out of order, and 300 entries make the list longer than one
    // byte can count.
    for (unsigned i = 0; i < 300; ++i) list.push_back((i * 7) % corpus.size());
    list.push_back(254);  // the highest pattern number a byte list can hold
    struct Case {
        const char* name;
        std::vector<unsigned> list;
        std::vector<std::vector<uint8_t>> patterns;
    };
    // Entry 254, and entry 0 in the case without patterns, show that a list may name a pattern the
    // module does not hold: the converter checks the number's range, not that the pattern exists.
    // The empty list still has its terminator in the file.
    const Case cases[] = {
        {"corpus", list, corpus},
        {"empty list", {}, {corpus[1]}},
        {"no patterns", {0}, {}},
    };
    TempDir dir;
    for (const Case& c : cases) {
        // Cases share both names, so from the second one on the program also has to replace an
        // existing output.
        write_file(dir / "in.mod", cv_module(c.list, c.patterns, 3));
        RunResult r = convcvsb(dir, {"in.mod", "out.mod"});
        ASSERT_EQ(r.code, 0) << c.name << r.err;
        EXPECT_NE(r.out.find("Read " + std::to_string(c.patterns.size()) + " patterns\n"),
                  std::string::npos);
        sb_decode::SbModule m;
        ASSERT_TRUE(sb_decode::read_module(read_file(dir / "out.mod"), m)) << c.name;
        EXPECT_EQ(m.numptch, 0u);
        ASSERT_EQ(m.list.size(), c.list.size()) << c.name;
        for (size_t i = 0; i < c.list.size(); ++i)
            EXPECT_EQ(m.list[i], c.list[i]) << c.name << " entry " << i;
        ASSERT_EQ(m.patterns.size(), c.patterns.size()) << c.name;
        for (size_t p = 0; p < c.patterns.size(); ++p) {
            for (int line = 0; line < 64; ++line) {
                for (int ch = 0; ch < 9; ++ch) {
                    std::vector<uint8_t> got(m.patterns[p].begin() + (line * 9 + ch) * 4,
                                             m.patterns[p].begin() + (line * 9 + ch + 1) * 4);
                    // Stays zero for channels 6 to 8, which have no source and must come back
                    // blank.
                    std::vector<uint8_t> want(4, 0);
                    if (ch < 6)
                        want.assign(c.patterns[p].begin() + (line * 6 + ch) * 4,
                                    c.patterns[p].begin() + (line * 6 + ch + 1) * 4);
                    ASSERT_EQ(got, want)
                        << c.name << " pattern " << p << " line " << line << " channel " << ch;
                }
            }
        }
    }
}

TEST(Convcvsb, BadModulesAreRefusedAndLeaveNoOutput)
{
    // The layout the patches below aim at: offsets in the header at 8, 12 and 16, list entries at
    // 20 and 22, terminator at 24, patterns from 26 and the patch block at 26 + 3072 = 3098.
    const std::string good = cv_module({0, 1}, {blank_cv(), blank_cv()});
    // Overwrites bytes in place, so the file keeps its length and only the patched field is wrong.
    auto with = [&good](size_t at, const std::string& bytes) {
        std::string f = good;
        f.replace(at, bytes.size(), bytes);
        return f;
    };
    auto note_ff = blank_cv();
    note_ff[4 * (10 * 6 + 2) + 1] = 0xFF;
    // With a note in every word nothing is blank, so 40 patterns need 40 * 2304 = 92160 bytes. The
    // early estimate is just 16 + 2 + 2 + 8 * 40 = 340, so this file passes read_cv_module and has
    // to be refused by build_sb_module.
    std::vector<std::vector<uint8_t>> full(40, blank_cv());
    for (auto& p : full)
        for (size_t i = 1; i < p.size(); i += 4) p[i] = 1;
    struct Case {
        const char* name;
        std::string file;
        const char* message;  // what the error line must say
    };
    // Each file must get past the checks ahead of the one it targets. The huge offsets leave an
    // even list length and zero pattern bytes, so the size estimate is what stops them. Both
    // truncated files keep their header and are caught by comparing the file size with instblk.
    const Case cases[] = {
        {"empty", "", "not a Corvalane module"},
        {"short header", good.substr(0, 15), "not a Corvalane module"},
        {"wrong magic", with(0, "VELKSBla"), "not a Corvalane module"},
        {"list offset 0", with(8, be32(0)), "the pattern list offset is 0, not 20"},
        {"list offset 22", with(8, be32(22)), "the pattern list offset is 22, not 20"},
        {"data before list", with(12, be32(18)), "leaves no room for the pattern list"},
        {"empty list area", with(12, be32(20)), "leaves no room for the pattern list"},
        {"odd list", with(12, be32(27)), "odd length"},
        {"patches before data", with(16, be32(20)), "lies before the pattern data"},
        {"partial pattern", with(16, be32(26 + 1536 + 100)), "not a whole number of patterns"},
        {"huge offsets", with(12, be32(0x7FFFFFF0)).replace(16, 4, be32(0x7FFFFFF0)), "too large"},
        {"huge pattern block", with(16, be32(26 + 1536 * 100000)), "too large"},
        {"truncated patterns", good.substr(0, 26 + 1536 + 700), "truncated"},
        {"truncated list", good.substr(0, 23), "truncated"},
        {"no terminator", with(24, be16(1)), "no 0xFFFF terminator"},
        {"early terminator", cv_module({0, 0xFFFF, 1}, {blank_cv(), blank_cv()}),
         "entry 1 is 65535"},
        {"entry 255", cv_module({0, 255}, {blank_cv()}), "entry 1 is 255"},
        {"entry 300", cv_module({300}, {blank_cv()}), "entry 0 is 300"},
        {"note 0xFF", cv_module({0}, {blank_cv(), note_ff}),
         "pattern 1, line 10, channel 2 holds the note 0xFF"},
        {"beyond 64 KB", cv_module({0}, full), "too large"},
    };
    TempDir dir;
    // Stands for an earlier output the user wants to keep; a refused conversion may not touch it.
    write_file(dir / "out.mod", "precious");
    for (const Case& c : cases) {
        write_file(dir / "in.mod", c.file);
        RunResult r = convcvsb(dir, {"in.mod", "out.mod"});
        EXPECT_EQ(r.code, 1) << c.name;
        // rfind with position 0 matches only at the start, so this checks the prefix; a second
        // message printed ahead of it would fail.
        EXPECT_EQ(r.err.rfind("convcvsb: in.mod: ", 0), 0u) << c.name << ": " << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.name << ": " << r.err;
        EXPECT_EQ(read_file(dir / "out.mod"), "precious") << c.name;
        EXPECT_EQ(dir.names(), (std::set<std::string>{"in.mod", "out.mod"})) << c.name;
    }
}

TEST(Convcvsb, CommandLineAndFileFailures)
{
    TempDir dir;
    write_file(dir / "in.mod", cv_module({0}, {blank_cv()}));
    std::filesystem::create_directory(dir / "adir");
    // Opening this link succeeds but writes to /dev/full report no space, which exercises a
    // failure later than opening the output.
    ASSERT_EQ(symlink("/dev/full", (dir / "full").c_str()), 0);
    struct Case {
        std::vector<std::string> args;
        const char* out;  // standard output, from its start
        const char* err;  // error output, from its start
    };
    // The expected output shows how far the program came: nothing for wrong usage, the "Couldn't
    // open" line for a bad input, and the offsets when the input was read and the output then
    // failed.
    const Case cases[] = {
        {{}, "", "Usage: convcvsb "},
        {{"in.mod"}, "", "Usage: convcvsb "},
        {{"in.mod", "a.mod", "b.mod"}, "", "Usage: convcvsb "},
        {{"missing.mod", "out.mod"},
         "Couldn't open missing.mod...\n",
         "convcvsb: missing.mod: No such file"},
        {{"adir", "out.mod"}, "Couldn't open adir...\n", "convcvsb: adir: Is a directory"},
        {{"in.mod", "adir"}, "Pattlist: 20", "convcvsb: cannot write adir: Is a directory"},
        {{"in.mod", "full"}, "Pattlist: 20", "convcvsb: cannot write "},
        {{"in.mod", "no/such/dir/out.mod"},
         "Pattlist: 20",
         "convcvsb: cannot write no/such/dir/out.mod: No such file"},
    };
    for (const Case& c : cases) {
        RunResult r = convcvsb(dir, c.args);
        std::string label = c.args.empty() ? "(none)" : c.args.back();
        EXPECT_EQ(r.code, 1) << label;
        EXPECT_EQ(r.out.rfind(c.out, 0), 0u) << label << ": " << r.out;
        EXPECT_EQ(r.err.rfind(c.err, 0), 0u) << label << ": " << r.err;
        // No case may add or remove a name, so failed writes must clean up after themselves.
        EXPECT_EQ(dir.names(), (std::set<std::string>{"in.mod", "adir", "full"})) << label;
    }
    // The link must survive as a link, neither removed nor replaced by a regular file.
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "full"));
    EXPECT_EQ(convcvsb(dir, {"--help"}).code, 0);
    // The output never replaces its own input, under any of its names.
    const std::string input = read_file(dir / "in.mod");
    // Created only now because the loop above compares the folder with an exact set of names.
    ASSERT_EQ(symlink("in.mod", (dir / "link.mod").c_str()), 0);
    // The same file by its own name, by another spelling and through a link. Comparing the
    // argument strings would catch just the first.
    for (const char* name : {"in.mod", "./in.mod", "link.mod"}) {
        RunResult self = convcvsb(dir, {"in.mod", name});
        EXPECT_EQ(self.code, 1) << name;
        EXPECT_NE(self.err.find("input and output are the same file"), std::string::npos)
            << self.err;
        EXPECT_EQ(read_file(dir / "in.mod"), input) << name;
    }
}
