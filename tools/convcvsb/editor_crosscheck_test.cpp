// The converter's packed patterns against the editor's own packing and unpacking, over the shared
// pattern corpus: the editor must read back exactly the widened pattern, and both packers must
// agree byte for byte. With the editor's targets in the build, also a whole module: saved by the
// editor on the Corvalane target, converted, read by the Sound Blaster loader and played.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "editor/core/crunch.h"
#include "tools/convcvsb/convcvsb.h"
#include "tools/convcvsb/crunch.h"
#include "tools/convcvsb/pattern_corpus.h"

#ifdef HAVE_EDITOR_TARGETS
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

#include "editor/core/dispatch.h"
#include "editor/host/sound/pc.h"
#include "editor/link/pds_link.h"
#include "editor/targets/cv/cv_target.h"
#include "editor/targets/sb/sb_target.h"
#include "editor/ui/testing.h"
#include "tools/trako-render/render.h"
#endif

TEST(ConvcvsbEditorCrossCheck, TheEditorUnpacksTheConvertersPatterns)
{
    for (const auto& cv : convcvsb_corpus::cv_patterns()) {
        std::vector<uint8_t> wide(convcvsb::kSbPatternSize);
        convcvsb::widen_pattern(cv.data(), wide.data());
        std::vector<uint8_t> packed(convcvsb::kSbPatternSize);
        uint32_t size = convcvsb::crunch_pattern(packed.data(), wide.data(), wide.size() / 4, true);

        core::pattern back(convcvsb::kSbChannels);
        core::UncrunchResult r =
            core::UNCRUNCH_PATTERN(std::span<const uint8_t>(packed.data(), size), back);
        ASSERT_TRUE(r.ok()) << core::crunch_error_text(r.error);
        EXPECT_EQ(r.consumed, size);
        for (int line = 0; line < 64; ++line) {
            for (int ch = 0; ch < convcvsb::kSbChannels; ++ch) {
                const core::pattern_word& w = back.at(line, ch);
                const uint8_t* want = ch < 6 ? cv.data() + (line * 6 + ch) * 4 : nullptr;
                core::pattern_word expect{};
                if (want) expect = core::pattern_word{want[0], want[1], want[2], want[3]};
                ASSERT_EQ(w, expect) << "line " << line << " channel " << ch;
            }
        }

        std::vector<uint8_t> editor(core::CRUNCH_MAX_SIZE(convcvsb::kSbChannels));
        core::CrunchResult c = core::CRUNCH_PATTERN(editor, back, true);
        ASSERT_TRUE(c.ok());
        ASSERT_EQ(c.size, size);
        EXPECT_TRUE(std::equal(packed.begin(), packed.begin() + size, editor.begin()));
    }
}

#ifdef HAVE_EDITOR_TARGETS
namespace {

namespace fs = std::filesystem;

std::vector<uint8_t> slurp(const fs::path& p)
{
    std::ifstream f(p, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

struct ToolRun {
    int code = -1;
    std::string out, err;
};

// One of the programs in this process, its output and errors caught.
template <typename Main>
ToolRun run_tool(Main main, std::vector<std::string> args)
{
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    FILE* out = std::tmpfile();
    FILE* err = std::tmpfile();
    ToolRun r;
    r.code = main(static_cast<int>(args.size()), argv.data(), out, err);
    for (auto [f, s] : {std::pair{out, &r.out}, std::pair{err, &r.err}}) {
        std::rewind(f);
        for (int c; (c = std::fgetc(f)) != EOF;) s->push_back(static_cast<char>(c));
        std::fclose(f);
    }
    return r;
}

// The samples of a 16-bit WAVE file, read chunk by chunk.
bool wav_samples(const fs::path& p, std::vector<int16_t>& out)
{
    const std::vector<uint8_t> b = slurp(p);
    if (b.size() < 12 || std::memcmp(b.data(), "RIFF", 4) != 0 ||
        std::memcmp(b.data() + 8, "WAVE", 4) != 0)
        return false;
    for (size_t at = 12; at + 8 <= b.size();) {
        const uint32_t len =
            b[at + 4] | b[at + 5] << 8 | b[at + 6] << 16 | uint32_t(b[at + 7]) << 24;
        if (std::memcmp(b.data() + at, "data", 4) == 0) {
            out.resize(std::min<size_t>(len, b.size() - at - 8) / 2);
            std::memcpy(out.data(), b.data() + at + 8, out.size() * 2);
            return true;
        }
        at += 8 + len + (len & 1);
    }
    return false;
}

struct EditorCrossCheck : ::testing::Test {
    fs::path dir = fs::temp_directory_path() / ("convcvsb_editor_" + std::to_string(getpid()));
    EditorCrossCheck()
    {
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    ~EditorCrossCheck() override { fs::remove_all(dir); }
};

TEST_F(EditorCrossCheck, CorvalaneModuleSavedByTheEditorLoadsAndPlaysOnTheSoundBlaster)
{
    // ---- the Corvalane module, made and saved in the editor ----
    host::Pc pc;
    ui::TestUi t;
    core::PatternModel cv_pm{t.ui};
    core::SamplePool samples;
    core::Dispatch cv_d{cv_pm, t.ui, samples};
    pds::PdsLink link{pc.board(), t.ui};
    auto* cv = static_cast<targets::CvTarget*>(
        &cv_d.ADD_TARGET(std::make_unique<targets::CvTarget>(link)));
    cv_pm.MOD_TYPE = core::mt_corvalane;
    cv_pm.SET_CHANNELS(6);
    // Patterns 0 and 1 of our own set the song's pace: speed 3, then speed 2 and a break at
    // line 31.
    core::pattern* a = cv_pm.APPEND_NEW_PATTERN();
    core::pattern* b = cv_pm.APPEND_NEW_PATTERN();
    ASSERT_TRUE(a && b);
    a->at(0, 0) = {1, 49, 0x0F, 3};
    a->at(10, 5) = {2, 60, 0x04, 0x21};
    b->at(0, 3) = {0, 0, 0x0F, 2};
    b->at(31, 2) = {1, 30, 0x0D, 0};
    // Then the shared corpus: patterns 2 on.
    const auto corpus = convcvsb_corpus::cv_patterns();
    for (const auto& words : corpus) {
        core::pattern* p = cv_pm.APPEND_NEW_PATTERN();
        ASSERT_NE(p, nullptr);
        for (int w = 0; w < 64 * 6; ++w)
            p->pw[static_cast<size_t>(w)] = {words[4 * w], words[4 * w + 1], words[4 * w + 2],
                                             words[4 * w + 3]};
    }
    // Played: our two, the blank corpus pattern, one note at line 0, ours again, a long run; none
    // of the corpus patterns played carries an effect.
    const std::vector<int16_t> list = {0, 1, 2, 3, 1, 7};
    ASSERT_TRUE(cv_pm.SET_PATTLIST(list));
    cv_pm.MODNAME = "Crossed";
    cv->CV_PATCHES.resize(2);
    cv->CV_PATCHES[0].name = "Brass";
    cv->CV_PATCHES[0].totlev = {1, 2, 3, 4};
    const fs::path cv_file = dir / "CORV.MOD", sb_file = dir / "SB.MOD";
    ASSERT_TRUE(cv_d.TARGET().SAVE_MODULE(cv_file.string(), core::sv_module));

    // ---- converted ----
    const ToolRun conv = run_tool(convcvsb::run, {"convcvsb", cv_file.string(), sb_file.string()});
    ASSERT_EQ(conv.code, 0) << conv.err;
    const std::vector<uint8_t> file = slurp(sb_file);

    // ---- read by the Sound Blaster target's loader ----
    core::PatternModel sb_pm{t.ui};
    core::Dispatch sb_d{sb_pm, t.ui, samples};
    auto* sb =
        static_cast<targets::SbTarget*>(&sb_d.ADD_TARGET(std::make_unique<targets::SbTarget>(pc)));
    sb_pm.MOD_TYPE = core::mt_sblast;
    sb_pm.SET_CHANNELS(9);
    ASSERT_TRUE(sb_d.TARGET().LOAD_MODULE(core::ModuleSource{file, 8, nullptr, 0}));
    EXPECT_EQ(
        std::vector<int16_t>(sb_pm.PATTLIST_ENTRIES().begin(), sb_pm.PATTLIST_ENTRIES().end()),
        list);
    ASSERT_EQ(sb_pm.NOPATT, cv_pm.NOPATT);
    EXPECT_EQ(sb->SB_NUM_PATCH(), 0);
    for (int n = 0; n < cv_pm.NOPATT; ++n) {
        const core::pattern* want = cv_pm.FIND_PATTERN(n);
        const core::pattern* got = sb_pm.FIND_PATTERN(n);
        ASSERT_TRUE(want && got) << n;
        for (int line = 0; line < 64; ++line)
            for (int ch = 0; ch < 9; ++ch)
                ASSERT_EQ(got->at(line, ch), ch < 6 ? want->at(line, ch) : core::pattern_word{})
                    << "pattern " << n << " line " << line << " channel " << ch;
    }

    // ---- played by trako-render: to the song's end, silent (no patches) ----
    const ToolRun render =
        run_tool(trako_render::run,
                 {"trako-render", sb_file.string(), (dir / "sb.wav").string(), "--core", "dosbox"});
    ASSERT_EQ(render.code, 0) << render.err;
    EXPECT_NE(render.out.find("end of the song"), std::string::npos) << render.out;
    std::vector<int16_t> sound;
    ASSERT_TRUE(wav_samples(dir / "sb.wav", sound));
    // ticks: 64 x 3; 32 x 2; 64 x 2 twice; 32 x 2; 64 x 2; a tick each 23860 / 1193182 s
    const double ticks = 64 * 3 + 32 * 2 + 64 * 2 + 64 * 2 + 32 * 2 + 64 * 2;
    EXPECT_NEAR(double(sound.size()) / 44100, ticks * 23860.0 / 1193182.0, 0.002);
    EXPECT_TRUE(std::all_of(sound.begin(), sound.end(), [](int16_t s) { return s == 0; }));
}

}  // namespace
#endif
