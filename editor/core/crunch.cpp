#include "editor/core/crunch.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace core {

namespace {

inline uint32_t word_bits(const pattern_word& w)
{
    uint32_t v;
    std::memcpy(&v, &w, 4);
    return v;
}

// Memory holds inst, note, fx, fxdata; the packed word begins with the note. Swapping the first
// two bytes turns one into the other.
// The bits of a word that hold its note.
inline uint32_t note_bits(uint8_t note)
{
    pattern_word w{.note = note};
    return word_bits(w);
}

inline uint32_t swap_first_two(uint32_t v)
{
    if constexpr (std::endian::native == std::endian::little)
        return (v & 0xFFFF0000u) | (v & 0xFFu) << 8 | (v >> 8 & 0xFFu);
    else
        return (v & 0x0000FFFFu) | (v & 0xFF000000u) >> 8 | (v & 0x00FF0000u) << 8;
}

// Four words in their packed byte order.
inline void pack4(uint8_t* o, const pattern_word* w)
{
#ifdef __SSE2__
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(w));
    const __m128i swapped = _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));
    const __m128i low = _mm_set1_epi32(0x0000FFFF);
    const __m128i packed = _mm_or_si128(_mm_and_si128(swapped, low), _mm_andnot_si128(low, v));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o), packed);
#else
    for (int k = 0; k < 4; ++k) {
        const uint32_t packed = swap_first_two(word_bits(w[k]));
        std::memcpy(o + 4 * k, &packed, 4);
    }
#endif
}

// The standard writer. It first marks the words that are not blank in a bit mask, then walks the
// marked words with count-trailing-zeros: the blank words between two of them become runs, worked
// out from the distance, so no branch depends on the data except for runs of 255 and more. With
// Write false the same code only adds up the size, so measure and write can never disagree.
// A word is stored at the current end whether or not a run came before it, and the run bytes the
// same way, so out needs a few bytes of room past the packed size (SLACK).
template <bool Write>
CrunchResult crunch_std(uint8_t* o, const pattern& p)
{
    const pattern_word* w = p.pw.data();
    const size_t n = p.pw.size();
    const size_t blocks = (n + 63) / 64;
    uint64_t small[LINES_IN_PATTERN * MAX_CHANNELS / 64];
    std::vector<uint64_t> big;
    uint64_t* used = small;
    if (blocks > std::size(small)) {
        big.resize(blocks);
        used = big.data();
    }
    uint32_t bad = 0;
    for (size_t b = 0; b < blocks; ++b) {
        const size_t first = b * 64, count = std::min<size_t>(64, n - first);
        uint64_t m = 0;
        size_t j = 0;
#ifdef __SSE2__
        // Four words at a time: compare with zero, one mask bit per word, and look for a
        // note 0xFF on the way.
        const __m128i zero = _mm_setzero_si128();
        const __m128i note_mask = _mm_set1_epi32(static_cast<int>(note_bits(0xFF)));
        __m128i ff = zero;
        for (; j + 4 <= count; j += 4) {
            __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(w + first + j));
            int blank = _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(v, zero)));
            m |= static_cast<uint64_t>(~blank & 15) << j;
            ff = _mm_or_si128(ff, _mm_cmpeq_epi32(_mm_and_si128(v, note_mask), note_mask));
        }
        bad |= _mm_movemask_epi8(ff) != 0;
#endif
        for (; j < count; ++j) {
            m |= static_cast<uint64_t>(word_bits(w[first + j]) != 0) << j;
            bad |= w[first + j].note == 0xFF;
        }
        used[b] = m;
    }

    if (bad) return {0, CrunchError::note_ff};

    uint32_t size = 0;
    auto runs = [&](size_t gap) {
        while (gap >= 255) {
            if constexpr (Write) {
                o[size] = 0xFF;
                o[size + 1] = 0xFF;
            }
            size += 2;
            gap -= 255;
        }
        if constexpr (Write) {
            o[size] = 0xFF;
            o[size + 1] = static_cast<uint8_t>(gap);
        }
        size += static_cast<uint32_t>(gap != 0) << 1;
    };
    size_t next = 0;  // the word after the last one packed
    for (size_t b = 0; b < blocks; ++b) {
        uint64_t m = used[b];
        while (m) {
            // A stretch of words that are all used: packed in one tight loop.
            const int start = std::countr_zero(m);
            const int len = std::countr_one(m >> start);
            const size_t j = b * 64 + static_cast<size_t>(start);
            runs(j - next);
            if constexpr (Write) {
                // Words go four at a time, whatever the length of the stretch: what is not
                // theirs lies past the end and is overwritten by what comes next.
                int k = 0;
                for (; k < len && j + k + 4 <= n; k += 4) pack4(o + size + 4 * k, w + j + k);
                for (; k < len; ++k) {
                    const uint32_t packed = swap_first_two(word_bits(w[j + k]));
                    std::memcpy(o + size + 4 * k, &packed, 4);
                }
            }
            size += 4 * static_cast<uint32_t>(len);
            next = j + static_cast<size_t>(len);
            m = start + len >= 64 ? 0 : m & (~uint64_t{0} << (start + len));
        }
    }
    runs(n - next);
    return {size, CrunchError::none};
}

// Room the fast writer wants past the packed size.
constexpr size_t SLACK = 16;
static_assert(CRUNCH_ROOM(1) == CRUNCH_MAX_SIZE(1) + SLACK);
constexpr size_t SCRATCH_BYTES = 256 * MAX_CHANNELS + SLACK;

template <bool Write>
CrunchResult crunch_gboy(uint8_t* o, size_t cap, const pattern& p)
{
    if (p.channels != 4) return {0, CrunchError::bad_width};
    uint32_t size = 0;
    for (int line = 0; line < LINES_IN_PATTERN; ++line) {
        uint8_t buf[16];
        for (int ch = 0; ch < 4; ++ch) {
            const pattern_word& w = p.at(line, ch);
            buf[ch * 4] = w.note;
            buf[ch * 4 + 1] = w.inst;
            buf[ch * 4 + 2] = w.fx;
            buf[ch * 4 + 3] = w.fxdata;
        }
        unsigned mask = 0, count = 0;
        for (uint8_t b : buf) {
            mask = mask << 1 | (b != 0);
            count += b != 0;
        }
        if (Write && cap - size < 2 + count) return {size, CrunchError::output_full};
        if constexpr (Write) {
            o[size] = static_cast<uint8_t>(mask >> 8);
            o[size + 1] = static_cast<uint8_t>(mask);
            uint8_t* v = o + size + 2;
            for (uint8_t b : buf)
                if (b) *v++ = b;
        }
        size += 2 + count;
    }
    return {size, CrunchError::none};
}

// A pattern is unpacked into scratch and copied over only when the whole of it read cleanly.
class Scratch {
public:
    explicit Scratch(size_t words)
    {
        if (words > std::size(small_)) {
            big_.resize(words);
            data_ = big_.data();
        } else {
            data_ = small_;
        }
        std::memset(data_, 0, words * 4);
    }
    uint32_t* data() { return data_; }

private:
    uint32_t small_[LINES_IN_PATTERN * MAX_CHANNELS];  // left uninitialised: cleared as needed
    std::vector<uint32_t> big_;
    uint32_t* data_;
};

}  // namespace

const char* crunch_error_text(CrunchError e)
{
    switch (e) {
        case CrunchError::none: return "no error";
        case CrunchError::output_full: return "packed pattern does not fit its buffer";
        case CrunchError::note_ff: return "pattern holds a note 0xFF, which cannot be packed";
        case CrunchError::bad_width: return "the Gameboy format holds four channels only";
        case CrunchError::truncated: return "packed pattern data ends too early";
        case CrunchError::run_too_long:
            return "a run of blank words goes past the end of the pattern";
    }
    return "unknown error";
}

CrunchResult CRUNCH_PATTERN(std::span<uint8_t> out, const pattern& p, bool for_real)
{
    if (!for_real) return crunch_std<false>(nullptr, p);
    const size_t worst = CRUNCH_MAX_SIZE(p.channels) + SLACK;
    if (out.size() >= worst) return crunch_std<true>(out.data(), p);
    // A tighter buffer: pack aside, then copy what fits.
    std::vector<uint8_t> big;
    uint8_t small[SCRATCH_BYTES];
    uint8_t* scratch = small;
    if (worst > sizeof small) {
        big.resize(worst);
        scratch = big.data();
    }
    CrunchResult r = crunch_std<true>(scratch, p);
    if (!r.ok()) return r;
    if (r.size > out.size()) return {static_cast<uint32_t>(out.size()), CrunchError::output_full};
    std::memcpy(out.data(), scratch, r.size);
    return r;
}

CrunchResult CRUNCH_GBOY_PATTERN(std::span<uint8_t> out, const pattern& p, bool for_real)
{
    return for_real ? crunch_gboy<true>(out.data(), out.size(), p)
                    : crunch_gboy<false>(nullptr, 0, p);
}

UncrunchResult UNCRUNCH_PATTERN(std::span<const uint8_t> in, pattern& p)
{
    const size_t n = p.pw.size();
    Scratch scratch(n);  // all blank: a run only has to step over its words
    uint32_t* w = scratch.data();
    const uint8_t* s = in.data();
    const size_t len = in.size();
    size_t pos = 0;
    size_t i = 0;
    // Four items' worth of bytes at a time: the words at the front are taken together, then
    // the run that may follow them, all without a branch on the data.
    while (i + 4 <= n && len - pos >= 16) {
        uint32_t x[4];
        std::memcpy(x, s + pos, 16);
        const unsigned words = (s[pos] != 0xFF) | (s[pos + 4] != 0xFF) << 1 |
                               (s[pos + 8] != 0xFF) << 2 | (s[pos + 12] != 0xFF) << 3;
        const int k = std::countr_one(words);
        for (int t = 0; t < 4; ++t) w[i + t] = t < k ? swap_first_two(x[t]) : 0;
        const size_t at = pos + 4 * static_cast<size_t>(k);  // the run, when k < 4
        const size_t count = k < 4 ? (s[at + 1] ? s[at + 1] : 256) : 0;
        i += static_cast<size_t>(k) + count;
        pos = at + (k < 4 ? 2 : 0);
    }
    // While a whole word's bytes are there, both kinds of item go through one branch-free step.
    while (i < n && len - pos >= 4) {
        uint32_t x;
        std::memcpy(&x, s + pos, 4);
        const bool run = s[pos] == 0xFF;
        const size_t count = s[pos + 1] ? s[pos + 1] : 256;
        w[i] = run ? 0 : swap_first_two(x);
        i += run ? count : 1;
        pos += run ? 2 : 4;
    }
    // The last few bytes, each length checked.
    while (i < n) {
        if (pos >= len) return {pos, CrunchError::truncated};
        if (s[pos] == 0xFF) {
            if (len - pos < 2) return {len, CrunchError::truncated};
            i += s[pos + 1] ? s[pos + 1] : 256;
            pos += 2;
        } else {
            if (len - pos < 4) return {len, CrunchError::truncated};
            uint32_t x;
            std::memcpy(&x, s + pos, 4);
            w[i++] = swap_first_two(x);
            pos += 4;
        }
    }
    if (i > n)  // the last item was a run going past the end
        return {pos - 2, CrunchError::run_too_long};
    std::memcpy(static_cast<void*>(p.pw.data()), w, n * 4);
    return {pos, CrunchError::none};
}

UncrunchResult UNCRUNCH_GBOY_PATTERN(std::span<const uint8_t> in, pattern& p)
{
    if (p.channels != 4) return {0, CrunchError::bad_width};
    std::array<pattern_word, LINES_IN_PATTERN * 4> w;
    const uint8_t* s = in.data();
    const size_t len = in.size();
    size_t pos = 0;
    for (int line = 0; line < LINES_IN_PATTERN; ++line) {
        if (len - pos < 2) return {len, CrunchError::truncated};
        unsigned mask = static_cast<unsigned>(s[pos]) << 8 | s[pos + 1];
        size_t count = static_cast<size_t>(__builtin_popcount(mask));
        if (len - pos - 2 < count) return {len, CrunchError::truncated};
        pos += 2;
        uint8_t buf[16];
        for (uint8_t& b : buf) {
            b = (mask & 0x8000) ? s[pos++] : 0;
            mask <<= 1;
        }
        for (int ch = 0; ch < 4; ++ch) {
            pattern_word& d = w[static_cast<size_t>(line) * 4 + ch];
            d.note = buf[ch * 4];
            d.inst = buf[ch * 4 + 1];
            d.fx = buf[ch * 4 + 2];
            d.fxdata = buf[ch * 4 + 3];
        }
    }
    std::memcpy(static_cast<void*>(p.pw.data()), w.data(), sizeof w);
    return {pos, CrunchError::none};
}

CrunchResult CALC_PDAT_SIZE(const pattern* first)
{
    uint32_t total = 0;
    for (const pattern* p = first; p; p = p->next.get()) {
        CrunchResult r = crunch_std<false>(nullptr, *p);
        if (!r.ok()) return {total, r.error};
        total += r.size;
    }
    return {total, CrunchError::none};
}

}  // namespace core
