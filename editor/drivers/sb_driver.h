// The Sound Blaster FM driver: the FM variant of the replay engine on the shared sequencer, and
// the OPL2 driver under it (register writes, voice operations, percussion mode, the 50 Hz PC
// timer and the BLASTER set-up). The Sound Blaster target reaches it only through the SB_ entry
// points and the shared variables.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <string_view>

#include "editor/drivers/image.h"
#include "editor/drivers/sequencer.h"
#include "editor/host/ports/board.h"

namespace drivers {

// One FM channel's record; all zero after CV_INIT.
struct FmChannel {
    uint8_t effect = 0;
    uint8_t data = 0;
    uint16_t port_target = 0;  // block and F-number, no key-on bit
    uint8_t port_dir = 0;      // 0 up, 1 down
    uint8_t vib_active = 0;
    uint16_t base_freq = 0;
    uint8_t vib_count = 0;
    uint8_t vib_phase = 0;  // bit 0 set: moving down
    uint8_t vib_param = 0;
    uint8_t arp_active = 0;
    uint8_t note = 0;
    uint8_t arp_step = 0;
    uint16_t cur_freq = 0;  // F-number bits 0-9, block 10-12, key-on 13
    uint8_t carrier_level = 0;
    uint8_t last_volslide = 0;
};

inline constexpr int fm_channels = 9;
inline constexpr uint16_t fm_keyon = 0x2000;
inline constexpr int fm_notes = 84;

// F-number of each note: seven octaves of the twelve semitones, blocks 0 to 6.
extern const std::array<uint16_t, fm_notes> SB_FREQTAB;
// Modulator and carrier operator offsets per FM channel.
extern const uint8_t SB_CHANOPS[fm_channels][2];

class SbDriver : public Sequencer<SbDriver, fm_channels> {
public:
    // The timer interrupt answers a stop request within a tick; the foreground waits at most this
    // long before it restores the timer itself.
    static constexpr uint64_t stop_timer_wait_us = 500000;

    // The driver programs the timer and the chip through board's ports and vectors; its critical
    // sections take board's interrupt lock.
    explicit SbDriver(host::Board& board);
    ~SbDriver();
    SbDriver(const SbDriver&) = delete;
    SbDriver& operator=(const SbDriver&) = delete;

    // --- entry points ---
    // Parses BLASTER from the PC's environment block and sets up the chip; 1 on success, else 0.
    int SB_SETUP(std::string_view environment_block);
    void SB_SET_TIMER();
    void SB_STOP_TIMER();
    void SB_INIT(const Segment& image, uint16_t start);
    void SB_STOP();
    void SB_SHUTDOWN();
    void SB_PLAY_NOTE(uint16_t column, uint16_t first, uint16_t second)
    {
        play_note(column, first, second);
    }

    // --- shared with the editor ---
    uint16_t SB_PLIDX() const { return PLIDX_OUT.load(std::memory_order_relaxed); }
    uint16_t SB_PATPOS() const { return PATPOS_OUT.load(std::memory_order_relaxed); }
    // The level meters, by FM channel (9 entries).
    const std::atomic<uint8_t>* SB_EQUI() const { return EQUI; }
    std::atomic<uint16_t>& SB_CHANDIS() { return CHANDIS; }
    bool timer_running() const { return timer_installed_.load(); }
    bool set_up() const { return SB_FM_BASEPORT != 0; }

    // --- driver variables ---
    uint16_t SB_BASEPORT = 0;
    uint16_t SB_FM_BASEPORT = 0;
    uint8_t SB_IRQNUM = 0, SB_DMACHAN = 0, SB_TYPE = 0;
    uint8_t CV_AMVIBRHY = 0;
    host::InterruptVector OLD_TIMER{};
    std::atomic<uint8_t> KILL_TIMER{0};
    FmChannel CHAN_INFO[fm_channels];

    // --- register access and voice operations (by pattern column) ---
    void WRITE_SB(uint8_t reg, uint8_t value);
    void CV_KEYOFF(int col);
    void CV_LOADFREQ(int col, uint8_t note, uint8_t effect, uint16_t keyon);
    void CV_LOADPATCH(int col, uint8_t patch, uint8_t effect, uint8_t data);
    void CV_RESETFREQ(int col);
    void CV_LOADPERCPATCH(uint8_t y);
    void CV_STOP();

    // The timer interrupt handler (what vector 8 points at while the driver's timer runs).
    static void TIMER_HANDLER(void* self);

private:
    friend class Sequencer<SbDriver, fm_channels>;
    using Ifx = void (SbDriver::*)(int col);
    using Spfx = void (SbDriver::*)(int col, uint8_t y);
    static const Ifx IFX_JMPS[16];
    static const Ifx UPD_JMPS[16];
    static const Spfx SPECIAL_JMPS[16];

    // sequencer hooks
    void init_channels();
    void row_channel(int col, Slot s);
    void disabled_row(int, Slot) {}
    void tick_channel(int col);
    void after_tick() {}
    uint16_t patch_count(const Segment& seg) const { return rd16(seg, hdr_numptch); }
    // The word in front of the directory is the number of patterns it holds.
    uint16_t pattern_count(const Segment& seg, uint16_t pdir) const
    {
        return rd16(seg, static_cast<uint16_t>(pdir - 2));
    }

    static int hw(int col) { return fm_channels - 1 - col; }
    void write_freq(int col, uint16_t word);
    void write_carrier_level(int col, uint8_t level);

    void PC_SET_TIMER();
    void PC_STOP_TIMER();
    void PC_KILL_TIMER();

    void IFX_NONE(int) {}
    void IFX_ARP(int col);
    void IFX_PORTTO(int col);
    void IFX_VIBRATO(int col);
    void IFX_VOLDELT(int col);
    void IFX_PATJMP(int col) { Sequencer::IFX_PATJMP(CHAN_INFO[col].data); }
    void IFX_VOLSET(int col);
    void IFX_PATBREAK(int) { Sequencer::IFX_PATBREAK(); }
    void IFX_SPECIAL(int col);
    void IFX_SETSPEED(int col) { Sequencer::IFX_SETSPEED(CHAN_INFO[col].data); }
    void UPD_ARP(int col);
    void UPD_PORTUP(int col);
    void UPD_PORTDOWN(int col);
    void UPD_PORTTO(int col);
    void UPD_VIBRATO(int col);
    void UPD_VOLDELT(int col);
    void SPFX_NONE(int, uint8_t) {}
    void SPFX_KEYOFF(int col, uint8_t) { CV_KEYOFF(col); }
    void SPFX_FM_MODE(int col, uint8_t y);
    void SPFX_PLAY_PERC(int col, uint8_t y);

    host::Board& board_;
    host::PortBus& bus_;
    host::VectorTable& ivt_;
    std::atomic<bool> timer_installed_{false};
};

// Adds delta F-number steps to a frequency word: one octave step up from 726 or down below 363,
// within blocks 0 to 7 and the 10-bit F-number, so nothing spills into the key-on bit.
uint16_t fm_add_fnum(uint16_t word, int delta);

}  // namespace drivers
