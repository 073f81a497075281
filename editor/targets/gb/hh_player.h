// The UltraSound under a hand-held target: the driver in an emulation mode on the PC's card, the
// 64 KB image it plays, and what the editor reads back (play position, level meters).
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "editor/core/dispatch.h"
#include "editor/core/pattern.h"
#include "editor/drivers/gu_driver.h"
#include "editor/drivers/image.h"

namespace host {
class Pc;
}  // namespace host

namespace targets {

class HhPlayer {
public:
    // pc: null for none (nothing can be started then). It must outlive the player.
    explicit HhPlayer(host::Pc* pc);
    ~HhPlayer();
    HhPlayer(const HhPlayer&) = delete;
    HhPlayer& operator=(const HhPlayer&) = delete;

    // Starts the emulation of the mode (GU_MODE_GBOY or GU_MODE_TALIS); false when it cannot.
    bool start(uint8_t mode);
    void kill();
    bool ready() const { return ready_; }

    // Plays the image built into image() from list entry start.
    void play(int type, int start);
    void stop();
    int playing_type() const { return type_; }
    // A converted word into the column's incoming-note slot.
    void send(int column, const core::pattern_word& w);
    void mute(int column, bool off);
    // TRK_PATNO, TRK_PATPOS and the meters of columns 0-3 (voices 13, 12, 11, 10).
    void track(core::Dispatch& d);

    drivers::Segment& image() { return *image_; }
    drivers::GuDriver* driver() { return ready_ ? driver_.get() : nullptr; }
    uint16_t card_used() const { return card_used_; }
    // The editor's meters of the four columns.
    std::array<uint8_t, 32> meters{};

private:
    host::Pc* pc_;
    std::unique_ptr<drivers::Segment> image_;
    std::unique_ptr<drivers::GuDriver> driver_;
    bool ready_ = false;
    int type_ = -1;
    uint16_t card_used_ = 0;
};

}  // namespace targets
