/*
 * Turns the text of a data file back into samples, in three steps that build on each other.
 * parse_ad_text checks the lines and collects the stream bytes, parse_stream cuts these into
 * blocks, checks their bounds and finds the rate number, and decode_stream plays the blocks into a
 * sink. The last step does not check bounds again, so it needs the same bytes and the StreamInfo
 * of a parse_stream call that returned true. The parsers explain a failure in err; decode_stream
 * fails only when the sink does.
 */
#include "kivopcm/decode.h"

#include <algorithm>
#include <cctype>

#include "kivopcm/adpcm.h"

namespace kivopcm {

namespace {

std::string trim(const std::string& s)
{
    size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
    return s.substr(b, e - b);
}

// Takes both cases of the letters and gives -1 for other characters, which the caller has to test
// before it shifts the value.
int hexval(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// "DEFB" then blanks then one to eight "$xx" separated by commas.
bool parse_defb(const std::string& line, std::vector<uint8_t>& bytes)
{
    if (line.size() < 5) return false;
    std::string word = line.substr(0, 4);
    for (char& c : word) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (word != "DEFB" || !std::isspace(static_cast<unsigned char>(line[4]))) return false;
    std::string rest = trim(line.substr(4));
    size_t pos = 0;
    int count = 0;
    for (;;) {
        // Also refuses a comma at the end: after "$01," pos equals the size and no three
        // characters are left.
        if (pos + 3 > rest.size() || rest[pos] != '$') return false;
        int hi = hexval(rest[pos + 1]), lo = hexval(rest[pos + 2]);
        if (hi < 0 || lo < 0) return false;
        // Bytes are appended as they are read, so a line refused further on leaves its first bytes
        // behind. The caller gives up on the whole file then.
        bytes.push_back(static_cast<uint8_t>(hi << 4 | lo));
        ++count;
        pos += 3;
        while (pos < rest.size() && (rest[pos] == ' ' || rest[pos] == '\t')) ++pos;
        if (pos == rest.size()) break;
        if (rest[pos] != ',') return false;
        ++pos;
        while (pos < rest.size() && (rest[pos] == ' ' || rest[pos] == '\t')) ++pos;
    }
    return count <= 8;
}

}  // namespace

bool parse_ad_text(const std::string& text, AdText& out, std::string& err, size_t max_bytes)
{
    out = AdText{};
    // The states only move forward. Empty lines are skipped in head and done, counted in body and
    // refused in start, where the label must follow the .public line at once.
    enum { head, start, body, done } state = head;
    size_t lineno = 0, pos = 0;
    while (pos < text.size()) {
        size_t nl = text.find('\n', pos);
        std::string raw = text.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
        // A last line without a newline is still read, and pos then ends the loop.
        pos = nl == std::string::npos ? text.size() : nl + 1;
        ++lineno;
        std::string line = trim(raw);
        auto bad = [&](const std::string& why) {
            err = "line " + std::to_string(lineno) + ": " + why;
            return false;
        };
        switch (state) {
            case head: {
                if (line.empty()) continue;
                const std::string pub = ".public";
                if (line.compare(0, pub.size(), pub) != 0) return bad("\".public\" expected");
                std::string names = trim(line.substr(pub.size()));
                // For "tiny_T,tiny_S" the label is "tiny". The check below rebuilds the whole text
                // from it, so two different labels are refused.
                size_t t = names.find("_T,");
                if (t == std::string::npos || t == 0 ||
                    names != names.substr(0, t) + "_T," + names.substr(0, t) + "_S")
                    return bad("\".public\" of label_T,label_S expected");
                out.label = names.substr(0, t);
                state = start;
                break;
            }
            case start:
                if (line != out.label + "_T:") return bad("\"" + out.label + "_T:\" expected");
                state = body;
                break;
            case body:
                if (line.empty()) {
                    ++out.empty_lines;
                } else if (line == out.label + "_E:") {
                    state = done;
                } else {
                    size_t before = out.bytes.size();
                    if (!parse_defb(line, out.bytes))
                        return bad("a DEFB line of one to eight $xx bytes expected");
                    if (out.bytes.size() > max_bytes) return bad("the stream is too long");
                    out.line_begin.push_back(before);
                    out.line_end.push_back(out.bytes.size());
                }
                break;
            case done: {
                if (line.empty()) continue;
                const std::string& l = out.label;
                std::string want = l + "_S equ " + l + "_E-" + l + "_T";
                std::string norm;
                // Tabs become blanks and runs of blanks shrink to one, so the spacing around equ
                // is free.
                for (char c : line) {
                    if (c == '\t') c = ' ';
                    if (c == ' ' && !norm.empty() && norm.back() == ' ') continue;
                    norm += c;
                }
                if (norm != want)
                    return bad("\"" + l + "_S\tequ\t" + l + "_E-" + l + "_T\" expected");
                // Success comes only from here; text after the equ line is not looked at.
                return true;
            }
        }
    }
    err = state == head ? "no \".public\" line: not a data file" : "the data file ends early";
    return false;
}

bool parse_stream(const uint8_t* s, size_t n, StreamInfo& info, std::string& err)
{
    info = StreamInfo{};
    // Voice blocks carry the rate number and all have to agree on it. A negative info.nsamp means
    // that none has been seen yet, and a stream of pauses leaves it that way.
    auto note_rate = [&](int nsamp, size_t at) {
        if (nsamp < kMinNsamp || nsamp > kMaxNsamp) {
            err = "byte " + std::to_string(at) + ": rate number " + std::to_string(nsamp) +
                  " outside 17-63";
            return false;
        }
        if (info.nsamp >= 0 && info.nsamp != nsamp) {
            err = "byte " + std::to_string(at) + ": rate number changes from " +
                  std::to_string(info.nsamp) + " to " + std::to_string(nsamp);
            return false;
        }
        info.nsamp = nsamp;
        return true;
    };
    size_t pos = 0;
    while (pos < n) {
        const uint8_t head = s[pos];
        StreamBlock b{};
        b.offset = pos;
        // The top two bits of the first byte choose the kind; a pause keeps its count in the other
        // six.
        switch (head >> 6) {
            case 0:
                b.kind = StreamBlock::pause;
                b.size = 1;
                b.count = head;
                break;
            case 1:
                if (!note_rate(head - kFixedVoice, pos)) return false;
                b.kind = StreamBlock::fixed_voice;
                b.size = 1 + kVoiceMax / 2;
                b.count = kVoiceMax;
                break;
            case 2:
                if (!note_rate(head - kVariableVoice, pos)) return false;
                if (pos + 1 >= n) {
                    err = "byte " + std::to_string(pos) + ": voice block without its count";
                    return false;
                }
                b.kind = StreamBlock::variable_voice;
                // The count is stored less one: $09 means 10 samples in 2 + 11 / 2 = 7 bytes. With
                // 11 samples the size is 2 + 12 / 2 = 8, the last byte being half used.
                b.count = s[pos + 1] + 1;
                b.size = 2 + static_cast<size_t>(b.count + 1) / 2;
                break;
            default:
                err = "byte " + std::to_string(pos) + ": unknown block $" +
                      "0123456789abcdef"[head >> 4] + "0123456789abcdef"[head & 15];
                return false;
        }
        // Has to come before the loop below, which reads all the data bytes of the block.
        if (pos + b.size > n) {
            err = "byte " + std::to_string(pos) + ": block cut short";
            return false;
        }
        if (b.kind != StreamBlock::pause) {
            const size_t data = pos + (b.kind == StreamBlock::fixed_voice ? 1 : 2);
            for (int i = 0; i < b.count; ++i) {
                uint8_t byte = s[data + static_cast<size_t>(i / 2)];
                // The high half of a byte is the earlier sample. The counts are used for the check
                // on codes 7 and 8 at the end.
                ++info.codes[i & 1 ? byte & 15 : byte >> 4];
            }
            if ((b.count & 1) && (s[pos + b.size - 1] & 15))
                info.oddities.push_back("byte " + std::to_string(pos) + ": pad nibble not 0");
        }
        if (!info.blocks.empty() && info.blocks.back().kind == StreamBlock::fixed_voice &&
            b.kind == StreamBlock::pause)
            info.oddities.push_back("byte " + std::to_string(pos) +
                                    ": pause right after a fixed voice block");
        info.blocks.push_back(b);
        pos += b.size;
    }
    // Unusual but playable streams are only noted and still return true. n is tested first, as an
    // empty stream has no s[0].
    if (n == 0 || s[0] != 0) info.oddities.push_back("the stream does not begin with $00");
    if (info.blocks.empty() || info.blocks.back().kind != StreamBlock::pause ||
        info.blocks.back().count != 0)
        info.oddities.push_back("the stream does not end with $00");
    if (info.codes[7] || info.codes[8]) info.oddities.push_back("codes 7 or 8 occur");
    return true;
}

bool decode_stream(const uint8_t* s, const StreamInfo& info, double silencelen, PcmSink& sink)
{
    // The encoder's prediction stays near the 16-bit range, but a hand-made stream can climb for as
    // long as it likes: 64 bits hold more steps than a data file can.
    int64_t q = 0;
    int t = 0;
    // A variable block can hold 255 + 1 = 256 samples, so kVoiceMax must not be smaller than that.
    int16_t out[kVoiceMax];
    for (const StreamBlock& b : info.blocks) {
        if (b.kind == StreamBlock::pause) {
            // Rounded to the nearest whole sample: 2 * 8.03125 + 0.5 = 16.5625 gives 16.
            long zeros = static_cast<long>(b.count * silencelen + 0.5);
            // The buffer may still hold the samples of the last voice block.
            std::fill(out, out + kVoiceMax, int16_t{0});
            while (zeros > 0) {
                long take = std::min<long>(zeros, kVoiceMax);
                if (!sink.samples(out, static_cast<size_t>(take))) return false;
                zeros -= take;
            }
            continue;
        }
        const uint8_t* data = s + b.offset + (b.kind == StreamBlock::fixed_voice ? 1 : 2);
        for (int i = 0; i < b.count; ++i) {
            const int code = i & 1 ? data[i / 2] & 15 : data[i / 2] >> 4;
            // Puts the 16 codes in one order for the tables: 0 to 7 become 8 to 15, and 8 to 15
            // become 7 down to 0.
            const int k = code < 8 ? code + 8 : 15 - code;
            q += 128 * qtable[k][t];
            // The clamp keeps t within 0 to 15 for the table lookup of the next sample.
            t = std::clamp(t + qstep[k], 0, 15);
            // Only the output is clipped; q goes on unclipped, so later steps add to the full sum.
            out[i] = static_cast<int16_t>(std::clamp<int64_t>(q, -32768, 32767));
        }
        if (!sink.samples(out, static_cast<size_t>(b.count))) return false;
        // A fixed block hands q and t on to the block after it, while a variable block ends the
        // run and the next voice starts from 0.
        if (b.kind == StreamBlock::variable_voice) q = 0, t = 0;
    }
    return true;
}

}  // namespace kivopcm
