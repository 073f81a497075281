// Packed patterns, as they leave the editor for module files, console downloads and the module
// images the replay drivers play. Two byte formats:
//
//  - standard: a run-length code over blank words. A non-blank word is four bytes, note, inst,
//    fx, fxdata (note first); a run is 0xFF n, n blank words (1-255; a reader takes 0 as 256).
//  - Gameboy (four channels only): per line a 16-bit presence mask, high byte first, one bit per
//    byte of the line from bit 15 down (channel 0 note, inst, fx, fxdata, then channel 1 ...),
//    followed by the line's non-zero bytes.
//
// Packed data has no header: the reader takes its channel count from the pattern it fills.
// Writers never pass the end of their output, readers never read past the end of their input,
// and a reader that meets bad data leaves the pattern as it was.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "editor/core/pattern.h"

namespace core {

enum class CrunchError : uint8_t {
    none,
    output_full,   // the output is smaller than the packed pattern
    note_ff,       // a word with note 0xFF would read back as a run
    bad_width,     // the Gameboy format holds four channels, no other number
    truncated,     // the input ends inside the pattern
    run_too_long,  // a run of blank words goes past the end of the pattern
};
const char* crunch_error_text(CrunchError e);

struct CrunchResult {
    uint32_t size = 0;  // bytes of the packed pattern (written, or measured)
    CrunchError error = CrunchError::none;
    bool ok() const { return error == CrunchError::none; }
};

struct UncrunchResult {
    size_t consumed = 0;  // input bytes the pattern took
    CrunchError error = CrunchError::none;
    bool ok() const { return error == CrunchError::none; }
};

// The largest packed size of a pattern of that width: no blank word at all.
constexpr size_t CRUNCH_MAX_SIZE(int channels) { return static_cast<size_t>(256) * channels; }
// Output at least this big is packed into in place; a smaller one (down to the packed size) is
// packed aside first and copied, which costs a little.
constexpr size_t CRUNCH_ROOM(int channels) { return CRUNCH_MAX_SIZE(channels) + 16; }
inline constexpr size_t GBOY_MAX_SIZE = 1152;
inline constexpr size_t GBOY_MIN_SIZE = 128;

// Packs p in the standard format. With for_real false nothing is written and out may be empty;
// the size is the same either way. A word with note 0xFF is refused in both modes, so a measure
// finds it before anything is laid out.
CrunchResult CRUNCH_PATTERN(std::span<uint8_t> out, const pattern& p, bool for_real);
// The same in the Gameboy format; refuses patterns that are not four channels wide.
CrunchResult CRUNCH_GBOY_PATTERN(std::span<uint8_t> out, const pattern& p, bool for_real);

// Unpacks one pattern from the front of in, overwriting every word of p. On an error p is left
// unchanged and consumed says how far the reader got.
UncrunchResult UNCRUNCH_PATTERN(std::span<const uint8_t> in, pattern& p);
UncrunchResult UNCRUNCH_GBOY_PATTERN(std::span<const uint8_t> in, pattern& p);

// The standard packed sizes of the chain from first on, added up in chain order. The error is
// that of the first pattern that cannot be packed.
CrunchResult CALC_PDAT_SIZE(const pattern* first);

}  // namespace core
