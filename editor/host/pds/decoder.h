// Decoders of the byte stream a console receives, one per target that talks over the link. The
// console hands each received byte to the decoder of the target it was started for, and logs the
// lines the decoder gives back. A target adds its decoder to the table in decoders.cpp.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace host {

class StreamDecoder {
public:
    virtual ~StreamDecoder() = default;
    // One byte of the stream. Appends what it decoded (lines separated by '\n'), if anything.
    virtual void byte(uint8_t b, std::string& out) = 0;
    // The card was programmed again: a new stream begins.
    virtual void restart() {}
    // What the console holds after the stream so far, as text, for a decoder that keeps a
    // model of it; empty for one that does not.
    virtual std::string model() const { return {}; }
};

struct DecoderInfo {
    const char* name;
    const char* what;
    std::unique_ptr<StreamDecoder> (*make)();
};

// Every known decoder; "raw" (bytes only, nothing decoded) is always there.
const std::vector<DecoderInfo>& decoders();
// The decoder of that name, or null.
std::unique_ptr<StreamDecoder> make_decoder(const std::string& name);

}  // namespace host
