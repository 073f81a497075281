/*
 * Checks the packer against byte strings worked out by hand, then unpacks the corpus with a
 * separately written reader. Both go through a helper that also compares the size of a dry run
 * with that of the real one.
 */
#include "tools/convcvsb/crunch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/convcvsb/pattern_corpus.h"
#include "tools/convcvsb/sb_decode_test_util.h"

using convcvsb::crunch_pattern;

namespace {

std::string crunch(const std::vector<uint8_t>& words)
{
    // Eight spare bytes of 0xEE show whether the packer wrote right behind the size it returned.
    std::vector<uint8_t> out(words.size() + 8, 0xEE);
    uint32_t size = crunch_pattern(out.data(), words.data(), words.size() / 4, true);
    EXPECT_EQ(crunch_pattern(nullptr, words.data(), words.size() / 4, false), size);
    EXPECT_EQ(out[size], 0xEE) << "written past the size it returned";
    return std::string(out.begin(), out.begin() + size);
}

std::vector<uint8_t> blank(int channels) { return std::vector<uint8_t>(64 * channels * 4, 0); }

}  // namespace

TEST(ConvcvsbCrunch, BlankPatternsAreRunsOf255AndTheRest)
{
    // Four channels hold 256 words, one more than a run can count.
    EXPECT_EQ(crunch(blank(4)), std::string("\xFF\xFF\xFF\x01"));
    EXPECT_EQ(crunch(blank(6)).size(), 4u);
    // 576 words are 255 + 255 + 66, and 66 is 0x42.
    EXPECT_EQ(crunch(blank(9)), std::string("\xFF\xFF\xFF\xFF\xFF\x42"));
    EXPECT_EQ(crunch(blank(14)).size(), 8u);
}

TEST(ConvcvsbCrunch, WordsAreWrittenNoteFirst)
{
    auto p = blank(4);
    p[0] = 1;   // inst
    p[1] = 49;  // note
    // The explicit length is needed because the expected bytes contain zeros.
    EXPECT_EQ(crunch(p), std::string("\x31\x01\x00\x00\xFF\xFF", 6));
    auto q = blank(4);
    q[4 * 3 + 3] = 0x2A;  // fxdata alone makes a word non-blank
    // Three blank words precede word 3 and 252, or 0xFC, follow it.
    EXPECT_EQ(crunch(q), std::string("\xFF\x03\x00\x00\x00\x2A\xFF\xFC", 8));
}

TEST(ConvcvsbCrunch, RunsOfExactly255And256BlankWords)
{
    for (int gap : {255, 256}) {
        auto p = blank(9);
        p[1] = 1;
        // Words 0 and gap + 1 leave exactly gap blank words between them.
        p[4 * (gap + 1) + 1] = 2;
        std::string packed = crunch(p);
        std::string between = packed.substr(4, packed.find('\x02') - 4);
        EXPECT_EQ(between, gap == 255 ? std::string("\xFF\xFF") : std::string("\xFF\xFF\xFF\x01"))
            << gap;
    }
}

TEST(ConvcvsbCrunch, APatternWithoutBlankWordsTakes256BytesPerChannel)
{
    auto p = blank(9);
    for (size_t i = 1; i < p.size(); i += 4) p[i] = 5;
    EXPECT_EQ(crunch(p).size(), 256u * 9);
}

TEST(ConvcvsbCrunch, TheCorpusUnpacksToItself)
{
    for (const auto& p : convcvsb_corpus::cv_patterns()) {
        std::string packed = crunch(p);
        std::vector<uint8_t> back;
        long used = sb_decode::uncrunch(reinterpret_cast<const uint8_t*>(packed.data()),
                                        packed.size(), p.size() / 4, back);
        EXPECT_EQ(used, static_cast<long>(packed.size()));
        EXPECT_EQ(back, p);
    }
}
