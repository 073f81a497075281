// For the Super NES's tests and benchmarks: the target in a dispatch, its link handing every
// frame to a console in this process (the end snes-console plays), and patterns and BRR samples
// made to measure.
#pragma once

#include <cstdint>
#include <memory>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "editor/core/crunch.h"
#include "editor/core/dispatch.h"
#include "editor/host/snes/console.h"
#include "editor/host/snes/link.h"
#include "editor/samples/sample_store.h"
#include "editor/targets/sn/sn_target.h"
#include "editor/ui/testing.h"

namespace targets::sntest {

using Bytes = std::vector<uint8_t>;

struct SnRig {
    Bytes out;                     // every framed byte the link got
    host::SnesConsole console;     // what the console made of them
    std::vector<std::string> log;  // its log, a line a command or frame
    bool keep_log = true;
    host::SnesLink link{[this](std::span<const uint8_t> f) {
        out.insert(out.end(), f.begin(), f.end());
        console.feed(f);
    }};
    ui::TestUi t;
    core::PatternModel pm{t.ui};
    samples::SampleStore store{t.ui};
    core::Dispatch d{pm, t.ui, store};
    SnTarget* sn = nullptr;

    explicit SnRig(bool init = true)
    {
        console.log = [this](const std::string& l) {
            if (keep_log) log.push_back(l);
        };
        sn = static_cast<SnTarget*>(&d.ADD_TARGET(std::make_unique<SnTarget>(link)));
        pm.MOD_TYPE = core::mt_snes;
        if (init) start();
    }
    void start()
    {
        d.INIT_TARGET();
        store.INIT_SAMPLES();
        pm.CREATE_PATTERNS();
    }
    // The bytes framed since the last call.
    Bytes taken()
    {
        Bytes b(out.begin() + static_cast<long>(mark_), out.end());
        mark_ = out.size();
        return b;
    }
    // Log lines of one command kind ("cmd 0E") since the start.
    size_t count(const std::string& prefix) const
    {
        size_t n = 0;
        for (const std::string& l : log) n += l.rfind(prefix, 0) == 0;
        return n;
    }

private:
    size_t mark_ = 0;
};

// An eight-channel pattern whose first `words` words are not blank (taken from the generator)
// and whose others are: 4 x words + 2 x ceil((512 - words) / 255) bytes crunched.
inline std::unique_ptr<core::pattern> filled_pattern(int words, std::mt19937& rng)
{
    auto p = std::make_unique<core::pattern>(SN_CHANNELS);
    for (int i = 0; i < words && i < static_cast<int>(p->words()); ++i) {
        core::pattern_word& w = p->pw[static_cast<size_t>(i)];
        w.note = static_cast<uint8_t>(1 + rng() % 96);
        w.inst = static_cast<uint8_t>(rng() % 32);
        w.fx = static_cast<uint8_t>(rng() % 16);
        w.fxdata = static_cast<uint8_t>(rng());
    }
    return p;
}

// Words scattered over the whole pattern instead (a pattern of random crunched size).
inline std::unique_ptr<core::pattern> random_pattern(std::mt19937& rng)
{
    auto p = std::make_unique<core::pattern>(SN_CHANNELS);
    const unsigned density = rng() % 101;
    for (core::pattern_word& w : p->pw)
        if (rng() % 100 < density)
            w = {static_cast<uint8_t>(rng() % 32), static_cast<uint8_t>(1 + rng() % 96), 0,
                 static_cast<uint8_t>(rng())};
    return p;
}

inline Bytes crunched(const core::pattern& p)
{
    Bytes b(SN_PATTERN_BUF);
    b.resize(core::CRUNCH_PATTERN(b, p, true).size);
    return b;
}

// A BRR sample of the store, coded by MAKEBRR from `frames` frames of noise; looped from
// loop_frame when it is not negative.
inline samples::sample* brr_sample(samples::SampleStore& st, uint32_t frames, std::mt19937& rng,
                                   int loop_frame = -1)
{
    samples::sample* s = st.NEW_SAMPLE(nullptr, samples::raw_signed, 8);
    if (!s) return nullptr;
    s->len = frames;
    if (loop_frame >= 0 && static_cast<uint32_t>(loop_frame) < frames) {
        s->rep = static_cast<uint32_t>(loop_frame);
        s->rlen = frames - s->rep;
    }
    if (!st.ALLOC_BUF(s, frames)) return nullptr;
    for (uint32_t i = 0; i < frames; ++i) s->buf[i] = static_cast<uint8_t>(rng());
    st.MAKERAW(s);
    st.MAKEBRR(s);
    return s;
}

}  // namespace targets::sntest
