// The emulated Sound Blaster the FM driver plays on, and a headless render of a module image.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "editor/drivers/image.h"
#include "editor/host/sound/audio.h"
#include "editor/host/sound/machine.h"

namespace drivers {

// The card of the running program: the sound machine at the BLASTER base on the program's port
// bus and vector table, and its audio output. Create it before SB_SETUP and keep it while the
// target is selected.
class SbCard {
public:
    explicit SbCard(host::SoundSettings settings = host::sound_settings_from_env());
    ~SbCard();
    SbCard(const SbCard&) = delete;
    SbCard& operator=(const SbCard&) = delete;

    // Starts the sound; true when a device plays it, false when it runs silently.
    bool start() { return out_.start(); }
    void stop() { out_.stop(); }
    host::SoundMachine& machine() { return machine_; }
    uint16_t base() const { return base_; }

private:
    uint16_t base_;
    host::SoundMachine machine_;
    host::AudioOut out_;
};

// The BLASTER base of the program's environment (0x220 when unset or unusable).
uint16_t blaster_base();

struct SbRender {
    host::SoundSettings sound;
    double seconds = 10;
    uint16_t start = 0;    // pattern-list entry to start from
    std::string dro_path;  // also write the register capture here, when set
};

// Plays image from start on a machine of its own and writes seconds of it to wav_path.
bool render_sb_image(const Segment& image, const std::string& wav_path, const SbRender& how,
                     std::string& error);

}  // namespace drivers
