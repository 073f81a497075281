// The emulated PC: one per program (the editor, trako-render) and one per test that needs one.
// It owns the main board (port bus, vector table, 8253, 8259s, interrupt lock, clock), the
// parallel card of the console link, the Super NES link's byte sink, the 8237 DMA pair over the
// PC's physical memory, the sound machine with the Sound Blaster's OPL2 at the BLASTER base of
// its environment and the UltraSound's GF1 at the ULTRASND base, and the audio output. Drivers,
// the link and the targets are handed the PC (or its board); nothing reaches for a process-wide
// one.
//
// A headless PC (the default options) has a clock that moves only when told or slept on, the
// cards' usual environment, no console and an audio output that starts nothing: its machine runs
// only when a test renders it. PcOptions::live() is the program's: the system clock, the
// process's environment, TRAKO_OPL, TRAKO_PDS, TRAKO_SNES_LINK, TRAKO_GUS_MEMORY and the audio
// device.
//
// A driver's wait for its card (Board::wait_us) sleeps while the audio output runs the machine;
// with none running, it runs the machine on by the time waited instead, so the card gets there.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "editor/host/dma/dma.h"
#include "editor/host/dma/memory.h"
#include "editor/host/gf1/gf1.h"
#include "editor/host/pds/card.h"
#include "editor/host/ports/board.h"
#include "editor/host/ports/clock.h"
#include "editor/host/snes/link.h"
#include "editor/host/sound/audio.h"
#include "editor/host/sound/env.h"
#include "editor/host/sound/gus.h"
#include "editor/host/sound/machine.h"
#include "editor/host/sound/opl2.h"

namespace host {

struct PcOptions {
    AudioMode audio = AudioMode::none;
    SoundSettings sound;
    // The DOS environment block the drivers read their settings from.
    std::string environment = headless_environment_block();
    // The far side of the parallel card; null: no console.
    std::unique_ptr<ConsoleEnd> console;
    // The Super NES link; null: one that discards.
    std::unique_ptr<SnesLink> snes_link;
    // A clock of the caller's (it must outlive the PC); null: the PC's own, stepped by hand when
    // the audio is none, the system's otherwise.
    Clock* clock = nullptr;
    // The Sound Blaster's OPL2 at the BLASTER base (0x220 when that is unset or unusable).
    bool opl2 = true;
    // The UltraSound at the ULTRASND setting ("240,1,1,5,7" when that is unset or unusable), with
    // this much card memory.
    bool ultrasound = true;
    Gf1Config gus_memory;

    static PcOptions headless() { return {}; }
    static PcOptions live();
};

class Pc {
public:
    explicit Pc(PcOptions options = PcOptions::headless());
    ~Pc();
    Pc(const Pc&) = delete;
    Pc& operator=(const Pc&) = delete;

    Board& board() { return board_; }
    PortBus& bus() { return board_.bus; }
    VectorTable& ivt() { return board_.ivt; }
    Clock& clock() { return board_.clock; }
    InterruptLock& irq() { return board_.irq; }
    // The clock of a headless PC that made its own; null otherwise.
    ManualClock* manual_clock() { return manual_; }
    const std::string& environment() const { return environment_; }

    PdsCard& pds() { return pds_; }
    SnesLink& snes_link() { return *snes_link_; }
    SoundMachine& machine() { return machine_; }
    AudioOut& audio() { return audio_; }
    // The OPL2 card; null when the PC was made without one.
    OplChip* opl_chip() { return opl_chip_.get(); }
    Opl2Device* opl() { return opl_.get(); }
    uint16_t sb_base() const { return sb_base_; }
    OplCore core() const { return settings_.core; }
    // The UltraSound; null when the PC was made without one or its ports were taken.
    UltraSound* ultrasound() { return gus_.get(); }
    // Where the card is (or would have been).
    const UltrasndSetting& gus_setting() const { return gus_setting_; }
    PhysicalMemory& memory() { return memory_; }
    Dma8237Pair& dma() { return dma_; }

private:
    static Clock& pick_clock(PcOptions& o, std::unique_ptr<Clock>& own, ManualClock*& manual);
    void add_opl2(const PcOptions& o);
    void add_ultrasound(const Gf1Config& memory);
    void wait(uint64_t us);

    SoundSettings settings_;
    std::unique_ptr<Clock> own_clock_;
    ManualClock* manual_ = nullptr;
    Board board_;
    std::string environment_;
    PdsCard pds_;
    std::unique_ptr<SnesLink> snes_link_;
    SoundMachine machine_;
    uint16_t sb_base_ = 0x220;
    std::unique_ptr<OplChip> opl_chip_;
    std::unique_ptr<Opl2Device> opl_;
    PhysicalMemory memory_;
    Dma8237Pair dma_{memory_};
    UltrasndSetting gus_setting_;
    std::unique_ptr<UltraSound> gus_;
    uint64_t wait_owed_ = 0;  // frames owed to waits, in millionths
    AudioOut audio_;
};

}  // namespace host
