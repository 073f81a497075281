// The Super NES development link's command stream, as both its ends see it.
//
// The editor batches commands in a cache and hands the cache to the link as a frame: a 16-bit
// length, low byte first, then that many bytes (1 to 65535). The frames' payloads, joined, are
// the commands; a command may run on into the next frame. All numbers are little-endian.
//
//   02 00 00                        start playing
//   03                              stop
//   0C addr len <len bytes>         write a block at addr
//   0D addr                         the module header is at addr (always 0x1000)
//   0E a len b dir                  move len bytes: dir 1 copies from the top down, a and b the
//                                   last bytes of source and destination; dir 0 copies from the
//                                   bottom up, a and b their first bytes
//   0F channel note patch 00 00     play a note
//   10 mask                         the enabled channels, a bit each
#pragma once

#include <cstddef>
#include <cstdint>

namespace host {

inline constexpr size_t SNES_FRAME_MAX = 65535;
inline constexpr size_t SNES_MEMORY = 65536;

inline constexpr uint8_t SNES_CMD_PLAY = 0x02;
inline constexpr uint8_t SNES_CMD_STOP = 0x03;
inline constexpr uint8_t SNES_CMD_WRITE = 0x0C;
inline constexpr uint8_t SNES_CMD_HEADER = 0x0D;
inline constexpr uint8_t SNES_CMD_MOVE = 0x0E;
inline constexpr uint8_t SNES_CMD_NOTE = 0x0F;
inline constexpr uint8_t SNES_CMD_MASK = 0x10;

// Move directions.
inline constexpr uint8_t SNES_MOVE_UP = 0;    // from the bottom up: the destination lies below
inline constexpr uint8_t SNES_MOVE_DOWN = 1;  // from the top down: the destination lies above

// The part of sound memory the editor's module lives in; it writes nothing outside it.
inline constexpr uint32_t SNES_AREA_BOTTOM = 0x1000;
inline constexpr uint32_t SNES_AREA_TOP = 0xF000;  // first address above it

// What the module there holds: its channels, the patterns its directory places, the patches of
// its patch table and the slots of its sample directory.
inline constexpr int SNES_CHANNELS = 8;
inline constexpr int SNES_PATTERNS = 128;
inline constexpr int SNES_PATCHES = 32;
inline constexpr int SNES_SLOTS = 32;

// Operand bytes after the command byte (a write's block not counted); 0 for an unknown command,
// which the stop command shares: check known() first.
constexpr size_t snes_operands(uint8_t cmd)
{
    switch (cmd) {
        case SNES_CMD_PLAY: return 2;
        case SNES_CMD_WRITE: return 4;
        case SNES_CMD_HEADER: return 2;
        case SNES_CMD_MOVE: return 7;
        case SNES_CMD_NOTE: return 5;
        case SNES_CMD_MASK: return 1;
        default: return 0;
    }
}

constexpr bool snes_known_command(uint8_t cmd)
{
    return cmd == SNES_CMD_STOP || snes_operands(cmd) != 0;
}

}  // namespace host
