/*
 * Packs a pattern in one pass, counting blank words and emitting the pending count before the next
 * non-blank word or at the end.
 */
#include "tools/convcvsb/crunch.h"

namespace convcvsb {

uint32_t crunch_pattern(uint8_t* out, const uint8_t* words, size_t nwords, bool for_real)
{
    uint32_t size = 0;
    unsigned blank = 0;
    auto emit = [&](uint8_t b) {
        if (for_real) out[size] = b;
        ++size;
    };
    for (size_t i = 0; i < nwords; ++i) {
        const uint8_t* w = words + i * kWordSize;
        if ((w[0] | w[1] | w[2] | w[3]) == 0) {
            // A run is cut at 255 so that its count fits one byte: 300 blank words become FF FF FF
            // 2D.
            if (++blank == 255) {
                emit(0xFF);
                emit(0xFF);
                blank = 0;
            }
            continue;
        }
        if (blank != 0) {
            emit(0xFF);
            emit(static_cast<uint8_t>(blank));
            blank = 0;
        }
        emit(w[1]);  // note
        emit(w[0]);  // inst
        emit(w[2]);  // fx
        emit(w[3]);  // fxdata
    }
    if (blank != 0) {
        emit(0xFF);
        emit(static_cast<uint8_t>(blank));
    }
    return size;
}

}  // namespace convcvsb
