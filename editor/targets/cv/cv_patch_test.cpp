// Corvalane patches: the two forms and the patch file.
#include "editor/targets/cv/cv_patch.h"

#include <gtest/gtest.h>

#include <cstring>

namespace targets {
namespace {

// Every edit value in range packs into bits that unpack to the same value, field by field, with
// every other field at its highest, so that a field spilling into its neighbour shows.
TEST(CvPatch, PackUnpackEveryValueOfEveryField)
{
    struct field {
        const char* name;
        uint8_t* (*at)(cv_edpatch&);
        int max;
        int count;  // 4 per operator, 1 for the whole patch
    };
    const field fields[] = {
        {"dt", [](cv_edpatch& e) { return e.dt; }, 7, CV_OPS},
        {"mul", [](cv_edpatch& e) { return e.mul; }, 15, CV_OPS},
        {"totlev", [](cv_edpatch& e) { return e.totlev; }, 255, CV_OPS},
        {"rs", [](cv_edpatch& e) { return e.rs; }, 3, CV_OPS},
        {"ar", [](cv_edpatch& e) { return e.ar; }, 31, CV_OPS},
        {"am", [](cv_edpatch& e) { return e.am; }, 1, CV_OPS},
        {"d1r", [](cv_edpatch& e) { return e.d1r; }, 31, CV_OPS},
        {"d2r", [](cv_edpatch& e) { return e.d2r; }, 255, CV_OPS},
        {"d1l", [](cv_edpatch& e) { return e.d1l; }, 31, CV_OPS},
        {"rr", [](cv_edpatch& e) { return e.rr; }, 3, CV_OPS},
        {"alg", [](cv_edpatch& e) { return &e.alg; }, 7, 1},
        {"fb", [](cv_edpatch& e) { return &e.fb; }, 7, 1},
        {"lr", [](cv_edpatch& e) { return &e.lr; }, 3, 1},
        {"ams", [](cv_edpatch& e) { return &e.ams; }, 3, 1},
        {"fms", [](cv_edpatch& e) { return &e.fms; }, 7, 1},
    };
    for (const field& f : fields)
        for (int op = 0; op < f.count; ++op)
            for (int v = 0; v <= f.max; ++v) {
                SCOPED_TRACE(std::string(f.name) + "[" + std::to_string(op) +
                             "] = " + std::to_string(v));
                cv_edpatch e{};
                for (const field& o : fields)
                    for (int i = 0; i < o.count; ++i) o.at(e)[i] = static_cast<uint8_t>(o.max);
                f.at(e)[op] = static_cast<uint8_t>(v);
                cv_patch p;
                CV_PACK_PATCH(e, p);
                cv_edpatch back{};
                CV_UNPACK_PATCH(p, back);
                for (const field& o : fields)
                    for (int i = 0; i < o.count; ++i)
                        ASSERT_EQ(o.at(back)[i], o.at(e)[i]) << o.name << "[" << i << "]";
            }
}

// pack(unpack(b)) gives b back with the bits no field uses cleared, for every byte of every
// register.
TEST(CvPatch, UnpackPackClearsOnlyUnusedBits)
{
    // The bits each register byte carries, in image order.
    const uint8_t used[CV_PATCH_BYTES] = {
        0x7F, 0x7F, 0x7F, 0x7F,  // dtmul
        0xFF, 0xFF, 0xFF, 0xFF,  // totlev
        0xDF, 0xDF, 0xDF, 0xDF,  // rsar
        0x9F, 0x9F, 0x9F, 0x9F,  // amd1r
        0xFF, 0xFF, 0xFF, 0xFF,  // d2r
        0xFF, 0xFF, 0xFF, 0xFF,  // d1lrr
        0x3F,                    // fbalg
        0xF7,                    // lramsfms
    };
    for (int reg = 0; reg < CV_PATCH_BYTES; ++reg)
        for (int b = 0; b < 256; ++b) {
            std::array<uint8_t, CV_PATCH_BYTES> r{};
            r[static_cast<size_t>(reg)] = static_cast<uint8_t>(b);
            cv_patch p;
            p.set_regs(r);
            cv_edpatch e;
            CV_UNPACK_PATCH(p, e);
            cv_patch q;
            CV_PACK_PATCH(e, q);
            ASSERT_EQ(q.regs()[static_cast<size_t>(reg)], b & used[reg])
                << "register " << reg << " byte " << b;
        }
}

TEST(CvPatch, RegisterImageOrderAndDecay1RateKeepsFiveBits)
{
    cv_edpatch e{};
    std::strcpy(e.name, "Bell");
    e.d1r[2] = 17;
    e.dt[0] = 5;
    e.mul[0] = 9;
    e.alg = 4;
    e.fb = 6;
    e.lr = 2;
    e.ams = 1;
    e.fms = 5;
    cv_patch p;
    CV_PACK_PATCH(e, p);
    EXPECT_EQ(p.name, "Bell");
    const auto r = p.regs();
    EXPECT_EQ(r[0], 0x59);
    EXPECT_EQ(r[12 + 2], 17);
    EXPECT_EQ(r[24], 6 << 3 | 4);
    EXPECT_EQ(r[25], 0x80 | 0x10 | 5);
    cv_patch back;
    std::string err;
    ASSERT_TRUE(CV_PARSE_PATCH(CV_PATCH_FILE(p), back, err)) << err;
    EXPECT_EQ(back, p);
    cv_edpatch eb;
    CV_UNPACK_PATCH(back, eb);
    EXPECT_EQ(eb.d1r[2], 17);
}

TEST(CvPatchFile, LayoutAndRefusals)
{
    cv_patch p;
    p.name = "Flute";
    p.totlev = {1, 2, 3, 4};
    const std::vector<uint8_t> f = CV_PATCH_FILE(p);
    ASSERT_EQ(f.size(), 35u + 6u);
    EXPECT_EQ(std::string(f.begin(), f.begin() + 8), "VELKPTCH");
    EXPECT_EQ(f[8], 0);
    EXPECT_EQ(f[13], 1);
    EXPECT_EQ(f[16], 4);
    EXPECT_EQ(std::string(f.begin() + 35, f.end()), std::string("Flute\0", 6));

    struct bad {
        const char* why;
        std::vector<uint8_t> file;
        const char* msg;
    };
    std::vector<uint8_t> other = f;
    other[0] = 'X';
    std::vector<uint8_t> type3 = f;
    type3[8] = 3;
    const bad cases[] = {
        {"not ours", other, TXT_NOT_VELK_PATCH},
        {"type 3", type3, TXT_NOT_CV_PATCH},
        {"empty", {}, TXT_NOT_VELK_PATCH},
    };
    for (const bad& c : cases) {
        cv_patch out;
        out.name = "kept";
        std::string err;
        EXPECT_FALSE(CV_PARSE_PATCH(c.file, out, err)) << c.why;
        EXPECT_EQ(err, c.msg) << c.why;
        EXPECT_EQ(out.name, "kept");
    }
    // Every cut inside the magic, type or registers changes nothing.
    for (size_t n = 0; n < 35; ++n) {
        cv_patch out;
        out.name = "kept";
        std::string err;
        EXPECT_FALSE(CV_PARSE_PATCH(std::span(f).first(n), out, err)) << n;
        EXPECT_EQ(out, cv_patch{.name = "kept"}) << n;
    }
    // A name without its NUL, or longer than the field, stops at 79 characters.
    std::vector<uint8_t> longname(f.begin(), f.begin() + 35);
    longname.insert(longname.end(), 100, 'a');
    cv_patch out;
    std::string err;
    ASSERT_TRUE(CV_PARSE_PATCH(longname, out, err));
    EXPECT_EQ(out.name, std::string(79, 'a'));
}

TEST(CvPatch, ScaleVolumesOnTheCarriers)
{
    struct scale {
        int alg, perc;
        std::array<uint8_t, 4> before, after;
    };
    const scale cases[] = {
        {4, 50, {0, 0, 0, 0}, {0, 64, 0, 64}},
        {0, 50, {0, 0, 0, 0}, {0, 0, 0, 64}},
        {7, 100, {10, 20, 30, 127}, {10, 20, 30, 127}},
        {5, 0, {0, 0, 0, 0}, {0, 127, 127, 127}},
        // Beyond 100 % the level stops at the loudest; a level out of range is silent.
        {7, 300, {0, 100, 127, 200}, {0, 46, 127, 127}},
        {7, 1000, {0, 0, 0, 0}, {0, 0, 0, 0}},
    };
    for (const scale& c : cases) {
        cv_patch p;
        p.fbalg = static_cast<uint8_t>(c.alg | 0x28);
        p.totlev = c.before;
        CV_SCALE_PATCH(p, c.perc);
        EXPECT_EQ(p.totlev, c.after) << "alg " << c.alg << " " << c.perc << "%";
    }
}

}  // namespace
}  // namespace targets
