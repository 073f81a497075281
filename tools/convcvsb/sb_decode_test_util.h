// Test-side readers, written apart from the converter: unpacking of the standard crunched format
// and a reader of Sound Blaster module files that checks their structure as it goes.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace sb_decode {

// Unpacks nwords words (memory order inst, note, fx, fxdata) from in; returns the bytes used, or
// -1 when the data ends first.
inline long uncrunch(const uint8_t* in, size_t avail, size_t nwords, std::vector<uint8_t>& words)
{
    words.assign(nwords * 4, 0);
    size_t pos = 0;
    uint8_t n = 0;
    for (size_t w = 0; w < nwords; ++w) {
        if (n != 0) {
            --n;
            continue;
        }
        if (pos >= avail) return -1;
        if (in[pos] == 0xFF) {
            if (pos + 1 >= avail) return -1;
            n = in[pos + 1];
            pos += 2;
            --n;  // 8-bit: a count of 0 stands for 256
            continue;
        }
        if (pos + 4 > avail) return -1;
        words[4 * w + 1] = in[pos];
        words[4 * w] = in[pos + 1];
        words[4 * w + 2] = in[pos + 2];
        words[4 * w + 3] = in[pos + 3];
        pos += 4;
    }
    return static_cast<long>(pos);
}

struct SbModule {
    std::vector<uint8_t> list;                   // the entries before the 0xFF
    std::vector<std::vector<uint8_t>> patterns;  // nine-channel words, 2304 bytes each
    unsigned ptch = 0, numptch = 0;
};

inline unsigned get16(const std::string& f, size_t at)
{
    return static_cast<uint8_t>(f[at]) | static_cast<uint8_t>(f[at + 1]) << 8;
}

// Reads a whole module file as the Sound Blaster target would, checking every offset.
inline ::testing::AssertionResult read_module(const std::string& f, SbModule& m)
{
    if (f.size() < 19 || f.compare(0, 8, "VELKSBla") != 0)
        return ::testing::AssertionFailure() << "no header";
    if (get16(f, 8) != 16) return ::testing::AssertionFailure() << "plist is " << get16(f, 8);
    size_t pdir = get16(f, 10);
    m.ptch = get16(f, 12);
    m.numptch = get16(f, 14);
    size_t pos = 16;
    while (pos < f.size() && static_cast<uint8_t>(f[pos]) != 0xFF)
        m.list.push_back(static_cast<uint8_t>(f[pos++]));
    if (pos + 3 != pdir)
        return ::testing::AssertionFailure() << "pdir " << pdir << " does not follow the list";
    if (pdir > f.size()) return ::testing::AssertionFailure() << "pdir beyond the end";
    size_t count = get16(f, pdir - 2);
    if (pdir + 2 * count > f.size())
        return ::testing::AssertionFailure() << "directory beyond the end";
    size_t expect = 2 * count;
    const auto* data = reinterpret_cast<const uint8_t*>(f.data());
    for (size_t i = 0; i < count; ++i) {
        size_t off = get16(f, pdir + 2 * i);
        if (off != expect)
            return ::testing::AssertionFailure()
                   << "pattern " << i << " at " << off << ", not " << expect;
        std::vector<uint8_t> words;
        long used = uncrunch(data + pdir + off, f.size() - pdir - off, 64 * 9, words);
        if (used < 0)
            return ::testing::AssertionFailure() << "pattern " << i << " runs past the end";
        expect += static_cast<size_t>(used);
        m.patterns.push_back(words);
    }
    if (pdir + expect != m.ptch)
        return ::testing::AssertionFailure() << "ptch " << m.ptch << " is not behind the patterns";
    if (m.ptch + 16 * m.numptch != f.size())
        return ::testing::AssertionFailure() << "size does not match the patches";
    return ::testing::AssertionSuccess();
}

}  // namespace sb_decode
