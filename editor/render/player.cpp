/*
 * Plays a module on an emulated PC and hands the sound out in small blocks, or plays it on the
 * audio device. A table holds, per target, a loader check, a player factory, an entry counter and
 * a live routine, and the public functions pick from it by module type. One player drives the
 * Sound Blaster, another the UltraSound and the hand-helds emulated on it. Both put a watch in
 * front of the driver's interrupt handler, which decides when the song has ended. A Module should
 * come from check_module, since the Sound Blaster player copies its bytes without parsing them
 * again.
 */
#include "editor/render/player.h"

#include <algorithm>
#include <cctype>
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
#include "editor/host/screen/keyboard.h"
#include "editor/host/screen/text_memory.h"
#include "editor/host/sound/blaster.h"
#include "editor/host/sound/chip.h"
#include "editor/host/sound/pc.h"
#include "editor/render/nuked_stems.h"
#include "editor/targets/gb/gb_emu_data.h"
#include "editor/targets/gb/gb_module.h"
#include "editor/targets/gb/gb_target.h"
#include "editor/targets/gb/hh_image.h"
#include "editor/targets/gb/hh_player.h"
#include "editor/targets/gu/gu_module.h"
#include "editor/targets/gu/gu_player.h"
#include "editor/targets/gu/gu_target.h"
#include "editor/targets/sb/sb_module.h"
#include "editor/targets/ts/ts_emu_data.h"
#include "editor/targets/ts/ts_module.h"
#include "editor/targets/ts/ts_target.h"
#include "editor/ui/ui.h"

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
    // Valid for a player made with stems. The caller reads the samples before the next render,
    // which replaces them.
    virtual const int16_t* stem(int i) const = 0;
    // One byte per frame of the last block, nonzero where the mix hit its limits. Null when the
    // player was made without stems.
    virtual const uint8_t* clamped() const = 0;
    virtual bool stem_used(int i) const = 0;
    virtual bool ended() const = 0;
    // Counts from 1 and goes up when a pattern list entry comes round again while more loops were
    // asked for.
    virtual int pass() const = 0;
    virtual uint16_t entry() const = 0;
    // The rows read since the last call (with Settings::positions).
    virtual void take_rows(std::vector<Row>& out) = 0;

protected:
    // Appends rather than replaces, so the caller empties its own list first. Clearing the source
    // means that a row is handed out once.
    static void take(std::vector<Row>& from, std::vector<Row>& out)
    {
        out.insert(out.end(), from.begin(), from.end());
        from.clear();
    }
};

// ---- the Sound Blaster ----

// Sits in the vector of the driver's tick in front of its handler and watches for the end of
// each pass (a pattern starting at a list entry that already played in it), and, when asked,
// notes each row as it is read. What the tick is about to do is read before the handler runs:
// a pattern break or a speed set on the row changes the counts within the tick.
template <class Driver>
struct SongWatch {
    Driver* drv = nullptr;
    // The handler found in the vector when the watch was put in. It is called on every interrupt,
    // tick or not, and the players put it back when they are destroyed.
    host::InterruptVector inner{};
    // Whether this interrupt is the driver's tick (null: every one is).
    bool (*is_tick)(void* ctx) = nullptr;
    void* tick_ctx = nullptr;
    // One flag for each value a 16-bit entry index can take, so the lookup needs no bounds check.
    std::vector<bool> played = std::vector<bool>(65536, false);
    int loops = 1;
    bool positions = false;
    std::vector<Row> rows;
    // This and the two counters below are atomic because the live loop polls the pass and the end
    // while the audio device keeps the machine running.
    std::atomic<int> pass{1};
    std::atomic<bool> ended{false};
    // Goes up after the driver's handler has returned, so a nonzero value tells the players'
    // start-up loops that the first tick is complete.
    std::atomic<uint64_t> ticks{0};

    static void handler(void* ctx)
    {
        auto* w = static_cast<SongWatch*>(ctx);
        const bool tick = !w->is_tick || w->is_tick(w->tick_ctx);
        Driver& d = *w->drv;
        // A count of 1 means that this tick uses up the current row's time, so the handler about
        // to run will read the next row.
        const bool reads_row = tick && d.CV_PLAYING && d.CV_COUNT == 1;
        const bool new_pattern = reads_row && d.CV_PATCNT == 1;
        // The pattern count runs downwards. A count equal to rows_in_pattern gives row 1, a count
        // of 2 gives rows_in_pattern - 1, the last row, and a count of 1 means a new pattern,
        // whose first row is 0.
        const int row = new_pattern ? 0 : Driver::rows_in_pattern + 1 - d.CV_PATCNT;
        w->inner.fn(w->inner.ctx);
        if (!tick) return;
        w->ticks.fetch_add(1, std::memory_order_relaxed);
        if (!reads_row || w->ended.load()) return;
        // Read after the handler, unlike the counts above: when a new pattern starts, it is the
        // handler that moves on to the next list entry.
        const uint16_t e = d.PLIDX_OUT.load(std::memory_order_relaxed);
        if (new_pattern) {
            // An entry met twice closes a pass. With loops at 2, the first repeat finds pass 1,
            // raises it to 2 and forgets the entries played. The next repeat finds pass 2 and ends
            // the song. The flags are per entry, not per pattern, so a pattern listed twice does
            // not end anything.
            if (w->played[e]) {
                if (w->pass.load() >= w->loops) {
                    w->ended.store(true);
                    // The two drivers name their stop routine differently, so the choice is made
                    // at compile time and the branch that does not fit is never compiled for that
                    // driver.
                    if constexpr (requires { d.SB_STOP(); })
                        d.SB_STOP();
                    else
                        d.GU_STOP();
                    // Leaves before the row is noted, so the row that begins the unwanted extra
                    // pass does not show up in the positions.
                    return;
                }
                w->pass.fetch_add(1);
                std::fill(w->played.begin(), w->played.end(), false);
            }
            // Set after the flags were cleared, so the entry that opened the new pass counts as
            // played in it and can close it in turn.
            w->played[e] = true;
        }
        if (w->positions) w->rows.push_back({e, static_cast<uint8_t>(row)});
    }
};

// The stems of the Sound Blaster: the pattern columns (column c plays on FM channel 8 - c),
// then the drums.
constexpr int SB_STEMS = NukedStems::outputs;

// Columns run against the chip's channels: stem 0 is the highest FM channel and stem fm_channels -
// 1 is channel 0. The index after those is the drums.
int sb_output_of_stem(int i)
{
    return i < drivers::fm_channels ? drivers::fm_channels - 1 - i : NukedStems::drums;
}

// Runs the module through the Sound Blaster driver on a PC of its own. The constructor leaves the
// song at its first tick, render moves the machine on, and the watch in vector 8 reports the end,
// the passes and the rows.
class SbPlayer final : public Player {
public:
    // chip: what plays: the PC's own OPL2 (the core of the settings), the Nuked core with its
    // channels apart, or none (the driver alone, for the length).
    enum class Chip { card, stems, none, live };

    SbPlayer(const Module& m, const Settings& s, Chip chip)
        : pc_(options(s, chip)), seg_(std::make_unique<drivers::Segment>())
    {
        seg_->fill(0);
        // The copy stops at the segment's size, and the zero fill before it covers whatever a
        // shorter file leaves over.
        std::memcpy(seg_->data(), m.file.data(), std::min(m.file.size(), seg_->size()));
        if (chip == Chip::stems) {
            // The stems chip must answer at the ports the driver writes to. Both take the address
            // from the same environment, and 0x220 stands in when BLASTER is absent or cannot be
            // parsed. The chip is attached at base + 8 and base + 9, here 0x228 and 0x229.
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
        watch_.drv = &sb_;
        watch_.loops = std::max(1, s.loops);
        watch_.positions = s.positions;
        // Taken after SB_SET_TIMER, so that the watch wraps whatever handler is in the vector by
        // then. It has to be in place before SB_INIT starts the song, or the first row could pass
        // unseen.
        watch_.inner = pc_.ivt().get(8);
        pc_.ivt().set(8, {&SongWatch<drivers::SbDriver>::handler, &watch_});
        sb_.SB_INIT(*seg_, 0);
        // Up to the first tick, which reads the first row: the sound starts there.
        while (watch_.ticks.load() == 0) pc_.machine().skip(1);
    }

    ~SbPlayer() override
    {
        // The watch leaves the vector first, so that no later interrupt reaches it. The chip and
        // its ports are then detached from the machine and the bus while they still exist, as the
        // members are destroyed after this body.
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
    // The FM columns count as used whatever they played. The drums count only when the stems chip
    // reports that it used them.
    bool stem_used(int i) const override
    {
        return i < drivers::fm_channels || (stems_ && stems_->drums_used());
    }
    bool ended() const override { return watch_.ended.load(); }
    int pass() const override { return watch_.pass.load(); }
    uint16_t entry() const override { return sb_.SB_PLIDX(); }
    void take_rows(std::vector<Row>& out) override { take(watch_.rows, out); }
    uint64_t mismatches() const { return stems_ ? stems_->mismatches() : 0; }
    host::Pc& pc() { return pc_; }

private:
    static host::PcOptions options(const Settings& s, Chip chip)
    {
        host::PcOptions o;
        o.sound.core = s.core;
        o.sound.rate = s.rate;
        // The PC gets its own OPL2 for plain and live play. With stems the attached chip takes its
        // place, and for a length count no chip is needed.
        o.opl2 = chip == Chip::card || chip == Chip::live;
        if (chip == Chip::live) o.audio = host::AudioMode::device;
        return o;
    }

    // Declared first so that it is built before the driver, which takes its board, and destroyed
    // after everything that was attached to it.
    host::Pc pc_;
    std::unique_ptr<drivers::Segment> seg_;
    std::unique_ptr<NukedStems> stems_;
    std::unique_ptr<host::ChipAdapter<NukedStems>> sound_;
    std::unique_ptr<host::ChipPorts<NukedStems>> ports_;
    drivers::SbDriver sb_{pc_.board()};
    SongWatch<drivers::SbDriver> watch_;
};

// A module whose list is empty plays nothing.
bool has_entries(const std::vector<int16_t>& list, std::string& why)
{
    // The loaders accept an empty list, but the song's end is found from list entries, so such a
    // module is turned away here with a reason.
    if (!list.empty()) return true;
    why = "the pattern list is empty, there is nothing to play";
    return false;
}

bool sb_check(core::mod_type, std::span<const uint8_t> file, bool, std::string& why)
{
    targets::SbLoaded parsed;
    if (!targets::SB_PARSE_MODULE(file, nullptr, drivers::fm_channels, parsed, why)) return false;
    return has_entries(parsed.list, why);
}

// A silent player leaves out the chip even if the settings ask for stems. The driver alone decides
// when the song ends, so the length comes out without synthesising sound.
std::unique_ptr<Player> sb_make(const Module& m, const Settings& s, bool silent, std::string&)
{
    const SbPlayer::Chip chip =
        silent ? SbPlayer::Chip::none : (s.stems ? SbPlayer::Chip::stems : SbPlayer::Chip::card);
    return std::make_unique<SbPlayer>(m, s, chip);
}

// Declared ahead because sb_live needs it for the progress report before its definition below.
uint16_t sb_entries(const Module& m);

// Plays on the audio device until the song ends or for limit seconds (player started).
template <class P>
bool run_live(P& player, uint16_t entries, const Settings& s, double limit, const ProgressFn& tick,
              Outcome& outcome, std::string& error)
{
    // The player has already run to its first tick, so sound can begin as soon as the device
    // starts. If the device fails to start, it is still stopped before the error is returned.
    host::AudioOut& audio = player.pc().audio();
    if (!audio.start()) {
        audio.stop();
        error = "no audio device to play on (write a file instead)";
        return false;
    }
    host::SoundMachine& machine = player.pc().machine();
    const uint64_t limit_frames = static_cast<uint64_t>(limit * s.rate);
    // The end and the limit are looked at once per 50 ms sleep, so play can run past either by
    // about that much.
    while (!player.ended() && machine.frames() < limit_frames) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (tick)
            tick({double(machine.frames()) / s.rate, 0, player.entry(), entries, player.pass()});
    }
    // Stopped before the figures are taken, so that the frame count and the end flag belong to the
    // same final state.
    audio.stop();
    outcome.frames = machine.frames();
    outcome.song_ended = player.ended();
    return true;
}

bool sb_live(const Module& m, const Settings& s, double limit, const ProgressFn& tick,
             Outcome& outcome, std::string& error)
{
    SbPlayer player(m, s, SbPlayer::Chip::live);
    return run_live(player, sb_entries(m), s, limit, tick, outcome, error);
}

// Counts the pattern list's entries up to the 0xFF that closes it, for progress reports. The
// list's offset is stored low byte first in bytes 8 and 9: 0x34 and 0x12 give 0x1234. A file
// shorter than 10 bytes, or an offset past its end, gives 0, and the count stops at 0xFFFF to fit
// the result.
uint16_t sb_entries(const Module& m)
{
    const std::vector<uint8_t>& f = m.file;
    const size_t plist = f.size() >= 10 ? size_t(f[8] | f[9] << 8) : f.size();
    size_t n = 0;
    while (plist + n < f.size() && f[plist + n] != 0xFF && n < 0xFFFF) ++n;
    return static_cast<uint16_t>(n);
}

// ---- the hand-helds, emulated on the UltraSound ----

// Each stem's voices taken apart inside the GF1 model, then brought to the machine's rate as the
// machine brings the card's mix there (at the card's own rate, 44,100 Hz at 14 voices, nothing
// is resampled), so that the stems add up to the mix.
class Gf1Stems {
public:
    explicit Gf1Stems(std::vector<unsigned> voices)
        : voices_(std::move(voices)), streams_(voices_.size())
    {}

    // The GF1's per-voice output: one piece of a voice (null: silent).
    void take(unsigned voice, const int32_t* out, size_t n)
    {
        // All stems are searched without stopping at the first match. A silent piece is queued as
        // n zeros and not skipped, because the streams are lined up by sample count alone and a
        // gap would shift that voice against the others.
        for (size_t i = 0; i < voices_.size(); ++i) {
            if (voices_[i] != voice) continue;
            std::vector<int32_t>& q = streams_[i].queue;
            if (out)
                q.insert(q.end(), out, out + n);
            else
                q.insert(q.end(), n, 0);
        }
    }

    // The machine has put out `upto` frames at rate from a card at chip_rate: the stems follow
    // it there; the last `keep` of those frames are kept as the stems' output.
    void follow(uint64_t upto, size_t keep, uint64_t chip_rate, uint64_t rate)
    {
        // The machine may have moved on by more than one block, as it does when the players skip
        // to the first tick. If it is 100 frames ahead and 32 are kept, the first 68 are taken
        // from the queues and dropped, which keeps the stems level with the mix.
        const size_t from_keep = upto - done_ > keep ? static_cast<size_t>(upto - done_ - keep) : 0;
        for (Stream& st : streams_) st.out.resize(keep);
        size_t j = 0;
        for (; done_ < upto; ++done_, ++j) {
            const bool kept = j >= from_keep;
            if (chip_rate == rate) {
                // At equal rates one sample goes straight to one frame. Dropping the primed state
                // makes a later change of rate start interpolating from fresh samples instead of
                // old ones.
                primed_ = false;
                // For a dropped frame j - from_keep wraps round to a huge index, which does no
                // harm because put looks at the index only for kept frames.
                for (Stream& st : streams_) put(st, kept, j - from_keep, st.pop(missing_));
                continue;
            }
            if (!primed_) {
                // Both ends of the interpolation start on the same sample, so the first output is
                // that sample unchanged.
                for (Stream& st : streams_) st.prev = st.next = st.pop(missing_);
                frac_ = 0;
                primed_ = true;
            }
            // frac_ is the position between prev and next in units of 1/rate, below rate at this
            // point. With a card at 22,050 Hz and the machine at 44,100 Hz it alternates between 0
            // and 22,050, giving prev and then the midpoint. The difference is taken in 64 bits
            // because that of two 32-bit samples can overflow.
            for (Stream& st : streams_)
                put(st, kept, j - from_keep,
                    st.prev + static_cast<int32_t>((int64_t{st.next} - st.prev) *
                                                   static_cast<int64_t>(frac_) /
                                                   static_cast<int64_t>(rate)));
            frac_ += chip_rate;
            // A loop, not a single test, because a card running faster than the machine uses up
            // several samples per frame: at 88,200 against 44,100 Hz it takes two.
            while (frac_ >= rate) {
                frac_ -= rate;
                for (Stream& st : streams_) {
                    st.prev = st.next;
                    st.next = st.pop(missing_);
                }
            }
        }
        for (Stream& st : streams_) {
            // Samples already read are dropped once per call. Those the card gave beyond this
            // point stay at the front of the queue for the next call.
            st.queue.erase(st.queue.begin(), st.queue.begin() + static_cast<ptrdiff_t>(st.read));
            st.read = 0;
        }
    }

    // The pointer holds until the next follow, which may resize the buffer.
    const int16_t* output(size_t i) const { return streams_[i].out.data(); }
    // Samples the stems wanted that the card had not given (none when they follow the machine).
    uint64_t missing() const { return missing_; }

private:
    struct Stream {
        std::vector<int32_t> queue;
        size_t read = 0;
        int32_t prev = 0, next = 0;
        std::vector<int16_t> out;
        // Running dry gives silence and is counted. The read position stays put, so samples that
        // arrive later are not skipped.
        int32_t pop(uint64_t& missing)
        {
            if (read < queue.size()) return queue[read++];
            ++missing;
            return 0;
        }
    };
    static void put(Stream& st, bool kept, size_t at, int32_t v)
    {
        if (kept) st.out[at] = static_cast<int16_t>(std::clamp(v, -32768, 32767));
    }

    std::vector<unsigned> voices_;
    std::vector<Stream> streams_;
    // done_ is the number of machine frames already followed, including those whose output was
    // dropped. It is compared with the machine's own running count.
    uint64_t done_ = 0, frac_ = 0, missing_ = 0;
    bool primed_ = false;
};

constexpr int HH_COLUMNS = 4;

// A hand-held module as its target's loader read it, and how its image is built.
struct HhModule {
    core::mod_type type = core::mt_gboy;
    targets::HhPatterns patt;
    targets::GbPatches gb;
    std::vector<targets::ts_patch> ts;
};

int hh_flag(const Module& m) { return m.gb_packed ? targets::HH_GBOY : targets::HH_STANDARD; }

// Loads into a local result first and moves it over after success. An empty pattern list also
// fails, though the patterns and patches have been moved into out by then.
bool hh_parse(core::mod_type type, std::span<const uint8_t> file, int flag, HhModule& out,
              std::string& why)
{
    out.type = type;
    if (type == core::mt_gboy) {
        targets::GbLoaded l;
        if (!targets::GB_PARSE_MODULE(file, nullptr, flag, l, why)) return false;
        out.patt = std::move(l.patt);
        out.gb = std::move(l.patches);
    } else {
        targets::TsLoaded l;
        if (!targets::TS_PARSE_MODULE(file, nullptr, flag, l, why)) return false;
        out.patt = std::move(l.patt);
        out.ts = std::move(l.patches);
    }
    return has_entries(out.patt.list, why);
}

// What the pattern model needs to stand on; nothing is ever shown or asked.
struct HeadlessUi {
    host::TextMemory mem;
    host::HeadlessVideo video;
    host::ScriptedKeys keys;
    ui::Ui ui{mem, video, keys};
};

// A module of the UltraSound, or of a hand-held emulated on it, played on a PC of its own: the
// card alone, each pattern column's voice apart for the stems.
class UltraSoundPlayer final : public Player {
public:
    enum class Chip { card, stems, live };

    // Makes the PC and the stems but does not touch the card's driver yet. Nothing plays until
    // start has returned true.
    UltraSoundPlayer(const Settings& s, Chip chip, int columns)
        : pc_(options(s, chip)), rate_(static_cast<uint64_t>(s.rate))
    {
        watch_.loops = std::max(1, s.loops);
        watch_.positions = s.positions;
        if (chip == Chip::stems) {
            std::vector<unsigned> voices;
            for (int c = 0; c < columns; ++c)
                voices.push_back(static_cast<unsigned>(drivers::GuDriver::voice_of(c)));
            stems_ = std::make_unique<Gf1Stems>(std::move(voices));
            // Interrupts are held off while the callback is set. It captures this player, so the
            // destructor has to clear it before the stems are gone.
            host::InterruptsOff off(pc_.irq());
            pc_.ultrasound()->chip().on_voice = [this](unsigned v, const int32_t* o, size_t n) {
                stems_->take(v, o, n);
            };
        }
    }

    // Sets the card up, loads the module and starts it; false with the reason.
    bool start(const Module& m, std::string& error)
    {
        if (m.type == core::mt_gravis) {
            gu_ = std::make_unique<targets::GuModulePlayer>(pc_);
            if (!gu_->load(m.file, error)) return false;
            drv_ = &gu_->driver();
            // Hooked after loading, when the driver is known, and before the start, so that the
            // first tick already goes through the watch.
            hook();
            gu_->start(0);
        } else {
            if (!start_handheld(m, error)) return false;
        }
        // Up to the first tick, which reads the first row: the sound starts there.
        if (!pc_.audio().running())
            for (int i = 0; watch_.ticks.load() == 0 && i < 1 << 20; ++i) pc_.machine().skip(1);
        return true;
    }

    // The hand-helds: the emulation started, the image built as the target builds it to play,
    // the Gameboy's waveforms uploaded.
    bool start_handheld(const Module& m, std::string& error)
    {
        hh_ = std::make_unique<targets::HhPlayer>(&pc_);
        targets::HhPlayer& player_ = *hh_;
        HhModule hm;
        // Parsed before the emulation is started, so a bad module fails without touching the card.
        if (!hh_parse(m.type, m.file, hh_flag(m), hm, error)) return false;
        const bool gb = m.type == core::mt_gboy;
        if (!player_.start(gb ? drivers::GU_MODE_GBOY : drivers::GU_MODE_TALIS)) {
            error = gb ? targets::TXT_GB_NO_EMU : targets::TXT_TS_NO_EMU;
            return false;
        }
        HeadlessUi ui;
        // The target's image builder works from a pattern model, and that model needs a user
        // interface to exist, so a headless one is made that lives until this function returns.
        core::PatternModel pm(ui.ui);
        pm.SET_CHANNELS(HH_COLUMNS);
        targets::HH_TAKE_PATTERNS(pm, hm.patt);
        // Read once after the emulation has started. The same figure goes to the patch builder and
        // to the waveform upload, so that both reckon with the same place in the card's memory.
        const uint16_t card_used = player_.card_used();
        const int ntone = static_cast<int>(hm.ts.size());
        const targets::HhImage r =
            gb ? targets::HH_MAKE_MOD(
                     player_.image(), targets::HH_IMAGE_MODULE, 0, drivers::GB_IMAGE_PLIST, pm,
                     [&](const core::pattern& in, core::pattern& out) {
                         targets::MK_PAT_FROM_GBOY(in, out, hm.gb);
                     },
                     [&](drivers::Segment& img, uint32_t pos, std::string& why) {
                         return targets::GB_SEND_PATCHES(img, pos, hm.gb, card_used, why);
                     })
               : targets::HH_MAKE_MOD(
                     player_.image(), targets::HH_IMAGE_MODULE, 0, drivers::TS_IMAGE_PLIST, pm,
                     [&](const core::pattern& in, core::pattern& out) {
                         targets::MK_PAT_FROM_TALIS(in, out, ntone);
                     },
                     [&](drivers::Segment& img, uint32_t pos, std::string& why) {
                         return targets::TS_SEND_PATCHES(img, pos, hm.ts, why);
                     });
        if (!r.ok) {
            error = r.error;
            return false;
        }
        drv_ = player_.driver();
        if (gb && !targets::GB_UPLOAD_WAVES(*drv_, hm.gb, card_used)) {
            error = "UltraSound card does not have enough memory for the waveforms";
            return false;
        }
        // The watch goes in after the image and the waveforms are ready and just before play
        // starts, so the interrupts of the work above are not counted as ticks.
        hook();
        player_.play(0, 0);
        return true;
    }

    ~UltraSoundPlayer() override
    {
        // False when start failed before the hook, in which case there is no earlier handler to
        // put back. Otherwise the vector is restored before the players are shut down, so that the
        // watch cannot look into a driver that is being taken apart.
        if (hooked_) {
            host::InterruptsOff off(pc_.irq());
            pc_.ivt().set(vector_, watch_.inner);
        }
        if (hh_) hh_->kill();
        gu_.reset();
        host::InterruptsOff off(pc_.irq());
        // The PC is the first member and so outlives the stems. Without this its chip would keep a
        // callback into a destroyed player.
        pc_.ultrasound()->chip().on_voice = nullptr;
    }

    void render(int16_t* mix, size_t frames) override
    {
        host::SoundMachine& machine = pc_.machine();
        machine.render(mix, frames);
        if (!stems_) return;
        // The mix comes out already limited, so a frame is marked when it sits exactly at either
        // end of the 16-bit range, which includes a sample that reached the end without being cut.
        clamped_.assign(frames, 0);
        for (size_t k = 0; k < frames; ++k)
            if (mix[k] == 32767 || mix[k] == -32768) clamped_[k] = 1;
        // Uses the machine's total frame count, so frames skipped before the first block are
        // followed too. The card's rate is asked for on each block because it can change with the
        // number of voices.
        stems_->follow(machine.frames(), frames, pc_.ultrasound()->output_rate(), rate_);
    }
    const int16_t* stem(int i) const override { return stems_->output(static_cast<size_t>(i)); }
    const uint8_t* clamped() const override { return stems_ ? clamped_.data() : nullptr; }
    bool stem_used(int) const override { return true; }
    bool ended() const override { return watch_.ended.load(); }
    int pass() const override { return watch_.pass.load(); }
    uint16_t entry() const override
    {
        const drivers::GuDriver* gu = watch_.drv;
        // The driver is known to the watch only after the hook, so 0 is given before that.
        return gu ? gu->GU_PLIDX() : 0;
    }
    void take_rows(std::vector<Row>& out) override { take(watch_.rows, out); }
    host::Pc& pc() { return pc_; }
    uint64_t missing() const { return stems_ ? stems_->missing() : 0; }

private:
    static host::PcOptions options(const Settings& s, Chip chip)
    {
        host::PcOptions o;
        o.sound.rate = s.rate;
        o.opl2 = false;
        if (chip == Chip::live) o.audio = host::AudioMode::device;
        return o;
    }
    // The engine ticks on the card's interrupt, which also ends uploads: the watch counts the
    // interrupts where the card's timer ran out.
    void hook()
    {
        watch_.drv = drv_;
        watch_.is_tick = &timer_ran_out;
        watch_.tick_ctx = this;
        const uint16_t irq = drv_->GRAV_GF1IRQ;
        // The PC maps IRQ 0 to 7 to vectors 8 to 15 and IRQ 8 to 15 to 0x70 to 0x77. IRQ 5 gives
        // 13, and IRQ 11 gives 11 + 0x68 = 0x73.
        vector_ = static_cast<uint8_t>(irq < 8 ? irq + 8 : irq + 0x68);
        host::InterruptsOff off(pc_.irq());
        watch_.inner = pc_.ivt().get(vector_);
        pc_.ivt().set(vector_, {&SongWatch<drivers::GuDriver>::handler, &watch_});
        hooked_ = true;
    }
    static bool timer_ran_out(void* ctx)
    {
        auto* self = static_cast<UltraSoundPlayer*>(ctx);
        // Tests bit 2 of the card's status port. The watch asks before it calls the driver's
        // handler, while the cause of the interrupt can still be read.
        return (self->pc_.bus().inp(static_cast<uint16_t>(self->drv_->GRAV_BASEPORT + 6)) & 4) != 0;
    }

    host::Pc pc_;
    std::unique_ptr<targets::HhPlayer> hh_;
    std::unique_ptr<targets::GuModulePlayer> gu_;
    drivers::GuDriver* drv_ = nullptr;
    uint64_t rate_;
    std::unique_ptr<Gf1Stems> stems_;
    std::vector<uint8_t> clamped_;
    SongWatch<drivers::GuDriver> watch_;
    uint8_t vector_ = 0;
    bool hooked_ = false;
};

bool gu_check(core::mod_type, std::span<const uint8_t> file, bool, std::string& why)
{
    targets::GuLoaded l;
    if (!targets::GU_PARSE_MODULE(file, nullptr, targets::GU_CHANNELS, l, why)) return false;
    return has_entries(l.list, why);
}

bool hh_check(core::mod_type type, std::span<const uint8_t> file, bool gb_packed, std::string& why)
{
    HhModule hm;
    return hh_parse(type, file, gb_packed ? targets::HH_GBOY : targets::HH_STANDARD, hm, why);
}

// Serves the UltraSound as well as the hand-helds. A silent run still plays the whole card but
// leaves the stems out, and a module that fails to start gives null with the reason.
std::unique_ptr<Player> hh_make(const Module& m, const Settings& s, bool silent, std::string& error)
{
    auto p = std::make_unique<UltraSoundPlayer>(
        s, s.stems && !silent ? UltraSoundPlayer::Chip::stems : UltraSoundPlayer::Chip::card,
        m.type == core::mt_gravis ? drivers::gu_voices : HH_COLUMNS);
    if (!p->start(m, error)) return nullptr;
    return p;
}

// Counts like sb_entries, but the hand-helds keep the list at a fixed offset, so none is read from
// the file.
uint16_t hh_entries(const Module& m)
{
    const std::vector<uint8_t>& f = m.file;
    const size_t plist = m.type == core::mt_gboy ? targets::GB_PLIST : targets::TS_PLIST;
    size_t n = 0;
    while (plist + n < f.size() && f[plist + n] != 0xFF) ++n;
    return static_cast<uint16_t>(n);
}

bool hh_live(const Module& m, const Settings& s, double limit, const ProgressFn& tick,
             Outcome& outcome, std::string& error)
{
    UltraSoundPlayer player(s, UltraSoundPlayer::Chip::live,
                            m.type == core::mt_gravis ? drivers::gu_voices : HH_COLUMNS);
    if (!player.start(m, error)) return false;
    return run_live(player, m.type == core::mt_gravis ? sb_entries(m) : hh_entries(m), s, limit,
                    tick, outcome, error);
}

// ---- the targets that render ----

struct TargetRender {
    core::mod_type type;
    const char* name;
    // The target's loader: false with the reason.
    bool (*check)(core::mod_type type, std::span<const uint8_t> file, bool gb_packed,
                  std::string& why);
    // In the order of the player's stem index: the name at position i belongs to stem(i).
    std::vector<std::string> stems;
    // null with the reason when it cannot start.
    std::unique_ptr<Player> (*make)(const Module& m, const Settings& s, bool silent,
                                    std::string& error);
    uint16_t (*entries)(const Module& m);
    // Plays on the audio device; false with the reason.
    bool (*live)(const Module& m, const Settings& s, double limit, const ProgressFn& tick,
                 Outcome& outcome, std::string& error);
};

// Built on first use and kept for the life of the program, so pointers to its rows stay valid. The
// order of the rows is also the order in which the targets are named in messages.
const std::vector<TargetRender>& target_table()
{
    static const std::vector<TargetRender> table = [] {
        std::vector<std::string> sb_stems;
        for (int i = 1; i <= drivers::fm_channels; ++i) {
            char n[4];
            std::snprintf(n, sizeof n, "%02d", i);
            sb_stems.emplace_back(n);
        }
        // Taken, like the UltraSound's copy below, before the drums are added, because those
        // targets have numbered columns only.
        std::vector<std::string> hh_stems(sb_stems.begin(), sb_stems.begin() + HH_COLUMNS);
        std::vector<std::string> gu_stems = sb_stems;
        for (int i = drivers::fm_channels + 1; i <= drivers::gu_voices; ++i) {
            char n[4];
            std::snprintf(n, sizeof n, "%02d", i);
            gu_stems.emplace_back(n);
        }
        sb_stems.emplace_back("drums");
        return std::vector<TargetRender>{
            {core::mt_sblast, "Sound Blaster", &sb_check, sb_stems, &sb_make, &sb_entries,
             &sb_live},
            {core::mt_gravis, "UltraSound", &gu_check, gu_stems, &hh_make, &sb_entries, &hh_live},
            {core::mt_gboy, "Gameboy", &hh_check, hh_stems, &hh_make, &hh_entries, &hh_live},
            {core::mt_tals, "Talisand", &hh_check, hh_stems, &hh_make, &hh_entries, &hh_live},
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

// Makes a loader's message fit on one line: trailing line breaks are dropped and inner ones become
// spaces, so "a\nb\n" turns into "a b".
std::string one_line(std::string s)
{
    while (!s.empty() && s.back() == '\n') s.pop_back();
    for (char& c : s)
        if (c == '\n') c = ' ';
    return s;
}

// "a" or "an" before a name, by its first letter.
std::string article(const std::string& name)
{
    const int c = name.empty() ? 'x' : std::tolower(static_cast<unsigned char>(name[0]));
    return c == 'a' || c == 'e' || c == 'i' || c == 'o' || c == 'u' ? "an" : "a";
}

}  // namespace

// Joins the names with commas and a last "and": "Sound Blaster, UltraSound, Gameboy and Talisand".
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
                  std::string& error, bool gb_packed)
{
    std::optional<core::mod_type> type;
    // The first four bytes are "VELK" and the next four the target's tag. A file with "VELK" but
    // an unknown tag leaves the type unset and gets the same message as one that is no module.
    if (file.size() >= 8 && std::memcmp(file.data(), "VELK", 4) == 0) {
        const std::string tag(file.begin() + 4, file.begin() + 8);
        for (int t = 0; t < core::MOD_TYPE_COUNT; ++t)
            if (tag == core::HEAD_TYPES[t]) type = static_cast<core::mod_type>(t);
    }
    if (!type) {
        const auto& t = target_table();
        std::string others;
        // Names the rest of the table after its first row. With four rows the message reads "not a
        // Sound Blaster module, nor an UltraSound, Gameboy or Talisand one".
        for (size_t i = 1; i < t.size(); ++i)
            others += std::string(i == 1 ? "" : i + 1 == t.size() ? " or " : ", ") + t[i].name;
        error = name + " is not a " + t.front().name + " module" +
                (others.empty() ? "" : ", nor " + article(others) + " " + others + " one") +
                " (no \"VELK\" and a target's tag at its start)";
        return false;
    }
    const TargetRender* t = find_target(*type);
    if (!t) {
        error = name + " is a " + core::MOD_TYPES[*type] + " module; trako-render plays " +
                rendering_targets() + " modules";
        return false;
    }
    if (gb_packed && *type != core::mt_gboy && *type != core::mt_tals) {
        error = name + ": --gb-packed reads Gameboy and Talisand modules only";
        return false;
    }
    std::string why;
    if (!t->check(*type, file, gb_packed, why)) {
        error = name + ": " + one_line(why);
        return false;
    }
    // Reached after the loader has accepted the bytes, so on failure the caller's module is left
    // as it was.
    out.type = *type;
    out.file = std::move(file);
    out.gb_packed = gb_packed;
    return true;
}

bool load_module(const std::string& path, Module& out, std::string& error, bool gb_packed)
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
        // Tested after a piece is added, so a file of exactly the maximum size is read in full,
        // and a larger one is passed on at most one buffer over the limit.
        if (data.size() > MODULE_FILE_MAX) break;  // the loader says it is too large
    }
    return check_module(std::move(data), path, out, error, gb_packed);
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

// Finds the length by playing the module silently, counted in the same blocks as render so that
// both arrive at the same figure. Gives 0 when the type has no target or the player cannot start,
// and song_ends tells whether the song ended by itself within the limit.
uint64_t render_frames(const Module& m, const Settings& s, bool& song_ends)
{
    const TargetRender* t = find_target(m.type);
    song_ends = false;
    if (!t) return 0;
    // A positive length in the settings is taken as it is. Otherwise the default limit is
    // multiplied by the loops and held to MAX_SECONDS.
    const double secs = s.seconds > 0
                            ? s.seconds
                            : std::min(DEFAULT_LIMIT_SECONDS * std::max(1, s.loops), MAX_SECONDS);
    const uint64_t limit = static_cast<uint64_t>(secs * s.rate + 0.5);
    std::string error;
    Settings quiet = s;
    // Nobody collects the rows in this run, so noting them would only let the list grow.
    quiet.positions = false;
    std::unique_ptr<Player> p = t->make(m, quiet, true, error);
    if (!p) return 0;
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
        // The limit becomes the song's measured length, because the fade has to reach its end on
        // the last frame. The fade is then cut to that length, so the subtraction below cannot go
        // under zero.
        limit = render_frames(m, s, ends);
        fade_frames = std::min<uint64_t>(limit, static_cast<uint64_t>(s.fade * s.rate + 0.5));
    }
    const uint64_t fade_from = limit - fade_frames;

    std::unique_ptr<Player> p = t->make(m, s, false, error);
    if (!p) return false;
    const int nstems = s.stems ? static_cast<int>(t->stems.size()) : 0;
    const uint16_t entries = t->entries(m);
    const uint64_t progress_every = static_cast<uint64_t>(s.rate) / 4;
    uint64_t next_progress = 0;
    int16_t mix[BLOCK];
    // The player hands its stems out as const, so faded stems are written to buffers of their own
    // while the mix is scaled in place.
    std::vector<std::vector<int16_t>> faded(static_cast<size_t>(nstems),
                                            std::vector<int16_t>(BLOCK));
    // Points into buffers that the next round overwrites, so the sink has to use or copy the
    // samples before it returns.
    Block b;
    b.mix = mix;
    b.stems.resize(static_cast<size_t>(nstems));
    while (outcome.frames < limit) {
        if (p->ended()) break;
        if (cancel && cancel->load(std::memory_order_relaxed)) {
            // Cancelling also returns false. This flag lets the caller tell it from a failure, and
            // the frame count still says how much the sink took.
            outcome.cancelled = true;
            error = "stopped";
            return false;
        }
        const size_t n = static_cast<size_t>(std::min<uint64_t>(BLOCK, limit - outcome.frames));
        p->render(mix, n);
        for (int i = 0; i < nstems; ++i) b.stems[static_cast<size_t>(i)] = p->stem(i);
        // The marks are made from the mix before the fade, so a frame that hit the limits stays
        // marked even when the fade has made it quieter.
        b.clamped = nstems > 0 ? p->clamped() : nullptr;
        // Without a fade, fade_from equals the limit and a block never goes past the limit, so
        // this branch is not entered and the division by fade_frames cannot be by zero.
        if (outcome.frames + n > fade_from) {
            for (size_t k = 0; k < n; ++k) {
                const uint64_t at = outcome.frames + k;
                if (at < fade_from) continue;
                // The gain is 1 at the fade's first frame. With a limit of 1000 and a fade of 100
                // frames it is 0.5 at frame 950 and 0.01 at the last frame, 999.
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
        b.rows.clear();
        // The first row is read while the player is being made, so it is delivered with the first
        // block.
        if (s.positions) p->take_rows(b.rows);
        if (!sink(b)) {
            error = "the output could not be written";
            return false;
        }
        // Counted after the sink has accepted the block, so the total holds frames that were
        // really handed over.
        outcome.frames += n;
        if (progress && outcome.frames >= next_progress) {
            // Moves on by a fixed quarter second instead of counting from the current frame, so
            // block sizes add no drift. At 44,100 Hz reports come at frame 32, then at 11,040, the
            // first block end past 11,025.
            next_progress += progress_every;
            // The total length is known only when a fade made it necessary to measure it.
            // Otherwise 0 is reported in its place.
            progress({double(outcome.frames) / s.rate,
                      fade_frames > 0 ? double(limit) / s.rate : 0.0, p->entry(), entries,
                      p->pass()});
        }
    }
    outcome.song_ended = p->ended();
    outcome.stem_used.resize(static_cast<size_t>(nstems));
    // Asked after the last block, because whether the drums were used shows only once the song has
    // been played.
    for (int i = 0; i < nstems; ++i) outcome.stem_used[static_cast<size_t>(i)] = p->stem_used(i);
    return true;
}

}  // namespace render
