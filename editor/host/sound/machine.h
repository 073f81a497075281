// The sound side of the emulated PC: the chips attached to it, mixed into one mono stream at the
// machine's rate, and the audio clock. Rendering n samples advances the machine's time by
// n / rate seconds; every divisor / 1,193,182 s of it the board's timer interrupt runs the
// handler in vector 8, on the thread that renders, with interrupts off.
//
// A chip whose output rate differs from the machine's is resampled (linearly); a chip at the
// machine's rate, alone, is passed through untouched. The machine's rate may change while it
// runs; the timer keeps its rate in machine time.
//
// render() runs every chip on every frame, as a render to a file or a test needs it to.
// render_live() is for the audio output: a chip that has been silent for a second with no write
// reaching it is not run (it adds silence; its time runs on through SoundChip::advance) until its
// port side is touched again, so an idle editor does not spend a core rendering silence.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "editor/host/ports/board.h"
#include "editor/host/sound/chip.h"

namespace host {

class SoundMachine {
public:
    SoundMachine(Board& board, int rate);
    ~SoundMachine();
    SoundMachine(const SoundMachine&) = delete;
    SoundMachine& operator=(const SoundMachine&) = delete;

    // Adds chip to the mix (from any thread; it takes the interrupt lock). The chip must stay
    // until detached.
    void attach(SoundChip& chip);
    void detach(SoundChip& chip);

    // Generates frames mono samples, raising the timer interrupt where it falls due.
    void render(int16_t* out, size_t frames) { run(out, frames, false); }
    // The same for the live output: chips that have gone quiet are skipped.
    void render_live(int16_t* out, size_t frames)
    {
        run(out, frames, idle_sleep_.load(std::memory_order_relaxed));
    }
    // Runs time on by frames samples and throws the sound away.
    void skip(size_t frames);

    int rate() const { return rate_.load(std::memory_order_relaxed); }
    // From any thread; takes effect at the next block the machine renders.
    void set_rate(int rate);

    // Read from any thread.
    uint64_t frames() const { return frames_.load(std::memory_order_relaxed); }
    uint64_t timer_interrupts() const { return irqs_.load(std::memory_order_relaxed); }
    // Frames of live output in which no chip ran.
    uint64_t idle_frames() const { return idle_.load(std::memory_order_relaxed); }

    // A chip left silent this many seconds with no write is let sleep on the live path.
    static constexpr int quiet_seconds = 1;
    // Off: the live path runs every chip on every frame too (for measuring what sleeping saves).
    void set_idle_sleep(bool on) { idle_sleep_.store(on, std::memory_order_relaxed); }

private:
    struct Input {
        SoundChip* chip = nullptr;
        uint64_t touches = 0;
        uint64_t quiet = 0;  // frames of exact silence since the last write
        bool asleep = false;
        // Resampling: the position between prev and next, in units of 1 / rate of a sample.
        uint64_t frac = 0;
        int16_t prev = 0, next = 0;
        bool primed = false;
    };

    void run(int16_t* out, size_t frames, bool live);
    void apply_rate();
    void mix(int16_t* out, size_t k, bool live);
    void pull(Input& in, int16_t* out, size_t k);
    void rest(Input& in, size_t k);
    void note_output(Input& in, const int16_t* s, size_t k, bool live);

    Board& board_;
    std::atomic<int> rate_;
    std::atomic<int> wanted_rate_;
    std::vector<std::unique_ptr<Input>> inputs_;  // under the interrupt lock
    std::vector<int16_t> chip_buf_, part_;
    std::vector<int32_t> acc_;
    std::atomic<uint64_t> frames_{0};
    std::atomic<uint64_t> irqs_{0};
    std::atomic<uint64_t> idle_{0};
    std::atomic<bool> idle_sleep_{true};
    // Time since the last timer interrupt, in units of 1 / (1,193,182 x rate) s.
    uint64_t phase_ = 0;
    uint32_t last_divisor_ = 0;
};

}  // namespace host
