// Format detection: the magic of every format, the order of the checks, tiny files.
#include <dirent.h>
#include <gtest/gtest.h>

#include "convert/formats.h"
#include "convert/test_util.h"

namespace cnvt {
namespace {

using test::Builder;
using test::Bytes;

// Builds a head of the given size filled with spaces and overlays the fields. Nothing checks the
// bounds, so each field must fit within size. Taking std::string rather than a C string lets a
// field contain zero bytes.
Bytes at(std::size_t size, std::initializer_list<std::pair<std::size_t, std::string>> fields)
{
    Bytes b(size, 0x20);
    for (auto& [pos, text] : fields)
        for (std::size_t i = 0; i < text.size(); ++i)
            b[pos + i] = static_cast<std::uint8_t>(text[i]);
    return b;
}

struct Case {
    const char* what;
    Bytes head;
    int type;
};

std::vector<Case> cases()
{
    using namespace std::string_literals;
    // 21 bytes is the shortest head that still has the closing 0xF7 at offset 20.
    Bytes sds(21, 0);
    sds[0] = 0xF0;
    sds[1] = 0x7E;
    sds[3] = 0x01;
    sds[20] = 0xF7;
    Bytes s3i(80, 0);
    s3i[0] = 1;
    for (int i = 0; i < 4; ++i) s3i[76 + i] = static_cast<std::uint8_t>("SCRS"[i]);
    // Differs from the accepted head in byte 30 alone, so a result of ft_none can only come from
    // that one condition.
    Bytes s3i_bad = s3i;
    s3i_bad[30] = 1;  // packed: not an instrument
    // Magics with a zero byte need the s suffix: without it the text would end at the zero, and
    // the one that begins with \0 would be empty. The heads are short on purpose, often no longer
    // than the format's header, and the cut-off MOD tag has only two of its four bytes inside the
    // file.
    return {
        {"EPS disk", at(8, {{0, "TDDF"}}), ft_gkh},
        {"EPS instrument", at(56, {{2, "EPS File:"}, {34, "Instrument"}}), ft_ins},
        {"EPS instrument, other case", at(56, {{2, "Eps File:"}, {34, "Instrument"}}), ft_ins},
        {"WAV", at(12, {{0, "RIFF"}, {8, "WAVE"}}), ft_wav},
        {"RIFF but not WAVE", at(12, {{0, "RIFF"}, {8, "AVI "}}), ft_none},
        {"PAT", at(129, {{0, "GF1PATCH110"}, {12, "ID#000002"}}), ft_pat},
        {"669 if", at(112, {{0, "if"}}), ft_669},
        {"669 JN", at(112, {{0, "JN"}}), ft_669},
        {"UWF", at(66, {{32, "\x1A\x10MUWFB\0"s}}), ft_uwf},
        {"ULT", at(48, {{0, "MAS_UTrack_V004"}}), ft_ult},
        {"MTM", at(66, {{0, "MTM"}}), ft_mtm},
        {"FSM", at(55, {{0, "FSM\xFE"}}), ft_fsm},
        {"FAR", at(98, {{0, "FAR\xFE"}}), ft_far},
        {"S3I", s3i, ft_s3i},
        {"S3I packed", s3i_bad, ft_none},
        {"S3M", at(96, {{44, "SCRM"}}), ft_s3m},
        {"VOC", at(26, {{0, "Creative Voice File\x1A"}}), ft_voc},
        {"SDS", sds, ft_sds},
        {"SDX", at(4, {{0, "SDX:"}}), ft_sdx},
        {"SMP", at(116, {{0, "SOUND SAMPLE DATA 2.1 "}}), ft_smp},
        {"SMP other version", at(116, {{0, "SOUND SAMPLE DATA 2.0 "}}), ft_none},
        {"TXW", at(32, {{0, "LM8953"}}), ft_txw},
        {"SDK", at(15, {{9, "MT25"}}), ft_sdk},
        {"AU .snd", at(24, {{0, ".snd"}}), ft_au},
        {"AU .sd0", at(24, {{0, ".sd\0"s}}), ft_au},
        {"AU dns.", at(24, {{0, "dns."}}), ft_au},
        {"AU 0ds.", at(24, {{0, "\0ds."s}}), ft_au},
        {"AIFF", at(12, {{0, "FORM"}, {8, "AIFF"}}), ft_aif},
        {"8SVX", at(12, {{0, "FORM"}, {8, "8SVX"}}), ft_iff},
        {"FORM of another kind", at(12, {{0, "FORM"}, {8, "ILBM"}}), ft_none},
        {"DMF", at(66, {{0, "DDMF"}}), ft_dmf},
        {"MOD M.K.", at(1084, {{1080, "M.K."}}), ft_mod},
        {"MOD FLT4", at(1084, {{1080, "FLT4"}}), ft_mod},
        {"MOD M!K!", at(1084, {{1080, "M!K!"}}), ft_mod},
        {"MOD 4CHN", at(1084, {{1080, "4CHN"}}), ft_mod},
        {"MOD 6CHN", at(1084, {{1080, "6CHN"}}), ft_mod},
        {"MOD 8CHN", at(1084, {{1080, "8CHN"}}), ft_mod},
        {"MOD OCTA", at(1084, {{1080, "OCTA"}}), ft_mod},
        {"MOD FLT8", at(1084, {{1080, "FLT8"}}), ft_mod},
        {"MOD tag cut off", at(1082, {{1080, "M."}}), ft_none},
        // Priorities: the earlier check wins.
        {"WAV holding M.K.", at(1084, {{0, "RIFF"}, {8, "WAVE"}, {1080, "M.K."}}), ft_wav},
        {"669 before MTM", at(112, {{0, "if"}}), ft_669},
        {"FSM header but SCRM at 44", at(96, {{0, "FSM\xFE"}, {44, "SCRM"}}), ft_fsm},
        {"AIFF before DMF", at(66, {{0, "FORM"}, {8, "AIFF"}}), ft_aif},
        {"VOC before MOD tag", at(1084, {{0, "Creative Voice File"}, {1080, "M.K."}}), ft_voc},
        {"empty", Bytes{}, ft_none},
        {"one byte", Bytes{'R'}, ft_none},
        {"two bytes 669", Bytes{'i', 'f'}, ft_669},
        {"three bytes", Bytes{'M', 'T', 'M'}, ft_mtm},
        {"three bytes of RIFF", Bytes{'R', 'I', 'F'}, ft_none},
    };
}

TEST(Detect, EveryMagicInOrder)
{
    test::TempDir tmp;
    for (const Case& c : cases()) {
        test::write_file(tmp.path("f"), c.head);
        EXPECT_EQ(DetectType(tmp.path("f")), c.type) << c.what;
    }
    // -1 keeps a file that cannot be opened apart from one that opens but matches no check.
    EXPECT_EQ(DetectType(tmp.path("missing")), -1);
}

TEST(Detect, ReadersForDetectedFormats)
{
    test::TempDir tmp;
    for (const Case& c : cases()) {
        test::write_file(tmp.path("f"), c.head);
        auto r = GetFileType(tmp.path("f"));
        ASSERT_TRUE(r);
        EXPECT_EQ(r->source_type(), c.type) << c.what;
    }
    // A file that cannot be opened gets a plain object whose open fails.
    auto r = GetFileType(tmp.path("missing"));
    EXPECT_EQ(r->source_type(), ft_none);
    EXPECT_EQ(r->Open(tmp.path("missing")), e_open);
}

TEST(Detect, FormatsWithoutAReaderGiveUnsupported)
{
    test::TempDir tmp;
    // Walks the type numbers from 1 and tests only those for which MakeReader gives nothing, so a
    // format drops out of this test by itself once it gains a reader. The file exists, which rules
    // out a failed open as the source of the error.
    for (int type = 1; type < ft_count; ++type) {
        if (MakeReader(type)) continue;
        UnsupportedFile f(type);
        test::write_file(tmp.path("f"), Bytes(8));
        EXPECT_EQ(f.Open(tmp.path("f")), e_unsupported) << type;
    }
}

// Counts directory entries rather than descriptors: "." and ".." and the descriptor opendir itself
// uses are included. They add the same amount to each call, so only the difference between two
// counts means anything.
int open_fds()
{
    int n = 0;
    DIR* d = opendir("/proc/self/fd");
    if (!d) return -1;
    while (readdir(d)) ++n;
    closedir(d);
    return n;
}

TEST(Detect, LeaksNoFileDescriptors)
{
    test::TempDir tmp;
    // The MOD tag is tested last, so this file goes through the whole chain of checks. It is
    // written before the first count, which keeps the setup out of the measurement.
    test::write_file(tmp.path("f"), at(1084, {{1080, "M.K."}}));
    const int before = open_fds();
    // Each reader is destroyed at the end of its turn, so even one descriptor lost per call would
    // raise the count by 2000 or make an open fail.
    for (int i = 0; i < 2000; ++i) {
        auto r = GetFileType(tmp.path("f"));
        ASSERT_TRUE(r);
    }
    EXPECT_EQ(open_fds(), before);
}

}  // namespace
}  // namespace cnvt
