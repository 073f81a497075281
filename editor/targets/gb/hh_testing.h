// What the tests of the two hand-held targets share: a target in a dispatch of its own with a
// scripted keyboard, a temporary folder, and patterns with content to save.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "editor/core/dispatch.h"
#include "editor/core/pattern_model.h"
#include "editor/core/sample_pool.h"
#include "editor/drivers/gu_driver.h"
#include "editor/host/sound/pc.h"
#include "editor/targets/gb/hh_module.h"
#include "editor/ui/testing.h"

namespace hhtest {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

inline Bytes read_bytes(const fs::path& p)
{
    std::ifstream f(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), {});
}

inline void write_bytes(const fs::path& p, const Bytes& b)
{
    std::ofstream f(p, std::ios::binary);
    f.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

struct TempFolder {
    fs::path dir;
    explicit TempFolder(const char* what)
    {
        std::string tmpl = (fs::temp_directory_path() / (std::string(what) + "-XXXXXX")).string();
        dir = ::mkdtemp(tmpl.data());
    }
    ~TempFolder() { fs::remove_all(dir); }
};

// A target of type T started in a dispatch of its own: the start-up's message (no emulation in
// this build) is answered, pattern 0 made.
template <class T>
struct Rig {
    ui::TestUi t;
    core::PatternModel pm{t.ui};
    core::SamplePool samples;
    core::Dispatch d{pm, t.ui, samples};
    T* target = nullptr;

    explicit Rig(core::mod_type type)
    {
        target = static_cast<T*>(&d.ADD_TARGET(std::make_unique<T>()));
        pm.MOD_TYPE = type;
        t.keys.key(' ');
        d.INIT_TARGET();
        EXPECT_TRUE(t.keys.empty());
        EXPECT_TRUE(pm.CREATE_PATTERNS());
        pm.RESET_PATTLIST();
    }
    // Whether a message box showed text since the keys were last looked at.
    bool told(const std::string& text) const
    {
        for (const auto& m : t.keys.seen)
            if (m.contains(text)) return true;
        return false;
    }
};

// A test whose fixture is a Rig of its own.
template <class T, core::mod_type Type>
struct RigTest : ::testing::Test, Rig<T> {
    RigTest() : Rig<T>(Type) {}
};

// A module file as saved, and the info file saved beside it.
struct Saved {
    Bytes file, info;
};

inline Saved read_saved(const fs::path& mod)
{
    return {read_bytes(mod), read_bytes(fs::path(mod).replace_extension(".INF"))};
}

// Every prefix of a module file loaded by load(bytes), each refused with the message, shown in a
// box of t (answered with a space).
template <class Load>
void every_prefix_refused(ui::TestUi& t, std::span<const uint8_t> file, const char* message,
                          Load load)
{
    for (size_t n = 0; n < file.size(); ++n) {
        t.keys.key(' ');
        ASSERT_FALSE(load(file.first(n))) << n;
        ASSERT_TRUE(t.keys.seen.back().contains(message)) << n;
    }
}

// One byte of a good file set to a bad value.
struct Damage {
    const char* what;
    size_t at;
    uint8_t value;
};

// Each damage done to a copy of good, a module file in the standard packing, which the parser
// (GB_PARSE_MODULE, TS_PARSE_MODULE: into a Loaded) refuses with the message.
template <class Loaded, class Parse>
void each_damage_refused(const Bytes& good, std::span<const Damage> damages, const char* message,
                         Parse parse)
{
    for (const Damage& c : damages) {
        SCOPED_TRACE(c.what);
        Bytes bad = good;
        bad[c.at] = c.value;
        Loaded m;
        std::string error;
        EXPECT_FALSE(parse(bad, nullptr, targets::HH_STANDARD, m, error));
        EXPECT_NE(error.find(message), std::string::npos) << error;
    }
}

// A target of type T on a headless PC with an UltraSound, its emulation started, pattern 0 made;
// the GF1's register writes recorded.
struct Gf1Write {
    uint8_t voice, reg;
    uint16_t value;
};

template <class T>
struct PlayRig {
    std::vector<Gf1Write> writes;
    ui::TestUi t;
    core::PatternModel pm{t.ui};
    core::SamplePool samples;
    host::Pc pc{host::PcOptions::headless()};
    core::Dispatch d{pm, t.ui, samples};
    T* target = nullptr;

    explicit PlayRig(core::mod_type type)
    {
        pc.ultrasound()->chip().on_write = [this](uint8_t v, uint8_t r, uint16_t x) {
            writes.push_back({v, r, x});
        };
        target = static_cast<T*>(&d.ADD_TARGET(std::make_unique<T>(&pc)));
        pm.MOD_TYPE = type;
        EXPECT_TRUE(d.INIT_TARGET());
        EXPECT_TRUE(pm.CREATE_PATTERNS());
        pm.RESET_PATTLIST();
        writes.clear();
    }
    drivers::GuDriver& gu() { return *target->player().driver(); }
    // Engine ticks by hand, as the card's timer would run them.
    void ticks(int n)
    {
        host::InterruptsOff off(pc.irq());
        for (int i = 0; i < n; ++i) gu().CV_MAIN();
    }
    // The values written to a register of a voice since the last call.
    std::vector<uint16_t> take(uint8_t reg, int voice)
    {
        std::vector<uint16_t> v;
        for (const Gf1Write& w : writes)
            if (w.reg == reg && w.voice == voice) v.push_back(w.value);
        writes.clear();
        return v;
    }
    std::vector<int16_t> render(double seconds)
    {
        std::vector<int16_t> b(static_cast<size_t>(seconds * pc.machine().rate()));
        pc.machine().render(b.data(), b.size());
        return b;
    }
};

// Fills n patterns of the model with words of every kind (notes below 0xFF), seeded.
inline void fill_patterns(core::PatternModel& pm, int n, unsigned seed)
{
    std::mt19937 rng(seed);
    while (pm.NOPATT < n) pm.APPEND_NEW_PATTERN();
    for (int i = 0; i < n; ++i) {
        core::pattern& p = *pm.FIND_PATTERN(i);
        for (auto& w : p.pw) {
            if (rng() % 3) continue;
            w.note = static_cast<uint8_t>(rng() % 0xFF);
            w.inst = static_cast<uint8_t>(rng());
            w.fx = static_cast<uint8_t>(rng() % 16);
            w.fxdata = static_cast<uint8_t>(rng());
        }
    }
}

}  // namespace hhtest
