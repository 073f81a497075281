// Shared by the UltraSound target's tests: the target on a headless PC of its own, with the
// sample store, the dispatch and a scripted UI, and Protracker sample headers to make patches of.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "editor/core/dispatch.h"
#include "editor/drivers/gu_driver.h"
#include "editor/host/sound/pc.h"
#include "editor/samples/sample_store.h"
#include "editor/targets/gu/gu_target.h"
#include "editor/ui/testing.h"

namespace targets::testing {

using Bytes = std::vector<uint8_t>;

inline std::string gu_env(const char* ultrasnd)
{
    std::string b = "PATH=/bin";
    b += '\0';
    if (ultrasnd) {
        b += std::string("ULTRASND=") + ultrasnd;
        b += '\0';
    }
    b += '\0';
    return b;
}

inline host::PcOptions gu_pc(const char* ultrasnd, unsigned banks)
{
    host::PcOptions o;
    o.environment = gu_env(ultrasnd);
    o.opl2 = false;
    o.gus_memory.banks = banks;
    return o;
}

// A Protracker sample header: bytes of data, volume, loop start and length in bytes.
inline Bytes pt_header(const std::string& name, uint32_t bytes, uint8_t vol = 64,
                       uint32_t loop_start = 0, uint32_t loop_len = 0)
{
    Bytes h(30, 0);
    std::copy(name.begin(), name.begin() + std::min<size_t>(name.size(), 22), h.begin());
    auto w = [&](size_t at, uint32_t v) {
        h[at] = static_cast<uint8_t>(v >> 9);
        h[at + 1] = static_cast<uint8_t>(v >> 1);
    };
    w(22, bytes);
    h[25] = vol;
    w(26, loop_start);
    w(28, loop_len);
    return h;
}

inline Bytes ramp(uint32_t n, uint8_t seed)
{
    Bytes b(n);
    for (uint32_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(seed + i * 7 + (i >> 8));
    return b;
}

inline double rms(const std::vector<int16_t>& v, size_t from = 0)
{
    double s = 0;
    for (size_t i = from; i < v.size(); ++i) s += double(v[i]) * v[i];
    return v.size() > from ? std::sqrt(s / double(v.size() - from)) : 0;
}

inline Bytes read_file(const std::filesystem::path& p)
{
    std::ifstream f(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), {});
}

struct GuFixture {
    ui::TestUi t;
    core::PatternModel pm{t.ui};
    core::SamplePool samples;
    host::Pc pc;
    core::Dispatch d{pm, t.ui, samples};
    GuTarget* gu = nullptr;

    explicit GuFixture(const char* ultrasnd = "240,1,1,5,7", unsigned banks = 4)
        : pc(gu_pc(ultrasnd, banks))
    {
        gu = static_cast<GuTarget*>(&d.ADD_TARGET(std::make_unique<GuTarget>(pc)));
        pm.MOD_TYPE = core::mt_gravis;
    }
    ~GuFixture() { samples.KILL_SAMPLES(); }

    bool start()
    {
        const bool ok = d.INIT_TARGET();
        samples.INIT_SAMPLES();
        pm.CREATE_PATTERNS();
        pm.RESET_PATTLIST();
        return ok;
    }
    // A patch of the data as an import makes it.
    bool add(const std::string& name, const Bytes& data, uint8_t vol = 64, uint32_t loop_start = 0,
             uint32_t loop_len = 0)
    {
        const Bytes h =
            pt_header(name, static_cast<uint32_t>(data.size()), vol, loop_start, loop_len);
        return gu->GU_ADD_PT_PATCH(h, data, 1.0f);
    }
    std::vector<int16_t> render(double seconds)
    {
        std::vector<int16_t> b(static_cast<size_t>(seconds * pc.machine().rate()));
        pc.machine().render(b.data(), b.size());
        return b;
    }
    uint32_t incoming(int col) { return gu->driver()->INCOMING[col].load(); }
    // Card memory from a unit on.
    Bytes card(uint32_t unit, size_t n)
    {
        Bytes b(n);
        for (size_t i = 0; i < n; ++i) b[i] = pc.ultrasound()->chip().peek(unit * 16 + i);
        return b;
    }
    Bytes sample_of(const gu_patch& p)
    {
        EXPECT_TRUE(samples.AVAIL_SAMPLE(p.samp));
        return Bytes(p.samp->buf, p.samp->buf + GU_SAMPLE_BYTES(p.samp));
    }
    bool told(const std::string& text) const
    {
        for (const auto& s : t.keys.seen)
            if (s.contains(text)) return true;
        return false;
    }
};

// What the card must hold after every step: each sample at its gstrt, none overlapping, units
// 0 and 1 free, GU_CARD_USED right behind the last.
inline void check_card(GuFixture& f)
{
    uint32_t end = GU_FIRST_UNIT;
    for (const gu_patch& p : f.gu->GU_PATCHES) {
        if (!p.samp || !p.on_card) continue;
        const uint32_t n = GU_SAMPLE_BYTES(p.samp);
        ASSERT_GE(p.gstrt, end) << p.name;
        ASSERT_EQ(f.card(p.gstrt, n), f.sample_of(p)) << p.name;
        end = p.gstrt + (n + 15) / 16;
        // no sample crosses a bank end
        ASSERT_EQ(p.gstrt >> 14, (end - 1) >> 14) << p.name;
    }
    ASSERT_EQ(f.gu->GU_CARD_USED, end);
}

// A temporary folder made current for the life of the object.
struct InTempDir {
    std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                ("gu_files_" + std::to_string(::getpid()) + "_" +
                                 std::to_string(reinterpret_cast<uintptr_t>(this)));
    std::filesystem::path old = std::filesystem::current_path();
    InTempDir()
    {
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        std::filesystem::current_path(dir);
    }
    ~InTempDir()
    {
        std::filesystem::current_path(old);
        std::filesystem::remove_all(dir);
    }
};

}  // namespace targets::testing
