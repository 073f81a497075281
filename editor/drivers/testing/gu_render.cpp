/*
 * Plays a module image on an emulated PC with an UltraSound and writes the sound to a WAV file.
 * The order is fixed: set up the driver, upload each sample and wait for it, start the timer and
 * the image, render, shut down.
 */
#include "editor/drivers/testing/gu_render.h"

#include "editor/drivers/gu_driver.h"
#include "editor/host/sound/pc.h"
#include "editor/host/sound/wav.h"

namespace drivers {

bool render_gu_image(const Segment& image, const std::vector<GuUpload>& samples,
                     const std::string& wav_path, const GuRender& how, std::string& error)
{
    host::PcOptions o;
    o.gus_memory = how.memory;
    host::Pc pc(std::move(o));
    GuDriver gu(pc.board(), pc.memory());
    if (!gu.GU_SETUP(pc.environment())) {
        error = "the headless PC's UltraSound does not answer";
        return false;
    }
    for (const GuUpload& s : samples) {
        auto u = gu.GU_SEND_SAMPLE(s.data.data(), static_cast<uint32_t>(s.data.size()), s.unit);
        // Patch records hold fixed card units, so a sample placed elsewhere would leave them
        // pointing at other data.
        if (!u || *u != s.unit) {
            error = "a sample does not fit where the image expects it";
            return false;
        }
        // Each source stays untouched until its transfer is done.
        if (!gu.GU_WAIT_SAMPLE()) {
            error = "an upload did not finish";
            return false;
        }
    }
    gu.GU_SET_TIMER();
    gu.GU_INIT(image, how.start);
    // The result is kept so that the driver is shut down after a failed render too.
    const bool ok = host::render_wav(pc.machine(), wav_path, how.seconds, error);
    gu.GU_SHUTDOWN();
    return ok;
}

}  // namespace drivers
