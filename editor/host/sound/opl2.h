// The OPL2 FM chip of the Sound Blaster, at the card's FM port pair (base + 8 index, base + 9
// data). The chip itself is one of AdPlug's emulator cores; register writes reach it at once and
// in order, so the settling reads a driver makes after each access cost nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "editor/host/ports/irq.h"
#include "editor/host/ports/portbus.h"
#include "editor/host/sound/chip.h"

class Copl;

namespace host {

enum class OplCore {
    nuked,   // accurate (the default)
    dosbox,  // fast
};

// Audio settings: TRAKO_OPL=nuked|dosbox chooses the core.
struct SoundSettings {
    OplCore core = OplCore::nuked;
    int rate = 44100;
};
SoundSettings sound_settings_from_env();
const char* core_name(OplCore core);
// "nuked" or "dosbox" (also "woody"); false for anything else.
bool parse_core(const std::string& text, OplCore& out);

// One emulated chip generating mono 16-bit samples, whatever the core writes natively.
class OplChip : public SoundChip {
public:
    OplChip(OplCore core, int rate);
    ~OplChip();
    OplChip(const OplChip&) = delete;
    OplChip& operator=(const OplChip&) = delete;

    void write(uint8_t reg, uint8_t value);
    // Generates n mono samples into out.
    void generate(int16_t* out, size_t n) override;
    uint32_t output_rate() const override { return static_cast<uint32_t>(rate_); }
    void reset();
    OplCore core() const { return core_; }
    int rate() const { return rate_; }

private:
    OplCore core_;
    int rate_;
    std::unique_ptr<Copl> opl_;
    // The Nuked core always writes interleaved stereo, two shorts a frame; DOSBox's is built mono.
    int core_channels_;
    std::vector<int16_t> scratch_;
};

// The chip's port pair. A write reaches the chip with interrupts off, so it never lands inside a
// block the machine is generating.
class Opl2Device : public PortDevice {
public:
    Opl2Device(OplChip& chip, InterruptLock& irq) : chip_(chip), irq_(irq) {}
    uint8_t read8(uint16_t port) override;
    void write8(uint16_t port, uint8_t value) override;
    // Called for every register write that reaches the chip (register capture).
    std::function<void(uint8_t reg, uint8_t value)> on_write;

private:
    OplChip& chip_;
    InterruptLock& irq_;
    uint8_t index_ = 0;
};

}  // namespace host
