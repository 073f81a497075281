#include "editor/render/player.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <thread>

#include "editor/drivers/image.h"
#include "editor/drivers/sb_driver.h"
#include "editor/host/files/files.h"
#include "editor/host/sound/blaster.h"
#include "editor/host/sound/chip.h"
#include "editor/host/sound/pc.h"
#include "editor/render/nuked_stems.h"
#include "editor/targets/sb/sb_module.h"

namespace render {

namespace {

// Rendering goes in blocks this small, so a song's end is cut within 1 ms.
constexpr size_t BLOCK = 32;
// The largest module file of any target.
constexpr size_t MODULE_FILE_MAX = 1 << 20;

// What every target's player gives: the PC playing the module, block by block.
class Player {
public:
    virtual ~Player() = default;
    // The next frames of the mix; the stems of the same frames then from stem().
    virtual void render(int16_t* mix, size_t frames) = 0;
    virtual const int16_t* stem(int i) const = 0;
    virtual const uint8_t* clamped() const = 0;
    virtual bool stem_used(int i) const = 0;
    virtual bool ended() const = 0;
    virtual int pass() const = 0;
    virtual uint16_t entry() const = 0;
};

// ---- the Sound Blaster ----

// Sits in the timer vector in front of the driver's handler and watches for the end of each
// pass: a pattern starting at a list entry that already played in it.
struct SongWatch {
    drivers::SbDriver* sb = nullptr;
    host::InterruptVector inner{};
    std::vector<bool> played = std::vector<bool>(65536, false);
    int loops = 1;
    std::atomic<int> pass{1};
    std::atomic<bool> ended{false};
    std::atomic<uint64_t> ticks{0};

    static void handler(void* ctx)
    {
        auto* w = static_cast<SongWatch*>(ctx);
        w->inner.fn(w->inner.ctx);
        w->ticks.fetch_add(1, std::memory_order_relaxed);
        drivers::SbDriver& sb = *w->sb;
        // The tick that read the first row of a pattern.
        if (!sb.CV_PLAYING || sb.CV_PATCNT != drivers::SbDriver::rows_in_pattern ||
            sb.CV_COUNT != sb.CV_SPEED)
            return;
        const uint16_t e = sb.SB_PLIDX();
        if (w->played[e]) {
            if (w->pass.load() >= w->loops) {
                w->ended.store(true);
                sb.SB_STOP();
                return;
            }
            w->pass.fetch_add(1);
            std::fill(w->played.begin(), w->played.end(), false);
        }
        w->played[e] = true;
    }
};

// The stems of the Sound Blaster: the pattern columns (column c plays on FM channel 8 - c),
// then the drums.
constexpr int SB_STEMS = NukedStems::outputs;

int sb_output_of_stem(int i)
{
    return i < drivers::fm_channels ? drivers::fm_channels - 1 - i : NukedStems::drums;
}

class SbPlayer final : public Player {
public:
    // chip: what plays: the PC's own OPL2 (the core of the settings), the Nuked core with its
    // channels apart, or none (the driver alone, for the length).
    enum class Chip { card, stems, none, live };

    SbPlayer(const Module& m, const Settings& s, Chip chip)
        : pc_(options(s, chip)), seg_(std::make_unique<drivers::Segment>())
    {
        seg_->fill(0);
        std::memcpy(seg_->data(), m.file.data(), std::min(m.file.size(), seg_->size()));
        if (chip == Chip::stems) {
            uint16_t base = 0x220;
            if (auto v = host::find_env(pc_.environment(), "BLASTER="))
                if (auto b = host::parse_blaster(*v)) base = b->base;
            stems_ = std::make_unique<NukedStems>(s.rate);
            sound_ = std::make_unique<host::ChipAdapter<NukedStems>>(*stems_);
            ports_ = std::make_unique<host::ChipPorts<NukedStems>>(*stems_, *sound_, pc_.irq());
            pc_.bus().attach(static_cast<uint16_t>(base + 8), static_cast<uint16_t>(base + 9),
                             *ports_);
            pc_.machine().attach(*sound_);
        }
        sb_.SB_SETUP(pc_.environment());
        sb_.SB_SET_TIMER();
        watch_.sb = &sb_;
        watch_.loops = std::max(1, s.loops);
        watch_.inner = pc_.ivt().get(8);
        pc_.ivt().set(8, {&SongWatch::handler, &watch_});
        sb_.SB_INIT(*seg_, 0);
        // Up to the first tick, which reads the first row: the sound starts there.
        while (watch_.ticks.load() == 0) pc_.machine().skip(1);
    }

    ~SbPlayer() override
    {
        pc_.ivt().set(8, watch_.inner);
        sb_.SB_STOP();
        if (sound_) pc_.machine().detach(*sound_);
        if (ports_) pc_.bus().detach(*ports_);
    }

    void render(int16_t* mix, size_t frames) override
    {
        // The machine runs the chip in pieces, cut where the timer falls due.
        if (stems_) stems_->clear();
        pc_.machine().render(mix, frames);
    }
    const int16_t* stem(int i) const override { return stems_->output(sb_output_of_stem(i)); }
    const uint8_t* clamped() const override { return stems_ ? stems_->clamped() : nullptr; }
    bool stem_used(int i) const override
    {
        return i < drivers::fm_channels || (stems_ && stems_->drums_used());
    }
    bool ended() const override { return watch_.ended.load(); }
    int pass() const override { return watch_.pass.load(); }
    uint16_t entry() const override { return sb_.SB_PLIDX(); }
    uint64_t mismatches() const { return stems_ ? stems_->mismatches() : 0; }
    host::Pc& pc() { return pc_; }

private:
    static host::PcOptions options(const Settings& s, Chip chip)
    {
        host::PcOptions o;
        o.sound.core = s.core;
        o.sound.rate = s.rate;
        o.opl2 = chip == Chip::card || chip == Chip::live;
        if (chip == Chip::live) o.audio = host::AudioMode::device;
        return o;
    }

    host::Pc pc_;
    std::unique_ptr<drivers::Segment> seg_;
    std::unique_ptr<NukedStems> stems_;
    std::unique_ptr<host::ChipAdapter<NukedStems>> sound_;
    std::unique_ptr<host::ChipPorts<NukedStems>> ports_;
    drivers::SbDriver sb_{pc_.board()};
    SongWatch watch_;
};

bool sb_check(std::span<const uint8_t> file, std::string& why)
{
    targets::SbLoaded parsed;
    if (!targets::SB_PARSE_MODULE(file, nullptr, drivers::fm_channels, parsed, why)) return false;
    if (parsed.list.empty()) {
        why = "the pattern list is empty, there is nothing to play";
        return false;
    }
    return true;
}

std::unique_ptr<Player> sb_make(const Module& m, const Settings& s, bool silent)
{
    const SbPlayer::Chip chip =
        silent ? SbPlayer::Chip::none : (s.stems ? SbPlayer::Chip::stems : SbPlayer::Chip::card);
    return std::make_unique<SbPlayer>(m, s, chip);
}

uint16_t sb_entries(const Module& m);

bool sb_live(const Module& m, const Settings& s, double limit, const ProgressFn& tick,
             Outcome& outcome, std::string& error)
{
    SbPlayer player(m, s, SbPlayer::Chip::live);
    host::AudioOut& audio = player.pc().audio();
    if (!audio.start()) {
        audio.stop();
        error = "no audio device to play on (write a file instead)";
        return false;
    }
    host::SoundMachine& machine = player.pc().machine();
    const uint64_t limit_frames = static_cast<uint64_t>(limit * s.rate);
    const uint16_t entries = sb_entries(m);
    while (!player.ended() && machine.frames() < limit_frames) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (tick)
            tick({double(machine.frames()) / s.rate, 0, player.entry(), entries, player.pass()});
    }
    audio.stop();
    outcome.frames = machine.frames();
    outcome.song_ended = player.ended();
    return true;
}

uint16_t sb_entries(const Module& m)
{
    const std::vector<uint8_t>& f = m.file;
    const size_t plist = f.size() >= 10 ? size_t(f[8] | f[9] << 8) : f.size();
    size_t n = 0;
    while (plist + n < f.size() && f[plist + n] != 0xFF && n < 0xFFFF) ++n;
    return static_cast<uint16_t>(n);
}

// ---- the targets that render ----

struct TargetRender {
    core::mod_type type;
    const char* name;
    // The target's loader: false with the reason.
    bool (*check)(std::span<const uint8_t> file, std::string& why);
    std::vector<std::string> stems;
    std::unique_ptr<Player> (*make)(const Module& m, const Settings& s, bool silent);
    uint16_t (*entries)(const Module& m);
    // Plays on the audio device; false with the reason.
    bool (*live)(const Module& m, const Settings& s, double limit, const ProgressFn& tick,
                 Outcome& outcome, std::string& error);
};

const std::vector<TargetRender>& target_table()
{
    static const std::vector<TargetRender> table = [] {
        std::vector<std::string> sb_stems;
        for (int i = 1; i <= drivers::fm_channels; ++i) {
            char n[4];
            std::snprintf(n, sizeof n, "%02d", i);
            sb_stems.emplace_back(n);
        }
        sb_stems.emplace_back("drums");
        return std::vector<TargetRender>{
            {core::mt_sblast, "Sound Blaster", &sb_check, sb_stems, &sb_make, &sb_entries,
             &sb_live},
        };
    }();
    return table;
}

const TargetRender* find_target(core::mod_type type)
{
    for (const TargetRender& t : target_table())
        if (t.type == type) return &t;
    return nullptr;
}

std::string one_line(std::string s)
{
    while (!s.empty() && s.back() == '\n') s.pop_back();
    for (char& c : s)
        if (c == '\n') c = ' ';
    return s;
}

}  // namespace

std::string rendering_targets()
{
    std::string out;
    const auto& t = target_table();
    for (size_t i = 0; i < t.size(); ++i) {
        if (i > 0) out += i + 1 == t.size() ? " and " : ", ";
        out += t[i].name;
    }
    return out;
}

std::vector<std::string> stem_names(core::mod_type type)
{
    const TargetRender* t = find_target(type);
    return t ? t->stems : std::vector<std::string>{};
}

bool check_module(std::vector<uint8_t> file, const std::string& name, Module& out,
                  std::string& error)
{
    std::optional<core::mod_type> type;
    if (file.size() >= 8 && std::memcmp(file.data(), "VELK", 4) == 0) {
        const std::string tag(file.begin() + 4, file.begin() + 8);
        for (int t = 0; t < core::MOD_TYPE_COUNT; ++t)
            if (tag == core::HEAD_TYPES[t]) type = static_cast<core::mod_type>(t);
    }
    if (!type) {
        error = name + " is not a " + rendering_targets() +
                " module (no \"VELK\" and a target's tag at its start)";
        return false;
    }
    const TargetRender* t = find_target(*type);
    if (!t) {
        error = name + " is a " + core::MOD_TYPES[*type] + " module; trako-render plays " +
                rendering_targets() + " modules";
        return false;
    }
    std::string why;
    if (!t->check(file, why)) {
        error = name + ": " + one_line(why);
        return false;
    }
    out.type = *type;
    out.file = std::move(file);
    return true;
}

bool load_module(const std::string& path, Module& out, std::string& error)
{
    safefile::InputFile in;
    if (!in.open(path, safefile::Accept::regular)) {
        error = "cannot open " + in.error();
        return false;
    }
    std::vector<uint8_t> data;
    uint8_t buf[1 << 14];
    for (;;) {
        const long n = in.read(buf, sizeof buf);
        if (n < 0) {
            error = "cannot read " + in.error();
            return false;
        }
        if (n == 0) break;
        data.insert(data.end(), buf, buf + n);
        if (data.size() > MODULE_FILE_MAX) break;  // the loader says it is too large
    }
    return check_module(std::move(data), path, out, error);
}

bool play_live(const Module& m, const Settings& s, double limit_seconds, const ProgressFn& tick,
               Outcome& outcome, std::string& error)
{
    outcome = Outcome{};
    const TargetRender* t = find_target(m.type);
    if (!t) {
        error = std::string("a ") + core::MOD_TYPES[m.type] + " module does not play";
        return false;
    }
    return t->live(m, s, limit_seconds, tick, outcome, error);
}

uint64_t render_frames(const Module& m, const Settings& s, bool& song_ends)
{
    const TargetRender* t = find_target(m.type);
    song_ends = false;
    if (!t) return 0;
    const double secs = s.seconds > 0
                            ? s.seconds
                            : std::min(DEFAULT_LIMIT_SECONDS * std::max(1, s.loops), MAX_SECONDS);
    const uint64_t limit = static_cast<uint64_t>(secs * s.rate + 0.5);
    std::unique_ptr<Player> p = t->make(m, s, true);
    int16_t buf[BLOCK];
    uint64_t frames = 0;
    while (frames < limit && !p->ended()) {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(BLOCK, limit - frames));
        p->render(buf, n);
        frames += n;
    }
    song_ends = p->ended();
    return frames;
}

bool render(const Module& m, const Settings& s, const Sink& sink, const ProgressFn& progress,
            const std::atomic<bool>* cancel, Outcome& outcome, std::string& error)
{
    outcome = Outcome{};
    const TargetRender* t = find_target(m.type);
    if (!t) {
        error = std::string("a ") + core::MOD_TYPES[m.type] + " module does not render";
        return false;
    }
    const double secs = s.seconds > 0
                            ? s.seconds
                            : std::min(DEFAULT_LIMIT_SECONDS * std::max(1, s.loops), MAX_SECONDS);
    uint64_t limit = static_cast<uint64_t>(secs * s.rate + 0.5);
    // A fade ends with the render, so its length is found first.
    uint64_t fade_frames = 0;
    if (s.fade > 0) {
        bool ends = false;
        limit = render_frames(m, s, ends);
        fade_frames = std::min<uint64_t>(limit, static_cast<uint64_t>(s.fade * s.rate + 0.5));
    }
    const uint64_t fade_from = limit - fade_frames;

    std::unique_ptr<Player> p = t->make(m, s, false);
    const int nstems = s.stems ? static_cast<int>(t->stems.size()) : 0;
    const uint16_t entries = t->entries(m);
    const uint64_t progress_every = static_cast<uint64_t>(s.rate) / 4;
    uint64_t next_progress = 0;
    int16_t mix[BLOCK];
    std::vector<std::vector<int16_t>> faded(static_cast<size_t>(nstems),
                                            std::vector<int16_t>(BLOCK));
    Block b;
    b.mix = mix;
    b.stems.resize(static_cast<size_t>(nstems));
    while (outcome.frames < limit) {
        if (p->ended()) break;
        if (cancel && cancel->load(std::memory_order_relaxed)) {
            outcome.cancelled = true;
            error = "stopped";
            return false;
        }
        const size_t n = static_cast<size_t>(std::min<uint64_t>(BLOCK, limit - outcome.frames));
        p->render(mix, n);
        for (int i = 0; i < nstems; ++i) b.stems[static_cast<size_t>(i)] = p->stem(i);
        b.clamped = nstems > 0 ? p->clamped() : nullptr;
        if (outcome.frames + n > fade_from) {
            for (size_t k = 0; k < n; ++k) {
                const uint64_t at = outcome.frames + k;
                if (at < fade_from) continue;
                const double g = double(limit - at) / double(fade_frames);
                mix[k] = static_cast<int16_t>(std::lrint(mix[k] * g));
            }
            for (int i = 0; i < nstems; ++i) {
                auto& f = faded[static_cast<size_t>(i)];
                const int16_t* src = p->stem(i);
                for (size_t k = 0; k < n; ++k) {
                    const uint64_t at = outcome.frames + k;
                    const double g =
                        at < fade_from ? 1.0 : double(limit - at) / double(fade_frames);
                    f[k] = static_cast<int16_t>(std::lrint(src[k] * g));
                }
                b.stems[static_cast<size_t>(i)] = f.data();
            }
        }
        b.frames = n;
        if (!sink(b)) {
            error = "the output could not be written";
            return false;
        }
        outcome.frames += n;
        if (progress && outcome.frames >= next_progress) {
            next_progress += progress_every;
            progress({double(outcome.frames) / s.rate,
                      fade_frames > 0 ? double(limit) / s.rate : 0.0, p->entry(), entries,
                      p->pass()});
        }
    }
    outcome.song_ended = p->ended();
    outcome.stem_used.resize(static_cast<size_t>(nstems));
    for (int i = 0; i < nstems; ++i) outcome.stem_used[static_cast<size_t>(i)] = p->stem_used(i);
    return true;
}

}  // namespace render
