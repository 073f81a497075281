// The UltraSound driver: the sample variant of the replay engine on the shared sequencer, and the
// GF1 driver under it (set-up from ULTRASND, card reset, probing and sizing, uploads by DMA, the
// card's timer and interrupt, the voice operations). The UltraSound target and the hand-held
// emulations reach it only through the GU_ entry points and the shared variables.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <string_view>

#include "editor/drivers/gu_emu.h"
#include "editor/drivers/image.h"
#include "editor/drivers/sequencer.h"
#include "editor/host/dma/memory.h"
#include "editor/host/ports/board.h"

namespace drivers {

// One voice's record; kept across CV_INIT.
struct SampleChannel {
    uint8_t effect = 0;
    uint8_t data = 0;
    uint16_t port_target = 0;  // GF1 frequency of the target note
    uint8_t port_dir = 0;      // bit 0 set: up
    uint8_t ramp_active = 0;
    uint8_t vib_active = 0;
    uint16_t base_freq = 0;
    uint8_t vib_count = 0;
    uint8_t vib_phase = 0;  // bit 0 set: moving up
    uint8_t vib_param = 0;
    uint8_t arp_active = 0;
    uint8_t note = 0;  // base note
    uint8_t arp_step = 0;
};

inline constexpr int gu_voices = 14;
inline constexpr int gu_notes = 60;

// GF1 frequency of note n at entry n.
extern const std::array<uint16_t, gu_notes> FREQ_TAB;
// GF1 volume of linear level i.
extern const std::array<uint16_t, 256> VOL_TAB;

// Register lists: a byte with bit 7 clear is an 8-bit register followed by its byte; with bit 7
// set, the register (AND 0x7F) is followed by a word, low byte first; 0xFF ends the list.
extern const uint8_t INIT_LIST_1[];  // global reset
extern const uint8_t INIT_LIST_2[];  // voice stop
extern const uint8_t INIT_LIST_3[];  // voice idle

class GuDriver : public Sequencer<GuDriver, gu_voices> {
public:
    // The handler answers a stop request within a tick; the foreground waits at most this long
    // before it stops the timer itself.
    static constexpr uint64_t stop_timer_wait_us = 500000;
    // The longest upload (the whole card) takes under two seconds; a transfer that has not ended
    // after this long never will, and is called off.
    static constexpr uint64_t dma_wait_us = 5000000;

    // The driver reaches the card, the DMA and interrupt controllers through board's ports and
    // vectors and takes board's interrupt lock; uploads are mapped into memory for their transfer.
    GuDriver(host::Board& board, host::PhysicalMemory& memory);
    ~GuDriver();
    GuDriver(const GuDriver&) = delete;
    GuDriver& operator=(const GuDriver&) = delete;

    // --- entry points ---
    // Parses ULTRASND from the environment block, resets, probes and sizes the card and installs
    // the interrupt; 1 on success, else 0.
    int GU_SETUP(std::string_view environment_block);
    void GU_SET_TIMER();
    void GU_STOP_TIMER();
    void GU_SHUTDOWN();
    void GU_INIT(const Segment& image, uint16_t start);
    void GU_STOP();
    void GU_PLAY_NOTE(uint16_t column, uint16_t first, uint16_t second)
    {
        play_note(column, first, second);
    }
    // Uploads length bytes from source into card memory at unit; returns the unit where the data
    // begins, or nothing when it does not fit below GU_MEMTOP (or no card is set up). The source
    // must stay untouched until upload_running() is false (GU_WAIT_SAMPLE).
    std::optional<uint16_t> GU_SEND_SAMPLE(const void* source, uint32_t length, uint16_t unit);
    // Waits for the upload in progress; false if it had to be called off.
    bool GU_WAIT_SAMPLE();
    bool upload_running() const { return (DMA_FLAGS.load() & 2) != 0; }
    void GU_SET_MODE(uint8_t mode);

    // --- shared with the editor ---
    uint16_t GU_PLIDX() const { return PLIDX_OUT.load(std::memory_order_relaxed); }
    uint16_t GU_PATPOS() const { return PATPOS_OUT.load(std::memory_order_relaxed); }
    // The level meters, by voice (14 entries).
    const std::atomic<uint8_t>* GU_EQUI() const { return EQUI; }
    std::atomic<uint16_t>& GU_CHANDIS() { return CHANDIS; }
    uint16_t GU_MEMTOP = 0;
    uint8_t GU_MODE = 0;
    bool set_up() const { return GRAV_BASEPORT != 0; }
    bool timer_running() const { return TIMER_CONT.load() != 0; }
    bool irq_installed() const { return installed_; }

    // --- driver variables ---
    uint16_t GRAV_BASEPORT = 0;
    uint16_t GRAV_REGSEL = 0;
    uint8_t GRAV_DRAMDMA = 0;
    uint16_t GRAV_GF1IRQ = 0;
    uint16_t GRAV_MEMTOP = 0;
    uint32_t GRAV_SAMPTOP = 0;
    std::atomic<uint8_t> TIMER_CONT{0}, TIMER_STOPPED{1};
    std::atomic<uint8_t> DMA_FLAGS{0};
    uint8_t DMA_BLKS = 0;
    uint32_t DMA_SIZE = 0;     // transfers left after the current piece
    uint32_t DMA_ADDRESS = 0;  // physical address of the next piece
    uint8_t SAMPLE_TYPE = 0;
    host::InterruptVector OLDIRQ{};
    uint16_t CV_RESET = 0;
    SampleChannel CHAN_INFO[gu_voices];
    // Patch loads of columns 0-3 for the hand-held emulations: patch number (0 none) and level.
    uint8_t INST_INIT[4] = {}, INST_VOL[4] = {};
    uint8_t TS_FREQ_3N = 0;
    // The envelopes of the hand-held emulations (gu_emu.cpp).
    HhEmuState HH_EMU;
    // Whether a patch loaded on the noise column makes it follow tone column 2's pitch.
    bool HH_FOLLOWS_TONE(uint8_t patch) const;

    // --- card access (callers have interrupts off) ---
    void select_voice(uint8_t voice);
    void write8(uint8_t reg, uint8_t value);
    void write16(uint8_t reg, uint16_t value);
    uint8_t read8(uint8_t reg);
    uint16_t read16(uint8_t reg);
    void write_list(const uint8_t* list);
    void GF1_DELAY();
    void GRAVIS_POKE(uint32_t address, uint8_t value);
    uint8_t GRAVIS_PEEK(uint32_t address);

    // --- voice operations (by pattern column; the column's voice selected) ---
    void CV_LOADPATCH(int col, uint8_t patch, uint8_t effect, uint8_t data);
    void CV_KEYON(int col);
    void CV_KEYOFF(int col);
    void CV_LOADFREQ(int col, uint8_t note, uint8_t effect);
    static uint16_t CV_GETVOL(uint8_t level) { return VOL_TAB[level]; }
    void CV_RESETFREQ(int col);
    void CV_STOPVOLRAMP(int col);
    void CV_STOP();
    // The per-tick hand-held emulations (modes 1 and 2).
    void CV_GAMEBOY();
    void CV_TALISAND();

    // The card's interrupt handler (what the vector points at while the driver is set up).
    static void IRQ_HANDLER(void* self);

    static int voice_of(int col) { return gu_voices - 1 - col; }

private:
    friend class Sequencer<GuDriver, gu_voices>;
    using Ifx = void (GuDriver::*)(int col);
    static const Ifx IFX_JMPS[16];
    static const Ifx UPD_JMPS[16];

    // sequencer hooks
    void init_channels() {}
    void row_channel(int col, Slot s);
    void disabled_row(int col, Slot s);
    void tick_channel(int col);
    void after_tick();
    // In emulation mode offset 14 is unused: the records end where the raw records begin.
    uint16_t patch_count(const Segment& seg) const { return HH_PATCH_COUNT(seg, GU_MODE); }
    uint16_t pattern_count(const Segment& seg, uint16_t pdir) const
    {
        return rd16(seg, static_cast<uint16_t>(pdir - 2));
    }

    void out8(uint16_t offset, uint8_t value);
    uint8_t in8(uint16_t offset);
    void write_address(uint8_t high_reg, uint32_t address);
    void clear_pending();
    void GRAVIS_SETUP_IRQS();
    void GRAVIS_SHUTDOWN();
    void GRAVIS_FIND_MEM();
    void set_frequency(uint16_t f);
    uint16_t frequency();

    // DMA
    bool wide() const { return GRAV_DRAMDMA >= 4; }
    void SET_PCDMA();
    void dma_continue();
    void dma_finish();
    void dma_abort();
    bool wait_dma();

    void IFX_NONE(int) {}
    void IFX_ARP(int col);
    void IFX_PORTTO(int col);
    void IFX_VIBRATO(int col);
    void IFX_VOLRAMP(int col);
    void IFX_PATJMP(int col) { Sequencer::IFX_PATJMP(CHAN_INFO[col].data); }
    void IFX_VOLSET(int col);
    void IFX_PATBREAK(int) { Sequencer::IFX_PATBREAK(); }
    void IFX_SETSPEED(int col) { Sequencer::IFX_SETSPEED(CHAN_INFO[col].data); }
    void UPD_ARP(int col);
    void UPD_PORTUP(int col);
    void UPD_PORTDOWN(int col);
    void UPD_PORTTO(int col);
    void UPD_VIBRATO(int col);

    host::Board& board_;
    host::PortBus& bus_;
    host::VectorTable& ivt_;
    host::PhysicalMemory& memory_;
    bool installed_ = false;
    uint8_t vector_ = 0;
    uint8_t dma_control_ = 0;  // what 0x41 is armed with for the running upload
    uint32_t dma_source_ = 0;  // the upload's source as mapped
    bool mapped_ = false;
    bool row_note_ = false;  // the slot being processed has a note
};

}  // namespace drivers
