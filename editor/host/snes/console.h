// The Super NES console's end of the development link, as snes-console plays it: the framed
// stream (stream.h) is taken apart, every command is logged in one line and applied to a 64 KB
// image of the console's sound memory, and the module the editor keeps there is read back
// through the header at 0x1000.
//
// Writes and moves are applied byte by byte in the order the command gives, so that a move made
// in the wrong direction over itself shows in the image as it would on the console. Every byte
// written outside 0x1000-0xEFFF is flagged, as are other commands the editor never sends that
// way. A stream that cannot be taken apart (a frame cut short, a frame of length 0, an unknown
// command, a write or move past 64 KB) stops the console with an error; what came before stays.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "editor/core/pattern.h"
#include "editor/host/snes/stream.h"

namespace host {

inline constexpr size_t SNES_PATCH_BYTES = 6;

// What the console holds, read through the module header.
struct SnesModelPattern {
    int number = 0;
    uint16_t addr = 0;  // 0: not placed
    size_t size = 0;    // crunched bytes it took
    std::string error;  // why it could not be read; empty when it was
    core::pattern words{SNES_CHANNELS};
};

struct SnesModelSlot {
    int slot = 0;
    uint16_t start = 0, loop = 0;
    std::vector<uint8_t> brr;  // the slot's BRR bytes
    std::string error;         // what is wrong with the slot; empty when nothing
};

struct SnesModel {
    // Why the module cannot be read at all (the header was never written); empty when it can.
    std::string error;
    std::array<uint8_t, 8> id{};
    // The header's offsets from 0x1000.
    uint16_t plist = 0, pdir = 0, pdat = 0, fparm = 0, eparm = 0, sdir = 0;

    std::vector<int> list;  // the pattern numbers before the 0xFF
    bool list_ended = false;
    // Each pattern's address as the directory gives it (0: not placed).
    std::array<uint16_t, SNES_PATTERNS> pattern_addr{};
    std::vector<SnesModelPattern> patterns;  // each pattern the list names, by number

    std::array<std::array<uint8_t, SNES_PATCH_BYTES>, SNES_PATCHES> patches{};
    std::array<bool, SNES_PATCHES> patch_written{};

    int slot_count = 0;  // the sample directory's count byte
    // Each slot's start and loop as the directory gives them (start 0: free).
    std::array<uint16_t, SNES_SLOTS> slot_start{}, slot_loop{};
    std::vector<SnesModelSlot> slots;  // the used ones, by number

    bool playing = false;
    std::optional<uint8_t> mask;  // the last channel mask sent
    int header_commands = 0;      // 0x0D commands seen
    std::string problems;         // tables that lie past 64 KB, and the like ('\n' between)
};

class SnesConsole {
public:
    SnesConsole();

    // Gets each log line (without its newline) as it is made.
    std::function<void(const std::string&)> log;

    // The next bytes of the stream. False once the stream is bad; later bytes are ignored.
    bool feed(std::span<const uint8_t> bytes);
    // The stream ended here. False when it is bad, or ended inside a frame or a command.
    bool end();

    bool bad() const { return !error_.empty(); }
    const std::string& error() const { return error_; }

    const std::array<uint8_t, SNES_MEMORY>& image() const { return image_; }
    bool written(uint32_t addr) const { return written_[addr]; }

    uint64_t frames() const { return frames_; }
    uint64_t bytes() const { return bytes_; }
    uint64_t commands() const { return commands_; }
    // Commands flagged (each line marked with '!'), and the bytes written outside the area.
    uint64_t flagged() const { return flagged_; }
    uint64_t outside_bytes() const { return outside_; }

    SnesModel model() const;
    // The model as text, one item a line (see HACKING.md).
    static std::string model_text(const SnesModel& m);

private:
    void payload(std::span<const uint8_t> bytes);
    void command_byte(uint8_t b);
    void command_done();
    void write_data(std::span<const uint8_t> bytes);
    void write_done();
    void move();
    void fail(const std::string& why);
    void say(const std::string& line);
    uint32_t outside(uint32_t from, uint32_t n) const;

    std::array<uint8_t, SNES_MEMORY> image_{};
    std::bitset<SNES_MEMORY> written_;

    // Framing.
    uint64_t at_ = 0;  // stream bytes taken
    int length_bytes_ = 0;
    uint32_t length_ = 0, left_ = 0;
    uint64_t frame_at_ = 0;

    // The command being read.
    bool in_cmd_ = false;
    uint8_t cmd_ = 0;
    uint64_t cmd_at_ = 0;
    uint8_t ops_[8] = {};
    size_t have_ = 0, need_ = 0;
    // A write's block.
    bool in_data_ = false;
    uint32_t data_addr_ = 0, data_len_ = 0, data_left_ = 0;
    std::vector<uint8_t> preview_;

    uint64_t frames_ = 0, bytes_ = 0, commands_ = 0, flagged_ = 0, outside_ = 0;
    bool playing_ = false;
    std::optional<uint8_t> mask_;
    int header_commands_ = 0;
    std::string error_;
};

}  // namespace host
