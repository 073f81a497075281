// The Super NES target against the console's end as the oracle: random sends of patterns of
// random sizes in random order (placed, grown, shrunk, refused), samples sent and deleted, and
// after each step an internal update; then the console's memory must hold every pattern and
// every sample where the directories say, the layout must keep its invariants, and nothing may
// be written outside the module area. One run goes through the snes-console program as well.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <sstream>

#include "editor/host/snes/testing.h"
#include "editor/targets/sn/sn_testing.h"

namespace targets {
namespace {

using sntest::Bytes;
using sntest::SnRig;

struct Expected {
    std::map<int, std::vector<core::pattern_word>> patterns;  // each placed one's words
    struct slot {
        samples::sample* s = nullptr;
        Bytes data;
        uint32_t rep = 0;
    };
    std::array<slot, SN_SLOTS> slots{};
};

// Everything the console must hold after an update, and the layout's rules.
void check(SnRig& r, const Expected& e, const std::string& step)
{
    SCOPED_TRACE(step);
    const SnTarget& t = *r.sn;
    ASSERT_FALSE(r.console.bad()) << r.console.error();
    ASSERT_EQ(r.console.flagged(), 0u);
    ASSERT_EQ(r.console.outside_bytes(), 0u);

    ASSERT_LE(t.PDAT_BOT, t.PDAT_TOP);
    ASSERT_EQ(t.PDAT_TOP + t.P_RESERVE, t.SAMP_BOT);
    ASSERT_LE(t.SAMP_BOT, t.SAMP_TOP);
    ASSERT_LT(t.SAMP_TOP, t.SN_MEMTOP);

    const host::SnesModel m = r.console.model();
    ASSERT_TRUE(m.error.empty()) << m.error;
    const auto& img = r.console.image();

    // Patterns: the directory as the editor has it, each one's bytes back to the pattern, and
    // the placed ones packed one after another from PDAT_BOT to PDAT_TOP.
    std::vector<std::pair<uint32_t, int>> placed;
    for (int n = 0; n < SN_PATTERNS; ++n) {
        const uint32_t a = t.SN_PDIR[static_cast<size_t>(n)];
        ASSERT_EQ(m.pattern_addr[static_cast<size_t>(n)], a) << "pattern " << n;
        ASSERT_EQ(a != 0, e.patterns.count(n) == 1) << "pattern " << n;
        if (a) placed.emplace_back(a, n);
    }
    std::sort(placed.begin(), placed.end());
    uint32_t at = t.PDAT_BOT;
    for (const auto& [a, n] : placed) {
        ASSERT_EQ(a, at) << "pattern " << n;
        core::pattern back(SN_CHANNELS);
        const core::UncrunchResult u =
            core::UNCRUNCH_PATTERN(std::span<const uint8_t>(img).subspan(a), back);
        ASSERT_TRUE(u.ok()) << "pattern " << n;
        ASSERT_EQ(back.pw, e.patterns.at(n)) << "pattern " << n;
        ASSERT_EQ(a + u.consumed, t.PATTERN_END(n)) << "pattern " << n;
        at += static_cast<uint32_t>(u.consumed);
    }
    ASSERT_EQ(at, t.PDAT_TOP);

    // Samples: in slot order from SAMP_BOT to SAMP_TOP, each slot's BRR data in place.
    ASSERT_EQ(m.slot_count, SN_SLOTS);
    at = t.SAMP_BOT;
    for (int k = 0; k < SN_SLOTS; ++k) {
        const auto& x = e.slots[static_cast<size_t>(k)];
        const SnTarget::sdir_entry& d = t.SN_SDIR[static_cast<size_t>(k)];
        ASSERT_EQ(m.slot_start[static_cast<size_t>(k)], d.start) << "slot " << k;
        ASSERT_EQ(d.start != 0, x.s != nullptr) << "slot " << k;
        if (!x.s) continue;
        ASSERT_EQ(m.slot_loop[static_cast<size_t>(k)], d.loop) << "slot " << k;
        ASSERT_EQ(d.start, at) << "slot " << k;
        ASSERT_EQ(d.loop, d.start + x.rep) << "slot " << k;
        ASSERT_TRUE(std::equal(x.data.begin(), x.data.end(), img.begin() + d.start))
            << "slot " << k;
        at += static_cast<uint32_t>(x.data.size());
    }
    ASSERT_EQ(at, t.SAMP_TOP);
    for (const host::SnesModelSlot& s : m.slots)
        ASSERT_TRUE(s.error.empty()) << "slot " << s.slot << ": " << s.error;
}

// One random run; the stream it made. refused counts the messages.
Bytes random_run(uint32_t seed, int steps, int& refused)
{
    std::mt19937 rng(seed);
    SnRig r;
    r.keep_log = false;
    // Refusals are said: a key for each message there may be.
    for (int i = 0; i < 4 * steps; ++i) r.t.keys.key(' ');
    Expected e;
    // A narrower range of pattern numbers makes resends common.
    const int numbers = 1 + static_cast<int>(rng() % 40);
    int lists = 0;
    for (int step = 0; step < steps; ++step) {
        std::ostringstream what;
        const unsigned op = rng() % 10;
        SnTarget& t = *r.sn;
        if (op < 6) {
            const int n = static_cast<int>(rng() % static_cast<unsigned>(numbers));
            auto p = rng() % 4 ? sntest::random_pattern(rng)
                               : sntest::filled_pattern(static_cast<int>(rng() % 513), rng);
            const uint32_t f = static_cast<uint32_t>(sntest::crunched(*p).size());
            const uint32_t start = t.SN_PDIR[static_cast<size_t>(n)];
            const uint32_t old = start ? t.PATTERN_END(n) - start : 0;
            const uint32_t room = t.P_RESERVE + (t.SN_MEMTOP - 1 - t.SAMP_TOP);
            const bool fits = f <= old || f - old <= room;
            what << "pattern " << n << " at " << f << " bytes (was " << old << ")"
                 << (fits ? "" : ", refused");
            t.SN_SEND_PATTERN(n, *p);
            if (fits) e.patterns.insert_or_assign(n, p->pw);
        } else if (op < 8) {
            samples::sample* s = sntest::brr_sample(r.store, 16 + rng() % 2500, rng,
                                                    rng() % 2 ? -1 : static_cast<int>(rng() % 16));
            EXPECT_TRUE(s);
            if (!s) return {};
            const bool free_slot =
                std::any_of(e.slots.begin(), e.slots.end(), [](const auto& x) { return !x.s; });
            const bool fits = t.SAMP_TOP - t.P_RESERVE + s->len < t.SN_MEMTOP;
            const int k = t.SN_SEND_SAMPLE(s);
            what << "sample of " << s->len << " bytes to slot " << k;
            EXPECT_EQ(k >= 0, fits && free_slot) << what.str();
            if (k >= 0)
                e.slots[static_cast<size_t>(k)] = {s, Bytes(s->buf, s->buf + s->len), s->rep};
            else
                r.store.KILL_SAMPLE(s);
        } else if (op < 9) {
            const int k = static_cast<int>(rng() % SN_SLOTS);
            what << "delete slot " << k;
            t.SN_DELETE_SAMPLE(k);
            if (auto& x = e.slots[static_cast<size_t>(k)]; x.s) {
                r.store.KILL_SAMPLE(x.s);
                x = {};
            }
        } else if (rng() % 2) {
            what << "reserve given to the samples";
            t.SN_KILL_PRESERVE();
        } else {
            std::vector<int16_t> list(1 + rng() % 255);
            for (int16_t& x : list)
                x = static_cast<int16_t>(rng() % static_cast<unsigned>(numbers));
            EXPECT_TRUE(r.pm.SET_PATTLIST(list));
            what << "a list of " << list.size();
            t.SN_SEND_PLIST();
            lists++;
        }
        t.SN_INTERNAL_UPDATE();
        check(r, e,
              "seed " + std::to_string(seed) + " step " + std::to_string(step) + ": " + what.str());
        if (::testing::Test::HasFatalFailure()) return {};
    }
    if (!lists) {
        r.sn->SN_SEND_PLIST();
        check(r, e, "the list at the end");
    }
    const host::SnesModel m = r.console.model();
    EXPECT_TRUE(m.problems.empty()) << m.problems;
    for (const host::SnesModelPattern& p : m.patterns)
        if (e.patterns.count(p.number)) {
            EXPECT_EQ(p.words.pw, e.patterns.at(p.number));
        }
    refused += static_cast<int>(r.t.keys.seen.size());
    return r.out;
}

TEST(SnRandom, PatternsAndSamplesLandWhereTheDirectoriesSay)
{
    int refused = 0;
    for (uint32_t seed = 1; seed <= 40; ++seed) {
        random_run(seed, 400, refused);
        if (::testing::Test::HasFatalFailure()) return;
    }
    // The runs reach the top of memory, so refusals are part of what was checked.
    EXPECT_GT(refused, 0);
}

TEST(SnRandom, TheSnesConsoleProgramReadsTheStreamWithoutAFlag)
{
    int refused = 0;
    const Bytes stream = random_run(99, 200, refused);
    ASSERT_FALSE(stream.empty());
    host::snestest::TempDir dir;
    host::snestest::spit(dir / "stream", stream);
    const int rc = host::snestest::run_program(
        {host::snestest::snes_console_path(), (dir / "stream").string(), "--log",
         (dir / "log").string(), "--model", (dir / "model").string()});
    EXPECT_EQ(rc, 0) << host::snestest::slurp(dir / "log").substr(0, 2000);
    const std::string log = host::snestest::slurp(dir / "log");
    EXPECT_NE(log.find(", 0 flagged, 0 bytes written outside 1000-EFFF"), std::string::npos);
    const std::string model = host::snestest::slurp(dir / "model");
    EXPECT_NE(model.find("slots 32"), std::string::npos) << model.substr(0, 2000);
    EXPECT_EQ(model.find("problem"), std::string::npos) << model.substr(0, 2000);
    EXPECT_EQ(model.find(" ! "), std::string::npos) << model.substr(0, 2000);
}

}  // namespace
}  // namespace targets
