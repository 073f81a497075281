// Helpers for the writers' tests: a source of waves with any coding, the samples a writer should
// store, and sox as the reader of what we wrote.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "convert/cnvtfile.h"
#include "convert/test_util.h"

namespace cnvt::test {

// A source whose waves are set by the test: the data is the raw file it opens.
class WaveSource : public CNVTFile {
public:
    WaveSource() { source_type_ = ft_raw; }
    WaveInfo& add(WaveInfo w) { return add_wave(w); }
};

// A wave of `frames` frames of pattern data in the coding, written to `path` and opened.
struct Source {
    Bytes data;
    WaveSource file;
};

inline void make_source(Source& s, const std::string& path, int coding, std::size_t frames,
                        std::uint32_t rate = 22050, std::uint32_t seed = 7)
{
    const std::size_t frame = ((coding & c_16bit) ? 2 : 1) * ((coding & c_stereo) ? 2 : 1);
    s.data = pattern_bytes(frames * frame, seed);
    write_file(path, s.data);
    ASSERT_EQ(0, s.file.Open(path));
    WaveInfo w;
    w.name = "Tone";
    w.size = s.data.size();
    w.rate = rate;
    w.coding = static_cast<std::uint8_t>(coding);
    s.file.add(w);
}

// A whole file read at once (for the large files of some tests, where streaming iterators are
// slow under the sanitizers).
inline Bytes slurp(const std::string& path)
{
    Bytes b;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return b;
    std::fseek(f, 0, SEEK_END);
    b.resize(static_cast<std::size_t>(std::ftell(f)));
    std::fseek(f, 0, SEEK_SET);
    if (std::fread(b.data(), 1, b.size(), f) != b.size()) b.clear();
    std::fclose(f);
    return b;
}

// The samples of a coded byte stream as signed 16-bit values, frame by frame, channels
// interleaved; 8-bit samples take the high byte.
inline std::vector<std::int16_t> decode(const Bytes& data, int coding)
{
    std::vector<std::int16_t> v;
    if (coding & c_16bit) {
        for (std::size_t i = 0; i + 1 < data.size(); i += 2) {
            unsigned s =
                (coding & c_swapped) ? (data[i] << 8) | data[i + 1] : data[i] | (data[i + 1] << 8);
            if (!(coding & c_signed)) s ^= 0x8000;
            v.push_back(static_cast<std::int16_t>(s));
        }
    } else {
        for (std::uint8_t b : data) {
            unsigned s = (coding & c_signed) ? b : b ^ 0x80;
            v.push_back(static_cast<std::int16_t>(s << 8));
        }
    }
    return v;
}

// What a writer that keeps `stereo` and 16 bits (`wide`) should store of these samples: the left
// channel alone when it writes mono, the high byte when it writes 8 bits.
inline std::vector<std::int16_t> expect_stored(const std::vector<std::int16_t>& s, bool src_stereo,
                                               bool stereo, bool wide)
{
    std::vector<std::int16_t> v;
    const std::size_t step = (src_stereo && !stereo) ? 2 : 1;
    for (std::size_t i = 0; i < s.size(); i += step) {
        std::int16_t x = s[i];
        if (!wide) x = static_cast<std::int16_t>(static_cast<std::uint16_t>(x) & 0xFF00);
        v.push_back(x);
    }
    return v;
}

// Runs a command and returns what it printed (stdout), trimmed at the end.
inline std::string capture(const std::string& cmd)
{
    std::string out;
    FILE* p = ::popen((cmd + " 2>/dev/null").c_str(), "r");
    if (!p) return out;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    ::pclose(p);
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
}

// sox's reading of a file: its samples as signed 16-bit values (channels interleaved), rate and
// channel count. `type` forces sox's format handler (e.g. "8svx").
struct SoxRead {
    bool ok = false;
    std::vector<std::int16_t> samples;
    unsigned rate = 0;
    unsigned channels = 0;
};

inline SoxRead sox_read(const std::string& file, const std::string& type = std::string())
{
    SoxRead r;
    const std::string t = type.empty() ? std::string() : " -t " + type;
    const std::string raw = file + ".decoded.raw";
    if (sh("sox -D -V1" + t + " " + q(file) + " -t raw -e signed-integer -b 16 -L " + q(raw)) != 0)
        return r;
    Bytes b = read_file(raw);
    std::filesystem::remove(raw);
    for (std::size_t i = 0; i + 1 < b.size(); i += 2)
        r.samples.push_back(static_cast<std::int16_t>(b[i] | (b[i + 1] << 8)));
    // `sox --i` takes no -t: with a forced type, ask about a WAV copy.
    std::string probe = file;
    if (!type.empty()) {
        probe = file + ".probe.wav";
        if (sh("sox -V1" + t + " " + q(file) + " " + q(probe)) != 0) return r;
    }
    r.rate = static_cast<unsigned>(std::stoul("0" + capture("sox --i -r " + q(probe))));
    r.channels = static_cast<unsigned>(std::stoul("0" + capture("sox --i -c " + q(probe))));
    if (!type.empty()) std::filesystem::remove(probe);
    r.ok = true;
    return r;
}

// The names of the files in a folder.
inline std::vector<std::string> files_in(const std::string& dir)
{
    std::vector<std::string> v;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        v.push_back(e.path().filename().string());
    std::sort(v.begin(), v.end());
    return v;
}

using Writer = int (CNVTFile::*)(const std::string& path, int index);

// The codings every oracle test runs through: 8/16-bit, mono/stereo, signed/unsigned, both byte
// orders.
inline const std::vector<int>& oracle_codings()
{
    static const std::vector<int> v = {0, c_signed | c_stereo, c_16bit | c_signed,
                                       c_16bit | c_stereo | c_swapped,
                                       c_16bit | c_stereo | c_signed};
    return v;
}

// Writes a wave of each coding with `save` and has sox read it back: the samples (as the format
// stores them: stereo and 16 bits where `keeps_stereo` / `keeps_16bit`), channels and rate
// (`rate_of` gives the rate sox should see) come back.
inline void check_with_sox(Writer save, const std::string& ext, const std::string& sox_type,
                           bool keeps_stereo, bool keeps_16bit,
                           unsigned (*rate_of)(unsigned) = nullptr,
                           const std::vector<int>& codings = oracle_codings(),
                           std::size_t frames = 1001)
{
    ASSERT_TRUE(have_program("sox"));
    for (int coding : codings) {
        SCOPED_TRACE("coding " + std::to_string(coding));
        TempDir tmp;
        Source src;
        make_source(src, tmp.path("in.raw"), coding, frames, 11025);
        const std::string out = tmp.path("out." + ext);
        ASSERT_EQ(0, (src.file.*save)(out, 0));
        SoxRead r = sox_read(out, sox_type);
        ASSERT_TRUE(r.ok);
        const bool stereo = keeps_stereo && (coding & c_stereo);
        EXPECT_EQ(r.channels, stereo ? 2u : 1u);
        EXPECT_EQ(r.rate, rate_of ? rate_of(11025) : 11025u);
        auto want = expect_stored(decode(src.data, coding), coding & c_stereo, stereo,
                                  keeps_16bit && (coding & c_16bit));
        ASSERT_EQ(r.samples.size(), want.size());
        for (std::size_t i = 0; i < want.size(); ++i)
            ASSERT_EQ(r.samples[i], want[i]) << "sample " << i;
    }
}

}  // namespace cnvt::test
