// An UltraSound module file played headless: the target's own reader checks the file, every
// sample is uploaded into card memory (a sample the card cannot hold plays silent, as in the
// editor), and the sample engine plays the file's image from a list entry on a given PC. For
// programs that render modules without the editor (trako-render) and for tests.
//
//     host::Pc pc;                        // headless
//     targets::GuModulePlayer player(pc);
//     if (!player.load(file_bytes, error)) ...;
//     player.start(0);
//     player.render(buf, frames, [](int entry, int row) { ... });   // rows as they are read
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "editor/drivers/image.h"

namespace drivers {
class GuDriver;
}
namespace host {
class Pc;
}

namespace targets {

class GuModulePlayer {
public:
    // The PC (with its UltraSound) must outlive the player.
    explicit GuModulePlayer(host::Pc& pc);
    ~GuModulePlayer();
    GuModulePlayer(const GuModulePlayer&) = delete;
    GuModulePlayer& operator=(const GuModulePlayer&) = delete;

    // Sets the card up, reads the whole module file (magic included) and uploads its samples.
    // False with the reason in error: no card, or a file the editor would refuse.
    bool load(std::span<const uint8_t> file, std::string& error);
    // Starts the image at pattern-list entry `entry` (an entry past the list starts at 0).
    void start(uint16_t entry = 0);
    void stop();
    // Renders frames at the machine's rate. on_row, when given, is called with the list entry
    // and row of every row the engine reads, in order.
    void render(int16_t* out, size_t frames, const std::function<void(int, int)>& on_row = {});

    // Samples that did not fit on the card and play silent.
    int silent_samples() const { return silent_; }
    drivers::GuDriver& driver() { return *driver_; }
    const drivers::Segment& image() const { return *image_; }

private:
    host::Pc& pc_;
    std::unique_ptr<drivers::GuDriver> driver_;
    std::unique_ptr<drivers::Segment> image_;
    bool set_up_ = false;
    int silent_ = 0;
    int last_entry_ = -1, last_left_ = -1;
};

}  // namespace targets
