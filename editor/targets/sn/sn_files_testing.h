// For the tests of the Super NES's patches and files: a rig with a folder of its own, patches
// with BRR samples, and what the screen said.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include "editor/targets/sn/sn_testing.h"

namespace targets::sntest {

namespace fs = std::filesystem;

struct SnFiles : SnRig {
    std::string dir;
    std::mt19937 rng{1234};

    SnFiles()
    {
        char tmpl[] = "/tmp/trako-snfiles-XXXXXX";
        dir = mkdtemp(tmpl);
    }
    ~SnFiles()
    {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    // A patch of `frames` frames of noise, looped from loop_frame (none when negative). The
    // reference lasts until the next patch is added.
    sn_patch& add(uint32_t frames, int loop_frame = -1, const char* name = nullptr)
    {
        sn_patch p;
        p.lvol = static_cast<uint8_t>(rng());
        p.rvol = static_cast<uint8_t>(rng());
        p.ad = static_cast<uint8_t>(rng() | 0x80);
        p.sr = static_cast<uint8_t>(rng());
        p.vol = static_cast<uint8_t>(rng() % 128);
        if (name) p.name = name;
        if (frames) {
            p.samp = brr_sample(store, frames, rng, loop_frame);
            const int slot = sn->SN_SEND_SAMPLE(p.samp);
            p.smpno = slot < 0 ? SN_NO_SLOT : static_cast<uint8_t>(slot);
        }
        return sn->patches.SN_PATCHES[static_cast<size_t>(sn->patches.SN_ADD_PATCH(p))];
    }
    std::string path(const std::string& name) const { return dir + "/" + name; }
    Bytes file(const std::string& name) const
    {
        std::ifstream f(path(name), std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(f), {});
    }
    void write(const std::string& name, const Bytes& b) const
    {
        std::ofstream f(path(name), std::ios::binary);
        f.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
    }
    bool said(const std::string& text) const
    {
        return std::any_of(t.keys.seen.begin(), t.keys.seen.end(),
                           [&](const host::TextMemory& m) { return m.contains(text); });
    }
};

}  // namespace targets::sntest
