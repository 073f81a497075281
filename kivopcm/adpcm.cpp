#include "kivopcm/adpcm.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace kivopcm {

// Rows 8 to 15 are the coder's positive differences; row k below 8 is minus row 15 - k.
#define KIVO_ROWS_UP                                                       \
    {0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 2, 2, 3, 4, 4, 6},                      \
        {0, 1, 1, 1, 2, 2, 3, 4, 4, 6, 7, 9, 11, 13, 16, 20},              \
        {1, 2, 2, 3, 3, 4, 5, 7, 8, 10, 12, 16, 19, 24, 29, 36},           \
        {2, 3, 4, 4, 5, 7, 8, 10, 13, 16, 19, 24, 29, 36, 44, 54},         \
        {3, 4, 5, 6, 8, 10, 12, 15, 18, 22, 27, 34, 41, 50, 62, 76},       \
        {5, 6, 7, 9, 11, 14, 16, 20, 25, 31, 37, 46, 57, 69, 85, 104},     \
        {7, 8, 10, 13, 15, 19, 22, 29, 35, 43, 51, 64, 79, 96, 118, 144},  \
    {                                                                      \
        10, 13, 15, 19, 23, 29, 33, 43, 53, 64, 76, 96, 117, 143, 175, 214 \
    }

const int16_t qtable[16][16] = {
    {-10, -13, -15, -19, -23, -29, -33, -43, -53, -64, -76, -96, -117, -143, -175, -214},
    {-7, -8, -10, -13, -15, -19, -22, -29, -35, -43, -51, -64, -79, -96, -118, -144},
    {-5, -6, -7, -9, -11, -14, -16, -20, -25, -31, -37, -46, -57, -69, -85, -104},
    {-3, -4, -5, -6, -8, -10, -12, -15, -18, -22, -27, -34, -41, -50, -62, -76},
    {-2, -3, -4, -4, -5, -7, -8, -10, -13, -16, -19, -24, -29, -36, -44, -54},
    {-1, -2, -2, -3, -3, -4, -5, -7, -8, -10, -12, -16, -19, -24, -29, -36},
    {0, -1, -1, -1, -2, -2, -3, -4, -4, -6, -7, -9, -11, -13, -16, -20},
    {0, 0, 0, 0, 0, 0, 0, -1, -1, -1, -2, -2, -3, -4, -4, -6},
    KIVO_ROWS_UP};
#undef KIVO_ROWS_UP

const int8_t qstep[16] = {3, 2, 2, 1, 0, 0, -1, -1, -1, -1, 0, 0, 1, 2, 2, 3};

const int32_t logtbl[33] = {79,    100,   125,   158,   199,    251,   316,   398,   501,
                            630,   794,   1000,  1258,  1584,   1995,  2511,  3162,  3981,
                            5011,  6309,  7943,  10000, 12589,  15848, 19952, 25118, 31622,
                            39810, 50118, 63095, 79432, 100000, 125892};

Rates derive_rates(int nsamp)
{
    Rates r;
    r.fsamp = 1280000.0 / (4.0 * (nsamp + 1));
    r.framelen = static_cast<int>(r.fsamp * 0.002 + 0.5);
    r.silencelen = r.fsamp * 0.000803125;
    r.maxsilencelen = static_cast<long>(r.silencelen * 63 + 0.5);
    return r;
}

int xlog10(int64_t value)
{
    for (int i = 19; i <= 51; ++i)
        if (logtbl[i - 19] >= value) return i;
    return 52;
}

int power_cal(const int16_t* o_data, int len, int last)
{
    // 64 bits: one full-scale step squared already passes the range of 32 bits. The sum never
    // falls, so stopping once it passes len * 100001 (power 51 whatever follows) gives the same
    // answer as looking at the whole sum; the loop without an exit is the faster one.
    const int64_t limit = static_cast<int64_t>(len) * 100001;
    int64_t sum = 0;
    int p = last;
    for (int i = 0; i < len; ++i) {
        const int64_t d = o_data[i] - p;
        sum += d * d;
        p = o_data[i];
    }
    if (sum > limit) return 51;
    return xlog10(sum / len);
}

namespace {

// The coder's candidates by step index t and direction (0: down, candidates 6 down to 0; 1: up,
// candidates 8 to 14), ordered by the size of their step, mag[j].
//
// The sizes ascend, so the candidate nearest a distance d is found by counting the midpoints
// between neighbouring sizes that d lies beyond: edge[j] is twice the midpoint between sizes j and
// j + 1, less 1 going up, so that a tie goes to the larger step going up and to the smaller one
// going down (the later candidate both times). With the prediction in range, the candidates in
// range are a prefix, those whose size fits the room left towards the limit.
//
// Each candidate's difference, next step index and code are packed into one number,
// difference * 65536 + next * 256 + code; the chosen one is built from the first by adding the
// steps between neighbours for each edge passed, so that nothing waits on a second look-up. The
// next step index lands in the bits that, as a byte offset, select its row of this table.
struct alignas(128) Direction {
    int32_t edge[6];
    uint32_t first;
    uint32_t step[6];
    int32_t mag[7];
};
static_assert(sizeof(Direction) == 128);

struct CoderTable {
    Direction d[16][2];
    CoderTable()
    {
        for (int t = 0; t < 16; ++t)
            for (int up = 0; up < 2; ++up) {
                Direction& dir = d[t][up];
                uint32_t packed[7];
                for (int j = 0; j < 7; ++j) {
                    const int k = up ? 8 + j : 6 - j;
                    dir.mag[j] = 128 * std::abs(qtable[k][t]);
                    const int next = std::clamp(t + qstep[k], 0, 15);
                    const int code = k < 8 ? 15 - k : k - 8;
                    packed[j] = static_cast<uint32_t>(128 * qtable[k][t]) * 65536u +
                                static_cast<uint32_t>(next * 256 + code);
                }
                dir.first = packed[0];
                for (int j = 0; j < 6; ++j) {
                    dir.edge[j] = dir.mag[j] + dir.mag[j + 1] - up;
                    dir.step[j] = packed[j + 1] - packed[j];
                }
            }
    }
};

const CoderTable kCoder;

// The rule in full: the best candidate in range, the later one on equal errors; when none is in
// range, the nearest.
int slow_candidate(int32_t q, int t, int32_t x)
{
    const int k0 = q > x ? 0 : 8;
    int best = -1, nearest = k0;
    int32_t best_err = 0, near_err = INT32_MAX;
    for (int k = k0; k < k0 + 7; ++k) {
        const int32_t c = q + 128 * qtable[k][t];
        const int32_t err = std::abs(x - c);
        if (c >= -32767 && c <= 32767) {
            if (best < 0 || err <= best_err) best = k, best_err = err;
        } else if (err <= near_err) {
            nearest = k, near_err = err;
        }
    }
    return best < 0 ? nearest : best;
}

}  // namespace

void enco9(const int16_t* n_data, int len, int32_t& q_data, int& step, uint8_t* e_data)
{
    const char* const table = reinterpret_cast<const char*>(kCoder.d);
    int32_t q = q_data;
    uint32_t row = static_cast<uint32_t>(step) * 256;  // the step index as its row's offset
    for (int i = 0; i < len; ++i) {
        const int32_t x = n_data[i];
        if (static_cast<uint32_t>(q + 32767) > 65534u) [[unlikely]] {
            // Only just after an overshoot: the rule in full.
            const int t = static_cast<int>(row / 256);
            const int k = slow_candidate(q, t, x);
            q += 128 * qtable[k][t];
            row = static_cast<uint32_t>(std::clamp(t + qstep[k], 0, 15)) * 256;
            e_data[i] = static_cast<uint8_t>(k < 8 ? 15 - k : k - 8);
            continue;
        }
        // No branches from here: which way a sample goes, and how far, cannot be predicted.
        // down: all ones when the input is below the prediction. Written out in arithmetic, as the
        // compiler would otherwise branch on it.
        const int32_t diff = x - q, down = diff >> 31;
        const int32_t d2 = 2 * ((diff ^ down) - down);
        const int32_t room =
            32767 + ((q ^ ~down) - ~down);         // 32767 - q going up, 32767 + q going down
        const int32_t half = (down & -128) + 128;  // the row's second half, 128 bytes on, going up
        const Direction& dir = *reinterpret_cast<const Direction*>(table + row + half);
        // Sizes and distances stay below 2^20, so the sign of a difference, spread by the shift, is
        // a comparison as a mask. m: the edges d lies beyond. o: the candidates beyond the limit.
        // The candidate taken is the nearest, or the last in range when the nearest is beyond the
        // limit; when none is in range, the input lies short of them all and the sum gives the
        // nearest, candidate 0.
        const int32_t m0 = (dir.edge[0] - d2) >> 31, m1 = (dir.edge[1] - d2) >> 31,
                      m2 = (dir.edge[2] - d2) >> 31, m3 = (dir.edge[3] - d2) >> 31,
                      m4 = (dir.edge[4] - d2) >> 31, m5 = (dir.edge[5] - d2) >> 31;
        const int32_t o1 = (room - dir.mag[1]) >> 31, o2 = (room - dir.mag[2]) >> 31,
                      o3 = (room - dir.mag[3]) >> 31, o4 = (room - dir.mag[4]) >> 31,
                      o5 = (room - dir.mag[5]) >> 31, o6 = (room - dir.mag[6]) >> 31;
        auto pick = [](int32_t passed, int32_t beyond, uint32_t s) {
            return static_cast<uint32_t>(passed & ~beyond) & s;
        };
        const uint32_t packed =
            dir.first + ((pick(m0, o1, dir.step[0]) + pick(m1, o2, dir.step[1])) +
                         (pick(m2, o3, dir.step[2]) + pick(m3, o4, dir.step[3])) +
                         (pick(m4, o5, dir.step[4]) + pick(m5, o6, dir.step[5])));
        q += static_cast<int32_t>(packed) >> 16;
        row = packed & 0x0F00;
        e_data[i] = static_cast<uint8_t>(packed & 15);
    }
    q_data = q;
    step = static_cast<int>(row / 256);
}

namespace {

// Two codes a byte, the first in the high nibble; an odd count leaves the last low nibble 0.
void pack(const uint8_t* codes, int n, uint8_t* out)
{
    for (int i = 0; i + 1 < n; i += 2) *out++ = static_cast<uint8_t>(codes[i] << 4 | codes[i + 1]);
    if (n & 1) *out = static_cast<uint8_t>(codes[n - 1] << 4);
}

}  // namespace

int enco_voice_fixed(int nsamp, int32_t& last_qdata, int& last_step, const int16_t* buf,
                     uint8_t* ana)
{
    uint8_t codes[kVoiceMax];
    enco9(buf, kVoiceMax, last_qdata, last_step, codes);
    ana[0] = static_cast<uint8_t>(kFixedVoice + nsamp);
    pack(codes, kVoiceMax, ana + 1);
    return 1 + kVoiceMax / 2;
}

int enco_voice_variable(int nsamp, int32_t& last_qdata, int& last_step, const int16_t* buf,
                        int buflen, uint8_t* ana)
{
    if (buflen <= 0) return 0;
    uint8_t codes[kVoiceMax];
    enco9(buf, buflen, last_qdata, last_step, codes);
    ana[0] = static_cast<uint8_t>(kVariableVoice + nsamp);
    ana[1] = static_cast<uint8_t>(buflen - 1);
    pack(codes, buflen, ana + 2);
    last_qdata = 0;
    last_step = 0;
    return 2 + (buflen + 1) / 2;
}

int enco_silence_fixed(uint8_t* ana)
{
    ana[0] = kMaxPauseUnits;
    return 1;
}

int enco_silence_variable(double silencelen, int buflen, uint8_t* ana)
{
    ana[0] = static_cast<uint8_t>(static_cast<int>(buflen / silencelen + 0.5));
    return 1;
}

Encoder::Encoder(int thresh, int nsamp, BlockSink& sink)
    : thresh_(thresh), nsamp_(nsamp), rates_(derive_rates(nsamp)), sink_(sink)
{}

bool Encoder::emit(int len)
{
    datasize_ += len;
    return sink_.block(ana_, static_cast<size_t>(len));
}

bool Encoder::begin()
{
    ana_[0] = 0;
    return emit(1);
}

bool Encoder::end()
{
    ana_[0] = 0;
    return emit(1);
}

bool Encoder::close_segment()
{
    if (bufstat_)
        return emit(enco_voice_variable(nsamp_, last_qdata_, last_step_, buf_, buflen_, ana_));
    return emit(enco_silence_variable(rates_.silencelen, buflen_, ana_));
}

bool Encoder::frame(const int16_t* frame, bool last)
{
    const int framelen = rates_.framelen;
    const int xpower = power_cal(frame, framelen, last_);
    last_ = frame[framelen - 1];
    const bool quiet = xpower < thresh_;
    if (quiet == (bufstat_ == 1)) {
        if (!close_segment()) return false;
        bufstat_ ^= 1;
        maxlen_ = bufstat_ ? kVoiceMax : rates_.maxsilencelen;
        buflen_ = 0;
    }
    std::memcpy(buf_ + buflen_, frame, sizeof(int16_t) * framelen);
    buflen_ += framelen;
    if (buflen_ > maxlen_) {
        const int len = bufstat_ ? enco_voice_fixed(nsamp_, last_qdata_, last_step_, buf_, ana_)
                                 : enco_silence_fixed(ana_);
        if (!emit(len)) return false;
        buflen_ -= static_cast<int>(maxlen_);
        std::memmove(buf_, buf_ + maxlen_, sizeof(int16_t) * buflen_);
    }
    if (last) {
        if (!close_segment()) return false;
        buflen_ = 0;
    }
    return true;
}

}  // namespace kivopcm
