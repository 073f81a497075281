/*
 * Assembles the emulated PC from its options and takes it down again. The constructor picks a
 * clock, puts the cards on the board's bus, then attaches the sound chips to the machine; a sound
 * card whose ports are taken is left out and its pointer stays null. Waits on the board come back
 * here, to be slept through or rendered away.
 */
#include "editor/host/sound/pc.h"

#include "editor/host/sound/blaster.h"
#include "editor/host/sound/ultrasnd.h"

namespace host {

PcOptions PcOptions::live()
{
    PcOptions o;
    o.audio = AudioMode::device;
    o.sound = sound_settings_from_env();
    o.environment = dos_environment_block();
    o.console = console_from_env();
    o.snes_link = snes_link_from_env();
    std::string complaint;
    o.gus_memory = gf1_config_from_env(&complaint);
    if (!complaint.empty()) sound_notice(complaint);
    return o;
}

Clock& Pc::pick_clock(PcOptions& o, std::unique_ptr<Clock>& own, ManualClock*& manual)
{
    // A caller's clock wins whatever the audio mode, and manual stays null even if that clock is a
    // ManualClock.
    if (o.clock) return *o.clock;
    if (o.audio == AudioMode::none) {
        auto m = std::make_unique<ManualClock>();
        manual = m.get();
        own = std::move(m);
    } else {
        own = std::make_unique<SteadyClock>();
    }
    return *own;
}

// own_clock_ and manual_ must stay declared ahead of board_: pick_clock fills them while board_ is
// being initialised.
Pc::Pc(PcOptions o)
    : settings_(o.sound),
      board_(pick_clock(o, own_clock_, manual_)),
      environment_(std::move(o.environment)),
      pds_(o.console ? std::move(o.console) : std::make_unique<NoConsole>()),
      snes_link_(o.snes_link ? std::move(o.snes_link) : std::make_unique<SnesLink>()),
      machine_(board_, o.sound.rate),
      audio_(machine_, o.audio)
{
    pds_.attach(board_.bus);
    dma_.attach(board_.bus);
    board_.waiter = [this](uint64_t us) { wait(us); };
    if (o.opl2) add_opl2(o);
    if (o.ultrasound) add_ultrasound(o.gus_memory);
}

void Pc::add_opl2(const PcOptions& o)
{
    if (auto v = find_env(environment_, "BLASTER="))
        if (auto s = parse_blaster(*v)) sb_base_ = s->base;
    opl_chip_ = std::make_unique<OplChip>(o.sound.core, o.sound.rate);
    opl_ = std::make_unique<Opl2Device>(*opl_chip_, board_.irq);
    try {
        board_.bus.attach(static_cast<uint16_t>(sb_base_ + 8), static_cast<uint16_t>(sb_base_ + 9),
                          *opl_);
    } catch (...) {
        // A BLASTER base over another card's ports: the card is not there.
        opl_.reset();
        // Cleared too, so that opl_chip() returns null and the destructor has nothing to detach.
        opl_chip_.reset();
        return;
    }
    machine_.attach(*opl_chip_);
}

void Pc::add_ultrasound(const Gf1Config& memory)
{
    if (auto v = find_env(environment_, "ULTRASND="))
        if (auto s = parse_ultrasnd(*v)) gus_setting_ = *s;
    try {
        gus_ = std::make_unique<UltraSound>(board_, dma_, gus_setting_, memory);
    } catch (...) {
        return;  // an ULTRASND base over another card's ports: the card is not there
    }
    machine_.attach(*gus_);
}

void Pc::wait(uint64_t us)
{
    if (audio_.running()) {
        board_.clock.sleep_us(us);
        return;
    }
    // The remainder is carried so that short waits add up: at 44100 Hz a wait of 1000 us owes
    // 44,100,000 millionths, which runs 44 frames and keeps 100,000, so the tenth such wait runs
    // 45.
    wait_owed_ += us * static_cast<uint64_t>(machine_.rate());
    const uint64_t frames = wait_owed_ / 1000000;
    wait_owed_ %= 1000000;
    machine_.skip(static_cast<size_t>(frames));
}

Pc::~Pc()
{
    // The audio output renders through the machine, so it stops before the chips being mixed are
    // detached and freed.
    audio_.stop();
    board_.waiter = nullptr;
    if (gus_) machine_.detach(*gus_);
    gus_.reset();
    dma_.detach(board_.bus);
    if (opl_chip_) machine_.detach(*opl_chip_);
    if (opl_) board_.bus.detach(*opl_);
    board_.bus.detach(pds_);
}

}  // namespace host
