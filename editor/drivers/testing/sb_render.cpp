/*
 * Plays a module image on an emulated PC with a Sound Blaster and writes a WAV file, with an
 * optional capture of the OPL register writes. The capture hook is installed before the driver is
 * set up, so writes made from then on are recorded.
 */
#include "editor/drivers/testing/sb_render.h"

#include "editor/drivers/sb_driver.h"
#include "editor/host/sound/dro.h"
#include "editor/host/sound/pc.h"
#include "editor/host/sound/wav.h"

namespace drivers {

bool render_sb_image(const Segment& image, const std::string& wav_path, const SbRender& how,
                     std::string& error)
{
    host::PcOptions o;
    o.sound = how.sound;
    host::Pc pc(std::move(o));
    host::SoundMachine& machine = pc.machine();
    host::DroWriter dro;
    if (!how.dro_path.empty())
        pc.opl()->on_write = [&](uint8_t reg, uint8_t value) {
            // Time in milliseconds from frames rendered: 22050 frames at 44100 Hz give 500.
            dro.add(machine.frames() * 1000 / static_cast<uint64_t>(machine.rate()), reg, value);
        };
    SbDriver sb(pc.board());
    if (!sb.SB_SETUP(pc.environment())) {
        error = "the headless PC has no Sound Blaster setting";
        return false;
    }
    sb.SB_SET_TIMER();
    sb.SB_INIT(image, how.start);
    if (!host::render_wav(machine, wav_path, how.seconds, error)) return false;
    sb.SB_STOP();
    if (!how.dro_path.empty()) {
        // Same unit as the write times, so the capture spans the whole render.
        dro.end_at(static_cast<uint64_t>(how.seconds * 1000));
        if (!dro.save(how.dro_path, error)) return false;
    }
    return true;
}

}  // namespace drivers
