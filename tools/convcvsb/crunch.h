// The standard crunched pattern format: a run-length code over blank pattern words. Non-blank
// words are written note first (note, inst, fx, fxdata); runs of blank words as 0xFF and a count.
#pragma once

#include <cstddef>
#include <cstdint>

namespace convcvsb {

// Bytes of one pattern word as held in memory: inst, note, fx, fxdata.
constexpr size_t kWordSize = 4;
constexpr int kLinesInPattern = 64;

// Packs nwords pattern words (memory order) into out and returns the packed size. With for_real
// false nothing is written and out may be null. out must hold nwords * 4 bytes.
uint32_t crunch_pattern(uint8_t* out, const uint8_t* words, size_t nwords, bool for_real);

}  // namespace convcvsb
