// Real Protracker modules imported into the UltraSound target with scripted keys, saved and read
// back, against two independent readers of the format: every cell's note and sample against
// libopenmpt and libxmp, the sample lengths and loops against libxmp, card memory against the
// samples; and the order in which rows are played, through the headless player, against
// libopenmpt's. The modules are the shared test data; the tests skip when they are absent.
#include <gtest/gtest.h>
#include <libopenmpt/libopenmpt.h>
#include <xmp.h>

#include <cstdio>
#include <cstring>
#include <numeric>

#include "editor/core/editor_loop.h"
#include "editor/core/mod_import.h"
#include "editor/core/module_files.h"
#include "editor/core/startup.h"
#include "editor/drivers/gu_driver.h"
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
            EXPECT_EQ((p.flags & GU_BIT_LOOP) != 0, xmp_loops);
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

// ---- the two renders ----

// The module with only channel ch's notes: the other channels keep their effects, so that the
// song runs the same, but lose their periods and samples.
Bytes one_channel(const Bytes& raw, int ch)
{
    Bytes out = raw;
    int maxpatt = 0;
    for (int i = 0; i < raw[950]; ++i) maxpatt = std::max<int>(maxpatt, raw[952 + i]);
    for (int p = 0; p <= maxpatt; ++p)
        for (int row = 0; row < 64; ++row)
            for (int c = 0; c < 4; ++c) {
                const size_t at = 1084 + static_cast<size_t>(p * 1024 + row * 16 + c * 4);
                if (c == ch || at + 4 > out.size()) continue;
                out[at] = 0;
                out[at + 1] = 0;
                out[at + 2] &= 0x0F;
            }
    return out;
}

// A WAV file of openmpt123's: 32-bit float or 16-bit mono.
std::vector<float> read_wav(const fs::path& p)
{
    const Bytes b = read_file(p);
    std::vector<float> out;
    uint16_t format = 0, bits = 0;
    for (size_t at = 12; at + 8 <= b.size();) {
        const uint32_t n = b[at + 4] | b[at + 5] << 8 | b[at + 6] << 16 | uint32_t(b[at + 7]) << 24;
        const std::string id(b.begin() + static_cast<ptrdiff_t>(at),
                             b.begin() + static_cast<ptrdiff_t>(at + 4));
        const size_t body = at + 8;
        if (id == "fmt " && body + 16 <= b.size()) {
            format = static_cast<uint16_t>(b[body] | b[body + 1] << 8);
            bits = static_cast<uint16_t>(b[body + 14] | b[body + 15] << 8);
        } else if (id == "data") {
            const size_t end = std::min<size_t>(b.size(), body + n);
            if (format == 3 && bits == 32)
                for (size_t i = body; i + 4 <= end; i += 4) {
                    float f;
                    std::memcpy(&f, &b[i], 4);
                    out.push_back(f);
                }
            else if (format == 1 && bits == 16)
                for (size_t i = body; i + 2 <= end; i += 2)
                    out.push_back(static_cast<int16_t>(b[i] | b[i + 1] << 8) / 32768.0f);
            break;
        }
        at = body + n + (n & 1);
    }
    return out;
}

struct Timed {
    int entry, row;
    size_t frame;
};

// Where each row starts in libopenmpt's render (the same timing as openmpt123's).
std::vector<Timed> oracle_row_frames(const Bytes& raw)
{
    Oracle o(raw);
    std::vector<Timed> rows;
    openmpt_module_set_repeat_count(o.mpt, 0);
    std::vector<int16_t> buf(16);
    int last_order = -1, last_row = -1;
    size_t frames = 0;
    for (;;) {
        const int order = openmpt_module_get_current_order(o.mpt);
        const int row = openmpt_module_get_current_row(o.mpt);
        if (order != last_order || row != last_row) rows.push_back({order, row, frames});
        last_order = order;
        last_row = row;
        const size_t n = openmpt_module_read_mono(o.mpt, 44100, buf.size(), buf.data());
        if (n == 0) break;
        frames += n;
    }
    return rows;
}

constexpr size_t SEG = 2048;

// How well ours (SEG frames from o) matches theirs read from t onwards at `ratio` of their time
// per frame of ours: a normalised correlation, theirs interpolated linearly.
double match(const std::vector<float>& ours, size_t o, const std::vector<float>& theirs, double t,
             double ratio)
{
    double xy = 0, xx = 0, yy = 0;
    for (size_t i = 0; i < SEG; ++i) {
        const double at = t + double(i) * ratio;
        const size_t k = static_cast<size_t>(at);
        if (at < 0 || k + 1 >= theirs.size() || o + i >= ours.size()) return -1;
        const double f = at - double(k);
        const double y = (1 - f) * theirs[k] + f * theirs[k + 1];
        const double x = ours[o + i];
        xy += x * y;
        xx += x * x;
        yy += y * y;
    }
    return xx > 0 && yy > 0 ? xy / std::sqrt(xx * yy) : -1;
}

struct Shift {
    double cents = 0;  // how far ours lies above theirs (negative: below)
    double score = -1;
};

// Ours is theirs played slower or faster: the time ratio (and start) that matches best, coarse
// then fine, over -3 to -1.2 semitones.
Shift shift_of(const std::vector<float>& ours, size_t o, const std::vector<float>& theirs, size_t t)
{
    Shift best;
    double best_d = 0;
    for (double c = -300; c <= -120; c += 6)
        for (int d = -200; d <= 200; d += 4) {
            const double m = match(ours, o, theirs, double(t) + d, std::pow(2.0, c / 1200));
            if (m > best.score) best = {c, m}, best_d = d;
        }
    const Shift coarse = best;
    const double coarse_d = best_d;
    for (double c = coarse.cents - 6; c <= coarse.cents + 6; c += 0.5)
        for (double d = coarse_d - 4; d <= coarse_d + 4; d += 1) {
            const double m = match(ours, o, theirs, double(t) + d, std::pow(2.0, c / 1200));
            if (m > best.score) best = {c, m};
        }
    return best;
}

// The first frame from `from` where the render passes a tenth of its peak in the stretch.
size_t onset(const std::vector<float>& v, size_t from, size_t n)
{
    float peak = 0;
    for (size_t i = from; i < from + n && i < v.size(); ++i) peak = std::max(peak, std::abs(v[i]));
    for (size_t i = from; i < from + n && i < v.size(); ++i)
        if (std::abs(v[i]) >= peak / 10) return i;
    return from + n;
}

TEST(GuRealModules, RendersDifferByOneShiftAndOnsetsFallOnTheirRows)
{
    if (!fs::exists(MODULES)) GTEST_SKIP() << "no shared test modules at " << MODULES;
    if (std::system("command -v openmpt123 > /dev/null") != 0)
        GTEST_SKIP() << "openmpt123 is not installed";
    std::vector<double> shifts;
    for (const char* name : {"fairli.mod", "reborning.mod", "ZONE-2A.mod"}) {
        SCOPED_TRACE(name);
        const Bytes raw = read_file(MODULES / name);
        for (int ch = 0; ch < 4; ++ch) {
            SCOPED_TRACE(::testing::Message() << "channel " << ch);
            const Bytes mod = one_channel(raw, ch);
            InTempDir tmp;
            {
                std::ofstream f("ONE.MOD", std::ios::binary);
                f.write(reinterpret_cast<const char*>(mod.data()),
                        static_cast<std::streamsize>(mod.size()));
            }
            ASSERT_EQ(std::system("openmpt123 --batch -q --force --samplerate 44100 --channels 1 "
                                  "-o ORACLE.wav ONE.MOD > /dev/null 2>&1"),
                      0);
            const std::vector<float> theirs = read_wav("ORACLE.wav");
            const std::vector<Timed> their_rows = oracle_row_frames(mod);
            ASSERT_FALSE(theirs.empty());

            Bytes saved;
            {
                Imported im;
                im.import_save_reload(tmp.dir / "ONE.MOD");
                if (::testing::Test::HasFatalFailure()) return;
                saved = read_file("SAVED.MOD");
            }
            host::PcOptions o = gu_pc("240,1,1,5,7", 4);
            host::Pc pc(std::move(o));
            ASSERT_EQ(pc.machine().rate(), 44100);
            GuModulePlayer player(pc);
            std::string error;
            ASSERT_TRUE(player.load(saved, error)) << error;
            player.start(0);
            std::vector<Timed> our_rows;
            std::vector<int16_t> pcm(static_cast<size_t>(double(theirs.size()) * 1.25));
            size_t done = 0;
            for (size_t piece = 32; done < pcm.size(); done += piece) {
                piece = std::min(piece, pcm.size() - done);
                player.render(pcm.data() + done, piece, [&](int e, int r) {
                    our_rows.push_back({e, r, done});  // within 32 frames of the tick
                });
            }
            std::vector<float> ours(pcm.size());
            for (size_t i = 0; i < pcm.size(); ++i) ours[i] = pcm[i] / 32768.0f;

            // notes to measure: a period of the table, a sample with finetune 0, no effect or C
            int measured = 0, tried = 0;
            const size_t rows = std::min(their_rows.size(), our_rows.size());
            for (size_t k = 0; k + 1 < rows && measured < 8 && tried < 30; ++k) {
                ASSERT_EQ(their_rows[k].entry, our_rows[k].entry) << k;
                ASSERT_EQ(their_rows[k].row, our_rows[k].row) << k;
                const int pat = raw[952 + their_rows[k].entry];
                const size_t at =
                    1084 + static_cast<size_t>(pat * 1024 + their_rows[k].row * 16 + ch * 4);
                if (at + 4 > raw.size()) continue;
                const uint8_t* c = &raw[at];
                const int period = (c[0] & 0x0F) << 8 | c[1];
                const int smp = (c[0] & 0xF0) | c[2] >> 4;
                const int fx = c[2] & 0x0F;
                if (!period_position(period) || smp == 0) continue;
                if (!(fx == 0 && c[3] == 0) && fx != 12) continue;
                if ((raw[20 + 30 * (smp - 1) + 24] & 0x0F) != 0) continue;
                if (fx == 12 && c[3] == 0) continue;  // silent
                // the note lasts until the channel's next note
                size_t next = k + 1;
                for (; next < rows; ++next) {
                    const int p2 = raw[952 + their_rows[next].entry];
                    const size_t a2 =
                        1084 + static_cast<size_t>(p2 * 1024 + their_rows[next].row * 16 + ch * 4);
                    if (a2 + 4 <= raw.size() && ((raw[a2] & 0x0F) << 8 | raw[a2 + 1]) != 0) break;
                }
                const size_t theirs_len =
                    (next < rows ? their_rows[next].frame : theirs.size()) - their_rows[k].frame;
                const size_t ours_len =
                    (next < rows ? our_rows[next].frame : ours.size()) - our_rows[k].frame;
                const size_t skip = 441;  // the first 10 ms: the attacks of the two mixers
                if (std::min(theirs_len, ours_len) < skip + SEG + 256) continue;
                const size_t t0 = their_rows[k].frame, o0 = our_rows[k].frame;
                const size_t theirs_on = onset(theirs, t0, theirs_len);
                const size_t ours_on = onset(ours, o0 >= 32 ? o0 - 32 : 0, ours_len);
                if (theirs_on >= t0 + theirs_len / 2) continue;  // nothing sounds in theirs
                ++tried;
                const Shift sh = shift_of(ours, o0 + skip, theirs, t0 + skip);
                if (sh.score < 0.8) continue;  // noise, or a sound the two mixers make apart
                // onsets on their rows in both: ours as late after its row as theirs, in its
                // slower time, within a tick (20 ms)
                const double stretch = std::pow(2.0, -sh.cents / 1200);
                EXPECT_NEAR(double(ours_on) - double(o0), double(theirs_on - t0) * stretch, 882)
                    << "row " << k;
                const double cents = sh.cents;
                // what the two clocks give for this note: the card's frequency step against the
                // Amiga's PAL clock over the period
                const int note = period_position(period) + 6;
                const double ours_rate =
                    44100.0 * (drivers::FREQ_TAB[static_cast<size_t>(note)] >> 1) / 512;
                const double predicted = 1200 * std::log2(ours_rate / (3546895.0 / period));
                EXPECT_NEAR(cents, predicted, 3) << "period " << period << " row " << k;
                shifts.push_back(cents);
                ++measured;
            }
        }
    }
    ASSERT_GE(shifts.size(), 20u);
    std::vector<double> sorted = shifts;
    std::sort(sorted.begin(), sorted.end());
    const double median = sorted[sorted.size() / 2];
    std::printf(
        "pitch shift of the UltraSound render against libopenmpt's: %.1f cents (%zu notes,"
        " %.1f to %.1f)\n",
        median, shifts.size(), sorted.front(), sorted.back());
    // period 428: 7,321 Hz here, 8,287 Hz on the Amiga: 12 log2(7321 / 8287) semitones. The
    // card's table halves its steps, so notes spread over 27 cents around that (-214.5 to -241.7).
    EXPECT_NEAR(median, 1200 * std::log2(7321.0 / 8287.0), 15);
    EXPECT_LE(sorted.back() - sorted.front(), 27.2 + 2 * 3);
}

}  // namespace
}  // namespace targets
