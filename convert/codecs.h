// Numeric encodings met in sample formats: 80-bit extended reals (AIFF rates), mu-law samples,
// MIDI 7-bit groups, 24-bit numbers and note numbers from UltraSound patch frequencies.
#pragma once

#include <cstddef>
#include <cstdint>

namespace cnvt {

// Note frequencies C0..B8 in thousandths of a hertz, as UltraSound patches store them; entry 108
// is 0.
extern const std::int32_t scale_table[109];

// 10 bytes, big-endian IEEE 754 double-extended. Infinities and NaNs read as the largest double.
double ConvertFromIeeeExtended(const std::uint8_t* bytes);
// The inverse; the mantissa is truncated, not rounded.
void ConvertToIeeeExtended(double value, std::uint8_t* bytes);

// G.711 mu-law decoding.
std::int16_t ulaw_to_linear(std::uint8_t code);

// Three 7-bit groups, least significant first (bit 7 of each byte is not masked).
std::int32_t MIDI2Long(const std::uint8_t* bytes);
void Long2MIDI(std::int32_t value, std::uint8_t* bytes);

// 24-bit numbers: little-endian / big-endian.
std::int32_t Len2Size(const std::uint8_t* bytes);
std::int32_t Point2long(const std::uint8_t* bytes);

// 12-bit packed samples (TX-16W, S-550): each 3 bytes a, b, c hold two samples, a * 256 + (b &
// 0xF0) and c * 256 + ((b << 4) & 0xF0). Writes `samples` 16-bit samples low byte first into out;
// `in` holds (samples / 2) * 3 bytes, plus 2 when samples is odd.
void Unpack12(const std::uint8_t* in, std::size_t samples, std::uint8_t* out);
// Bytes of packed data that hold the given number of samples.
inline std::size_t Packed12Bytes(std::size_t samples)
{
    return samples / 2 * 3 + (samples & 1) * 2;
}

// The first note whose table frequency is not below the given one (0..109).
int MIDInote(std::int32_t frequency);

}  // namespace cnvt
