// The emulated PC: one per program (the editor, trako-render) and one per test that needs one.
// It owns the main board (port bus, vector table, 8253, 8259, interrupt lock, clock), the
// parallel card of the console link, the Super NES link's byte sink, the sound machine with the
// Sound Blaster's OPL2 at the BLASTER base of its environment, and the audio output. Drivers, the
// link and the targets are handed the PC (or its board); nothing reaches for a process-wide one.
//
// A headless PC (the default options) has a clock that moves only when told or slept on, the
// cards' usual environment, no console and an audio output that starts nothing: its machine runs
// only when a test renders it. PcOptions::live() is the program's: the system clock, the
// process's environment, TRAKO_OPL, TRAKO_PDS, TRAKO_SNES_LINK and the audio device.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "editor/host/pds/card.h"
#include "editor/host/ports/board.h"
#include "editor/host/ports/clock.h"
#include "editor/host/snes/link.h"
#include "editor/host/sound/audio.h"
#include "editor/host/sound/env.h"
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

private:
    static Clock& pick_clock(PcOptions& o, std::unique_ptr<Clock>& own, ManualClock*& manual);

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
    AudioOut audio_;
};

}  // namespace host
