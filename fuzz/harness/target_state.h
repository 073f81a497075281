// The state of the Super NES, UltraSound, Gameboy and Talisand targets and of the sample store,
// as bytes, beside EditorRig::state() (the module and the Corvalane and Sound Blaster patches):
// everything a module load could change there. Two states are equal when the load changed
// nothing. And what must hold of the store between loads: it holds exactly the samples that the
// patches hold, each once, and a target whose patches were killed holds nothing more.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <system_error>
#include <type_traits>

#include "editor/samples/sample_store.h"
#include "editor/targets/gb/gb_target.h"
#include "editor/targets/gu/gu_target.h"
#include "editor/targets/sn/sn_target.h"
#include "editor/targets/ts/ts_target.h"

namespace fuzz {

// Values appended as their bytes; names with their end.
class StateBytes {
public:
    template <typename T>
    void put(const T& v)
    {
        static_assert(std::is_arithmetic_v<T> || std::is_enum_v<T>);
        s_.append(reinterpret_cast<const char*>(&v), sizeof v);
    }
    void bytes(std::span<const uint8_t> b)
    {
        put(b.size());
        s_.append(reinterpret_cast<const char*>(b.data()), b.size());
    }
    void text(const std::string& t)
    {
        put(t.size());
        s_ += t;
    }
    void text(const std::optional<std::string>& t)
    {
        put(t.has_value());
        if (t) text(*t);
    }
    const std::string& str() const { return s_; }

private:
    std::string s_;
};

// The samples of the store by their place in its list, so that a patch's sample is told by where
// it stands rather than where it lies in memory: -1 for none, -2 for one the store does not hold.
class StoreIndex {
public:
    explicit StoreIndex(const samples::SampleStore& st)
    {
        int i = 0;
        for (const samples::sample* s = st.SMP_ROOT.get(); s; s = s->next.get()) at_[s] = i++;
        count_ = i;
    }
    int of(const samples::sample* s) const
    {
        if (!s) return -1;
        const auto it = at_.find(s);
        return it == at_.end() ? -2 : it->second;
    }
    int count() const { return count_; }

private:
    std::map<const samples::sample*, int> at_;
    int count_ = 0;
};

inline void put_sample(StateBytes& b, const samples::SampleStore& st, const samples::sample& s)
{
    b.text(s.name);
    b.text(s.swapname);
    b.put(s.t);
    b.put(s.len);
    b.put(s.body);
    b.put(s.rep);
    b.put(s.rlen);
    b.put(s.pool_offs);
    b.put(s.pool_bytes);
    b.put(s.bits);
    b.put(s.slot);
    b.put(s.buf != nullptr);
    // The data: in the pool while resident, and the BRR data made from them.
    if (s.slot >= 0 && st.SAMPLE_MEM && s.pool_offs + uint64_t{s.pool_bytes} <= st.SAMPLE_POOL)
        b.bytes({st.SAMPLE_MEM + s.pool_offs, s.pool_bytes});
    if (s.brr_data) b.bytes({s.brr_data.get(), s.len});
    b.put(s.raw != nullptr);
    if (s.raw) {
        b.put(s.raw->t);
        b.put(s.raw->len);
        b.put(s.raw->rep);
        b.put(s.raw->rlen);
        b.put(s.raw->bits);
    }
}

// The store: its use of the pool, the slot table and every sample with its data.
inline std::string store_state(const samples::SampleStore& st)
{
    StateBytes b;
    const StoreIndex index(st);
    b.put(index.count());
    b.put(st.SAMPLE_MEM_USED);
    b.put(st.NEXT_SLOT);
    for (const samples::SampleStore::slot_rec& r : st.SLOTS()) {
        b.put(index.of(r.owner));
        b.put(r.size);
    }
    for (const samples::sample* s = st.SMP_ROOT.get(); s; s = s->next.get()) put_sample(b, st, *s);
    return b.str();
}

// The Super NES: the patches with their samples, the filter and echo lists, and the model of the
// console's memory they were sent into.
inline std::string sn_state(const targets::SnTarget& sn, const samples::SampleStore& st)
{
    StateBytes b;
    const StoreIndex index(st);
    b.put(sn.patches.SN_PATCHES.size());
    for (const targets::sn_patch& p : sn.patches.SN_PATCHES) {
        b.text(p.name);
        for (uint8_t v : {p.lvol, p.rvol, p.ad, p.sr, p.smpno, p.vol}) b.put(v);
        b.put(index.of(p.samp));
        b.put(p.resend);
    }
    b.put(sn.patches.FP_LIST.size());
    for (const targets::filt_parm& f : sn.patches.FP_LIST) b.bytes(f.coef);
    b.put(sn.patches.EP_LIST.size());
    for (const targets::echo_parm& e : sn.patches.EP_LIST)
        for (uint8_t v : {e.delay, e.fb, e.mask, e.lvol, e.rvol, e.filt}) b.put(v);
    for (const targets::SnTarget::sdir_entry& e : sn.SN_SDIR) {
        b.put(e.start);
        b.put(e.loop);
    }
    for (uint32_t a : sn.SN_PDIR) b.put(a);
    for (uint32_t v :
         {sn.PDAT_BOT, sn.PDAT_TOP, sn.P_RESERVE, sn.SAMP_BOT, sn.SAMP_TOP, sn.SN_MEMTOP})
        b.put(v);
    b.put(sn.CHAN_MASK);
    b.put(sn.SN_PLAYING);
    b.put(sn.SN_CURRENT);
    b.put(sn.SN_PATCH_NUM);
    return b.str();
}

// The UltraSound: the patches with their image records, samples and card places, and the use of
// card memory.
inline std::string gu_state(const targets::GuTarget& gu, const samples::SampleStore& st)
{
    StateBytes b;
    const StoreIndex index(st);
    b.put(gu.GU_PATCHES.size());
    for (const targets::gu_patch& p : gu.GU_PATCHES) {
        b.text(p.name);
        for (uint16_t v : {p.loffs, p.hoffs, p.llen, p.hlen, p.gstrt, p.rloffs, p.rhoffs}) b.put(v);
        b.put(p.glen);
        b.put(p.grep);
        b.put(p.vol);
        b.put(p.flags);
        b.bytes(p.kludge);
        b.put(index.of(p.samp));
        b.put(p.on_card);
    }
    b.put(gu.GU_CARD_USED);
    b.put(gu.GU_MODSIZE);
    b.put(gu.GU_PATCH_NUM);
    b.put(gu.playing_type());
    return b.str();
}

// The Gameboy: the three patch lists with their names and the waveforms.
inline std::string gb_state(const targets::GbTarget& gb)
{
    StateBytes b;
    const targets::GbPatches& g = gb.GB;
    b.put(g.p12.size());
    for (const targets::gb_patch& p : g.p12) {
        b.text(p.name);
        for (uint8_t v : {p.sweep, p.wave_sl, p.env, p.stereo}) b.put(v);
    }
    b.put(g.p3.size());
    for (const targets::gb_patch_3& p : g.p3) {
        b.text(p.name);
        for (uint8_t v : {p.sndlen, p.level, p.wave, p.stereo}) b.put(v);
    }
    b.put(g.p4.size());
    for (const targets::gb_patch_4& p : g.p4) {
        b.text(p.name);
        for (uint8_t v : {p.sndlen, p.env}) b.put(v);
    }
    b.put(g.waves.size());
    for (const targets::gb_wave& w : g.waves) b.bytes(w.dat);
    b.put(gb.GB_PATCH_NUM);
    b.put(gb.PLAYING());
    return b.str();
}

// The Talisand: the patches with their names.
inline std::string ts_state(const targets::TsTarget& ts)
{
    StateBytes b;
    b.put(ts.TS_PATCHES.size());
    for (const targets::ts_patch& p : ts.TS_PATCHES) {
        b.text(p.name);
        for (uint8_t v : {p.vol, p.flags, p.att, p.dec, p.sus, p.rel}) b.put(v);
    }
    b.put(ts.TS_PATCH_NUM);
    b.put(ts.PLAYING());
    return b.str();
}

// The store holds exactly the samples of the Super NES and UltraSound patches, each held once;
// its slot table covers exactly the pool's use; and the swap folder holds no file but theirs.
// False for a sample left in the store that no patch holds, a patch holding one the store does
// not, or a swap file left behind.
inline bool store_matches_patches(const samples::SampleStore& st, const targets::SnTarget& sn,
                                  const targets::GuTarget& gu)
{
    const StoreIndex index(st);
    std::map<int, int> held;
    auto hold = [&](const samples::sample* s) {
        if (!s) return true;
        const int i = index.of(s);
        return i >= 0 && ++held[i] == 1;
    };
    for (const targets::sn_patch& p : sn.patches.SN_PATCHES)
        if (!hold(p.samp)) return false;
    for (const targets::gu_patch& p : gu.GU_PATCHES)
        if (!hold(p.samp)) return false;
    if (static_cast<int>(held.size()) != index.count()) return false;
    uint64_t used = 0;
    for (const samples::SampleStore::slot_rec& r : st.SLOTS()) {
        if (index.of(r.owner) < 0) return false;
        used += r.size;
    }
    if (used != st.SAMPLE_MEM_USED || st.SLOTS().size() != static_cast<size_t>(st.NEXT_SLOT))
        return false;
    // Every swap file is a held sample's. (A sample may have lost its file: libFuzzer's time-out
    // watchdog is a SIGALRM handler, and the store takes SIGALRM as the end of the program,
    // removing its swap files before it hands the signal on.)
    std::set<std::string> swaps;
    for (const samples::sample* s = st.SMP_ROOT.get(); s; s = s->next.get())
        if (s->swapname) swaps.insert(std::filesystem::path(*s->swapname).filename().string());
    std::error_code ec;
    if (!st.SWAP_DIR.path().empty())
        for (const auto& e : std::filesystem::directory_iterator(st.SWAP_DIR.path(), ec))
            if (!swaps.count(e.path().filename().string())) return false;
    return true;
}

// A target whose patches were killed (a module dropped) holds none, and nothing of them stays on
// its console or card.
inline bool sn_killed(const targets::SnTarget& sn)
{
    if (!sn.patches.SN_PATCHES.empty() || sn.SAMP_TOP != sn.SAMP_BOT) return false;
    for (const targets::SnTarget::sdir_entry& e : sn.SN_SDIR)
        if (e.start != 0) return false;
    return true;
}
inline bool gu_killed(const targets::GuTarget& gu)
{
    return gu.GU_PATCHES.empty() && gu.GU_CARD_USED == targets::GU_FIRST_UNIT;
}
inline bool gb_killed(const targets::GbTarget& gb) { return gb.GB == targets::GbPatches{}; }
inline bool ts_killed(const targets::TsTarget& ts) { return ts.TS_PATCHES.empty(); }

}  // namespace fuzz
