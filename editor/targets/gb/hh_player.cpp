/*
 * Owns the sound driver and the image it plays, and passes play, note and mute requests on to it.
 * start() creates the driver and kill() destroys it; between them ready_ is true, and the calls
 * that reach the driver check it first. type_ is the kind of image playing, or -1 when stopped.
 */
#include "editor/targets/gb/hh_player.h"

#include <algorithm>

#include "editor/drivers/gu_emu.h"
#include "editor/host/sound/pc.h"

namespace targets {

HhPlayer::HhPlayer(host::Pc* pc) : pc_(pc), image_(std::make_unique<drivers::Segment>())
{
    image_->fill(0);
}

HhPlayer::~HhPlayer() { kill(); }

bool HhPlayer::start(uint8_t mode)
{
    // A second start keeps the running driver.
    if (ready_) return true;
    if (!pc_) return false;
    driver_ = std::make_unique<drivers::GuDriver>(pc_->board(), pc_->memory());
    const int ok = mode == drivers::GU_MODE_GBOY
                       ? drivers::GU_INIT_GBEMU(*driver_, pc_->environment(), card_used_)
                       : drivers::GU_INIT_TSEMU(*driver_, pc_->environment(), card_used_);
    if (!ok) {
        driver_.reset();
        return false;
    }
    pc_->audio().start();
    ready_ = true;
    return true;
}

void HhPlayer::kill()
{
    // Makes a repeated kill harmless, as when the destructor follows an explicit one.
    if (!ready_) return;
    ready_ = false;
    type_ = -1;
    // The emulation is shut down through the driver, so the driver is released last.
    drivers::GU_KILL_HHEMU(*driver_);
    pc_->audio().stop();
    driver_.reset();
}

void HhPlayer::play(int type, int start)
{
    if (!ready_) return;
    type_ = type;
    driver_->GU_INIT(*image_, static_cast<uint16_t>(std::clamp(start, 0, 0xFFFF)));
}

void HhPlayer::stop()
{
    type_ = -1;
    if (ready_) driver_->GU_STOP();
}

void HhPlayer::send(int column, const core::pattern_word& w)
{
    if (!ready_ || type_ < 0) return;
    driver_->GU_PLAY_NOTE(static_cast<uint16_t>(column),
                          static_cast<uint16_t>(w.note | w.inst << 8),
                          static_cast<uint16_t>(w.fx | w.fxdata << 8));
}

void HhPlayer::mute(int column, bool off)
{
    // Bits run opposite to columns: column 0 has the highest voice bit. The atomic or/and changes
    // that bit alone.
    const int bit = drivers::gu_voices - 1 - column;
    if (!ready_ || column < 0 || bit < 0) return;
    if (off)
        driver_->GU_CHANDIS().fetch_or(static_cast<uint16_t>(1u << bit));
    else
        driver_->GU_CHANDIS().fetch_and(static_cast<uint16_t>(~(1u << bit)));
}

void HhPlayer::track(core::Dispatch& d)
{
    if (!ready_) return;
    d.TRK_PATPOS = static_cast<int16_t>(driver_->GU_PATPOS());
    // The driver gives a position in the list; the pattern number is the byte there in the image.
    const uint16_t plist = drivers::rd16(*image_, drivers::hdr_plist);
    d.TRK_PATNO = drivers::rd8(*image_, static_cast<uint16_t>(plist + driver_->GU_PLIDX()));
    const auto* eq = driver_->GU_EQUI();
    for (int col = 0; col < 4; ++col)
        meters[static_cast<size_t>(col)] =
            eq[drivers::GuDriver::voice_of(col)].load(std::memory_order_relaxed);
}

}  // namespace targets
