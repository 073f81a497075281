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
#include <string>
#include <vector>

#include "editor/core/dispatch.h"
#include "editor/core/pattern_model.h"
#include "editor/core/sample_pool.h"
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
