// A fixed corpus of six-channel patterns for tests of crunching and converting: the edge cases
// of the run-length code and seeded random patterns of several densities. Each pattern is 1536
// bytes of pattern words in memory order (inst, note, fx, fxdata), notes never 0xFF.
#pragma once

#include <cstdint>
#include <vector>

namespace convcvsb_corpus {

constexpr int kChannels = 6;
constexpr int kWords = 64 * kChannels;

inline void set_word(std::vector<uint8_t>& p, int word, uint8_t inst, uint8_t note, uint8_t fx,
                     uint8_t fxdata)
{
    p[4 * word] = inst;
    p[4 * word + 1] = note;
    p[4 * word + 2] = fx;
    p[4 * word + 3] = fxdata;
}

inline std::vector<std::vector<uint8_t>> cv_patterns()
{
    std::vector<std::vector<uint8_t>> out;
    auto blank = [] { return std::vector<uint8_t>(kWords * 4, 0); };

    out.push_back(blank());  // all blank
    {
        auto p = blank();  // line 0, channel 0 only: inst 3, note 40
        set_word(p, 0, 3, 40, 0, 0);
        out.push_back(p);
    }
    {
        auto p = blank();  // the very last word only
        set_word(p, kWords - 1, 1, 137, 0x0F, 0x06);
        out.push_back(p);
    }
    {
        auto p = blank();  // words with a single non-zero byte, each byte in turn
        for (int w = 0; w < kWords; w += 7) {
            uint8_t v = static_cast<uint8_t>(w | 1);
            int which = (w / 7) % 4;
            set_word(p, w, which == 0 ? v : 0, which == 1 ? v : 0, which == 2 ? v : 0,
                     which == 3 ? v : 0);
        }
        out.push_back(p);
    }
    {
        auto p = blank();  // no blank word at all, the largest note byte that is allowed
        for (int w = 0; w < kWords; ++w)
            set_word(p, w, static_cast<uint8_t>(w),
                     static_cast<uint8_t>(w % 2 ? 0xFE : 1 + w % 137), static_cast<uint8_t>(w * 3),
                     0xFF);
        out.push_back(p);
    }
    for (int gap : {254, 255, 256}) {
        auto p = blank();  // a run just below, at and above the longest one
        set_word(p, 0, 1, 1, 0, 0);
        set_word(p, gap + 1, 0, 0, 0, 9);
        out.push_back(p);
    }
    uint32_t seed = 20240611;
    auto rnd = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    for (int density : {3, 20, 50, 90, 100}) {
        for (int n = 0; n < 3; ++n) {
            auto p = blank();
            for (int w = 0; w < kWords; ++w) {
                if (static_cast<int>(rnd() % 100) >= density) continue;
                set_word(p, w, static_cast<uint8_t>(rnd() % 256), static_cast<uint8_t>(rnd() % 138),
                         static_cast<uint8_t>(rnd() % 4 ? 0 : rnd() % 256),
                         static_cast<uint8_t>(rnd() % 256));
            }
            out.push_back(p);
        }
    }
    return out;
}

}  // namespace convcvsb_corpus
