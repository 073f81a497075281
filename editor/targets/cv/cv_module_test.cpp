// The Corvalane module file and its info file: the bytes written, and what a reader makes of
// good, cut and damaged files.
#include "editor/targets/cv/cv_module.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "editor/ui/testing.h"

namespace targets {
namespace {

using Bytes = std::vector<uint8_t>;

uint32_t be32(const Bytes& f, size_t at) { return UNREAL_LONG(&f[at]); }
int be16(const Bytes& f, size_t at) { return f[at] << 8 | f[at + 1]; }

// A module of two patterns, the list 0 1 0, and three patches.
struct Small {
    ui::TestUi t;
    core::PatternModel pm{t.ui};
    std::vector<cv_patch> patches;

    Small()
    {
        pm.SET_CHANNELS(6);
        pm.APPEND_NEW_PATTERN();
        pm.APPEND_NEW_PATTERN();
        pm.FIND_PATTERN(0)->at(0, 0) = {1, 49, 0x0C, 0x40};
        pm.FIND_PATTERN(1)->at(63, 5) = {3, 120, 0x0F, 0x06};
        pm.FIND_PATTERN(1)->at(1, 2) = {2, 13, 0, 0};
        const int16_t list[] = {0, 1, 0};
        EXPECT_TRUE(pm.SET_PATTLIST(list));
        pm.MODNAME = "Tune";
        for (int i = 0; i < 3; ++i) {
            cv_patch p;
            p.name = "Patch " + std::to_string(i + 1);
            auto r = p.regs();
            for (size_t b = 0; b < r.size(); ++b) r[b] = static_cast<uint8_t>(i * 40 + b);
            p.set_regs(r);
            patches.push_back(p);
        }
    }
    Bytes file() const { return CV_MODULE_FILE(pm, patches); }
    Bytes info() const { return CV_INFO_FILE(pm.MODNAME, patches); }
};

std::span<const uint8_t> body_of(const Bytes& f) { return std::span(f).subspan(8); }

TEST(CvModuleFile, GoldenBytes)
{
    Small m;
    const Bytes f = m.file();
    ASSERT_EQ(f.size(), 20u + 8u + 2u * 1536u + 3u * 26u);
    EXPECT_EQ(std::string(f.begin(), f.begin() + 8), "VELKCorv");
    EXPECT_EQ(be32(f, 8), 20u);
    EXPECT_EQ(be32(f, 12), 28u);
    EXPECT_EQ(be32(f, 16), 3100u);
    EXPECT_EQ(be16(f, 20), 0);
    EXPECT_EQ(be16(f, 22), 1);
    EXPECT_EQ(be16(f, 24), 0);
    EXPECT_EQ(f[26], 0xFF);
    EXPECT_EQ(f[27], 0xFF);
    // Plain pattern words, line by line, six channels of four bytes.
    EXPECT_EQ(Bytes(f.begin() + 28, f.begin() + 32), (Bytes{1, 49, 0x0C, 0x40}));
    const size_t p1 = 28 + 1536;
    EXPECT_EQ(Bytes(f.begin() + p1 + 1 * 24 + 2 * 4, f.begin() + p1 + 1 * 24 + 3 * 4),
              (Bytes{2, 13, 0, 0}));
    EXPECT_EQ(Bytes(f.begin() + p1 + 1532, f.begin() + p1 + 1536), (Bytes{3, 120, 0x0F, 0x06}));
    // Everything else in the patterns is blank.
    size_t nonzero = 0;
    for (size_t i = 28; i < 3100; ++i) nonzero += f[i] != 0;
    EXPECT_EQ(nonzero, 4u + 2u + 4u);
    // The register images in list order, 26 bytes each, to the end of the file.
    for (size_t i = 0; i < 3; ++i) {
        const auto r = m.patches[i].regs();
        EXPECT_EQ(Bytes(f.begin() + 3100 + 26 * i, f.begin() + 3126 + 26 * i),
                  Bytes(r.begin(), r.end()));
    }
    EXPECT_EQ(m.info(),
              Bytes({'T', 'u', 'n', 'e', 0,   'P', 'a', 't', 'c', 'h', ' ', '1', 0,   'P', 'a',
                     't', 'c', 'h', ' ', '2', 0,   'P', 'a', 't', 'c', 'h', ' ', '3', 0}));
}

void expect_same(const CvLoaded& got, const Small& m, bool with_names)
{
    ASSERT_EQ(got.patterns.size(), 2u);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(got.patterns[i]->channels, 6);
        EXPECT_EQ(got.patterns[i]->pw, m.pm.FIND_PATTERN(i)->pw) << "pattern " << i;
    }
    EXPECT_EQ(got.list, (std::vector<int16_t>{0, 1, 0}));
    ASSERT_EQ(got.patches.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(got.patches[i].regs(), m.patches[i].regs());
        EXPECT_EQ(got.patches[i].name, with_names ? m.patches[i].name : "Unnamed");
    }
    EXPECT_EQ(got.modname, with_names ? "Tune" : "Unnamed");
}

TEST(CvModuleFile, RoundTripWithAndWithoutInfo)
{
    Small m;
    const Bytes f = m.file();
    const Bytes info = m.info();
    CvLoaded got;
    std::string err;
    ASSERT_TRUE(CV_PARSE_MODULE(body_of(f), &info, got, err)) << err;
    expect_same(got, m, true);
    CvLoaded bare;
    ASSERT_TRUE(CV_PARSE_MODULE(body_of(f), nullptr, bare, err)) << err;
    expect_same(bare, m, false);
    // The same again from a file without its magic: the headerless form reads from offset 0.
    const Bytes headerless(f.begin() + 8, f.end());
    CvLoaded hl;
    ASSERT_TRUE(CV_PARSE_MODULE(headerless, nullptr, hl, err)) << err;
    expect_same(hl, m, false);
}

TEST(CvModuleFile, ShortInfoLeavesTheRestUnnamed)
{
    Small m;
    const Bytes f = m.file();
    const Bytes info = m.info();
    // Cut after the module name and the first patch name, and again inside the second.
    const Bytes cut1(info.begin(), info.begin() + 13);
    const Bytes cut2(info.begin(), info.begin() + 16);
    for (const Bytes* i : {&cut1, &cut2}) {
        CvLoaded got;
        std::string err;
        ASSERT_TRUE(CV_PARSE_MODULE(body_of(f), i, got, err)) << err;
        EXPECT_EQ(got.modname, "Tune");
        EXPECT_EQ(got.patches[0].name, "Patch 1");
        EXPECT_EQ(got.patches[1].name, i == &cut1 ? "Unnamed" : "Pat");
        EXPECT_EQ(got.patches[2].name, "Unnamed");
    }
    // An empty info file names nothing.
    const Bytes none;
    CvLoaded got;
    std::string err;
    ASSERT_TRUE(CV_PARSE_MODULE(body_of(f), &none, got, err)) << err;
    EXPECT_EQ(got.modname, "Unnamed");
    EXPECT_EQ(got.patches[2].name, "Unnamed");
}

TEST(CvModuleFile, LongNamesStopAtTheirField)
{
    Small m;
    m.pm.MODNAME = std::string(79, 'm');
    m.patches[0].name = std::string(79, 'a');
    Bytes info = m.info();
    // A name of 100 characters in a file written elsewhere: cut, and the next name still found.
    info.insert(info.begin() + 80, 21, 'a');
    const Bytes f = m.file();
    CvLoaded got;
    std::string err;
    ASSERT_TRUE(CV_PARSE_MODULE(body_of(f), &info, got, err)) << err;
    EXPECT_EQ(got.modname, std::string(79, 'm'));
    EXPECT_EQ(got.patches[0].name, std::string(79, 'a'));
    EXPECT_EQ(got.patches[1].name, "Patch 2");
}

// Every cut of the file: refused with a message inside the header, list or patterns; from the
// patch block on, the whole patches before the cut.
TEST(CvModuleFile, EveryPrefix)
{
    Small m;
    const Bytes f = m.file();
    const Bytes info = m.info();
    for (size_t n = 8; n < f.size(); ++n) {
        const std::span<const uint8_t> body = std::span(f).subspan(8, n - 8);
        CvLoaded got;
        got.modname = "untouched";
        std::string err;
        const bool ok = CV_PARSE_MODULE(body, &info, got, err);
        if (n < 3100) {
            ASSERT_FALSE(ok) << n;
            EXPECT_FALSE(err.empty()) << n;
            EXPECT_EQ(got.modname, "untouched") << n;
            EXPECT_TRUE(got.patterns.empty()) << n;
        } else {
            ASSERT_TRUE(ok) << n << ": " << err;
            EXPECT_EQ(got.patterns.size(), 2u);
            EXPECT_EQ(got.patches.size(), (n - 3100) / 26) << n;
        }
    }
}

TEST(CvModuleFile, DamagedHeadersAreRefused)
{
    Small m;
    const Bytes good = m.file();
    struct bad {
        const char* why;
        uint32_t pattlist, pattdata, instblk;
        const char* msg;
    };
    const bad cases[] = {
        {"list before its offset", 20, 18, 3100, TXT_CV_MODULE_BAD},
        {"odd list size", 20, 29, 3101, TXT_CV_MODULE_BAD},
        {"list without its end mark", 20, 20, 3092, TXT_CV_MODULE_BAD},
        {"patterns not whole", 20, 28, 3099, TXT_CV_MODULE_BAD},
        {"patch block before the patterns", 20, 28, 27, TXT_CV_MODULE_BAD},
        {"list of 512 entries", 20, 20 + 2 * 513, 20 + 2 * 513 + 3072, TXT_CV_LIST_LONG},
        {"more patterns than the file", 20, 28, 28 + 3 * 1536, TXT_CV_MODULE_SHORT},
        {"offsets near the top", 0xFFF00000u, 0xFFF00008u, 0xFFF00008u + 3 * 1536u,
         TXT_CV_MODULE_SHORT},
    };
    for (const bad& c : cases) {
        Bytes f = good;
        REAL_LONG(c.pattlist, &f[8]);
        REAL_LONG(c.pattdata, &f[12]);
        REAL_LONG(c.instblk, &f[16]);
        CvLoaded got;
        std::string err;
        EXPECT_FALSE(CV_PARSE_MODULE(body_of(f), nullptr, got, err)) << c.why;
        EXPECT_EQ(err, c.msg) << c.why;
    }
    // The list entries: an end mark in the middle is damage.
    Bytes f = good;
    f[22] = f[23] = 0xFF;
    CvLoaded got;
    std::string err;
    EXPECT_FALSE(CV_PARSE_MODULE(body_of(f), nullptr, got, err));
    EXPECT_EQ(err, TXT_CV_LIST_ENTRY);
    // The largest list the editor holds reads back.
    Small big;
    for (int i = 3; i < core::PATTLIST_MAX; ++i) ASSERT_TRUE(big.pm.PATTLIST_INSERT(i, 1));
    ASSERT_EQ(big.pm.PATTLEN, core::PATTLIST_MAX);
    const Bytes bf = big.file();
    CvLoaded bl;
    ASSERT_TRUE(CV_PARSE_MODULE(body_of(bf), nullptr, bl, err)) << err;
    EXPECT_EQ(bl.list.size(), static_cast<size_t>(core::PATTLIST_MAX));
}

TEST(CvModuleFile, NarrowPatternsAreWrittenSixWide)
{
    ui::TestUi t;
    core::PatternModel pm{t.ui};
    pm.SET_CHANNELS(4);
    pm.APPEND_NEW_PATTERN();
    pm.FIND_PATTERN(0)->at(2, 3) = {1, 2, 3, 4};
    pm.RESET_PATTLIST();
    const Bytes f = CV_MODULE_FILE(pm, {});
    ASSERT_EQ(f.size(), 24u + 1536u);
    EXPECT_EQ(Bytes(f.begin() + 24 + 2 * 24 + 12, f.begin() + 24 + 2 * 24 + 16),
              (Bytes{1, 2, 3, 4}));
}

}  // namespace
}  // namespace targets
