/*
 * Connects the FM driver to an emulated Sound Blaster, either live at the BLASTER base with audio
 * output, or headless on a port bus and vector table of its own, so that a render leaves the
 * running program's card alone.
 */
#include "editor/drivers/sb_card.h"

#include "editor/drivers/blaster.h"
#include "editor/drivers/sb_driver.h"
#include "editor/host/sound/dro.h"
#include "editor/host/sound/env.h"
#include "editor/host/sound/wav.h"

namespace drivers {

uint16_t blaster_base()
{
    std::string block = host::dos_environment_block();
    if (auto v = find_env(block, "BLASTER="))
        if (auto s = parse_blaster(*v)) return s->base;
    return 0x220;
}

SbCard::SbCard(host::SoundSettings settings)
    : base_(blaster_base()), machine_(settings, base_), out_(machine_)
{}

SbCard::~SbCard() { out_.stop(); }

bool render_sb_image(const Segment& image, const std::string& wav_path, const SbRender& how,
                     std::string& error)
{
    host::PortBus bus;
    host::VectorTable ivt{bus};
    host::SoundMachine machine(how.sound, 0x220, bus, ivt);
    host::DroWriter dro;
    if (!how.dro_path.empty())
        machine.opl().on_write = [&](uint8_t reg, uint8_t value) {
            // Frames to milliseconds: frame 22050 at 44100 Hz is stamped 500.
            dro.add(machine.frames() * 1000 / static_cast<uint64_t>(machine.rate()), reg, value);
        };
    // Created after the machine and the bus, and so destroyed before them: the destructor still
    // writes the timer ports.
    auto sb = std::make_unique<SbDriver>(bus, ivt);
    std::string env("BLASTER=A220 I5 D1 T3\0\0", 23);
    sb->SB_SETUP(env);
    sb->SB_SET_TIMER();
    sb->SB_INIT(image, how.start);
    if (!host::render_wav(machine, wav_path, how.seconds, error)) return false;
    sb->SB_STOP();
    if (!how.dro_path.empty()) {
        dro.end_at(static_cast<uint64_t>(how.seconds * 1000));
        if (!dro.save(how.dro_path, error)) return false;
    }
    return true;
}

}  // namespace drivers
