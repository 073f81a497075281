// The Corvalane decoder of pds-console: the log line of each command and the model of what the
// console holds.
#include "editor/host/pds/cv_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace host {
namespace {

using Bytes = std::vector<uint8_t>;

// Feeds the bytes; the lines decoded.
std::string feed(CvDecoder& d, const Bytes& b)
{
    std::string all;
    for (uint8_t x : b) {
        // A fresh string for each byte, since byte() appends; the lines are joined here instead.
        std::string out;
        d.byte(x, out);
        if (!out.empty()) all += (all.empty() ? "" : "\n") + out;
    }
    return all;
}

// Builds a block command: the command byte and its header in head, then n equal data bytes.
Bytes with_block(Bytes head, size_t n, uint8_t fill)
{
    head.insert(head.end(), n, fill);
    return head;
}

TEST(CvDecoder, OneLinePerCommand)
{
    struct cmd {
        Bytes bytes;
        const char* line;
    };
    // The entry 01 02 must read as 258, which pins the high byte first; the init areas do the same
    // for 32-bit values.
    const cmd cases[] = {
        {{0xDE, 0x42, 0, 0, 0, 0x14, 0, 0, 0x04, 0x14, 0, 0x01, 0x84, 0x14},
         "cmd DE init pattlist=20 pattdata=1044 instblk=99348 (13 bytes)"},
        {{0x51, 2, 5, 48, 0, 0}, "cmd 51 note channel=2 patch=5 note=48 (00 00)"},
        {{0x43, 1, 0xFF, 0xFF}, "cmd 43 pattern list n=1 data=2: end"},
        {{0x43, 3, 0, 4, 0x01, 0x02, 0xFF, 0xFF}, "cmd 43 pattern list n=3 data=6: 4 258 end"},
        {{0x50}, "cmd 50 play"},
        {{0x60}, "cmd 60 stop"},
        {{0x61, 3}, "cmd 61 mute channel=3"},
        {{0x62, 3}, "cmd 62 unmute channel=3"},
        {{0x77}, "cmd 77 unknown"},
    };
    for (const cmd& c : cases) {
        // A new decoder for each case, so that no state carries over from the one before.
        CvDecoder d;
        // Nothing comes out until the last byte of the command.
        for (size_t i = 0; i + 1 < c.bytes.size(); ++i) {
            std::string out;
            d.byte(c.bytes[i], out);
            EXPECT_EQ(out, "") << c.line << " at byte " << i;
        }
        std::string out;
        d.byte(c.bytes.back(), out);
        EXPECT_EQ(out, c.line);
    }
    // Pattern and patch commands name their data's length.
    CvDecoder d;
    // Only the start of the line is compared, up to "sum=", so the fingerprint's value is not
    // pinned here.
    const std::string pat = feed(d, with_block({0x44, 7, 1}, 1536, 0));
    EXPECT_EQ(pat.rfind("cmd 44 pattern 7 bank=1 data=1536 sum=", 0), 0u) << pat;
    // The fill of 3 also sets the byte alg is taken from: 3 & 7 is 3.
    const std::string ptc = feed(d, with_block({0x45, 2, 1}, 26, 3));
    EXPECT_EQ(ptc.rfind("cmd 45 patch 2 bank=1 data=26 alg=3 sum=", 0), 0u) << ptc;
}

TEST(CvDecoder, ModelOfWhatTheConsoleHolds)
{
    CvDecoder d;
    feed(d, {0xDE, 0x42, 0, 0, 0, 0x14, 0, 0, 0x04, 0x14, 0, 0x01, 0x84, 0x14});
    Bytes p1 = {0x44, 1, 1};
    // The data counts up and wraps at 256, so a shifted or cut block would show; the last byte,
    // 1535, is stored as 255.
    for (int i = 0; i < 1536; ++i) p1.push_back(static_cast<uint8_t>(i));
    feed(d, p1);
    // Pattern 0 is sent after pattern 1 on purpose: patterns_sent must keep the order of arrival,
    // while the model's text lists by number.
    feed(d, with_block({0x44, 0, 1}, 1536, 0));
    feed(d, with_block({0x45, 4, 1}, 26, 0xAB));
    // Three commands run together in one feed: a list of three entries, play, and mute of channel
    // 2. Each must end exactly where the next begins.
    feed(d, {0x43, 3, 0, 1, 0, 0, 0xFF, 0xFF, 0x50, 0x61, 2});
    const CvConsoleModel& m = d.state;
    EXPECT_EQ(m.inits, 1);
    EXPECT_EQ(m.instblk, 99348u);
    ASSERT_EQ(m.patterns.size(), 2u);
    EXPECT_EQ(m.patterns.at(1)[1535], static_cast<uint8_t>(1535));
    EXPECT_EQ(m.patterns_sent, (std::vector<int>{1, 0}));
    EXPECT_EQ(m.list, (std::vector<uint16_t>{1, 0, 0xFFFF}));
    EXPECT_EQ(m.patches.at(4)[25], 0xAB);
    EXPECT_TRUE(m.playing);
    // Channel 2 is bit 2, so the mask is 1 << 2 = 4.
    EXPECT_EQ(m.muted, 4);

    const std::string text = d.model();
    // Cuts the text before the first pattern item, leaving the fixed lines at the top to be
    // compared whole.
    EXPECT_EQ(text.substr(0, text.find("pattern ")),
              "inits 1\narea 20 1044 99348\nplaying 1\nmuted 04\nlist 1 0 end\nsent 1 0\n");
    // 1536 zero bytes print as 3072 digits.
    EXPECT_NE(text.find("pattern 0 " + std::string(3072, '0') + "\n"), std::string::npos);
    EXPECT_NE(text.find("pattern 1 000102030405"), std::string::npos);
    std::string ab;
    for (int i = 0; i < 26; ++i) ab += "AB";
    EXPECT_NE(text.find("patch 4 " + ab + "\n"), std::string::npos);

    // A new start empties it; stop is seen.
    feed(d, {0xDE, 0x42, 0, 0, 0, 0x14, 0, 0, 0x04, 0x14, 0, 0x01, 0x84, 0x14, 0x60});
    // The count of inits carries over the reset, unlike the patterns.
    EXPECT_EQ(d.state.inits, 2);
    EXPECT_TRUE(d.state.patterns.empty());
    EXPECT_FALSE(d.state.playing);
}

TEST(CvDecoder, ACommandCutByARestartIsDropped)
{
    CvDecoder d;
    // Three of the 1536 data bytes have come, so the decoder is still inside the pattern command.
    feed(d, {0x44, 5, 1, 9, 9, 9});
    d.restart();
    // Without the restart, 0x50 would be taken as the pattern's fourth data byte and give no line.
    EXPECT_EQ(feed(d, {0x50}), "cmd 50 play");
    EXPECT_TRUE(d.state.patterns.empty());
}

}  // namespace
}  // namespace host
