/*
 * Splits the byte stream into commands and applies each to a model of the console's memory and
 * play state. byte() collects a command's fixed header, extends the count when a data block
 * follows, and calls finish() once the last byte is in. finish() updates the model and appends one
 * log line. The model outlives restart(), which only drops a command left half received.
 */
#include "editor/host/pds/cv_decoder.h"

#include <cstdio>

namespace host {

namespace {

constexpr size_t PATTERN_BYTES = CV_MODEL_PATTERN_BYTES, PATCH_BYTES = CV_MODEL_PATCH_BYTES;

// Two digits a byte, high half first, with no separator: 0A FF gives 0AFF.
std::string hex(const uint8_t* p, size_t n)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string s;
    s.reserve(2 * n);
    for (size_t i = 0; i < n; ++i) {
        s += digits[p[i] >> 4];
        s += digits[p[i] & 15];
    }
    return s;
}

// Most significant byte first: 00 01 02 03 gives 66051. The casts keep a top byte of 80 or more
// from shifting into the sign of an int.
uint32_t be32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
           static_cast<uint32_t>(p[2]) << 8 | p[3];
}

// A short fingerprint of a block of data for the log (FNV-1a).
uint32_t fnv(const uint8_t* p, size_t n)
{
    // The product wraps at 32 bits, and an empty block yields this starting value.
    uint32_t h = 2166136261u;
    for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 16777619u;
    return h;
}

// Bytes that follow the command byte before the length of the rest is known.
size_t header_of(uint8_t cmd)
{
    switch (cmd) {
        case 0xDE: return 13;
        case 0x44: return 2;
        case 0x43: return 1;
        case 0x45: return 2;
        case 0x51: return 5;
        case 0x61:
        case 0x62: return 1;
        default: return 0;
    }
}

}  // namespace

std::unique_ptr<StreamDecoder> make_cv_decoder() { return std::make_unique<CvDecoder>(); }

// The text is built from the model alone, so decoders in the same state give equal strings.
// Patterns and patches are written out in full as hex, and list entries of FFFF as "end".
std::string CvDecoder::model() const
{
    const CvConsoleModel& m = state;
    char buf[96];
    std::snprintf(buf, sizeof buf, "inits %d\narea %u %u %u\nplaying %d\nmuted %02X\n", m.inits,
                  m.pattlist, m.pattdata, m.instblk, m.playing ? 1 : 0, m.muted);
    std::string s = buf;
    s += "list";
    for (uint16_t e : m.list) s += e == 0xFFFF ? std::string(" end") : " " + std::to_string(e);
    s += "\nsent";
    for (int n : m.patterns_sent) s += " " + std::to_string(n);
    s += '\n';
    for (const auto& [num, data] : m.patterns)
        s += "pattern " + std::to_string(num) + " " + hex(data.data(), data.size()) + "\n";
    for (const auto& [num, regs] : m.patches)
        s += "patch " + std::to_string(num) + " " + hex(regs.data(), regs.size()) + "\n";
    return s;
}

void CvDecoder::restart()
{
    in_cmd_ = false;
    args_.clear();
    need_ = 0;
}

void CvDecoder::byte(uint8_t b, std::string& out)
{
    if (!in_cmd_) {
        cmd_ = b;
        args_.clear();
        need_ = header_of(b);
        in_cmd_ = true;
        // Commands without arguments, and unknown ones, end on their first byte.
        if (need_ == 0) finish(out);
        return;
    }
    args_.push_back(b);
    if (--need_ > 0) return;
    // The header is complete: a block may follow.
    if ((cmd_ == 0x44 || cmd_ == 0x45) && args_.size() == 2) {
        // The size test holds only when the header has just ended. After the block args_ is
        // longer, so the same check fails and the command finishes.
        need_ = cmd_ == 0x44 ? PATTERN_BYTES : PATCH_BYTES;
        return;
    }
    // Two bytes follow for each entry: a count of 3 asks for 6 more. A count of zero has no block
    // and falls through to finish().
    if (cmd_ == 0x43 && args_.size() == 1 && args_[0] != 0) {
        need_ = 2u * args_[0];
        return;
    }
    finish(out);
}

void CvDecoder::finish(std::string& out)
{
    in_cmd_ = false;
    // Counted before the switch so that an init carries the new total over; an unknown command
    // takes it back.
    ++state.commands;
    char line[256];
    // byte() has gathered the full header and block by now, so the indexes below stay inside
    // args_.
    const uint8_t* a = args_.data();
    switch (cmd_) {
        case 0xDE: {
            const int inits = state.inits + 1, commands = state.commands;
            // An init clears patterns, patches, list and mutes, whatever its second byte is. Only
            // the two counters survive.
            state = CvConsoleModel{};
            state.inits = inits;
            state.commands = commands;
        }
            if (a[0] != 0x42) {
                std::snprintf(line, sizeof line, "cmd DE init: bad second byte %02X (13 bytes)",
                              a[0]);
                break;
            }
            state.pattlist = be32(a + 1);
            state.pattdata = be32(a + 5);
            state.instblk = be32(a + 9);
            std::snprintf(line, sizeof line,
                          "cmd DE init pattlist=%u pattdata=%u instblk=%u (13 bytes)",
                          state.pattlist, state.pattdata, state.instblk);
            break;
        case 0x44: {
            const int num = a[0];
            // A pattern sent again replaces the old data, while patterns_sent keeps every send in
            // order, repeats included.
            state.patterns[num].assign(a + 2, a + 2 + PATTERN_BYTES);
            ++state.pattern_sends;
            state.patterns_sent.push_back(num);
            std::snprintf(line, sizeof line, "cmd 44 pattern %d bank=%d data=%zu sum=%08X", num,
                          a[1], PATTERN_BYTES, fnv(a + 2, PATTERN_BYTES));
            break;
        }
        case 0x43: {
            const int n = a[0];
            state.list.clear();
            std::string entries;
            for (int i = 0; i < n; ++i) {
                // High byte first: 01 02 is entry 258.
                const uint16_t e = static_cast<uint16_t>(a[1 + 2 * i] << 8 | a[2 + 2 * i]);
                state.list.push_back(e);
                // Bounds the log text, not the list. The last entry added takes at most 6
                // characters, so entries stays within 125 and fits in line.
                if (entries.size() < 120)
                    entries += " " + (e == 0xFFFF ? std::string("end") : std::to_string(e));
            }
            std::snprintf(line, sizeof line, "cmd 43 pattern list n=%d data=%d:%s", n, 2 * n,
                          entries.c_str());
            break;
        }
        case 0x45: {
            const int num = a[0];
            std::array<uint8_t, PATCH_BYTES> r{};
            std::copy(a + 2, a + 2 + PATCH_BYTES, r.begin());
            state.patches[num] = r;
            std::snprintf(line, sizeof line, "cmd 45 patch %d bank=%d data=%zu alg=%d sum=%08X",
                          num, a[1], PATCH_BYTES, r[24] & 7, fnv(r.data(), r.size()));
            break;
        }
        case 0x51:
            std::snprintf(line, sizeof line, "cmd 51 note channel=%d patch=%d note=%d (%02X %02X)",
                          a[0], a[1], a[2], a[3], a[4]);
            break;
        case 0x50:
            state.playing = true;
            std::snprintf(line, sizeof line, "cmd 50 play");
            break;
        case 0x60:
            state.playing = false;
            std::snprintf(line, sizeof line, "cmd 60 stop");
            break;
        case 0x61:
            // One bit a channel: muting channel 3 sets 08. Channels from 8 up have no bit in the
            // mask and are only logged.
            if (a[0] < 8) state.muted = static_cast<uint8_t>(state.muted | 1u << a[0]);
            std::snprintf(line, sizeof line, "cmd 61 mute channel=%d", a[0]);
            break;
        case 0x62:
            if (a[0] < 8) state.muted = static_cast<uint8_t>(state.muted & ~(1u << a[0]));
            std::snprintf(line, sizeof line, "cmd 62 unmute channel=%d", a[0]);
            break;
        default:
            --state.commands;
            std::snprintf(line, sizeof line, "cmd %02X unknown", cmd_);
            break;
    }
    // The caller's string may already hold text, so a line break goes between, never at the end.
    if (!out.empty()) out += '\n';
    out += line;
}

}  // namespace host
