/*
 * Plays a module file through the UltraSound driver without the editor. load has the file parsed,
 * sets the card up the first time, copies the image and writes each uploaded sample's card address
 * into its record; start hands that image to the driver. render then runs the machine and finds
 * rows by watching the driver's entry and row counters. Until a load has set the card up, start
 * and stop do nothing.
 */
#include "editor/targets/gu/gu_player.h"

#include <algorithm>
#include <cstring>

#include "editor/drivers/gu_driver.h"
#include "editor/host/ports/irq.h"
#include "editor/host/sound/pc.h"
#include "editor/targets/gu/gu_module.h"
#include "editor/targets/gu/gu_target.h"

namespace targets {

namespace {

// Rows are looked for after every piece this long (under a millisecond; ticks are 20 ms).
constexpr size_t ROW_PIECE = 32;

}  // namespace

GuModulePlayer::GuModulePlayer(host::Pc& pc)
    : pc_(pc),
      driver_(std::make_unique<drivers::GuDriver>(pc.board(), pc.memory())),
      image_(std::make_unique<drivers::Segment>())
{}

GuModulePlayer::~GuModulePlayer()
{
    if (!set_up_) return;
    driver_->GU_STOP_TIMER();
    driver_->GU_STOP();
    driver_->GU_SHUTDOWN();
}

bool GuModulePlayer::load(std::span<const uint8_t> file, std::string& error)
{
    GuLoaded m;
    // Parsed before the card is touched, so a refused file leaves the earlier module as it was.
    if (!GU_PARSE_MODULE(file, nullptr, GU_CHANNELS, m, error)) return false;
    if (!set_up_) {
        if (!pc_.ultrasound() || !driver_->GU_SETUP(pc_.environment())) {
            error = TXT_GU_INIT_FAILED;
            return false;
        }
        driver_->GU_SET_TIMER();
        set_up_ = true;
    }
    driver_->GU_STOP();
    std::fill(image_->begin(), image_->end(), uint8_t{0});
    std::copy(file.begin(), file.begin() + m.image_size, image_->begin());
    const uint16_t ptch = drivers::rd16(*image_, drivers::hdr_ptch);
    uint32_t used = GU_FIRST_UNIT;
    silent_ = 0;
    for (size_t i = 0; i < m.patches.size(); ++i) {
        gu_patch& p = m.patches[i];
        const std::span<const uint8_t> data = m.data[i];
        // A patch without data has nothing to upload and is not counted as silent.
        bool on_card = data.empty();
        if (!data.empty() && used <= 0xFFFF) {
            const auto u = driver_->GU_SEND_SAMPLE(data.data(), static_cast<uint32_t>(data.size()),
                                                   static_cast<uint16_t>(used));
            if (u && driver_->GU_WAIT_SAMPLE()) {
                p.gstrt = *u;
                // Rounded up to whole 16-byte units: 1000 bytes at unit 2 take 63, so the next
                // sample goes to 65. A failed upload leaves used alone, and a smaller sample may
                // still fit.
                used = *u + static_cast<uint32_t>(data.size() + 15) / 16;
                on_card = true;
            }
        }
        if (!on_card) ++silent_;
        const auto rec = GU_PATCH_RECORD(p, !on_card);
        std::memcpy(image_->data() + ptch + GU_RECORD_BYTES * i, rec.data(), rec.size());
    }
    return true;
}

void GuModulePlayer::start(uint16_t entry)
{
    if (!set_up_) return;
    driver_->GU_INIT(*image_, entry);
    host::InterruptsOff off(pc_.irq());
    last_entry_ = driver_->PLIDX_OUT.load();
    last_left_ = driver_->CV_PATCNT;
}

void GuModulePlayer::stop()
{
    if (set_up_) driver_->GU_STOP();
}

void GuModulePlayer::render(int16_t* out, size_t frames,
                            const std::function<void(int, int)>& on_row)
{
    if (!on_row) {
        pc_.machine().render(out, frames);
        return;
    }
    while (frames > 0) {
        const size_t n = std::min(frames, ROW_PIECE);
        pc_.machine().render(out, n);
        out += n;
        frames -= n;
        int entry, left;
        bool playing;
        {
            // Read together with interrupts off so that entry and row belong to the same moment;
            // the block ends before on_row is called.
            host::InterruptsOff off(pc_.irq());
            entry = driver_->PLIDX_OUT.load();
            left = driver_->CV_PATCNT;
            playing = driver_->CV_PLAYING != 0;
        }
        // A left equal to rows_in_pattern is row 0. The entry is compared too, for a move to
        // another entry that leaves the count unchanged.
        if (playing && (entry != last_entry_ || left != last_left_))
            on_row(entry, drivers::GuDriver::rows_in_pattern - left);
        last_entry_ = entry;
        last_left_ = left;
    }
}

}  // namespace targets
