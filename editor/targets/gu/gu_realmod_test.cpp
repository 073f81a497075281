// Real Protracker modules imported into the UltraSound target with scripted keys, saved and read
// back, against two independent readers of the format: every cell's note and sample against
// libopenmpt and libxmp, the sample lengths and loops against libxmp, card memory against the
// samples; and the order in which rows are played, through the headless player, against
// libopenmpt's. The modules are the shared test data; the tests skip when they are absent.
#include <gtest/gtest.h>
#include <libopenmpt/libopenmpt.h>
#include <xmp.h>

#include "editor/core/editor_loop.h"
#include "editor/core/mod_import.h"
#include "editor/core/module_files.h"
#include "editor/core/startup.h"
#include "editor/targets/gu/gu_player.h"
#include "editor/targets/gu/gu_testing.h"

namespace targets {
namespace {

using namespace targets::testing;
namespace fs = std::filesystem;

const fs::path MODULES = fs::path(TRAKO_TESTDATA_DIR) / "modules";
// Both readers number notes from C-0 = 1: the Protracker table's first period (856) is 49.
constexpr int ORACLE_NOTE_OF_FIRST_PERIOD = 49;

struct Oracle {
    openmpt_module* mpt = nullptr;
    xmp_context xmp = xmp_create_context();
    xmp_module_info info{};
    explicit Oracle(const Bytes& file)
    {
        mpt = openmpt_module_create_from_memory2(file.data(), file.size(), nullptr, nullptr,
                                                 nullptr, nullptr, nullptr, nullptr, nullptr);
        if (xmp_load_module_from_memory(xmp, file.data(), static_cast<long>(file.size())) == 0)
            xmp_get_module_info(xmp, &info);
    }
    ~Oracle()
    {
        if (mpt) openmpt_module_destroy(mpt);
        if (info.mod) xmp_release_module(xmp);
        xmp_free_context(xmp);
    }
    const xmp_event& event(int pattern, int row, int ch) const
    {
        const xmp_module& m = *info.mod;
        return m.xxt[m.xxp[pattern]->index[ch]]->event[row];
    }
};

struct Imported : GuFixture, InTempDir {
    core::Session s{t.ui, pm, d};
    core::ModuleFiles files{s};
    Imported()
    {
        s.INIT();
        pm.MOD_TYPE = core::mt_gravis;
        EXPECT_TRUE(d.INIT_TARGET());
        samples.INIT_SAMPLES();
        s.INIT_SCR();
        pm.CREATE_PATTERNS();
    }
    // Imported as a user does it, saved, dropped and loaded again from the saved file.
    void import_save_reload(const fs::path& mod)
    {
        t.keys.key(ui::K_ENTER).type("255").key(ui::K_ENTER);  // Protracker, volumes to 255
        for (int i = 0; i < 4; ++i) t.keys.key(ui::K_ENTER);   // "Invalid frequency", if it comes
        ASSERT_EQ(files.LOAD_MODULE_FILE(mod.string()), 1);
        ASSERT_TRUE(files.REPLACED);
        t.keys = host::ScriptedKeys(&t.mem);
        ASSERT_TRUE(gu->GU_SAVE_MODULE("SAVED.MOD"));
        t.keys.key(' ');
        gu->GU_KILL_PATCHES();
        pm.KILL_PATTERNS();
        ASSERT_EQ(files.LOAD_MODULE_FILE("SAVED.MOD"), 1);
        ASSERT_TRUE(files.REPLACED);
    }
};

const char* const MK_MODULES[] = {
    "ZONE-2A.mod", "fairli.mod",   "flowerpower.mod", "listen.mod",
    "ode2ptk.mod", "ponylips.mod", "reborning.mod",   "play_mod_bad_invloop.mod"};

Bytes sample_of_file(const Bytes& raw, size_t at, size_t n)
{
    return Bytes(raw.begin() + static_cast<ptrdiff_t>(at),
                 raw.begin() + static_cast<ptrdiff_t>(at + n));
}

int period_position(int period) { return core::FIND_PT_FREQ(static_cast<uint16_t>(period)); }

TEST(GuRealModules, CellsSamplesLoopsAndCardAgainstTwoReaders)
{
    if (!fs::exists(MODULES)) GTEST_SKIP() << "no shared test modules at " << MODULES;
    for (const char* name : MK_MODULES) {
        SCOPED_TRACE(name);
        const Bytes raw = read_file(MODULES / name);
        ASSERT_GT(raw.size(), 1084u);
        Oracle o(raw);
        ASSERT_NE(o.mpt, nullptr);
        ASSERT_NE(o.info.mod, nullptr);
        Imported im;
        im.import_save_reload(MODULES / name);
        if (::testing::Test::HasFatalFailure()) return;

        const int len = raw[950];
        ASSERT_EQ(im.pm.PATTLEN, len);
        int maxpatt = 0;
        for (int i = 0; i < len; ++i) {
            EXPECT_EQ(im.pm.PATTLIST[static_cast<size_t>(i)], raw[952 + i]);
            EXPECT_EQ(openmpt_module_get_order_pattern(o.mpt, i), raw[952 + i]);
            maxpatt = std::max<int>(maxpatt, raw[952 + i]);
        }
        int max_inst = 0, cells = 0;
        for (int p = 0; p <= maxpatt; ++p) {
            const core::pattern* pat = im.pm.FIND_PATTERN(p);
            if (1084 + (p + 1) * 1024 > static_cast<int>(raw.size())) break;
            ASSERT_NE(pat, nullptr) << p;
            for (int row = 0; row < 64; ++row)
                for (int ch = 0; ch < 4; ++ch) {
                    const uint8_t* c =
                        &raw[static_cast<size_t>(1084 + p * 1024 + row * 16 + ch * 4)];
                    const int period = (c[0] & 0x0F) << 8 | c[1];
                    const core::pattern_word w = pat->at(row, ch);
                    const int mpt_note = openmpt_module_get_pattern_row_channel_command(
                        o.mpt, p, row, ch, OPENMPT_MODULE_COMMAND_NOTE);
                    const int mpt_inst = openmpt_module_get_pattern_row_channel_command(
                        o.mpt, p, row, ch, OPENMPT_MODULE_COMMAND_INSTRUMENT);
                    const xmp_event& e = o.event(p, row, ch);
                    SCOPED_TRACE(::testing::Message()
                                 << "pattern " << p << " row " << row << " channel " << ch);
                    const int pos = period_position(period);
                    if (pos) {
                        EXPECT_EQ(w.note, pos + 6);
                        EXPECT_EQ(mpt_note, pos - 1 + ORACLE_NOTE_OF_FIRST_PERIOD);
                        EXPECT_EQ(e.note, pos - 1 + ORACLE_NOTE_OF_FIRST_PERIOD);
                    } else {
                        EXPECT_EQ(w.note, 0);
                        if (period == 0) {
                            EXPECT_EQ(mpt_note, 0);
                        }
                    }
                    EXPECT_EQ(w.inst, mpt_inst);
                    EXPECT_EQ(w.inst, e.ins);
                    max_inst = std::max<int>(max_inst, w.inst);
                    ++cells;
                    if (::testing::Test::HasFailure()) return;
                }
        }
        EXPECT_GT(cells, 0);
        for (int ch = 4; ch < 14; ++ch)
            EXPECT_EQ(im.pm.FIND_PATTERN(0)->at(0, ch), core::pattern_word{});

        ASSERT_EQ(im.gu->GU_NUM_PATCH(), max_inst);
        // The sample data follow the patterns; a file cut short holds less than its headers say.
        size_t at = 1084 + static_cast<size_t>(maxpatt + 1) * 1024;
        for (int j = 0; j < max_inst; ++j) {
            SCOPED_TRACE(::testing::Message() << "sample " << j + 1);
            const gu_patch& p = im.gu->GU_PATCHES[static_cast<size_t>(j)];
            const xmp_sample& xs = o.info.mod->xxs[j];
            const uint8_t* h = &raw[20 + 30 * static_cast<size_t>(j)];
            const size_t header_len = 2u * (h[22] << 8 | h[23]);
            const size_t held = std::min(header_len, raw.size() > at ? raw.size() - at : 0);
            at += header_len;
            EXPECT_EQ(static_cast<size_t>(xs.len), header_len);
            EXPECT_EQ(p.length(), held);
            if (held == 0) {
                EXPECT_EQ(p.samp, nullptr);
                continue;
            }
            EXPECT_EQ(sample_of_file(raw, at - header_len, held), im.sample_of(p));
            if (held < header_len) continue;  // a cut loop is the target's own
            const bool xmp_loops = (xs.flg & XMP_SAMPLE_LOOP) != 0 && xs.lpe > xs.lps;
            EXPECT_EQ((p.flags & GU_FLAG_LOOP) != 0, xmp_loops);
            if (xmp_loops && p.samp) {
                EXPECT_EQ(p.samp->rep, static_cast<uint32_t>(xs.lps));
                EXPECT_EQ(p.samp->rep + p.samp->rlen, static_cast<uint32_t>(xs.lpe));
            }
        }
        check_card(im);
    }
}

// The (entry, row) sequence libopenmpt plays, once through the song.
std::vector<std::pair<int, int>> oracle_rows(const Bytes& raw, double& seconds)
{
    Oracle o(raw);
    std::vector<std::pair<int, int>> rows;
    openmpt_module_set_repeat_count(o.mpt, 0);
    std::vector<int16_t> buf(32);
    int last_order = -1, last_row = -1;
    size_t frames = 0;
    for (;;) {
        const size_t n = openmpt_module_read_mono(o.mpt, 44100, buf.size(), buf.data());
        if (n == 0) break;
        frames += n;
        const int order = openmpt_module_get_current_order(o.mpt);
        const int row = openmpt_module_get_current_row(o.mpt);
        if (order != last_order || row != last_row) rows.emplace_back(order, row);
        last_order = order;
        last_row = row;
    }
    seconds = static_cast<double>(frames) / 44100;
    return rows;
}

TEST(GuRealModules, RowsArePlayedInTheOracleOrderThroughTheHeadlessPlayer)
{
    if (!fs::exists(MODULES)) GTEST_SKIP() << "no shared test modules at " << MODULES;
    for (const char* name : {"fairli.mod", "reborning.mod", "ZONE-2A.mod"}) {
        SCOPED_TRACE(name);
        const Bytes raw = read_file(MODULES / name);
        double seconds = 0;
        const auto want = oracle_rows(raw, seconds);
        ASSERT_GT(want.size(), 64u);
        Bytes saved;
        {
            Imported im;
            im.import_save_reload(MODULES / name);
            if (::testing::Test::HasFatalFailure()) return;
            saved = read_file("SAVED.MOD");
        }
        host::Pc pc(gu_pc("240,1,1,5,7", 4));
        GuModulePlayer player(pc);
        std::string error;
        ASSERT_TRUE(player.load(saved, error)) << error;
        player.start(0);
        std::vector<std::pair<int, int>> got;
        std::vector<int16_t> buf(44100);
        // the engine's 7 ticks a row where the oracle counts 6 take longer: half as long again
        for (double t = 0; t < seconds * 1.5 && got.size() < want.size(); t += 1.0)
            player.render(buf.data(), buf.size(), [&](int e, int r) { got.emplace_back(e, r); });
        ASSERT_GE(got.size(), want.size());
        got.resize(want.size());
        size_t first_diff = 0;
        while (first_diff < want.size() && got[first_diff] == want[first_diff]) ++first_diff;
        EXPECT_EQ(first_diff, want.size())
            << "first difference at row " << first_diff << ": engine " << got[first_diff].first
            << " " << got[first_diff].second << ", oracle " << want[first_diff].first << " "
            << want[first_diff].second;
    }
}

}  // namespace
}  // namespace targets
