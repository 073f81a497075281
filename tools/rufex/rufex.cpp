/*
 * Converts a sound file to raw little-endian 16-bit samples, or averages pairs of raw samples to
 * halve their rate. The entry point run picks one of four routines by the switch, opens both files
 * and commits the output only after the routine has returned. Each routine reads forwards from the
 * start of the input, writes as it goes and returns the number of samples written. Errors in them
 * are thrown as Failure, whose usage flag decides whether run prints the usage text after the
 * message; either way the output is discarded.
 */
#include "tools/rufex/rufex.h"

#include <cctype>
#include <cstdint>
#include <cstring>

namespace rufex {

namespace {

// Sound Designer II and Alchemy files carry a header of this size in front of their samples.
constexpr long long kSd2HeaderSize = 1336;

const char kUsage[] =
    "Usage : rufex [switch] [input file] [output file]\n"
    "\tswitch : SD2 : SOUND DESIGNER II data format\n"
    "\t         ALC : ALCHEMY data format\n"
    "\t         WAV : WINDOWS wave data format\n"
    "\t         FRE : 16bit pcm data -> sampling frequency1/2\n";

[[noreturn]] void usage_failure(const std::string& message) { throw Failure{message, true, {}}; }

[[noreturn]] void read_failure(const char* message, safefile::InputFile& in)
{
    throw Failure{message, false, in.error()};
}

[[noreturn]] void write_failure(safefile::OutputFile& out)
{
    throw Failure{"error occured while output file writing.", false, out.error()};
}

void write_or_fail(safefile::OutputFile& out, const void* data, size_t n)
{
    if (!out.write(data, n)) write_failure(out);
}

uint16_t le16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t le32(const unsigned char* p)
{
    // The bytes are widened to unsigned before shifting, since a byte of 0x80 or more shifted by
    // 24 would not fit a signed int.
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// Big-endian 16-bit samples behind the 1336-byte header become little-endian ones.
long swap_after_header(safefile::InputFile& in, safefile::OutputFile& out)
{
    long long skipped = in.skip(kSd2HeaderSize);
    if (skipped < 0) read_failure("error occured while input file reading.", in);
    if (skipped < kSd2HeaderSize) usage_failure("Usage : input file error");
    long count = 0;
    unsigned char buf[4096];
    for (;;) {
        long n = in.read(buf, sizeof buf);
        if (n < 0) read_failure("error occured while input file reading.", in);
        if (n % 2 != 0)
            usage_failure("Usage : input file error");  // a sample without its second byte
        for (long i = 0; i < n; i += 2) std::swap(buf[i], buf[i + 1]);
        write_or_fail(out, buf, static_cast<size_t>(n));
        count += n / 2;
        // A block that isn't full marks the end of the input. With exactly 4096 bytes of samples a
        // second read returns 0, nothing more is written and 2048 is returned.
        if (n < static_cast<long>(sizeof buf)) return count;
    }
}

// Values as the header states them, filled by read_wave_header; only pcm is worked out, from the
// tag and, for extensible records, the sub-format. data_len is the declared length, which the file
// may not reach.
struct WaveFormat {
    uint32_t riff_len = 0;
    uint32_t fmt_len = 0;
    uint16_t tag = 0, channels = 0, block_align = 0, bits = 0;
    uint32_t rate = 0, avg_bytes = 0;
    bool pcm = false;
    uint32_t data_len = 0;
};

// The sub-format of an extensible format record that means integer PCM.
const unsigned char kPcmSubFormat[16] = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                         0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

// Walks the chunks up to the data chunk, taking the format record on the way. Returns with in
// positioned at the first byte of the samples.
WaveFormat read_wave_header(safefile::InputFile& in)
{
    WaveFormat w;
    unsigned char head[12];
    long n = in.read(head, sizeof head);
    if (n < 0) read_failure("error occured while WAV file reading.", in);
    if (n < 12) usage_failure("(ERROR) WAV header is incomplete");
    if (std::memcmp(head, "RIFF", 4) != 0 || std::memcmp(head + 8, "WAVE", 4) != 0)
        usage_failure("(ERROR) not a RIFF WAVE file");
    w.riff_len = le32(head + 4);
    bool have_fmt = false;
    for (;;) {
        unsigned char ch[8];
        n = in.read(ch, sizeof ch);
        if (n < 0) read_failure("error occured while WAV file reading.", in);
        if (n < 8)
            usage_failure(have_fmt ? "(ERROR) WAV file has no data chunk"
                                   : "(ERROR) WAV file has no fmt chunk");
        uint32_t size = le32(ch + 4);
        // Chunks are padded to an even length that the size field leaves out: 17 means 18 bytes in
        // the file. The sum is 64-bit, so a size of 0xFFFFFFFF doesn't wrap to 0.
        unsigned long long padded = static_cast<unsigned long long>(size) + (size & 1);
        if (std::memcmp(ch, "fmt ", 4) == 0) {
            if (size < 16) usage_failure("(ERROR) WAV fmt chunk is too short");
            unsigned char f[40] = {};
            size_t want = size < sizeof f ? size : sizeof f;
            n = in.read(f, want);
            if (n < 0) read_failure("error occured while WAV file reading.", in);
            if (static_cast<size_t>(n) < want) usage_failure("(ERROR) WAV header is incomplete");
            // A skip cut short by the end of the file isn't reported here; the next chunk header
            // then comes out incomplete and ends the walk.
            long long rest = in.skip(padded - want);
            if (rest < 0) read_failure("error occured while WAV file reading.", in);
            w.fmt_len = size;
            w.tag = le16(f);
            w.channels = le16(f + 2);
            w.rate = le32(f + 4);
            w.avg_bytes = le32(f + 8);
            w.block_align = le16(f + 12);
            w.bits = le16(f + 14);
            // Tag 1 is plain PCM. Tag 0xFFFE leaves the real format to a 16-byte identifier at
            // offset 24, so the record must be at least 40 bytes long and its extension at least
            // 22.
            if (w.tag == 1)
                w.pcm = true;
            else if (w.tag == 0xFFFE)
                w.pcm =
                    size >= 40 && le16(f + 16) >= 22 && std::memcmp(f + 24, kPcmSubFormat, 16) == 0;
            else
                w.pcm = false;
            have_fmt = true;
        } else if (std::memcmp(ch, "data", 4) == 0) {
            if (!have_fmt) usage_failure("(ERROR) WAV file has no fmt chunk before its data");
            w.data_len = size;
            return w;
        } else {
            long long skipped = in.skip(padded);
            if (skipped < 0) read_failure("error occured while WAV file reading.", in);
        }
    }
}

// The tags are printed as constants: RIFF and WAVE have been checked by then, and WAVEfmt appears
// as one word even if other chunks stood between the two.
void report_wave_header(const WaveFormat& w, FILE* report)
{
    std::fprintf(report, "RIFF           =%.4s\n", "RIFF");
    std::fprintf(report, "a_len          =%ld\n", static_cast<long>(w.riff_len));
    std::fprintf(report, "wavefmt        =%.8s\n", "WAVEfmt ");
    std::fprintf(report, "nazo           =%ld\n", static_cast<long>(w.fmt_len));
    std::fprintf(report, "wFormatTag     =%d\n", w.tag);
    std::fprintf(report, "nChannels      =%d\n", w.channels);
    std::fprintf(report, "nSamplePerSec  =%ld\n", static_cast<long>(w.rate));
    std::fprintf(report, "nAvgBytesPerSec=%ld\n", static_cast<long>(w.avg_bytes));
    std::fprintf(report, "nBlockAlign    =%d\n", w.block_align);
    std::fprintf(report, "nBitsPerSample =%d\n", w.bits);
    std::fprintf(report, "data           =%.4s\n", "data");
    std::fprintf(report, "datalen        =%ld\n", static_cast<long>(w.data_len));
    std::fprintf(report, "Sampling frequency = %5.3fKHz\n", w.rate / 1000.0);
}

}  // namespace

long sd2_to_pcm(safefile::InputFile& in, safefile::OutputFile& out, FILE*)
{
    // The samples run to the end of the file, so every one of them is written, the last included.
    return swap_after_header(in, out);
}

long alc_to_pcm(safefile::InputFile& in, safefile::OutputFile& out, FILE*)
{
    return swap_after_header(in, out);
}

// Keeps only the first channel of each frame and leaves the sample rate as it is. The header is
// reported before the checks, so the user sees its values even when the file is refused.
long wav_to_pcm(safefile::InputFile& in, safefile::OutputFile& out, FILE* report)
{
    WaveFormat w = read_wave_header(in);
    report_wave_header(w, report);
    if (w.rate < 5000 || w.rate > 17780) std::fprintf(report, "(Warning) Illegal Sampling Rate\n");
    if (!w.pcm) usage_failure("(ERROR) WAV data is not PCM");
    // This check and the next also protect the division below: zero channels or fewer than 8 bits
    // would make frame 0.
    if (w.channels == 0) usage_failure("(ERROR) WAV file has 0 channels");
    if (w.bits != 8 && w.bits != 16) usage_failure("(ERROR) WAV data is not 16bit or 8bit PCM");

    const size_t width = w.bits / 8;
    // For 16-bit stereo width is 2 and frame is 4, so a data length of 10 gives 2 frames and
    // leaves 2 bytes unread.
    const unsigned long long frame = static_cast<unsigned long long>(width) * w.channels;
    unsigned long long frames = w.data_len / frame;  // a partial last frame is not a sample
    long count = 0;
    for (unsigned long long f = 0; f < frames; ++f) {
        unsigned char s[2];
        long n = in.read(s, width);
        if (n < 0) read_failure("error occured while WAV file reading.", in);
        if (static_cast<size_t>(n) < width) break;  // the data chunk ends early: so does the file
        unsigned char pcm[2];
        if (width == 1) {
            // Unsigned 8-bit b becomes b * 256 - 32768.
            pcm[0] = 0;
            // Flipping the top bit moves the midpoint to zero: 0x80 gives 0x0000, 0xFF gives
            // 0x7F00 and 0x00 gives 0x8000.
            pcm[1] = static_cast<unsigned char>(s[0] ^ 0x80);
        } else {
            pcm[0] = s[0];
            pcm[1] = s[1];
        }
        // Steps over the other channels, 2 bytes for 16-bit stereo and 0 for mono. The sample is
        // written only afterwards, so that a frame cut short adds nothing.
        long long skipped = in.skip(frame - width);
        if (skipped < 0) read_failure("error occured while WAV file reading.", in);
        if (static_cast<unsigned long long>(skipped) < frame - width) break;  // a partial frame
        write_or_fail(out, pcm, 2);
        ++count;
    }
    std::fprintf(report, "file end\n");
    return count;
}

// Replaces each pair of neighbouring samples by their average. The input is taken as one channel
// of little-endian samples without a header; in interleaved stereo, left would be averaged with
// right.
long halve_rate(safefile::InputFile& in, safefile::OutputFile& out, FILE* report)
{
    long count = 0;
    unsigned char buf[4096];
    unsigned char res[2048];
    for (;;) {
        long n = in.read(buf, sizeof buf);
        if (n < 0) read_failure("error occured while input file reading.", in);
        // 4096 is a multiple of 4, so no pair is split between full blocks. A last block of 10
        // bytes gives 2 pairs and drops 2 bytes.
        long pairs = n / 4;  // an odd last sample has no partner and is dropped
        for (long i = 0; i < pairs; ++i) {
            auto a = static_cast<int16_t>(le16(buf + 4 * i));
            auto b = static_cast<int16_t>(le16(buf + 4 * i + 2));
            // Each half is rounded towards minus infinity before adding (arithmetic shifts).
            int r = (a >> 1) + (b >> 1);
            // The sum stays within -32768 to 32766, so it fits 16 bits. For a = 3 and b = -3 it is
            // 1 + -2 = -1, stored as FF FF.
            res[2 * i] = static_cast<unsigned char>(r & 0xFF);
            res[2 * i + 1] = static_cast<unsigned char>((r >> 8) & 0xFF);
        }
        write_or_fail(out, res, static_cast<size_t>(pairs) * 2);
        count += pairs;
        if (n < static_cast<long>(sizeof buf)) break;
    }
    std::fprintf(report, "file end\n");
    return count;
}

int run(int argc, char** argv, FILE* out, FILE* err)
{
    std::fprintf(out, "RUFEX.exe   ver 0.41  SD2 / ALC / WAV to 16bit PCM, sampling rate 1/2\n");
    std::fflush(out);
    auto show_usage = [&](const std::string& message, const std::string& detail = {}) {
        if (!message.empty()) {
            std::fputs(message.c_str(), err);
            if (message.back() != '\n') std::fputc('\n', err);
        }
        if (!detail.empty()) std::fprintf(err, "rufex: %s\n", detail.c_str());
        std::fputs(kUsage, err);
        return 1;
    };
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(kUsage, out);
        return safefile::finish_report(out, err, "rufex", 0);
    }
    if (argc == 1) return show_usage("");
    if (argc != 4)
        return show_usage(
            argc < 4
                ? "Usage : three arguments are needed: a switch, an input file and an output file"
                : "Usage : too many arguments");

    // Only the first three characters count, in either case: wave selects WAV, while sd matches
    // nothing. The fourth byte stays 0 and ends the string.
    char sw[4] = {};
    for (int i = 0; i < 3 && argv[1][i] != '\0'; ++i)
        sw[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(argv[1][i])));
    long (*routine)(safefile::InputFile&, safefile::OutputFile&, FILE*) = nullptr;
    if (std::strcmp(sw, "SD2") == 0)
        routine = sd2_to_pcm;
    else if (std::strcmp(sw, "ALC") == 0)
        routine = alc_to_pcm;
    else if (std::strcmp(sw, "WAV") == 0)
        routine = wav_to_pcm;
    else if (std::strcmp(sw, "FRE") == 0)
        routine = halve_rate;
    else
        return show_usage("NO support file format");

    const std::string in_name = argv[2], out_name = argv[3];
    safefile::InputFile in;
    if (!in.open(in_name))
        return show_usage("Usage : input file open error", in_name + ": " + in.error());
    // Must come before the output is opened under that name, since the routine reads its input
    // while writing.
    if (safefile::same_file(in.info(), out_name))
        return show_usage("Usage : input and output are the same file");
    safefile::OutputFile output;
    if (!output.open(out_name)) return show_usage("Usage : output file open error", output.error());

    long count = 0;
    try {
        count = routine(in, output, out);
        // The commit stays inside the try block so that its failure takes the same path as a
        // failed write: discard, message, exit code 1.
        if (!output.commit()) write_failure(output);
    } catch (const Failure& f) {
        output.discard();
        // Puts the WAV header report, if there is one, ahead of the error text.
        std::fflush(out);
        if (f.usage) return show_usage(f.message, f.detail);
        std::fprintf(err, "%s\n", f.message.c_str());
        if (!f.detail.empty()) std::fprintf(err, "rufex: %s\n", f.detail.c_str());
        return 1;
    }
    in.close();
    std::fprintf(out, "%ld data(s) convert\n", count);
    std::fprintf(out, "program terminated normally(0)\n");
    return safefile::finish_report(out, err, "rufex", 0);
}

}  // namespace rufex
