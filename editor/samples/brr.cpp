// The BRR encoder and loop mover of the sample store.
#include "editor/samples/brr.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "editor/samples/sample_store.h"

namespace samples {

namespace {

using Block = std::array<int16_t, BRR_FRAMES>;

// ---- filter search ----
// The console's decoder keeps its history at 15 bits; a frame coded with filter 1-3 adds the
// filter's prediction from the last two frames to value << range >> 1, is clamped to 16 bits
// and wrapped to 15. Filter 0 decodes to value << range exactly.
struct History {
    int p1 = 0, p2 = 0;
};

int clamp16(int v) { return std::clamp(v, -32768, 32767); }

// One frame: the decoded 16-bit value, and the history moved on.
int decode_frame(int nibble, int range, int filter, History& h)
{
    int s = (nibble * (1 << range)) >> 1;
    switch (filter) {
        case 1: s += h.p1 + ((-h.p1) >> 4); break;
        case 2: s += 2 * h.p1 + ((-3 * h.p1) >> 5) - h.p2 + (h.p2 >> 4); break;
        case 3: s += 2 * h.p1 + ((-13 * h.p1) >> 6) - h.p2 + ((3 * h.p2) >> 4); break;
        default: break;
    }
    s = clamp16(s);
    s = static_cast<int16_t>(static_cast<uint16_t>(s << 1)) >> 1;
    h.p2 = h.p1;
    h.p1 = s;
    return filter == 0 ? nibble * (1 << range) : s * 2;
}

// Codes one block with the given filter and range, each value rounded to the nearest that
// decodes: the squared error, the nibbles, and the history after it.
int64_t try_block(const Block& v, int range, int filter, History h, uint8_t nib[BRR_FRAMES],
                  History& after)
{
    int64_t err = 0;
    for (int j = 0; j < BRR_FRAMES; ++j) {
        int best = 0;
        int64_t best_e = INT64_MAX;
        History best_h;
        // Prediction from the history alone (value 0), then the nearest value around it.
        History probe = h;
        const int base = decode_frame(0, range, filter, probe);
        const int guess = std::clamp(
            static_cast<int>(std::lround(static_cast<double>(v[j] - base) / (1 << range))), -8, 7);
        for (int n = std::max(-8, guess - 1); n <= std::min(7, guess + 1); ++n) {
            History t = h;
            const int out = decode_frame(n, range, filter, t);
            const int64_t e = static_cast<int64_t>(out - v[j]) * (out - v[j]);
            if (e < best_e) {
                best_e = e;
                best = n;
                best_h = t;
            }
        }
        nib[j] = static_cast<uint8_t>(best & 0x0F);
        err += best_e;
        h = best_h;
    }
    after = h;
    return err;
}

void search_block(const Block& v, bool filter0_only, History& h, uint8_t* out)
{
    int64_t best_e = INT64_MAX;
    uint8_t best_nib[BRR_FRAMES] = {};
    int best_r = 0, best_f = 0;
    History best_h;
    for (int f = 0; f < (filter0_only ? 1 : 4); ++f)
        for (int r = 0; r <= 12; ++r) {
            uint8_t nib[BRR_FRAMES];
            History after;
            const int64_t e = try_block(v, r, f, h, nib, after);
            if (e < best_e) {
                best_e = e;
                best_r = r;
                best_f = f;
                best_h = after;
                std::memcpy(best_nib, nib, sizeof nib);
            }
        }
    out[0] = BRR_HEADER(best_r, best_f, 0, 0);
    for (int j = 0; j < 8; ++j)
        out[1 + j] = static_cast<uint8_t>(best_nib[2 * j] << 4 | best_nib[2 * j + 1]);
    h = best_h;
}

// ---- the encoder of every block with filter 0 ----
void plain_block(const Block& v, uint8_t* out)
{
    int range = 0;
    for (int16_t x : v) range = std::max(range, BRR_SHIFT(x));
    out[0] = BRR_HEADER(range, 0, 0, 0);
    for (int j = 0; j < 8; ++j)
        out[1 + j] = static_cast<uint8_t>(((v[2 * j] >> range) & 0x0F) << 4 |
                                          ((v[2 * j + 1] >> range) & 0x0F));
}

}  // namespace

void SampleStore::MAKEBRR(sample* s)
{
    if (!s || !s->raw) return;
    // The PCM lies in s's slot, which may be swapped out.
    if (s->slot == -1 && s->swapname && !AVAIL_SAMPLE(s)) return;
    sample* r = s->raw.get();
    if (!r->buf || r->t == brr) return;
    const uint64_t blocks = r->len / BRR_FRAMES;
    const uint64_t L = blocks * BRR_BLOCK + 1;
    std::unique_ptr<uint8_t[]> out = ALLOCATE(static_cast<size_t>(L));
    if (!out) return;

    const int up = 16 - r->bits;
    const uint64_t loop_block = r->rlen ? r->rep / BRR_FRAMES : 0;
    History h;
    Block v;
    for (uint64_t b = 0; b < blocks; ++b) {
        for (int j = 0; j < BRR_FRAMES; ++j)
            v[j] = static_cast<int16_t>(
                static_cast<uint16_t>(GETSBUF(r, static_cast<uint32_t>(b * BRR_FRAMES + j))) << up);
        uint8_t* at = out.get() + b * BRR_BLOCK;
        if (BRR_FILTER_SEARCH)
            search_block(v, b == 0 || b == loop_block, h, at);
        else
            plain_block(v, at);
    }
    out[L - 1] = BRR_HEADER(0, 0, 0, 1);

    uint64_t rep = 0, rlen = 0;
    if (r->rlen != 0) {
        rep = r->rep / BRR_FRAMES * BRR_BLOCK;
        rlen = r->rlen / BRR_FRAMES * BRR_BLOCK;
        if (rep + rlen > L) {
            tell(TXT_REPEAT_TOO_LONG);
            rep = rlen = 0;  // no loop then, so that nothing points past the data
        } else if (rlen > 0) {
            out[rep + rlen - BRR_BLOCK] |= BRR_LOOP | BRR_END;
        }
    }
    s->rep = static_cast<uint32_t>(rep);
    s->rlen = static_cast<uint32_t>(rlen);
    s->brr_data = std::move(out);
    s->buf = s->brr_data.get();
    s->len = static_cast<uint32_t>(L);
    s->t = brr;
}

void SampleStore::MOVE_LOOP(sample* s, uint32_t rep, uint32_t rlen)
{
    if (!s || s->t != brr || s->len == 0) return;
    // The new loop must end inside the data and lie on whole blocks, or nothing changes.
    if (static_cast<uint64_t>(rep) + rlen > s->len - 1) return;
    if (rep % BRR_BLOCK || rlen % BRR_BLOCK) return;
    // BRR data loaded as they are lie in the pool.
    if (!s->brr_data && s->slot == -1 && !AVAIL_SAMPLE(s)) return;
    if (!s->buf) return;
    if (BRR_FILTER_SEARCH && s->raw && s->brr_data && rep != s->rep) {
        // Its first block must not depend on what comes before it: coded again from the PCM.
        s->raw->rep = rep / BRR_BLOCK * BRR_FRAMES;
        s->raw->rlen = rlen / BRR_BLOCK * BRR_FRAMES;
        MAKEBRR(s);
        return;
    }
    const uint64_t old_end = static_cast<uint64_t>(s->rep) + s->rlen;
    if (s->rlen != 0 && old_end >= BRR_BLOCK && old_end <= s->len - 1)
        s->buf[old_end - BRR_BLOCK] &= static_cast<uint8_t>(~(BRR_LOOP | BRR_END));
    if (rlen > 0) s->buf[rep + rlen - BRR_BLOCK] |= BRR_LOOP | BRR_END;
    s->rep = rep;
    s->rlen = rlen;
}

}  // namespace samples
