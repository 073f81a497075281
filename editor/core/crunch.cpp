#include "editor/core/crunch.h"

#include <array>
#include <cstring>
#include <vector>

namespace core {

namespace {

inline uint32_t word_bits(const pattern_word& w)
{
    uint32_t v;
    std::memcpy(&v, &w, 4);
    return v;
}

// One pass of the standard writer; the measuring pass is the same code with the stores left out,
// so the two can never disagree about the size.
template <bool Write>
CrunchResult crunch_std(uint8_t* o, size_t cap, const pattern& p)
{
    const pattern_word* w = p.pw.data();
    const size_t n = p.pw.size();
    uint32_t size = 0;
    uint32_t pending = 0;
    auto room = [&](uint32_t need) { return !Write || cap - size >= need; };

    for (size_t i = 0; i < n; ++i) {
        if (word_bits(w[i]) == 0) {
            if (++pending == 255) {
                if (!room(2))
                    return {size, CrunchError::output_full};
                if constexpr (Write) {
                    o[size] = 0xFF;
                    o[size + 1] = 0xFF;
                }
                size += 2;
                pending = 0;
            }
            continue;
        }
        if (w[i].note == 0xFF)
            return {size, CrunchError::note_ff};
        if (pending) {
            if (!room(2))
                return {size, CrunchError::output_full};
            if constexpr (Write) {
                o[size] = 0xFF;
                o[size + 1] = static_cast<uint8_t>(pending);
            }
            size += 2;
            pending = 0;
        }
        if (!room(4))
            return {size, CrunchError::output_full};
        if constexpr (Write) {
            o[size] = w[i].note;
            o[size + 1] = w[i].inst;
            o[size + 2] = w[i].fx;
            o[size + 3] = w[i].fxdata;
        }
        size += 4;
    }
    if (pending) {
        if (!room(2))
            return {size, CrunchError::output_full};
        if constexpr (Write) {
            o[size] = 0xFF;
            o[size + 1] = static_cast<uint8_t>(pending);
        }
        size += 2;
    }
    return {size, CrunchError::none};
}

template <bool Write>
CrunchResult crunch_gboy(uint8_t* o, size_t cap, const pattern& p)
{
    if (p.channels != 4)
        return {0, CrunchError::bad_width};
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
        if (Write && cap - size < 2 + count)
            return {size, CrunchError::output_full};
        if constexpr (Write) {
            o[size] = static_cast<uint8_t>(mask >> 8);
            o[size + 1] = static_cast<uint8_t>(mask);
            uint8_t* v = o + size + 2;
            for (uint8_t b : buf)
                if (b)
                    *v++ = b;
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
        if (words > small_.size()) {
            big_.resize(words);
            data_ = big_.data();
        } else {
            data_ = small_.data();
        }
    }
    pattern_word* data() { return data_; }

private:
    std::array<pattern_word, LINES_IN_PATTERN * MAX_CHANNELS> small_;
    std::vector<pattern_word> big_;
    pattern_word* data_;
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
    case CrunchError::run_too_long: return "a run of blank words goes past the end of the pattern";
    }
    return "unknown error";
}

CrunchResult CRUNCH_PATTERN(std::span<uint8_t> out, const pattern& p, bool for_real)
{
    return for_real ? crunch_std<true>(out.data(), out.size(), p)
                    : crunch_std<false>(nullptr, 0, p);
}

CrunchResult CRUNCH_GBOY_PATTERN(std::span<uint8_t> out, const pattern& p, bool for_real)
{
    return for_real ? crunch_gboy<true>(out.data(), out.size(), p)
                    : crunch_gboy<false>(nullptr, 0, p);
}

UncrunchResult UNCRUNCH_PATTERN(std::span<const uint8_t> in, pattern& p)
{
    const size_t n = p.pw.size();
    Scratch scratch(n);
    pattern_word* w = scratch.data();
    const uint8_t* s = in.data();
    const size_t len = in.size();
    size_t pos = 0;
    size_t i = 0;
    while (i < n) {
        if (pos >= len)
            return {pos, CrunchError::truncated};
        uint8_t b = s[pos];
        if (b == 0xFF) {
            if (len - pos < 2)
                return {len, CrunchError::truncated};
            size_t run = s[pos + 1] ? s[pos + 1] : 256;
            if (run > n - i)
                return {pos, CrunchError::run_too_long};
            std::memset(static_cast<void*>(w + i), 0, run * sizeof(pattern_word));
            i += run;
            pos += 2;
        } else {
            if (len - pos < 4)
                return {len, CrunchError::truncated};
            w[i].note = b;
            w[i].inst = s[pos + 1];
            w[i].fx = s[pos + 2];
            w[i].fxdata = s[pos + 3];
            ++i;
            pos += 4;
        }
    }
    std::memcpy(static_cast<void*>(p.pw.data()), w, n * sizeof(pattern_word));
    return {pos, CrunchError::none};
}

UncrunchResult UNCRUNCH_GBOY_PATTERN(std::span<const uint8_t> in, pattern& p)
{
    if (p.channels != 4)
        return {0, CrunchError::bad_width};
    std::array<pattern_word, LINES_IN_PATTERN * 4> w;
    const uint8_t* s = in.data();
    const size_t len = in.size();
    size_t pos = 0;
    for (int line = 0; line < LINES_IN_PATTERN; ++line) {
        if (len - pos < 2)
            return {len, CrunchError::truncated};
        unsigned mask = static_cast<unsigned>(s[pos]) << 8 | s[pos + 1];
        size_t count = static_cast<size_t>(__builtin_popcount(mask));
        if (len - pos - 2 < count)
            return {len, CrunchError::truncated};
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
        CrunchResult r = crunch_std<false>(nullptr, 0, *p);
        if (!r.ok())
            return {total, r.error};
        total += r.size;
    }
    return {total, CrunchError::none};
}

}  // namespace core
