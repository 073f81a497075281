/*
 * Tests the conversions of a patch between register bytes, edit form and file. The edit form is
 * checked by a round trip over byte values and by one record with known bits, so that two matching
 * mistakes in packing and unpacking cannot hide each other. The file tests compare with literal
 * bytes, then hand the reader damaged files and expect its result to stay as it was.
 */
#include "editor/targets/sb/sb_patch.h"

#include <gtest/gtest.h>

#include <cstring>

namespace targets {
namespace {

// What of each register byte the edit form keeps: the wave select has two bits, the feedback
// byte four, everything else all eight.
constexpr uint8_t KEPT[SB_PATCH_BYTES] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                          0x0F, 0x03, 0x03, 0,    0,    0,    0,    0};

TEST(SbPatch, UnpackThenPackKeepsEveryValueOfEveryByte)
{
    // Stops before the spare bytes, which have no field in the edit form.
    for (int byte = 0; byte < SB_KLUDGE; ++byte) {
        for (int v = 0; v < 256; ++v) {
            sb_patch p;
            p.regs.fill(0x00);
            p.regs[static_cast<size_t>(byte)] = static_cast<uint8_t>(v);
            sb_edpatch e;
            SB_UNPACK_PATCH(p, e);
            sb_patch q;
            SB_PACK_PATCH(e, q);
            // Waveform byte 0xFF, for example, comes back as 0x03.
            ASSERT_EQ(q.regs[static_cast<size_t>(byte)], v & KEPT[byte])
                << "byte " << byte << " value " << v;
            for (int other = 0; other < SB_PATCH_BYTES; ++other)
                if (other != byte) {
                    // The other bytes start at zero, so a bit that lands in the wrong register
                    // shows here.
                    ASSERT_EQ(q.regs[static_cast<size_t>(other)], 0) << byte << "/" << other;
                }
        }
    }
}

TEST(SbPatch, FieldsSitAtTheirBits)
{
    sb_patch p;
    // The pairs hold different values for modulator and carrier, so swapped operators are noticed.
    // 0x5A for the carrier is 0101 1010: vibrato and KSR on, multiple 10. 0x0B is feedback 5 with
    // connection 1.
    p.regs = {0xA5, 0x5A, 0x83, 0x4C, 0x21, 0x9E, 0x3D, 0xF0, 0x0B, 0x02, 0x01};
    sb_edpatch e;
    SB_UNPACK_PATCH(p, e);
    EXPECT_EQ(e.am[0], 1);
    EXPECT_EQ(e.vib[0], 0);
    EXPECT_EQ(e.eg[0], 1);
    EXPECT_EQ(e.ksr[0], 0);
    EXPECT_EQ(e.mul[0], 5);
    EXPECT_EQ(e.am[1], 0);
    EXPECT_EQ(e.vib[1], 1);
    EXPECT_EQ(e.ksr[1], 1);
    EXPECT_EQ(e.mul[1], 0xA);
    EXPECT_EQ(e.ksl[0], 2);
    EXPECT_EQ(e.tl[0], 3);
    EXPECT_EQ(e.ksl[1], 1);
    EXPECT_EQ(e.tl[1], 0x0C);
    EXPECT_EQ(e.att[0], 2);
    EXPECT_EQ(e.dec[0], 1);
    EXPECT_EQ(e.att[1], 9);
    EXPECT_EQ(e.dec[1], 0xE);
    EXPECT_EQ(e.sus[0], 3);
    EXPECT_EQ(e.rel[0], 0xD);
    EXPECT_EQ(e.sus[1], 0xF);
    EXPECT_EQ(e.rel[1], 0);
    EXPECT_EQ(e.fb, 5);
    EXPECT_EQ(e.conn, 1);
    EXPECT_EQ(e.wave[0], 2);
    EXPECT_EQ(e.wave[1], 1);
}

TEST(SbPatch, PackTakesTheEditedName)
{
    sb_edpatch e;
    std::strcpy(e.name, "Organ");
    sb_patch p;
    SB_PACK_PATCH(e, p);
    EXPECT_EQ(p.name, "Organ");
    // 200 characters are cut to 79, and the NUL takes the last place of the array.
    SB_UNPACK_PATCH(sb_patch{std::string(200, 'n'), {}}, e);
    EXPECT_EQ(std::strlen(e.name), SB_NAME_MAX);
}

TEST(SbPatchFile, GoldenBytes)
{
    sb_patch p;
    p.name = "Bell";
    // The spare bytes are given 0x1B to 0x1F on purpose: the file has to end at 0x1A.
    for (int i = 0; i < SB_PATCH_BYTES; ++i)
        p.regs[static_cast<size_t>(i)] = static_cast<uint8_t>(0x10 + i);
    const std::vector<uint8_t> want = {'V',  'E',  'L',  'K',  'P',  'T',  'C',  'H',  3,
                                       'B',  'e',  'l',  'l',  0,    0x10, 0x11, 0x12, 0x13,
                                       0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1A};
    EXPECT_EQ(SB_PATCH_FILE(p), want);

    sb_patch back;
    std::string error;
    ASSERT_TRUE(SB_PARSE_PATCH(want, "x/BELL.PAT", back, error)) << error;
    // The name comes from the file's contents; the path is used for SBI files only.
    EXPECT_EQ(back.name, "Bell");
    for (int i = 0; i < SB_PATCH_FILE_REGS; ++i)
        EXPECT_EQ(back.regs[static_cast<size_t>(i)], 0x10 + i);
    // Zero because back started out that way, not because the file says so.
    for (int i = SB_PATCH_FILE_REGS; i < SB_PATCH_BYTES; ++i)
        EXPECT_EQ(back.regs[static_cast<size_t>(i)], 0);
}

TEST(SbPatchFile, InstrumentFileBytesLandInTheirFields)
{
    std::vector<uint8_t> sbi(52);
    // Each byte tells its own offset: 0xAC can only have come from offset 44. The magic is written
    // over the first four afterwards.
    for (size_t i = 0; i < sbi.size(); ++i) sbi[i] = static_cast<uint8_t>(0x80 + i);
    std::memcpy(sbi.data(), "SBI\x1A", 4);
    sb_patch p;
    std::string error;
    ASSERT_TRUE(SB_PARSE_PATCH(sbi, "/home/me/sounds/PIANO1.SBI", p, error)) << error;
    // The directory is removed, the extension stays.
    EXPECT_EQ(p.name, "PIANO1.SBI");
    // 36-43: the 0x20, 0x40, 0x60 and 0x80 pairs, modulator first
    for (int i = 0; i < 8; ++i) EXPECT_EQ(p.regs[static_cast<size_t>(i)], 0x80 + 36 + i) << i;
    EXPECT_EQ(p.regs[SB_WAVE], 0x80 + 44);      // modulator wave
    EXPECT_EQ(p.regs[SB_WAVE + 1], 0x80 + 45);  // carrier wave
    EXPECT_EQ(p.regs[SB_FB_CONN], 0x80 + 46);   // feedback after the waves
    for (int i = SB_KLUDGE; i < SB_PATCH_BYTES; ++i) EXPECT_EQ(p.regs[static_cast<size_t>(i)], 0);
}

TEST(SbPatchFile, BadFilesAreRefusedAndChangeNothing)
{
    auto bytes = [](const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); };
    // One byte below SBI_MIN_SIZE.
    std::vector<uint8_t> short_sbi(46, 0);
    std::memcpy(short_sbi.data(), "SBI\x1A", 4);
    // These strings contain a NUL, so their length has to be given: 8 magic + 1 type + 4 name + 1
    // NUL = 14. A plain literal would end at the NUL.
    std::vector<uint8_t> other_type =
        bytes(std::string("VELKPTCH\x01name\0", 14) + std::string(11, 'r'));
    std::vector<uint8_t> no_nul = bytes("VELKPTCH\x03nameandnomore");
    // Ten register bytes where eleven are needed.
    std::vector<uint8_t> short_regs =
        bytes(std::string("VELKPTCH\x03n\0", 11) + std::string(10, 'r'));
    const struct {
        const char* what;
        std::vector<uint8_t> file;
        const char* message;
    } cases[] = {
        {"empty", {}, TXT_UNKNOWN_PATCH},
        {"other magic", bytes("VELKPTRNxxxxxxxxxxxxxxxxxxxx"), TXT_UNKNOWN_PATCH},
        {"instrument file one byte short", short_sbi, TXT_PATCH_SHORT},
        {"magic only", bytes("VELKPTCH"), TXT_PATCH_SHORT},
        {"another target's patch", other_type, TXT_NOT_SB_PATCH},
        {"name without its end", no_nul, TXT_PATCH_SHORT},
        {"register bytes cut short", short_regs, TXT_PATCH_SHORT},
    };
    for (const auto& c : cases) {
        sb_patch p;
        p.name = "Kept";
        // Recognisable values in every register, the spare ones included, so that a partly filled
        // result is caught.
        p.regs.fill(0x77);
        const sb_patch before = p;
        std::string error;
        EXPECT_FALSE(SB_PARSE_PATCH(c.file, "f.pat", p, error)) << c.what;
        EXPECT_EQ(error, c.message) << c.what;
        EXPECT_EQ(p, before) << c.what;
    }
}

TEST(SbPatchFile, LongNamesAreCutToWhatThePanelHolds)
{
    // The file's name is far longer than the limit and has to be skipped as a whole, although only
    // 79 characters are kept.
    std::string f = "VELKPTCH\x03" + std::string(300, 'L');
    f += '\0';
    f += std::string(11, '\x05');
    std::vector<uint8_t> file(f.begin(), f.end());
    sb_patch p;
    std::string error;
    ASSERT_TRUE(SB_PARSE_PATCH(file, "f", p, error)) << error;
    EXPECT_EQ(p.name, std::string(SB_NAME_MAX, 'L'));
    // If reading went on right behind the cut name, this would be an 'L'. Written back, the patch
    // takes 9 + 79 + 1 + 11 = 100 bytes.
    EXPECT_EQ(p.regs[0], 5);
    EXPECT_EQ(p.regs[10], 5);
    // and the file written back holds the cut name
    EXPECT_EQ(SB_PATCH_FILE(p).size(), 9 + SB_NAME_MAX + 1 + 11);
}

TEST(SbPatchFile, AfterPath)
{
    EXPECT_EQ(AFTER_PATH("a/b/c.sbi"), "c.sbi");
    EXPECT_EQ(AFTER_PATH("C:\\SB\\X.SBI"), "X.SBI");
    // A drive letter without a slash ends at its colon.
    EXPECT_EQ(AFTER_PATH("C:X.SBI"), "X.SBI");
    EXPECT_EQ(AFTER_PATH("plain"), "plain");
}

}  // namespace
}  // namespace targets
