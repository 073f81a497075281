// The editor's side of the framing: a cache of commands handed to the link as one frame.
//
// Bytes are cached until flush(), which passes the count (two bytes, low first) and then the
// cached bytes to the sink. A frame holds at most 65535 bytes, so that its length always fits
// the two bytes: the byte that would make the cache fuller flushes it first.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "editor/host/snes/stream.h"

namespace host {

class SnesLink;

class SnesFrameWriter {
public:
    // Receives each frame, length bytes included, in order.
    using Sink = std::function<void(std::span<const uint8_t>)>;

    explicit SnesFrameWriter(Sink sink);
    // Frames go to the link.
    explicit SnesFrameWriter(SnesLink& link);

    void byte(uint8_t c);
    // Low byte first.
    void word(uint16_t x);
    void bytes(std::span<const uint8_t> data);
    // Sends what is cached as one frame; nothing when the cache is empty.
    void flush();

    size_t cached() const { return buf_.size() - 2; }

private:
    Sink sink_;
    std::vector<uint8_t> buf_;  // the two length bytes, then the cache
};

}  // namespace host
