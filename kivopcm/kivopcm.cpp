/*
 * Runs the command-line tool: run() prints the version line, then shows the help, plays a data
 * file back or encodes a recording. Encoding goes through check_param(), which fills param and
 * leaves the input open, and then encode_exe(), which reads that input frame by frame and sends it
 * through Encoder and AdSink into the data file. Both return -1 when nothing failed and otherwise
 * a code that error_text() turns into a message, so the order of the checks decides which message
 * is shown. Playing back parses the whole data file before it opens the output.
 */
#include "kivopcm/kivopcm.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "kivopcm/adpcm.h"
#include "kivopcm/asmout.h"
#include "kivopcm/decode.h"

namespace kivopcm {

// Reads a leading number and stops at the first other character, so "20x" gives 20. Text without
// digits gives 0, which the range checks on thresh and nsamp refuse. A number too large for long
// sticks at the limit instead of wrapping back into range.
long parse_number(const char* s)
{
    while (std::isspace(static_cast<unsigned char>(*s))) ++s;
    bool neg = false;
    if (*s == '+' || *s == '-') neg = *s++ == '-';
    long v = 0;
    for (; *s >= '0' && *s <= '9'; ++s) {
        int d = *s - '0';
        // Tested before the multiplication, since signed overflow is undefined: v * 10 + d fits
        // exactly when v is at most (LONG_MAX - d) / 10.
        if (v > (LONG_MAX - d) / 10) return neg ? LONG_MIN : LONG_MAX;
        v = v * 10 + d;
    }
    return neg ? -v : v;
}

bool valid_label(const std::string& label)
{
    if (label.empty() || label.size() > kMaxLabel) return false;
    // The cast matters because isalpha() is undefined for negative values, which a plain char may
    // hold for bytes above 127.
    if (!std::isalpha(static_cast<unsigned char>(label[0])) && label[0] != '_') return false;
    for (char c : label)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
    return true;
}

// "out/tiny" gives "tiny". A name ending in a slash gives an empty label, which valid_label()
// refuses.
std::string label_of(const std::string& outname)
{
    size_t slash = outname.rfind('/');
    return slash == std::string::npos ? outname : outname.substr(slash + 1);
}

std::string usage_text()
{
    std::string s =
        "KIVOpcm.exe : (Usage) KIVOpcm.exe [thresh] [nsamp] [infile] [outfile] [simfile]\n";
    s += "\tthresh  : pause threshhold (20-50)\n";
    s += "\tnsamp   : sampling freq. No. (17-63)\n";
    s += "\tsimfile : simulation data file name (if you need)\n";
    s += "\t\t[freq]\t[nsamp]\t\t[freq]\t[nsamp]\t\t[freq]\t[nsamp]\n";
    auto khz = [](int n) { return 1280.0 / (4 * (n + 1)); };
    char line[128];
    // The three columns run from 63 to 49, 47 to 33 and 31 to 17. That leaves out 48 and 32, which
    // get the short row after the loop. As an example of the rate, khz(31) is 1280 / 128 = 10.000.
    for (int r = 0; r < 15; ++r) {
        std::snprintf(line, sizeof line, "\t\t%6.3lf\t  %2d\t\t%6.3lf\t  %2d\t\t%6.3lf\t  %2d\n",
                      khz(63 - r), 63 - r, khz(47 - r), 47 - r, khz(31 - r), 31 - r);
        s += line;
    }
    std::snprintf(line, sizeof line, "\t\t%6.3lf\t  %2d\t\t%6.3lf\t  %2d\n", khz(48), 48, khz(32),
                  32);
    s += line;
    s += "\tfreq:kHz\tnsamp:decimal\n";
    return s;
}

std::string error_text(int code)
{
    const char* msg = nullptr;
    switch (code) {
        case code_args: msg = "(ERROR) Illegal argument(s)"; break;
        case code_thresh: msg = "(ERROR) thresh parameter : 20 - 50"; break;
        case code_nsamp: msg = "(ERROR) nsamp parameter : 17 - 63"; break;
        case code_infile: msg = "(ERROR) cannot access infile"; break;
        case code_ad: msg = "(ERROR) cannot access ad file"; break;
        case code_adh: msg = "(ERROR) cannot access adh file"; break;
        case code_sim: msg = "(ERROR) cannot access sim file"; break;
        case code_ad_write: msg = "(ERROR) ad file write error(disk full?)"; break;
        case code_sim_write: msg = "(ERROR) sim file write error(disk full?)"; break;
        case code_work: msg = "(INTERNAL ERROR) WORK_SIZE Not enough"; break;
        // Covers code_usage and any code without a text of its own.
        default: return usage_text();
    }
    return std::string("KIVOpcm.exe : ") + msg + "\n";
}

// Stops at the first failed check and returns its code, or -1 when all pass. By then in is open
// and must stay so, because encode_exe() reads from it.
int check_param(int argc, const char* const* argv, param& p, InputFile& in)
{
    if (argc - 1 < 4) return code_usage;
    p.thresh = parse_number(argv[1]);
    if (p.thresh < kMinThresh || p.thresh > kMaxThresh) return code_thresh;
    p.nsamp = parse_number(argv[2]);
    if (p.nsamp < kMinNsamp || p.nsamp > kMaxNsamp) return code_nsamp;

    p.inname = argv[3];
    if (p.inname.size() > kMaxName) return code_args;
    if (!in.open(p.inname)) return code_infile;

    const std::string outname = argv[4];
    p.adname = outname + ".ad";
    p.adhname = outname + ".adh";
    p.label = label_of(outname);
    // adhname is one character longer than adname, so this check covers both.
    if (p.adhname.size() > kMaxName) return code_args;
    if (!valid_label(p.label)) {
        p.why = "the label \"" + p.label +
                "\" must be 1 to 8 letters, digits or _, beginning with a letter or _";
        return code_args;
    }
    if (!writable_or_absent(p.adname)) return code_ad;
    if (!writable_or_absent(p.adhname)) return code_adh;
    // The output replaces its file only when it is complete, but an output that is the input would
    // still replace the recording with its own encoding.
    if (in.same_file(p.adname)) {
        p.why = p.adname + " is the input file";
        return code_ad;
    }
    if (in.same_file(p.adhname)) {
        p.why = p.adhname + " is the input file";
        return code_adh;
    }

    p.nosim = argc - 1 < 5;
    if (!p.nosim) {
        p.simname = argv[5];
        if (p.simname.size() > kMaxName) return code_args;
        // Only checked, never written: it must be an existing file that may be written.
        std::string target = resolve_links(p.simname);
        struct stat st;
        if (p.simname.empty() || stat(target.c_str(), &st) != 0 || S_ISDIR(st.st_mode) ||
            access(target.c_str(), W_OK) != 0)
            return code_sim;
    }
    return -1;
}

// Returns the number of samples read, or -1 on a read error. A short frame is filled up with
// zeros. len must not exceed 64, the number of samples raw has room for.
int read_frame(int16_t* frame, InputFile& fp, int len)
{
    std::memset(frame, 0, sizeof(int16_t) * len);
    unsigned char raw[2 * 64];
    long got = fp.read(raw, 2 * static_cast<size_t>(len));
    if (got < 0) return -1;
    int n = static_cast<int>(got / 2);  // a lone trailing byte is no sample
    // The low byte comes first whatever the host's byte order: 0x34 0x12 gives 0x1234, and 0xFF
    // 0xFF gives -1.
    for (int i = 0; i < n; ++i) frame[i] = static_cast<int16_t>(raw[2 * i] | raw[2 * i + 1] << 8);
    return n;
}

namespace {

// Formats each block as byte directives into the data file.
class AdSink : public BlockSink {
public:
    explicit AdSink(OutputFile& f) : file_(f) {}
    bool block(const uint8_t* ana, size_t len) override
    {
        write_ana(ana, len, text_);
        // Text is gathered up to about 60000 characters to save small writes. What remains after
        // the last block reaches the file only through a call to drain().
        if (text_.size() < 60000) return true;
        return drain();
    }
    bool drain()
    {
        bool ok = file_.write(text_);
        text_.clear();
        return ok;
    }

private:
    OutputFile& file_;
    std::string text_;
};

}  // namespace

int encode_exe(const param& p, InputFile& in, FILE* out, FILE* err)
{
    const Rates rates = derive_rates(static_cast<int>(p.nsamp));
    OutputFile ad;
    if (!ad.open(p.adname)) return code_ad;
    if (!ad.write(data_head(p.label))) return code_ad_write;

    std::fprintf(err, "thresh=%ld\n", p.thresh);
    std::fprintf(err, "nsamp=%ld\n", p.nsamp);
    std::fprintf(err, "inname=%s\n", p.inname.c_str());
    std::fprintf(err, "adname=%s\n", p.adname.c_str());
    std::fprintf(err, "adhname=%s\n", p.adhname.c_str());
    std::fprintf(err, "label=%s\n", p.label.c_str());
    std::fprintf(err, "silencelen=%f\n", rates.silencelen);
    std::fprintf(err, "maxsilencelen=%ld\n", rates.maxsilencelen);

    AdSink sink(ad);
    Encoder enc(static_cast<int>(p.thresh), static_cast<int>(p.nsamp), sink);
    if (!enc.begin()) return code_ad_write;
    int16_t frame[64];
    for (;;) {
        int n = read_frame(frame, in, rates.framelen);
        if (n < 0) return code_infile;
        // A short frame marks the end. When the input is an exact number of frames, one more frame
        // with no samples, all zeros, is passed on as the last.
        bool last = n < rates.framelen;
        if (!enc.frame(frame, last)) return code_ad_write;
        if (last) break;
    }
    // The order matters: end() may still hand blocks to the sink, drain() moves the text they left
    // in memory to the file, and only then may the closing label follow. The first failure skips
    // the rest.
    if (!enc.end() || !sink.drain() || !ad.write(data_tail(p.label)) || !ad.close_file())
        return code_ad_write;

    OutputFile adh;
    if (!adh.open(p.adhname)) return code_adh;
    if (!adh.write(header_file(p.label, static_cast<int>(p.nsamp))) || !adh.close_file())
        return code_adh;
    // Both files are complete and closed before either takes its place, so a failure while writing
    // the header leaves an earlier data file as it was.
    if (!ad.commit()) return code_ad;
    if (!adh.commit()) return code_adh;
    std::fprintf(out, "output data size : %ld byte\n", enc.datasize());
    return -1;
}

namespace {

constexpr const char* kVersion = "ver 0.31 (4-bit ADPCM encoder for the Kivo console)";

std::string help_text()
{
    return usage_text() +
           "\n"
           "Writes outfile.ad (the stream as DEFB lines under the label outfile_T) and "
           "outfile.adh\n"
           "(the 16-byte sound header). The input is headerless 16-bit signed mono PCM, low byte\n"
           "first, recorded at the rate nsamp selects.\n"
           "\n"
           "KIVOpcm --decode [adfile] [rawfile] [nsamp]\n"
           "\tplays a data file back into 16-bit signed mono PCM, low byte first, as the console\n"
           "\twould; nsamp is needed only when the stream holds no voice block\n"
           "KIVOpcm --help\n"
           "\tthis text\n";
}

// The report on the standard output is part of what the user asked for: failing to write it (a
// full disk, a closed pipe) fails the run.
int finish_output(FILE* out, FILE* err, int code)
{
    // Flushing brings out errors that buffering has hidden so far, and ferror() catches those of
    // earlier prints.
    if (std::fflush(out) == 0 && !std::ferror(out)) return code;
    std::fputs("KIVOpcm.exe : (ERROR) standard output write error(disk full?)\n", err);
    return 1;
}

void print_error(FILE* err, const std::string& msg)
{
    std::fprintf(err, "KIVOpcm.exe : %s\n", msg.c_str());
}

class RawSink : public PcmSink {
public:
    explicit RawSink(OutputFile& f) : file_(f) {}
    bool samples(const int16_t* pcm, size_t n) override
    {
        // The buffer is fixed, so a caller may pass at most kVoiceMax samples at a time.
        unsigned char raw[2 * kVoiceMax];
        for (size_t i = 0; i < n; ++i) {
            // Split by hand so that the low byte comes first on any host: -2 is written as 0xFE
            // 0xFF.
            raw[2 * i] = static_cast<unsigned char>(pcm[i] & 0xFF);
            raw[2 * i + 1] = static_cast<unsigned char>((pcm[i] >> 8) & 0xFF);
        }
        total += n;
        return file_.write(raw, 2 * n);
    }
    long long total = 0;

private:
    OutputFile& file_;
};

// Unlike encode_exe(), this prints its own messages and returns the exit status, 0 or 1.
int run_decode(int argc, const char* const* argv, FILE* out, FILE* err)
{
    if (argc < 4 || argc > 5) {
        std::fputs(error_text(code_args).c_str(), err);
        std::fputs("\tKIVOpcm --decode [adfile] [rawfile] [nsamp]\n", err);
        return 1;
    }
    int want_nsamp = -1;
    if (argc == 5) {
        long n = parse_number(argv[4]);
        if (n < kMinNsamp || n > kMaxNsamp) {
            std::fputs(error_text(code_nsamp).c_str(), err);
            return 1;
        }
        want_nsamp = static_cast<int>(n);
    }
    InputFile in;
    if (std::strlen(argv[2]) > kMaxName || !in.open(argv[2])) {
        std::fputs(error_text(code_infile).c_str(), err);
        return 1;
    }
    // A data file for the console is small (its ROM holds at most a few megabytes); read it whole.
    std::string text;
    char chunk[65536];
    for (;;) {
        long n = in.read(chunk, sizeof chunk);
        if (n < 0) {
            std::fputs(error_text(code_infile).c_str(), err);
            return 1;
        }
        text.append(chunk, static_cast<size_t>(n));
        // Checked after each chunk, so text passes the limit by one chunk at most. A full DEFB
        // line takes 39 characters for 8 bytes, so the parser's default limit of 16 MiB of stream
        // comes to about 78 MiB of text.
        if (text.size() > (96u << 20)) {
            print_error(err, std::string("(ERROR) ") + argv[2] + ": too large for a data file");
            return 1;
        }
        if (n < static_cast<long>(sizeof chunk)) break;
    }
    AdText ad;
    StreamInfo info;
    std::string why;
    // parse_stream() needs the bytes that parse_ad_text() fills in, so it runs only when that
    // succeeds; why comes from the one that failed.
    if (!parse_ad_text(text, ad, why) ||
        !parse_stream(ad.bytes.data(), ad.bytes.size(), info, why)) {
        print_error(err, std::string("(ERROR) ") + argv[2] + ": " + why);
        return 1;
    }
    if (want_nsamp >= 0 && info.nsamp >= 0 && want_nsamp != info.nsamp) {
        print_error(err, "(ERROR) the stream is for nsamp " + std::to_string(info.nsamp) +
                             ", not " + std::to_string(want_nsamp));
        return 1;
    }
    // The stream's own number wins. Pauses alone name no rate, yet their length in samples depends
    // on it.
    int nsamp = info.nsamp >= 0 ? info.nsamp : want_nsamp;
    if (nsamp < 0) {
        print_error(err, "(ERROR) the stream holds only pauses: give nsamp");
        return 1;
    }
    for (const std::string& o : info.oddities)
        std::fprintf(err, "KIVOpcm.exe : (WARNING) %s\n", o.c_str());
    OutputFile raw;
    // The comparison with the input comes before open(), so the data file is not opened as its own
    // output.
    if (std::strlen(argv[3]) > kMaxName || in.same_file(argv[3]) || !raw.open(argv[3])) {
        print_error(err, "(ERROR) cannot access raw file");
        if (in.same_file(argv[3])) print_error(err, std::string(argv[3]) + " is the data file");
        return 1;
    }
    const Rates rates = derive_rates(nsamp);
    RawSink sink(raw);
    // The output is committed only after each sample has been written.
    if (!decode_stream(ad.bytes.data(), info, rates.silencelen, sink) || !raw.commit()) {
        print_error(err, "(ERROR) raw file write error(disk full?)");
        return 1;
    }
    std::fprintf(out, "label=%s nsamp=%d rate=%.1f Hz\n", ad.label.c_str(), nsamp, rates.fsamp);
    std::fprintf(out, "stream %zu byte, %zu block(s), %lld sample(s)\n", ad.bytes.size(),
                 info.blocks.size(), sink.total);
    return finish_output(out, err, 0);
}

}  // namespace

int run(int argc, const char* const* argv, FILE* out, FILE* err)
{
    const clock_t start = std::clock();
    std::fprintf(out, "%s %s\n", argc > 0 ? argv[0] : "KIVOpcm", kVersion);
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(help_text().c_str(), out);
        return finish_output(out, err, 0);
    }
    if (argc >= 2 && std::strcmp(argv[1], "--decode") == 0) return run_decode(argc, argv, out, err);

    param p;
    InputFile in;
    int code = check_param(argc, argv, p, in);
    if (code < 0) code = encode_exe(p, in, out, err);
    if (code >= 0) {
        // Flushed first so that the version line comes before the error when both streams go to
        // the same place.
        std::fflush(out);
        std::fputs(error_text(code).c_str(), err);
        if (!p.why.empty()) print_error(err, p.why);
        return 1;
    }
    // clock() counts processor time, so time spent waiting for the disk is mostly not in this
    // figure.
    std::fprintf(out, "time=%.2f\n", static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC);
    std::fprintf(out, "program terminated normaly(0)\n");
    return finish_output(out, err, 0);
}

}  // namespace kivopcm
