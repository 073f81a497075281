#include "editor/host/sound/opl2.h"

#include <adplug/nemuopl.h>
#include <adplug/wemuopl.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>

#include "editor/host/ports/irq.h"
#include "editor/host/sound/audio.h"

namespace host {

namespace {
constexpr size_t scratch_frames = 512;

// A value from the environment as it may be shown on a terminal: control bytes and bytes past
// ASCII become '?', and a long value is cut.
std::string printable(const char* v)
{
    std::string out;
    for (const char* p = v; *p && out.size() < 40; ++p) out += (*p >= 0x20 && *p < 0x7F) ? *p : '?';
    if (std::strlen(v) > out.size()) out += "...";
    return out;
}
}  // namespace

const char* core_name(OplCore core) { return core == OplCore::nuked ? "nuked" : "dosbox"; }

bool parse_core(const std::string& text, OplCore& out)
{
    if (text == "nuked") {
        out = OplCore::nuked;
        return true;
    }
    if (text == "dosbox" || text == "woody") {
        out = OplCore::dosbox;
        return true;
    }
    return false;
}

SoundSettings sound_settings_from_env()
{
    SoundSettings s;
    const char* v = std::getenv("TRAKO_OPL");
    if (!v || !*v || parse_core(v, s.core)) return s;
    // An unknown name keeps the accurate core, and the user is told, once for each name: the
    // settings are read again for every card, and a misspelt choice should not go unnoticed.
    static std::mutex m;
    static std::set<std::string> told;
    bool first = false;
    {
        std::lock_guard<std::mutex> g(m);
        first = told.insert(v).second;
    }
    if (first)
        sound_notice("TRAKO_OPL=" + printable(v) +
                     " is not a known OPL core (accepted: nuked, dosbox or woody): using nuked");
    return s;
}

OplChip::OplChip(OplCore core, int rate) : core_(core), rate_(rate)
{
    if (core == OplCore::nuked) {
        opl_ = std::make_unique<CNemuopl>(rate);
        core_channels_ = 2;
    } else {
        opl_ = std::make_unique<CWemuopl>(rate, true, false);
        core_channels_ = 1;
    }
    opl_->init();
    scratch_.resize(scratch_frames * static_cast<size_t>(core_channels_));
}

OplChip::~OplChip() = default;

void OplChip::write(uint8_t reg, uint8_t value) { opl_->write(reg, value); }

void OplChip::reset() { opl_->init(); }

void OplChip::generate(int16_t* out, size_t n)
{
    if (core_channels_ == 1) {
        // The mono core writes exactly n samples; feed it in pieces it is comfortable with.
        while (n > 0) {
            size_t k = std::min(n, scratch_frames);
            opl_->update(out, static_cast<int>(k));
            out += k;
            n -= k;
        }
        return;
    }
    while (n > 0) {
        size_t k = std::min(n, scratch_frames);
        opl_->update(scratch_.data(), static_cast<int>(k));
        // The chip runs in OPL2 mode: both sides carry the same signal.
        for (size_t i = 0; i < k; ++i) out[i] = scratch_[2 * i];
        out += k;
        n -= k;
    }
}

uint8_t Opl2Device::read8(uint16_t port)
{
    // Status register: no timer has fired.
    return (port & 1) ? 0xFF : 0x00;
}

void Opl2Device::write8(uint16_t port, uint8_t value)
{
    if ((port & 1) == 0) {
        index_ = value;
        return;
    }
    // The audio thread generates samples with interrupts off; a write from the foreground must
    // not interleave with it.
    InterruptsOff off(irq_);
    chip_.write(index_, value);
    chip_.touched();
    if (on_write) on_write(index_, value);
}

}  // namespace host
