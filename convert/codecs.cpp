/*
 * Turns encoded bytes into native numbers and back with functions that keep no state between
 * calls. None of them checks a length or a pointer, so the caller must supply ten bytes for an
 * extended real, three for a 7-bit or 24-bit number and the packed size for 12-bit samples. The
 * only shared data is the constant frequency table, which the note lookup scans upwards.
 */
#include "convert/codecs.h"

#include <cfloat>
#include <cmath>

namespace cnvt {

const std::int32_t scale_table[109] = {
    16351,   17323,   18354,   19445,   20601,   21826,   23124,   24499,   25956,   27500,
    29135,   30867,   32703,   34647,   36708,   38890,   41203,   43653,   46249,   48999,
    51913,   54999,   58270,   61735,   65406,   69295,   73416,   77781,   82406,   87306,
    92498,   97998,   103826,  109999,  116540,  123470,  130812,  138591,  146832,  155563,
    164813,  174614,  184997,  195997,  207652,  219999,  233081,  246941,  261625,  277182,
    293664,  311126,  329627,  349228,  369994,  391995,  415304,  440000,  466163,  493883,
    523251,  554365,  587329,  622254,  659255,  698456,  739989,  783991,  830609,  880000,
    932328,  987767,  1046503, 1108731, 1174660, 1244509, 1318511, 1396914, 1479979, 1567983,
    1661220, 1760002, 1864657, 1975536, 2093007, 2217464, 2349321, 2489019, 2637024, 2793830,
    2959960, 3135968, 3322443, 3520006, 3729316, 3951073, 4186073, 4434930, 4698645, 4978041,
    5274051, 5587663, 5919922, 6271939, 6644889, 7040015, 7458636, 7902150, 0};

double ConvertFromIeeeExtended(const std::uint8_t* b)
{
    int e = ((b[0] & 0x7F) << 8) | b[1];
    std::uint32_t hi =
        (std::uint32_t(b[2]) << 24) | (std::uint32_t(b[3]) << 16) | (b[4] << 8) | b[5];
    std::uint32_t lo =
        (std::uint32_t(b[6]) << 24) | (std::uint32_t(b[7]) << 16) | (b[8] << 8) | b[9];
    double v;
    if (e == 0 && hi == 0 && lo == 0) {
        v = 0.0;
    } else if (e == 0x7FFF) {
        v = DBL_MAX;
    } else {
        e -= 16383;
        // hi carries the integer bit and 31 fraction bits, hence e - 31; lo continues 32 places
        // lower. For 44100, e is 0x400E - 16383 = 15 and hi is 0xAC440000, so hi * 2^-16 gives
        // 44100.
        v = std::ldexp(static_cast<double>(hi), e - 31) +
            std::ldexp(static_cast<double>(lo), e - 63);
    }
    return (b[0] & 0x80) ? -v : v;
}

void ConvertToIeeeExtended(double value, std::uint8_t* b)
{
    int sign = 0;
    if (value < 0) {
        sign = 0x8000;
        value = -value;
    }
    int expon = 0;
    std::uint32_t hi = 0, lo = 0;
    if (value == 0 || std::isnan(value)) {
        expon = 0;
    } else {
        int x;
        double m = std::frexp(value, &x);  // m in [0.5, 1); an infinity gives no useful x
        if (std::isinf(value) || x > 16384) {
            expon = sign | 0x7FFF;
            hi = lo = 0;
        } else {
            // frexp puts the leading bit just below the point, so the true exponent is x - 1 and
            // the biased one x - 1 + 16383. For 22050, x is 15 and the field becomes 0x400D.
            expon = x + 16382;
            if (expon < 0) {
                m = std::ldexp(m, expon);
                expon = 0;
            }
            expon |= sign;
            m = std::ldexp(m, 32);
            double f = std::floor(m);
            hi = static_cast<std::uint32_t>(f);
            m = std::ldexp(m - f, 32);
            lo = static_cast<std::uint32_t>(std::floor(m));
        }
    }
    b[0] = static_cast<std::uint8_t>(expon >> 8);
    b[1] = static_cast<std::uint8_t>(expon);
    for (int i = 0; i < 4; ++i) {
        b[2 + i] = static_cast<std::uint8_t>(hi >> (24 - 8 * i));
        b[6 + i] = static_cast<std::uint8_t>(lo >> (24 - 8 * i));
    }
}

std::int16_t ulaw_to_linear(std::uint8_t code)
{
    // G.711: the byte is stored inverted; 4 bits of mantissa, 3 of exponent, a sign.
    int u = ~code & 0xFF;
    // 0x84 is the bias, added before the shift and removed after it. Code 0x00 inverts to 0xFF:
    // (15 << 3) + 132 = 252, shifted by 7 is 32256, and 132 - 32256 = -32124.
    int t = ((u & 0x0F) << 3) + 0x84;
    t <<= (u & 0x70) >> 4;
    return static_cast<std::int16_t>((u & 0x80) ? (0x84 - t) : (t - 0x84));
}

std::int32_t MIDI2Long(const std::uint8_t* b) { return b[0] + 128 * b[1] + 16384 * b[2]; }

void Long2MIDI(std::int32_t value, std::uint8_t* b)
{
    std::uint32_t v = static_cast<std::uint32_t>(value);
    b[0] = v & 0x7F;
    b[1] = (v >> 7) & 0x7F;
    b[2] = (v >> 14) & 0x7F;
}

std::int32_t Len2Size(const std::uint8_t* b) { return b[0] + 256 * b[1] + 65536 * b[2]; }
std::int32_t Point2long(const std::uint8_t* b) { return 65536 * b[0] + 256 * b[1] + b[2]; }

void Unpack12(const std::uint8_t* in, std::size_t samples, std::uint8_t* out)
{
    for (std::size_t i = 0; i < samples; ++i) {
        // Two samples share each group of three bytes, so i / 2 picks the group. Bytes 12 34 56
        // (hex) unpack to 0x1230 and 0x5640.
        const std::uint8_t* t = in + (i / 2) * 3;
        if ((i & 1) == 0) {
            out[2 * i] = t[1] & 0xF0;
            out[2 * i + 1] = t[0];
        } else {
            out[2 * i] = static_cast<std::uint8_t>((t[1] << 4) & 0xF0);
            out[2 * i + 1] = t[2];
        }
    }
}

int MIDInote(std::int32_t frequency)
{
    int n = 0;
    while (n < 109 && scale_table[n] < frequency) {
        // The closing 0 is below any frequency that gets this far, so it cannot stop the scan;
        // anything above entry 107 yields 109, and 108 is never returned. Zero and negative input
        // stop at note 0.
        if (n == 108) return 109;
        ++n;
    }
    return n;
}

}  // namespace cnvt
