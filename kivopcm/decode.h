// Our own player of the stream: the data file's byte directives back to stream bytes, the stream
// checked block by block, and the blocks back to 16-bit PCM as the console plays them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kivopcm {

// A data file read back: its label, the stream bytes, and where each DEFB line's bytes begin and
// end in the stream (so a test can see that every block has lines of its own).
struct AdText {
    std::string label;
    std::vector<uint8_t> bytes;
    std::vector<size_t> line_begin, line_end;
    size_t empty_lines = 0;  // empty lines between the start and end labels
};

// Reads the layout the encoder writes (CR LF or LF line ends, case and blanks forgiven). Stops at
// max_bytes of stream. False with a message naming the line when the text is not a data file.
bool parse_ad_text(const std::string& text, AdText& out, std::string& err,
                   size_t max_bytes = 16u << 20);

struct StreamBlock {
    enum Kind { pause, fixed_voice, variable_voice } kind;
    size_t offset = 0, size = 0;
    int count = 0;  // pause units, or voice samples
};

struct StreamInfo {
    int nsamp = -1;  // from the voice blocks; -1 when there are none
    std::vector<StreamBlock> blocks;
    long codes[16] = {};  // how often each 4-bit code occurs
    // What the encoder never writes, though a player copes: a missing 0x00 at either end, codes 7
    // or 8, a non-zero pad nibble, a fixed voice block not followed by another voice block.
    std::vector<std::string> oddities;
};

// Splits the stream into blocks. False (with err) when a player could not follow it: an unknown
// first byte, a rate number outside 17-63 or changing between blocks, a block cut short.
bool parse_stream(const uint8_t* s, size_t n, StreamInfo& info, std::string& err);

// Receives decoded samples in pieces.
class PcmSink {
public:
    virtual ~PcmSink() = default;
    virtual bool samples(const int16_t* pcm, size_t n) = 0;
};

// Plays a parsed stream: the coder state starts at 0 and goes back to 0 after each variable voice
// block; a pause of u units gives the integer part of (u * silencelen + 0.5) zero samples. Output
// samples are clamped to 16 bits. Returns false when the sink fails.
bool decode_stream(const uint8_t* s, const StreamInfo& info, double silencelen, PcmSink& sink);

// Collects decoded samples in memory.
class PcmVector : public PcmSink {
public:
    bool samples(const int16_t* pcm, size_t n) override
    {
        data.insert(data.end(), pcm, pcm + n);
        return true;
    }
    std::vector<int16_t> data;
};

}  // namespace kivopcm
