/*
 * Exercises the sample store on a 1000-byte pool, small enough that a few samples fill it and
 * force swapping. The Store fixture fills samples with a byte pattern that depends on a seed, so a
 * test can ask afterwards whether moved or swapped data are still intact. Swap files go below a
 * temporary folder, where counting them shows files that were left behind or lost. Messages wait
 * for a key, so a test queues its key presses before the call that will show one. Single cases
 * come first, and a randomised run against a model checks the pool's invariants after each step.
 */
#include "editor/samples/sample_store.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "editor/ui/testing.h"

namespace samples {
namespace {

namespace fs = std::filesystem;

// A folder of the test's own, removed at its end.
struct TempDir {
    std::string path;
    TempDir()
    {
        // mkdtemp replaces the X characters in place, so it needs a writable string.
        std::string tmpl = (fs::temp_directory_path() / "trako-samples-XXXXXX").string();
        path = ::mkdtemp(tmpl.data());
    }
    ~TempDir() { fs::remove_all(path); }
    // Files anywhere below the folder.
    size_t files() const
    {
        size_t n = 0;
        for (const auto& e : fs::recursive_directory_iterator(path)) n += e.is_regular_file();
        return n;
    }
};

// A store whose next allocations can be made to fail.
struct FailingStore : SampleStore {
    using SampleStore::SampleStore;
    // The number of coming ALLOCATE calls that return null; each failure uses one up.
    int fail_allocations = 0;
    std::unique_ptr<uint8_t[]> ALLOCATE(size_t bytes) override
    {
        if (fail_allocations > 0) {
            --fail_allocations;
            return nullptr;
        }
        return SampleStore::ALLOCATE(bytes);
    }
};

struct Store : ::testing::Test {
    // Members are destroyed in reverse order, so the store goes first, while the UI it points to
    // and the folder of its swap files still exist.
    ui::TestUi t;
    TempDir tmp;
    FailingStore store{t.ui, 1000};
    void SetUp() override
    {
        store.SWAP_DIR.parent = tmp.path;
        ASSERT_EQ(store.INIT_SAMPLES(), 1);
    }
    // A nameless sample of n bytes, each byte its own pattern; null when there was no room.
    sample* make(uint32_t n, uint8_t seed)
    {
        sample* s = store.NEW_SAMPLE(nullptr, raw_signed, 8);
        // ALLOC_BUF does not set the sample's len. When it fails, the record stays in the list
        // without a slot.
        s->len = n;
        if (!store.ALLOC_BUF(s, n)) return nullptr;
        for (uint32_t i = 0; i < n; ++i) s->buf[i] = pattern(seed, i);
        return s;
    }
    // The product i * 11 repeats every 256 bytes modulo 256; adding i >> 8 tells the stretches
    // apart. With seed 1, byte 0 is 37 and byte 256 is 38.
    static uint8_t pattern(uint8_t seed, uint32_t i)
    {
        return static_cast<uint8_t>(seed * 37 + i * 11 + (i >> 8));
    }
    static bool holds(const sample* s, uint32_t n, uint8_t seed)
    {
        // After a conversion buf points at the BRR data, so the PCM is looked up through the
        // companion.
        const uint8_t* p = s->raw ? s->raw->buf : s->buf;
        if (!p) return false;
        for (uint32_t i = 0; i < n; ++i)
            if (p[i] != pattern(seed, i)) return false;
        return true;
    }
    // The messages shown since the test began, each answered with Space.
    std::vector<std::string> shown;
    // Queues the keys in advance; one is used up by each message the store shows.
    void answer(int n)
    {
        for (int i = 0; i < n; ++i) t.keys.key(' ');
    }
    bool saw(const char* text) const
    {
        for (const host::TextMemory& m : t.keys.seen)
            if (m.contains(text)) return true;
        return false;
    }
};

TEST_F(Store, InitSetsThePoolUp)
{
    EXPECT_EQ(store.SAMPLE_POOL, 1000u);
    EXPECT_NE(store.SAMPLE_MEM, nullptr);
    EXPECT_EQ(store.SAMPLE_MEM_USED, 0u);
    EXPECT_EQ(store.NEXT_SLOT, 0);

    ui::TestUi u;
    SampleStore full(u.ui);
    ASSERT_EQ(full.INIT_SAMPLES(), 1);
    EXPECT_EQ(full.SAMPLE_POOL, 200000u);

    SampleStore off(u.ui);
    // Switched off, INIT_SAMPLES still reports success and sets the pool size, but there is no
    // memory, so ALLOC_BUF has to refuse.
    off.DISABLE_SAMPLES = 1;
    EXPECT_EQ(off.INIT_SAMPLES(), 1);
    EXPECT_EQ(off.SAMPLE_MEM, nullptr);
    EXPECT_EQ(off.SAMPLE_POOL, 200000u);
    sample* s = off.NEW_SAMPLE(nullptr, raw_signed, 8);
    EXPECT_EQ(off.ALLOC_BUF(s, 10), 0);

    FailingStore none(u.ui);
    // The pool is the first allocation, so one failure is enough.
    none.fail_allocations = 1;
    u.keys.key(' ');
    EXPECT_EQ(none.INIT_SAMPLES(), 0);
    ASSERT_EQ(u.keys.seen.size(), 1u);
    EXPECT_TRUE(u.keys.seen[0].contains("The sample module was unable"));
    EXPECT_TRUE(u.keys.seen[0].contains("to allocate enough"));
    EXPECT_TRUE(u.keys.seen[0].contains("memory"));
}

TEST_F(Store, NewSampleIsAppended)
{
    sample* a = store.NEW_SAMPLE(nullptr, raw_signed, 8);
    sample* b = store.NEW_SAMPLE(nullptr, raw_unsigned, 16);
    EXPECT_EQ(store.SMP_ROOT.get(), a);
    EXPECT_EQ(a->next.get(), b);
    EXPECT_EQ(store.SMP_LAST, b);
    EXPECT_EQ(b->t, raw_unsigned);
    EXPECT_EQ(b->bits, 16);
    EXPECT_EQ(b->slot, -1);
    EXPECT_FALSE(b->name);
    EXPECT_EQ(b->len, 0u);
    EXPECT_EQ(store.NEW_SAMPLE(nullptr, raw_signed, 12), nullptr);
    EXPECT_EQ(store.NEW_SAMPLE((tmp.path + "/missing").c_str(), raw_signed, 8), nullptr);
    // Killing the tail has to move SMP_LAST back to a; killing the last record left has to clear
    // both ends.
    store.KILL_SAMPLE(b);
    EXPECT_EQ(store.SMP_LAST, a);
    store.KILL_SAMPLE(a);
    EXPECT_EQ(store.SMP_ROOT, nullptr);
    EXPECT_EQ(store.SMP_LAST, nullptr);
}

TEST_F(Store, FullPoolSwapsTheFirstResidentSamplesInListOrder)
{
    sample* a = make(300, 1);
    sample* b = make(300, 2);
    sample* c = make(400, 3);
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(store.SAMPLE_MEM_USED, 1000u);
    sample* d = make(500, 4);  // room for 500: a and b go
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(a->slot, -1);
    EXPECT_EQ(b->slot, -1);
    EXPECT_TRUE(a->swapname && b->swapname);
    EXPECT_EQ(a->buf, nullptr);
    // c lay at 600 and slid down by 300 twice. d then took the bytes from 400 to 900.
    EXPECT_EQ(c->slot, 0);
    EXPECT_EQ(c->pool_offs, 0u);
    EXPECT_EQ(c->buf, store.SAMPLE_MEM);
    EXPECT_TRUE(holds(c, 400, 3));
    EXPECT_EQ(d->slot, 1);
    EXPECT_EQ(store.SAMPLE_MEM_USED, 900u);
    EXPECT_EQ(tmp.files(), 2u);

    // Back in: c goes, being the first resident one.
    ASSERT_EQ(store.AVAIL_SAMPLE(a), 1);
    EXPECT_TRUE(holds(a, 300, 1));
    EXPECT_FALSE(a->swapname);
    // 100 bytes were free and a needs 300, so c's 400 had to go; d moved down to 0 and a went in
    // behind it.
    EXPECT_EQ(c->slot, -1);
    EXPECT_TRUE(holds(d, 500, 4));
    EXPECT_EQ(tmp.files(), 2u);  // b's and c's
    // 200 bytes are free for c's 400. a, now resident and first in the list, is swapped out again.
    ASSERT_EQ(store.AVAIL_SAMPLE(c), 1);
    EXPECT_TRUE(holds(c, 400, 3));
}

TEST_F(Store, RemovingTheLastSlotOnlyShrinksThePool)
{
    sample* a = make(100, 1);
    sample* b = make(200, 2);
    // A copy of the whole pool: with nothing above b there is nothing to move, so not one byte may
    // change, b's own included.
    const std::vector<uint8_t> before(store.SAMPLE_MEM, store.SAMPLE_MEM + 1000);
    store.REMOVE_SAMPLE(b);
    EXPECT_EQ(store.SAMPLE_MEM_USED, 100u);
    EXPECT_EQ(store.NEXT_SLOT, 1);
    EXPECT_EQ(std::vector<uint8_t>(store.SAMPLE_MEM, store.SAMPLE_MEM + 1000), before);
    EXPECT_EQ(b->slot, -1);
    EXPECT_EQ(b->buf, nullptr);
    EXPECT_EQ(a->slot, 0);
    // Not resident: no data to bring back.
    EXPECT_EQ(store.AVAIL_SAMPLE(b), 0);
    EXPECT_TRUE(t.keys.seen.empty());
}

TEST_F(Store, WithoutSwappingAFullPoolFails)
{
    store.SWAPPING = 0;
    sample* a = make(600, 1);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(make(500, 2), nullptr);
    EXPECT_EQ(a->slot, 0);
    EXPECT_FALSE(a->swapname);
    EXPECT_EQ(tmp.files(), 0u);
    // The refused request used up nothing: 600 and 400 bytes fill the pool exactly.
    EXPECT_NE(make(400, 3), nullptr);
}

TEST_F(Store, RequestLargerThanThePoolFailsAtOnce)
{
    sample* a = make(600, 1);
    EXPECT_EQ(make(1001, 2), nullptr);
    EXPECT_EQ(a->slot, 0);  // nothing was swapped for it
    EXPECT_EQ(tmp.files(), 0u);
    sample* w = store.NEW_SAMPLE(nullptr, raw_signed, 16);
    EXPECT_EQ(store.ALLOC_BUF(w, 501), 0);  // 1002 bytes
    // 8589934590 bytes, more than 32 bits can hold; alloc_slot compares them as 64 bits.
    EXPECT_EQ(store.ALLOC_BUF(w, 0xFFFFFFFFu), 0);
}

TEST_F(Store, SwapFileThatCannotBeMadeKeepsTheSampleResident)
{
    store.SWAP_DIR.parent = tmp.path + "/file";
    // With a regular file in the folder's place, no swap folder can be made below it.
    std::ofstream(store.SWAP_DIR.parent) << "a file where the folder would go";
    sample* a = make(600, 1);
    answer(1);
    EXPECT_EQ(make(600, 2), nullptr);
    EXPECT_TRUE(saw("Couldn't open sample swap file"));
    EXPECT_EQ(t.keys.seen.size(), 1u);  // once, not for ever
    EXPECT_EQ(a->slot, 0);
    EXPECT_FALSE(a->swapname);
    EXPECT_TRUE(holds(a, 600, 1));
}

TEST_F(Store, SwapFileThatCannotBeWrittenKeepsTheSampleResident)
{
    // Files may grow to 100 bytes only: the write fails part way.
    struct rlimit old {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    struct rlimit small = old;
    // Only the soft limit is lowered, so the process may raise it again afterwards.
    small.rlim_cur = 100;
    // Writing past the limit raises SIGXFSZ, which by default ends the process; ignored, it lets
    // the write fail with an error instead.
    auto* was = signal(SIGXFSZ, SIG_IGN);
    sample* a = make(600, 1);
    answer(1);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    sample* b = make(600, 2);
    // Put back before the expectations, so the limit does not hamper what runs afterwards.
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, was);
    EXPECT_EQ(b, nullptr);
    EXPECT_TRUE(saw("Couldn't write sample swap file"));
    EXPECT_EQ(a->slot, 0);
    EXPECT_FALSE(a->swapname);
    EXPECT_TRUE(holds(a, 600, 1));
    EXPECT_EQ(tmp.files(), 0u);  // the part written is gone
}

TEST_F(Store, FailedSwapReadKeepsTheSwapFile)
{
    struct Case {
        const char* what;
        bool remove;
    };
    // Two ways for reading back to fail: the file opens but gives 599 of 600 bytes, or it does not
    // open at all.
    for (const Case& c : {Case{"cut short", false}, Case{"gone", true}}) {
        SCOPED_TRACE(c.what);
        sample* a = make(600, 1);
        ASSERT_NE(make(600, 2), nullptr);
        ASSERT_TRUE(a->swapname);
        const std::string name = *a->swapname;
        if (c.remove)
            fs::remove(name);
        else
            fs::resize_file(name, 599);
        answer(1);
        const size_t seen = t.keys.seen.size();
        EXPECT_EQ(store.AVAIL_SAMPLE(a), 0);
        ASSERT_EQ(t.keys.seen.size(), seen + 1);
        EXPECT_TRUE(t.keys.seen.back().contains("ERRM.. Couldn't un-swap sample..."));
        EXPECT_TRUE(t.keys.seen.back().contains("sorry!"));
        EXPECT_EQ(a->slot, -1);
        EXPECT_EQ(a->buf, nullptr);
        ASSERT_TRUE(a->swapname);
        EXPECT_EQ(*a->swapname, name);
        EXPECT_EQ(fs::exists(name), !c.remove);
        EXPECT_EQ(store.NEXT_SLOT, 0);  // the slot it was given is released; the other went
        EXPECT_EQ(store.SAMPLE_MEM_USED, 0u);
        store.KILL_SAMPLES();
        ASSERT_EQ(store.INIT_SAMPLES(), 1);
    }
}

TEST_F(Store, NoRoomToUnswap)
{
    sample* a = make(600, 1);
    sample* b = make(600, 2);
    ASSERT_TRUE(a && b && a->swapname);
    // b holds 600 of the 1000 bytes, and with swapping off it cannot be moved out for a.
    store.SWAPPING = 0;
    answer(1);
    EXPECT_EQ(store.AVAIL_SAMPLE(a), 0);
    EXPECT_TRUE(saw("ERRM.. Couldn't un-swap sample..."));
    EXPECT_TRUE(a->swapname);
    EXPECT_TRUE(fs::exists(*a->swapname));
    store.SWAPPING = 1;
    // The failed attempt left the swap file alone, so a later one succeeds from it.
    EXPECT_EQ(store.AVAIL_SAMPLE(a), 1);
    EXPECT_TRUE(holds(a, 600, 1));
}

TEST_F(Store, KillingASampleTakesEverythingOfIt)
{
    sample* a = make(600, 1);
    ASSERT_NE(make(600, 2), nullptr);
    ASSERT_TRUE(a->swapname);
    const std::string name = *a->swapname;
    store.KILL_SAMPLE(a);
    EXPECT_FALSE(fs::exists(name));
    EXPECT_EQ(tmp.files(), 0u);

    sample* c = make(200, 3);
    store.MAKERAW(c);
    store.MAKEBRR(c);
    // Slot 0 is the 600-byte sample and slot 1 is c; the BRR data take no slot.
    EXPECT_EQ(store.NEXT_SLOT, 2);
    store.KILL_SAMPLE(c);  // its slot, BRR data and companion (ASan sees any leak)
    EXPECT_EQ(store.NEXT_SLOT, 1);
    EXPECT_EQ(store.SAMPLE_MEM_USED, 600u);
}

TEST_F(Store, KillSamplesLeavesNothing)
{
    make(600, 1);
    make(600, 2);
    make(300, 3);
    // The second sample pushed out the first; the third fits beside it, 600 + 300 = 900.
    EXPECT_EQ(tmp.files(), 1u);
    store.KILL_SAMPLES();
    EXPECT_EQ(store.SMP_ROOT, nullptr);
    EXPECT_EQ(store.SAMPLE_MEM, nullptr);
    EXPECT_TRUE(fs::is_empty(tmp.path));
}

TEST_F(Store, FishWhenThePoolIsOverfull)
{
    // Set by hand to get past the pool's size. Room is then -1, less than the 0 bytes asked for,
    // and there is no resident sample to swap out, so the call fails after its message.
    store.SAMPLE_MEM_USED = 1001;
    answer(1);
    sample* s = store.NEW_SAMPLE(nullptr, raw_signed, 8);
    EXPECT_EQ(store.ALLOC_BUF(s, 0), 0);
    EXPECT_TRUE(saw("Fish"));
    store.SAMPLE_MEM_USED = 0;
}

TEST_F(Store, ElementsSignsAndCompanion)
{
    sample* s = store.NEW_SAMPLE(nullptr, raw_unsigned, 8);
    s->len = 3;
    ASSERT_EQ(store.ALLOC_BUF(s, 3), 1);
    s->buf[0] = 0x00;
    s->buf[1] = 0x80;
    s->buf[2] = 0xFF;
    store.MAKE_SIGNED(s);
    EXPECT_EQ(std::vector<uint8_t>(s->buf, s->buf + 3), (std::vector<uint8_t>{0x80, 0x00, 0x7F}));
    EXPECT_EQ(s->t, raw_signed);
    EXPECT_EQ(store.GETSBUF(s, 0), -128);
    EXPECT_EQ(store.GETSBUF(s, 2), 127);
    store.PUTSBUF(s, 1, 0x1FE);  // the low byte
    EXPECT_EQ(store.GETSBUF(s, 1), -2);

    sample* w = store.NEW_SAMPLE(nullptr, raw_unsigned, 16);
    w->len = 2;
    ASSERT_EQ(store.ALLOC_BUF(w, 2), 1);
    EXPECT_EQ(w->pool_bytes, 4u);
    store.PUTSBUF(w, 0, 0x0000);
    store.PUTSBUF(w, 1, static_cast<int16_t>(0xFFFF));
    store.MAKE_SIGNED(w);
    EXPECT_EQ(store.GETSBUF(w, 0), -32768);
    EXPECT_EQ(store.GETSBUF(w, 1), 0x7FFF);
    EXPECT_EQ(w->buf[2], 0xFF);  // low byte first
    EXPECT_EQ(w->buf[3], 0x7F);

    s->rep = 1;
    s->rlen = 2;
    store.MAKERAW(s);
    ASSERT_NE(s->raw, nullptr);
    // The same address: the companion shares the data and has no copy.
    EXPECT_EQ(s->raw->buf, s->buf);
    EXPECT_EQ(s->raw->len, 3u);
    EXPECT_EQ(s->raw->rep, 1u);
    EXPECT_EQ(s->raw->rlen, 2u);
    EXPECT_EQ(s->raw->bits, 8);
    EXPECT_EQ(store.FAR_INDEX(s->buf, 70000), s->buf + 70000);
    EXPECT_EQ(store.WHERE_BUF(s), s->buf);
    EXPECT_EQ(store.SAMPLE_EDITOR(s), 0);
    EXPECT_NE(store.SAMPLE_EDITOR(s), smped_smp_changed);

    // BRR data are not elements.
    sample* b = store.NEW_SAMPLE(nullptr, brr, 8);
    b->len = 10;
    ASSERT_EQ(store.ALLOC_BUF(b, 10), 1);
    answer(2);
    EXPECT_EQ(store.GETSBUF(b, 0), 0);
    store.PUTSBUF(b, 0, 5);
    ASSERT_EQ(t.keys.seen.size(), 2u);
    EXPECT_TRUE(t.keys.seen[0].contains("Arghh..... Attempt made to getsbuf BRR!"));
    EXPECT_TRUE(t.keys.seen[1].contains("Arghh..... Attempt made to putsbuf BRR!"));
    // The pool starts zeroed, so a 0 here shows that the refused write did not reach it.
    EXPECT_EQ(b->buf[0], 0);
}

// A converted sample keeps its PCM in its slot: it moves and swaps by the PCM's size, and its
// BRR data stay where they are.
TEST_F(Store, ConvertedSamplesMoveAndSwapByTheirPcm)
{
    sample* a = make(100, 1);
    sample* c = make(320, 3);
    store.MAKERAW(c);
    store.MAKEBRR(c);
    ASSERT_EQ(c->t, brr);
    // 320 samples make 20 blocks of 16, each coded in 9 bytes, and one byte more: 181.
    ASSERT_EQ(c->len, 20u * 9 + 1);
    const std::vector<uint8_t> brr_bytes(c->buf, c->buf + c->len);
    uint8_t* const brr_at = c->buf;
    EXPECT_EQ(store.SLOTS()[1].size, 320u);

    store.REMOVE_SAMPLE(a);  // c moves down by 100, not by its BRR length
    EXPECT_EQ(c->pool_offs, 0u);
    EXPECT_EQ(store.SAMPLE_MEM_USED, 320u);
    EXPECT_EQ(c->raw->buf, store.SAMPLE_MEM);
    EXPECT_EQ(c->buf, brr_at);
    EXPECT_TRUE(holds(c, 320, 3));

    ASSERT_TRUE(store.SWAP_OUT_SAMPLE(c));
    EXPECT_EQ(store.SAMPLE_MEM_USED, 0u);
    // The file has the PCM's 320 bytes, not the 181 of the BRR data.
    EXPECT_EQ(fs::file_size(*c->swapname), 320u);
    EXPECT_EQ(c->raw->buf, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(c->buf, c->buf + c->len), brr_bytes);

    // Coding it again brings its PCM back first.
    store.MAKEBRR(c);
    EXPECT_NE(c->slot, -1);
    EXPECT_TRUE(holds(c, 320, 3));
    EXPECT_EQ(std::vector<uint8_t>(c->buf, c->buf + c->len), brr_bytes);

    // New PCM in a smaller slot: the companion follows, and coding reads no further.
    ASSERT_EQ(store.ALLOC_BUF(c, 32), 1);
    EXPECT_EQ(c->raw->len, 32u);
    EXPECT_EQ(c->raw->buf, store.SAMPLE_MEM + c->pool_offs);
    store.MAKEBRR(c);
    // 32 samples are 2 blocks, so 2 * 9 + 1 = 19 bytes.
    EXPECT_EQ(c->len, 19u);
}

// Random sequences of the store's operations on a small pool against a model of what each
// sample must hold.
TEST_F(Store, RandomSequencesKeepThePoolConsistent)
{
    // The model: what a sample should hold, recorded outside the store so that check can compare
    // the two.
    struct Expect {
        uint8_t seed = 0;
        uint32_t bytes = 0;
        bool data = false;         // its PCM still exists (resident or swapped)
        std::vector<uint8_t> brr;  // when converted
    };
    for (uint32_t seed : {1u, 2u, 3u, 4u}) {
        SCOPED_TRACE(seed);
        std::mt19937 rng(seed);
        std::map<sample*, Expect> model;
        // Wraps after 255; 37 is odd, so no two of the 256 seeds give the same pattern.
        uint8_t next_seed = 1;
        size_t most_swapped = 0;
        auto pick = [&]() -> sample* {
            if (model.empty()) return nullptr;
            auto it = model.begin();
            std::advance(it, std::uniform_int_distribution<size_t>(0, model.size() - 1)(rng));
            return it->first;
        };
        // Compares list, slot table, files and counters after each step. An ASSERT inside a lambda
        // leaves only the lambda, so the loop tests for failures itself.
        auto check = [&](int step) {
            SCOPED_TRACE(step);
            std::vector<const sample*> by_slot(static_cast<size_t>(store.NEXT_SLOT), nullptr);
            size_t listed = 0, swapped = 0;
            for (const sample* s = store.SMP_ROOT.get(); s; s = s->next.get()) {
                ++listed;
                ASSERT_TRUE(model.count(const_cast<sample*>(s)));
                const Expect& e = model.at(const_cast<sample*>(s));
                const uint8_t* pcm = s->raw ? s->raw->buf : s->buf;
                if (s->swapname) {
                    ++swapped;
                    EXPECT_TRUE(fs::exists(*s->swapname));
                }
                if (s->slot == -1) {
                    EXPECT_EQ(pcm, nullptr);
                    // Off the pool, data exist exactly when there is a swap file; a sample
                    // released by REMOVE_SAMPLE has neither.
                    EXPECT_EQ(e.data, s->swapname.has_value());
                } else {
                    ASSERT_LT(s->slot, store.NEXT_SLOT);
                    ASSERT_EQ(by_slot[static_cast<size_t>(s->slot)], nullptr);
                    by_slot[static_cast<size_t>(s->slot)] = s;
                    EXPECT_FALSE(s->swapname);
                    EXPECT_EQ(pcm, store.SAMPLE_MEM + s->pool_offs);
                    EXPECT_TRUE(e.data);
                    EXPECT_TRUE(holds(s, e.bytes, e.seed));
                }
                if (!e.brr.empty()) {
                    ASSERT_EQ(s->t, brr);
                    EXPECT_EQ(s->buf, s->brr_data.get());
                    EXPECT_EQ(std::vector<uint8_t>(s->buf, s->buf + s->len), e.brr);
                }
            }
            EXPECT_EQ(listed, model.size());
            // One file for each swapped-out sample: more would be leftovers, fewer would be lost
            // data.
            EXPECT_EQ(tmp.files(), swapped);
            most_swapped = std::max(most_swapped, swapped);
            ASSERT_EQ(store.SLOTS().size(), static_cast<size_t>(store.NEXT_SLOT));
            uint32_t offs = 0;
            for (size_t k = 0; k < by_slot.size(); ++k) {
                ASSERT_NE(by_slot[k], nullptr);
                EXPECT_EQ(store.SLOTS()[k].owner, by_slot[k]);
                EXPECT_EQ(store.SLOTS()[k].size, model.at(const_cast<sample*>(by_slot[k])).bytes);
                // Each slot starts where the sizes before it add up, so the pool has no gaps or
                // overlaps.
                EXPECT_EQ(by_slot[k]->pool_offs, offs);
                offs += store.SLOTS()[k].size;
            }
            EXPECT_EQ(store.SAMPLE_MEM_USED, offs);
            EXPECT_LE(offs, store.SAMPLE_POOL);
        };
        for (int step = 0; step < 1500; ++step) {
            // Of ten equal chances two make a sample, one kills, one releases, two swap out, two
            // bring back, one converts and one allocates anew. The last two do nothing when the
            // sample does not suit.
            const int op = std::uniform_int_distribution<int>(0, 9)(rng);
            sample* s = pick();
            if (op <= 1 || !s) {  // NEW and ALLOC
                const int16_t bits = rng() % 4 == 0 ? 16 : 8;
                sample* n = store.NEW_SAMPLE(nullptr, raw_signed, bits);
                // At most 400 bytes. A draw of 1 for 16 bits gives 0 frames, so slots of no bytes
                // can turn up as well.
                const uint32_t frames =
                    std::uniform_int_distribution<uint32_t>(1, 400)(rng) / (bits / 8);
                n->len = frames;
                Expect e;
                e.seed = next_seed++;
                e.bytes = frames * static_cast<uint32_t>(bits / 8);
                e.data = store.ALLOC_BUF(n, frames) == 1;
                ASSERT_TRUE(e.data);  // room can always be made
                for (uint32_t i = 0; i < e.bytes; ++i) n->buf[i] = pattern(e.seed, i);
                model[n] = e;
            } else if (op == 2) {
                store.KILL_SAMPLE(s);
                model.erase(s);
            } else if (op == 3) {
                const bool was = s->slot != -1;
                store.REMOVE_SAMPLE(s);
                // REMOVE_SAMPLE does nothing for a sample that is not resident, so swapped-out
                // data live on.
                if (was) model[s].data = false;
            } else if (op <= 5) {
                const bool was = s->slot != -1;
                // Succeeds just for a resident sample; the model stays as it is, since the data
                // still exist in the file.
                EXPECT_EQ(store.SWAP_OUT_SAMPLE(s), was);
            } else if (op <= 7) {
                EXPECT_EQ(store.AVAIL_SAMPLE(s), model[s].data ? 1 : 0);
            } else if (op == 8 && model[s].data && model[s].brr.empty()) {
                s->rep = 16;
                // The loop from 16 over 32 frames ends at 48, so a shorter sample gets no loop.
                s->rlen = s->len >= 48 ? 32 : 0;
                store.MAKERAW(s);
                store.MAKEBRR(s);
                ASSERT_EQ(s->t, brr);
                model[s].brr.assign(s->buf, s->buf + s->len);
            } else if (op == 9 && model[s].brr.empty()) {  // ALLOC again: new data
                // Converted samples are left out, because their buf is the BRR data and the
                // pattern written below would land there. 300 frames of 16 bits are 600 bytes,
                // which the pool can still hold.
                const uint32_t frames = std::uniform_int_distribution<uint32_t>(1, 300)(rng);
                s->len = frames;
                Expect& e = model[s];
                e.seed = next_seed++;
                e.bytes = frames * static_cast<uint32_t>(s->bits / 8);
                e.data = store.ALLOC_BUF(s, frames) == 1;
                ASSERT_TRUE(e.data);
                for (uint32_t i = 0; i < e.bytes; ++i) s->buf[i] = pattern(e.seed, i);
            }
            check(step);
            if (HasFatalFailure() || HasFailure()) return;
        }
        // Without this the run could pass while hardly ever swapping.
        EXPECT_GE(most_swapped, 3u);  // the pool really was full, many times
        store.KILL_SAMPLES();
        EXPECT_TRUE(fs::is_empty(tmp.path));
        ASSERT_EQ(store.INIT_SAMPLES(), 1);
    }
    EXPECT_TRUE(t.keys.seen.empty());  // nothing went wrong that needed saying
}

}  // namespace
}  // namespace samples
