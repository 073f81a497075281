// The stream read back by our decoder: its grammar, and how closely the decoded sound follows the
// input.
#include "kivopcm/decode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "kivopcm/adpcm.h"
#include "kivopcm/asmout.h"
#include "kivopcm/test_util.h"

using namespace kivopcm;
using kivo_test::decode;
using kivo_test::encode;
using kivo_test::snr_db;

namespace {

constexpr double kPi = 3.14159265358979323846;

// A linear sweep from f0 to f1 Hz.
std::vector<int16_t> chirp(double fs, double seconds, double f0, double f1, double amp)
{
    std::vector<int16_t> v;
    const size_t n = static_cast<size_t>(fs * seconds);
    for (size_t i = 0; i < n; ++i) {
        double t = i / fs;
        // The phase is 2 pi times the integral of the frequency f0 + (f1 - f0) * t / seconds,
        // hence the halved quadratic term; without the halving the sweep would run twice as far.
        // With f0 equal to f1 the term vanishes and a steady tone is left, as the pause test
        // needs.
        double phase = 2 * kPi * (f0 * t + (f1 - f0) * t * t / (2 * seconds));
        v.push_back(static_cast<int16_t>(std::lround(amp * std::sin(phase))));
    }
    return v;
}

// Noise through two gliding formant resonators, with a syllable-rate envelope that never drops
// to silence.
std::vector<int16_t> speechlike(double fs, double seconds, uint32_t seed)
{
    std::vector<double> y;
    const size_t n = static_cast<size_t>(fs * seconds);
    double a1 = 0, a2 = 0, b1 = 0, b2 = 0, peak = 0;
    uint32_t r = seed;
    for (size_t i = 0; i < n; ++i) {
        double t = i / fs;
        // Unsigned arithmetic wraps modulo 2^32, so a given seed yields the same noise on each
        // run.
        r = r * 1664525u + 1013904223u;
        // Dropping the low 8 bits leaves a 24-bit number, so the quotient is at least 0 and below
        // 1, and the noise lies in [-0.5, 0.5).
        double noise = (static_cast<double>(r >> 8) / (1 << 24)) - 0.5;
        // A two-pole filter. z1 and z2 are its last two outputs, taken by reference so that each
        // resonator keeps its own history from sample to sample. A positive bandwidth keeps the
        // pole radius rr below 1, without which the output would not die away.
        auto resonate = [&](double f, double bw, double in, double& z1, double& z2) {
            double rr = std::exp(-kPi * bw / fs);
            double out = in + 2 * rr * std::cos(2 * kPi * f / fs) * z1 - rr * rr * z2;
            z2 = z1;
            z1 = out;
            return out;
        };
        double f1 = 500 + 300 * std::sin(2 * kPi * 1.3 * t),
               f2 = 1500 + 600 * std::sin(2 * kPi * 0.7 * t);
        double s = resonate(f1, 120, noise, a1, a2) + 0.6 * resonate(f2, 180, noise, b1, b2);
        // The envelope swings between 0.10 and 1.00 four times a second.
        s *= 0.55 + 0.45 * std::sin(2 * kPi * 4 * t);
        y.push_back(s);
        peak = std::max(peak, std::fabs(s));
    }
    std::vector<int16_t> v;
    for (double s : y) v.push_back(static_cast<int16_t>(std::lround(s / peak * 16000)));
    return v;
}

// The grammar every stream of ours keeps.
void expect_well_formed(const std::vector<uint8_t>& stream, int nsamp)
{
    StreamInfo info;
    std::string err;
    ASSERT_TRUE(parse_stream(stream.data(), stream.size(), info, err)) << err;
    // front() is evaluated only when the check fails, so it is not called on an empty list.
    EXPECT_TRUE(info.oddities.empty()) << info.oddities.front();
    EXPECT_EQ(stream.front(), 0);
    EXPECT_EQ(stream.back(), 0);
    EXPECT_EQ(info.codes[7], 0);
    EXPECT_EQ(info.codes[8], 0);
    // info.nsamp stays -1 when the stream holds only pauses, and then there is no rate to compare.
    if (info.nsamp >= 0) {
        EXPECT_EQ(info.nsamp, nsamp);
    }
    // Voice segments are fixed blocks closed by one variable block; pause segments are 0x3F codes
    // closed by one pause byte; the two alternate.
    for (size_t i = 1; i + 1 < info.blocks.size(); ++i) {
        // The loop skips the leading 0x00 and stops one short of the end, so next exists. The
        // closing 0x00 is still seen as next and counts as the pause that must follow the last
        // variable block.
        const StreamBlock& b = info.blocks[i];
        const StreamBlock& next = info.blocks[i + 1];
        if (b.kind == StreamBlock::fixed_voice) {
            EXPECT_NE(next.kind, StreamBlock::pause) << i;
        } else if (b.kind == StreamBlock::variable_voice) {
            EXPECT_EQ(next.kind, StreamBlock::pause) << i;
        }
    }
}

}  // namespace

TEST(KivoDecoder, TinyStreamPlaysBackThePredictions)
{
    // 0xBF is 0x80 + 63, a variable block at nsamp 63. The count byte is one less than the number
    // of samples, so 0x09 means 10, and the five bytes after it hold the ten codes. 0x02 is a
    // pause of 2 units, and the 0x00 at each end is a block of its own, which makes four.
    const std::vector<uint8_t> stream{0x00, 0xBF, 0x09, 0x66, 0x66, 0x59, 0x10, 0x9F, 0x02, 0x00};
    StreamInfo info;
    auto pcm = decode(stream, 63, &info);
    EXPECT_EQ(info.nsamp, 63);
    ASSERT_EQ(info.blocks.size(), 4u);
    EXPECT_EQ(info.blocks[1].kind, StreamBlock::variable_voice);
    EXPECT_EQ(info.blocks[1].count, 10);
    std::vector<int16_t> want{896, 2176, 4096, 6912, 10112, 9216, 9984, 10112, 9600, 5376};
    // 2 * 4.015625 + 0.5 is 8.53125, whose integer part is 8; the two pauses of 0 units add
    // nothing.
    want.resize(10 + 8, 0);  // 2 units of 4.015625 samples
    EXPECT_EQ(pcm, want);
}

TEST(KivoDecoder, ClampsToSixteenBits)
{
    // Code 6 (the biggest step up) over and over drives the prediction past 32767.
    std::vector<uint8_t> stream{0x00, 0x40 + 31};
    stream.resize(2 + 128, 0x66);
    stream.push_back(0);
    auto pcm = decode(stream, 31);
    ASSERT_EQ(pcm.size(), 256u);
    EXPECT_EQ(pcm.back(), 32767);
}

TEST(KivoDecoder, AStreamThatClimbsForeverStaysClamped)
{
    // No encoder writes this, but a data file is outside input: fixed blocks of code 7 (the largest
    // step up) run the prediction on without a reset, far past what 32 bits hold.
    std::vector<uint8_t> stream{0x00};
    // Each fixed block is a rate byte and 128 code bytes, so 400 of them make 102400 steps, with
    // no variable block between them to set the state back to 0.
    for (int b = 0; b < 400; ++b) {
        stream.push_back(0x40 + 31);
        stream.insert(stream.end(), 128, 0x77);
    }
    stream.push_back(0);
    auto pcm = decode(stream, 31);
    ASSERT_EQ(pcm.size(), 400u * 256);
    EXPECT_EQ(pcm[1000], 32767);
    EXPECT_EQ(pcm.back(), 32767);
}

// An input, the nsamp it is encoded at and the SNR in dB it must exceed. Each pcm below is
// generated at the rate its nsamp selects, 1280000 / (4 * (nsamp + 1)) Hz: 31 gives 10000 and 49
// gives 6400.
struct SnrCase {
    const char* name;
    int nsamp;
    std::vector<int16_t> pcm;
    double floor_db;
};

TEST(KivoDecoder, DecodedSoundTracksTheInput)
{
    const SnrCase cases[] = {
        {"chirp 100-3000 Hz at 10 kHz", 31, chirp(10000, 2, 100, 3000, 12000), 16},
        {"chirp 50-1500 Hz at 5 kHz", 63, chirp(5000, 2, 50, 1500, 20000), 11},
        {"speech-like noise at 17.8 kHz", 17, speechlike(1280000.0 / 72, 2, 7), 27},
        {"speech-like noise at 6.4 kHz", 49, speechlike(6400, 2, 11), 19},
    };
    for (const SnrCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto s = encode(c.pcm, 20, c.nsamp);
        expect_well_formed(s.bytes, c.nsamp);
        auto out = decode(s.bytes, c.nsamp);
        // A loud input is one voice segment: the decoded sound lines up sample for sample, padded
        // to whole frames.
        ASSERT_GE(out.size(), c.pcm.size());
        // At most one whole frame of padding may follow the input.
        EXPECT_LT(out.size(),
                  c.pcm.size() + static_cast<size_t>(derive_rates(c.nsamp).framelen) + 1);
        double snr = snr_db(c.pcm, out);
        std::printf("%s: SNR %.1f dB\n", c.name, snr);
        EXPECT_GT(snr, c.floor_db);
    }
}

TEST(KivoDecoder, PausesWhereTheInputIsSilent)
{
    // Tone, 0.4 s of silence, tone: the decoder gives exact zeros in the gap, and the second tone
    // comes back within a pause unit of where it was.
    const int nsamp = 31;
    const double fs = 10000;
    auto tone = chirp(fs, 0.3, 440, 440, 10000);
    std::vector<int16_t> pcm = tone;
    pcm.resize(pcm.size() + 4000, 0);
    const size_t second = pcm.size();
    pcm.insert(pcm.end(), tone.begin(), tone.end());

    auto s = encode(pcm, 25, nsamp);
    expect_well_formed(s.bytes, nsamp);
    StreamInfo info;
    auto out = decode(s.bytes, nsamp, &info);
    int pauses = 0;
    // Pauses of 0 units are left out, or the 0x00 at either end would count.
    for (const StreamBlock& b : info.blocks) pauses += b.kind == StreamBlock::pause && b.count > 0;
    EXPECT_GE(pauses, 2);
    // The gap, less a frame at each edge where the tone's frames reach into it.
    const size_t frame = static_cast<size_t>(derive_rates(nsamp).framelen);
    for (size_t i = tone.size() + frame; i + 2 * frame < second; ++i) ASSERT_EQ(out[i], 0) << i;
    // Where the second tone starts again in the output.
    size_t onset = tone.size() + frame;
    while (onset < out.size() && out[onset] == 0) ++onset;
    // The gap is coded in whole pause units, 8.03125 samples each at this nsamp, so the onset may
    // shift by up to a unit on top of the frame.
    EXPECT_NEAR(static_cast<double>(onset), static_cast<double>(second), frame + 8.03125);
    EXPECT_GT(snr_db(tone, out), 15);
}

TEST(KivoDecoder, SilentInputsAndRandomInputsKeepTheGrammar)
{
    const int rates[] = {17, 31, 49, 63};
    for (int nsamp : rates) {
        SCOPED_TRACE(nsamp);
        expect_well_formed(encode({}, 20, nsamp).bytes, nsamp);
        expect_well_formed(encode(std::vector<int16_t>(5000, 0), 50, nsamp).bytes, nsamp);
        // Bursts of noise of random lengths between silences of random lengths.
        std::vector<int16_t> pcm;
        uint32_t r = static_cast<uint32_t>(nsamp);
        for (int burst = 0; burst < 40; ++burst) {
            r = r * 1664525u + 1013904223u;
            // The 12 bits left by the shift give lengths from 0 to 699. A length of 0 puts two
            // bursts of the same kind side by side.
            size_t len = (r >> 20) % 700;
            for (size_t i = 0; i < len; ++i) {
                r = r * 1664525u + 1013904223u;
                pcm.push_back(
                    burst % 2 ? 0 : static_cast<int16_t>(static_cast<int32_t>(r >> 16) - 32768));
            }
        }
        expect_well_formed(encode(pcm, 35, nsamp).bytes, nsamp);
    }
}

// Bytes that parse_stream() must refuse, and a piece of the message it must give, so that a
// refusal for another reason fails the test too.
struct BadStream {
    std::vector<uint8_t> bytes;
    const char* why;
};

TEST(KivoStreamParser, RefusesWhatAPlayerCouldNotFollow)
{
    std::vector<uint8_t> fixed_short{0x00, 0x40 + 31};
    fixed_short.resize(100, 0x11);
    // The third case has two complete one-sample blocks, so only the step from 31 to 32 is wrong.
    // In the fifth, 0x05 asks for six samples in three bytes and two are there. fixed_short holds
    // 98 of the 128 code bytes.
    const BadStream cases[] = {
        {{0x00, 0xC5, 0x00}, "unknown block"},
        {{0x00, 0x40 + 16, 0x00}, "outside 17-63"},
        {{0x00, 0x80 + 31, 0x00, 0x10, 0x80 + 32, 0x00, 0x10, 0x00}, "changes"},
        {{0x00, 0x80 + 31}, "without its count"},
        {{0x00, 0x80 + 31, 0x05, 0x11, 0x11}, "cut short"},
        {fixed_short, "cut short"},
    };
    for (const BadStream& c : cases) {
        StreamInfo info;
        std::string err;
        EXPECT_FALSE(parse_stream(c.bytes.data(), c.bytes.size(), info, err)) << c.why;
        EXPECT_NE(err.find(c.why), std::string::npos) << err;
    }
}

TEST(KivoStreamParser, NotesWhatOurEncoderNeverWrites)
{
    // One stream with four oddities: it begins with 0x05, ends with 0x3F and uses codes 7 and 8.
    // 0x02 asks for three samples, so one nibble of the two code bytes is padding, and it is not
    // zero.
    const std::vector<uint8_t> odd{0x05, 0x80 + 31, 0x02, 0x78, 0x81, 0x3F};
    StreamInfo info;
    std::string err;
    ASSERT_TRUE(parse_stream(odd.data(), odd.size(), info, err)) << err;
    std::string all;
    for (const std::string& o : info.oddities) all += o + ";";
    EXPECT_NE(all.find("begin with $00"), std::string::npos) << all;
    EXPECT_NE(all.find("end with $00"), std::string::npos) << all;
    EXPECT_NE(all.find("codes 7 or 8"), std::string::npos) << all;
    EXPECT_NE(all.find("pad nibble"), std::string::npos) << all;
}

TEST(KivoAdText, ReadsBackWhatWasWritten)
{
    const std::vector<uint8_t> stream{0x00, 0xBF, 0x09, 0x66, 0x66, 0x59, 0x10, 0x9F, 0x02, 0x00};
    std::string text = data_head("tiny");
    write_ana(stream.data(), 1, text);
    write_ana(nullptr, 0, text);
    write_ana(stream.data() + 1, 7, text);
    write_ana(stream.data() + 8, 2, text);
    text += data_tail("tiny");
    AdText ad;
    std::string err;
    ASSERT_TRUE(parse_ad_text(text, ad, err)) << err;
    EXPECT_EQ(ad.label, "tiny");
    EXPECT_EQ(ad.bytes, stream);
    EXPECT_EQ(ad.empty_lines, 1u + 2u);
    // The ranges are half-open and join up, each line beginning where the one before ended. The
    // call with no bytes adds no range.
    EXPECT_EQ(ad.line_begin, (std::vector<size_t>{0, 1, 8}));
    EXPECT_EQ(ad.line_end, (std::vector<size_t>{1, 8, 10}));
}

TEST(KivoAdText, LongBlocksTakeEightBytesALine)
{
    // 129 bytes are a fixed block with its first byte: 16 lines of eight and a 17th with one. That
    // last byte is 128 * 7 = 896, or 0x380, cut to 0x80.
    std::vector<uint8_t> block(129);
    for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<uint8_t>(i * 7);
    std::string text;
    write_ana(block.data(), block.size(), text);
    EXPECT_EQ(text.substr(0, 44), "\tDEFB\t$00,$07,$0e,$15,$1c,$23,$2a,$31\r\n\tDEFB");
    EXPECT_EQ(text.substr(text.size() - 11), "\tDEFB\t$80\r\n");
    size_t lines = 0;
    for (char c : text) lines += c == '\n';
    EXPECT_EQ(lines, 17u);
}

struct BadText {
    std::string text;
    const char* why;
};

TEST(KivoAdText, RefusesWhatIsNotADataFile)
{
    const std::string head = "\t.public\ta_T,a_S\r\na_T:\r\n";
    const std::string tail = "\r\n\r\na_E:\r\na_S\tequ\ta_E-a_T\r\n";
    const BadText cases[] = {
        {"", "not a data file"},
        {"hello\r\n", ".public"},
        {"\t.public\ta_T,b_S\r\n", "label_T,label_S"},
        {"\t.public\ta_T,a_S\r\nb_T:\r\n", "a_T:"},
        {head + "\tDEFB\t$00,$01,$02,$03,$04,$05,$06,$07,$08\r\n" + tail, "line 3"},
        {head + "\tDEFB\t$0g\r\n" + tail, "DEFB line"},
        {head + "\tDEFB\t00\r\n" + tail, "DEFB line"},
        {head + "\tDEFB\t$00,\r\n" + tail, "DEFB line"},
        {head + "\tDEFW\t$00\r\n" + tail, "DEFB line"},
        {head + "\tDEFB\t$00\r\n", "ends early"},
        {head + "\tDEFB\t$00\r\na_E:\r\na_S\tequ\t5\r\n", "equ"},
    };
    for (const BadText& c : cases) {
        AdText ad;
        std::string err;
        EXPECT_FALSE(parse_ad_text(c.text, ad, err)) << c.why;
        EXPECT_NE(err.find(c.why), std::string::npos) << err;
    }
    // Too long a stream is refused, not read into memory without end.
    std::string big = head;
    for (int i = 0; i < 20; ++i) big += "\tDEFB\t$3f,$3f,$3f,$3f,$3f,$3f,$3f,$3f\r\n";
    AdText ad;
    std::string err;
    EXPECT_FALSE(parse_ad_text(big + tail, ad, err, 100));
    EXPECT_NE(err.find("too long"), std::string::npos);
}
