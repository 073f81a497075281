// Protracker-style modules built from their layout: the channel count by tag, the sample data
// behind the patterns, the sample fields.
#include "convert/mod.h"
#include "convert/formats.h"
#include "convert/reader_test_util.h"

namespace cnvt::test {
namespace {

struct ModSample {
    std::string name;
    std::uint16_t words, loop_start = 0, loop_words = 0;
};

// A module with the given tag, highest order entry and samples (their data follows the patterns).
Bytes make_mod(const std::string& tag, int channels, int highest,
               const std::vector<ModSample>& samples, bool with_data = true, int patterns = -1)
{
    if (patterns < 0) patterns = highest + 1;
    Builder b;
    b.field("Song title that is long", 20);
    for (int i = 0; i < 31; ++i) {
        const ModSample s = i < static_cast<int>(samples.size()) ? samples[i] : ModSample{"", 0};
        b.field(s.name, 22).be16(s.words).u8(0).u8(64).be16(s.loop_start).be16(s.loop_words);
    }
    b.u8(1).u8(127);
    for (int i = 0; i < 128; ++i) b.u8(i == 5 ? highest : 0);
    b.str(tag).zeros(static_cast<std::size_t>(patterns) * channels * 256);
    if (with_data)
        for (std::size_t i = 0; i < samples.size(); ++i)
            b.bytes(pattern_bytes(2u * samples[i].words, static_cast<std::uint32_t>(i + 1)));
    return b.data();
}

TEST(Mod, ChannelsByTagPlaceTheSampleData)
{
    TempDir tmp;
    struct Case {
        const char* tag;
        int channels;
        int patterns;  // stored for the highest order entry 9
    };
    // FLT8 numbers four-channel halves in its order list: entry 9 is the second half of pattern 4.
    for (const Case c :
         {Case{"M.K.", 4, 10}, Case{"FLT4", 4, 10}, Case{"M!K!", 4, 10}, Case{"4CHN", 4, 10},
          Case{"6CHN", 6, 10}, Case{"8CHN", 8, 10}, Case{"OCTA", 8, 10}, Case{"FLT8", 8, 5}}) {
        SCOPED_TRACE(c.tag);
        const Bytes file =
            make_mod(c.tag, c.channels, 9, {{"Kick", 100}, {"", 0}, {"Snare", 50, 10, 20}}, true,
                     c.patterns);
        write_file(tmp.path("a.mod"), file);
        ASSERT_EQ(DetectType(tmp.path("a.mod")), ft_mod);
        MODFile f;
        ASSERT_EQ(f.Open(tmp.path("a.mod")), 0);
        EXPECT_EQ(f.Text(), "Song title that is");  // 19 characters, padding dropped
        ASSERT_EQ(f.Waves(), 2);                    // the empty sample gives no wave
        const std::uint64_t data =
            1084 + std::uint64_t(c.patterns) * c.channels * 256;  // 11324 for four channels
        EXPECT_EQ(f.wave(0).offset, data);
        EXPECT_EQ(f.wave(1).offset, data + 200);
        EXPECT_EQ(f.wave(0).name, "Kick");
        ASSERT_EQ(f.Save_PCM(tmp.path("o.raw"), 1, c_signed), 0);
        EXPECT_TRUE(read_file(tmp.path("o.raw")) == pattern_bytes(100, 3));
    }
}

TEST(Mod, SampleFields)
{
    TempDir tmp;
    write_file(tmp.path("a.mod"),
               make_mod("M.K.", 4, 0, {{"Long", 40000}, {"Loop", 8, 2, 2}, {"One word", 8, 0, 1}}));
    MODFile f;
    ASSERT_EQ(f.Open(tmp.path("a.mod")), 0);
    ASSERT_EQ(f.Waves(), 3);
    EXPECT_EQ(f.wave(0).size, 80000u);  // words
    EXPECT_EQ(f.wave(0).coding, c_signed | c_swapped);
    EXPECT_EQ(f.wave(0).rate, 22100u);
    EXPECT_EQ(f.wave(1).loop_mode, lm_loop);
    EXPECT_EQ(f.wave(1).loop_begin, 4u);
    EXPECT_EQ(f.wave(1).loop_end, 8u);
    EXPECT_EQ(f.wave(2).loop_mode, 0);  // a loop of one word is no loop
}

TEST(Mod, BrokenModulesReadWhatIsThere)
{
    TempDir tmp;
    std::ostringstream sink;
    std::ostream* old_err = console().err;
    set_console(*console().out, sink);
    // A loop past its sample is clamped; data cut by the end of the file is cut.
    Bytes file = make_mod("M.K.", 4, 0, {{"Loop", 10, 6, 20}, {"Cut", 100}});
    file.erase(file.end() - 150, file.end());
    write_file(tmp.path("a.mod"), file);
    MODFile f;
    ASSERT_EQ(f.Open(tmp.path("a.mod")), 0);
    ASSERT_EQ(f.Waves(), 2);
    EXPECT_EQ(f.wave(0).loop_end, 20u);
    EXPECT_EQ(f.wave(0).loop_begin, 12u);
    EXPECT_EQ(f.wave(1).size, 50u);
    EXPECT_NE(sink.str().find("wave 2 (Cut"), std::string::npos);
    // Only the header: no wave has data.
    write_file(tmp.path("b.mod"), make_mod("8CHN", 8, 63, {{"A", 10}}, false));
    MODFile g;
    ASSERT_EQ(g.Open(tmp.path("b.mod")), 0);
    EXPECT_EQ(g.Waves(), 0);
    set_console(*console().out, *old_err);
    const Bytes six = make_mod("6CHN", 6, 1, {{"A", 300, 10, 100}, {"B", 20}});
    check_every_prefix(
        six, [] { return std::make_unique<MODFile>(); }, true, 1200);
    check_spoiled(
        six, [] { return std::make_unique<MODFile>(); }, true, 0, 1084);
}

}  // namespace
}  // namespace cnvt::test
