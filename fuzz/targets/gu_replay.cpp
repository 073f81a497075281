// The UltraSound replay engine playing an arbitrary image for some hundred ticks, with notes fed
// to it on the way, on a PC of its own: the plain sample engine, or the Gameboy or Talisand
// emulation on it, started as their targets start them, with sample data in card memory where
// the targets upload theirs, and the GF1 playing what the engine programmed.
//
// The input: the image (into a zeroed 64 KB segment), then optionally "=SMP=" and sample data in
// pieces, themselves separated by "=SMP="; each piece is uploaded after the one before, from
// unit 2 for the plain engine (as the UltraSound target fills the card) and above the
// emulation's waves otherwise (where the Gameboy's waveforms go). The last byte chooses:
//   bits 0-1  the variant: plain (0 and 3), Gameboy (1), Talisand (2)
//   bits 2-3  the pattern-list entry to start from
//   bits 4-5  the card memory: 1 to 4 banks of 256 KB
//   bit 6     the card's DMA channel and interrupt: 1 and 5, or 5 (words) and 11 (second 8259)
//   bit 7     the ticks: by hand as the driver's tests run them, a little sound rendered after
//             each; or from the card's timer as the programs run, the card running 20 ms a tick
//             and the end of each rendered
//
// What must hold: the card sets up and the emulations start; an upload the driver accepts lies
// within the card's memory and reads back as sent, and units 0 and 1 stay zero; no voice beyond
// the driver's 14 is touched; while the image plays, the published position is an entry of its
// list; after the stop every voice is silent; after the shut-down the card's timer is off and its
// interrupt vector is the one the driver found.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "editor/drivers/gu_driver.h"
#include "editor/drivers/gu_emu.h"
#include "editor/drivers/image.h"
#include "editor/host/ports/irq.h"
#include "editor/host/sound/pc.h"
#include "fuzz/harness/harness.h"

namespace {

constexpr int TICKS = 400;
constexpr int MAX_PIECES = 16;
constexpr uint16_t FIRST_UNIT = 2;  // units 0 and 1 are never given to a sample
constexpr size_t FRAMES_AFTER_TICK = 32;

std::string environment(bool words)
{
    std::string b = "PATH=/bin";
    b += '\0';
    b += words ? "ULTRASND=240,5,5,11,7" : "ULTRASND=240,1,1,5,7";
    b += '\0';
    b += '\0';
    return b;
}

// Uploads each piece after the one before, from unit, as the targets do: a piece the card cannot
// hold is skipped. What the driver accepts must be on the card as it was sent.
void upload(host::Pc& pc, drivers::GuDriver& gu, fuzz::Bytes samples, uint16_t unit)
{
    uint32_t used = unit;
    for (int n = 0; n < MAX_PIECES && !samples.empty() && used <= 0xFFFF; ++n) {
        const fuzz::Split s = fuzz::split_at(samples, "=SMP=");
        samples = s.second;
        const fuzz::Bytes piece = s.first;
        const auto len = static_cast<uint32_t>(piece.size());
        const auto u = gu.GU_SEND_SAMPLE(piece.data(), len, static_cast<uint16_t>(used));
        if (!gu.GU_WAIT_SAMPLE()) __builtin_trap();  // the headless card always gets there
        if (!u) continue;
        const uint32_t units = (len + 15) / 16;
        if (*u < used || (units > 0 && *u + units - 1 > gu.GU_MEMTOP)) __builtin_trap();
        {
            host::InterruptsOff off(pc.irq());
            const host::Gf1& chip = pc.ultrasound()->chip();
            for (uint32_t i = 0; i < len; ++i)
                if (chip.peek(*u * 16u + i) != piece[i]) __builtin_trap();
        }
        used = *u + units;
    }
}

void check_position(host::Pc& pc, drivers::GuDriver& gu)
{
    host::InterruptsOff off(pc.irq());
    if (gu.CV_PLAYING && gu.GU_PLIDX() >= gu.list_length()) __builtin_trap();
    if (gu.GU_PATPOS() > drivers::GuDriver::rows_in_pattern) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const uint8_t choice = size > 0 ? data[size - 1] : 0;
    const fuzz::Bytes body(data, size > 0 ? size - 1 : 0);
    const int variant = choice & 3;
    const uint8_t mode = variant == 1   ? drivers::GU_MODE_GBOY
                         : variant == 2 ? drivers::GU_MODE_TALIS
                                        : drivers::GU_MODE_NONE;
    const auto start = static_cast<uint16_t>((choice >> 2) & 3);
    const bool words = choice & 0x40, by_timer = choice & 0x80;

    host::PcOptions o;
    o.environment = environment(words);
    o.opl2 = false;
    o.gus_memory.banks = ((choice >> 4) & 3) + 1u;
    host::Pc pc(std::move(o));
    if (!pc.ultrasound()) __builtin_trap();
    // The driver's voices are the first 14: nothing may reach a voice register of another.
    pc.ultrasound()->chip().on_write = [](uint8_t voice, uint8_t reg, uint16_t) {
        if (reg <= 0x0D && voice >= drivers::gu_voices) __builtin_trap();
    };
    const uint8_t vector = words ? 0x73 : 0x0D;
    const host::InterruptVector found = pc.ivt().get(vector);

    const fuzz::Split split = fuzz::split_at(body, "=SMP=");
    auto seg = std::make_unique<drivers::Segment>();
    seg->fill(0);
    std::copy_n(split.first.data(), std::min(split.first.size(), seg->size()), seg->begin());

    {
        drivers::GuDriver gu(pc.board(), pc.memory());
        // The start as the targets make it: the card with its timer running, then the samples.
        uint16_t card_used = FIRST_UNIT;
        if (mode == drivers::GU_MODE_NONE) {
            if (gu.GU_SETUP(pc.environment()) != 1) __builtin_trap();
            gu.GU_SET_TIMER();
        } else {
            const int ok = mode == drivers::GU_MODE_GBOY
                               ? drivers::GU_INIT_GBEMU(gu, pc.environment(), card_used)
                               : drivers::GU_INIT_TSEMU(gu, pc.environment(), card_used);
#ifdef TRAKO_NO_HANDHELD_EMU
            // This build carries no emulation: nothing may have been left running.
            if (ok || gu.irq_installed() || gu.timer_running()) __builtin_trap();
            return 0;
#else
            if (!ok) __builtin_trap();
#endif
        }
        if (split.has_second) upload(pc, gu, split.second, card_used);
        // By hand, the engine's ticks come from here alone.
        if (!by_timer) gu.GU_STOP_TIMER();

        gu.GU_INIT(*seg, start);
        // A tick of the card's timer is 20 ms: most of it the card runs on without sound, as the
        // machine lets a quiet card run (the voices move, ramp and interrupt all the same); the
        // end of it is rendered.
        host::UltraSound& card = *pc.ultrasound();
        const size_t tick_frames = card.output_rate() / 50;
        std::vector<int16_t> sound(256);
        const int columns = mode == drivers::GU_MODE_NONE ? drivers::gu_voices : 4;
        for (int t = 0; t < TICKS; ++t) {
            if (t % 50 == 25 && !body.empty()) {
                auto at = [&](size_t k) {
                    return body[(static_cast<size_t>(t) + k) % body.size()];
                };
                gu.GU_PLAY_NOTE(static_cast<uint16_t>(at(0) % columns),
                                static_cast<uint16_t>(at(1) | at(2) << 8),
                                static_cast<uint16_t>(at(3) | at(4) << 8));
            }
            if (t % 100 == 75 && !body.empty())  // a column muted or heard again
                gu.GU_CHANDIS().fetch_xor(static_cast<uint16_t>(
                    1u << (drivers::gu_voices - 1 -
                           body[static_cast<size_t>(t) % body.size()] % columns)));
            if (by_timer) {
                card.advance(tick_frames - FRAMES_AFTER_TICK);
            } else {
                host::InterruptsOff off(pc.irq());
                gu.CV_MAIN();
            }
            pc.machine().render(sound.data(), FRAMES_AFTER_TICK);
            check_position(pc, gu);
        }

        // Stopped, every voice is silent at once.
        gu.GU_STOP();
        pc.machine().render(sound.data(), sound.size());
        for (int16_t v : sound)
            if (v != 0) __builtin_trap();

        if (mode == drivers::GU_MODE_NONE) {
            gu.GU_STOP_TIMER();
            gu.GU_STOP();
            gu.GU_SHUTDOWN();
        } else {
            drivers::GU_KILL_HHEMU(gu);
        }
        if (gu.timer_running() || gu.irq_installed() || gu.upload_running()) __builtin_trap();
        host::InterruptsOff off(pc.irq());
        if (pc.ivt().get(vector) != found) __builtin_trap();
        // Idle voices rest on address 0: the two units no sample is given stay silent.
        for (uint32_t a = 0; a < FIRST_UNIT * 16u; ++a)
            if (pc.ultrasound()->chip().peek(a) != 0) __builtin_trap();
    }
    return 0;
}
