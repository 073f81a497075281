/*
 * Commands collect in one vector behind two reserved length bytes; flush() fills those in and
 * hands the whole vector to the sink, so a frame leaves in one call.
 */
#include "editor/host/snes/frames.h"

#include <algorithm>

#include "editor/host/snes/link.h"

namespace host {

SnesFrameWriter::SnesFrameWriter(Sink sink) : sink_(std::move(sink))
{
    buf_.reserve(SNES_FRAME_MAX + 2);
    buf_.resize(2);
}

SnesFrameWriter::SnesFrameWriter(SnesLink& link)
    : SnesFrameWriter([&link](std::span<const uint8_t> frame) { link.put(frame); })
{}

void SnesFrameWriter::byte(uint8_t c)
{
    if (cached() == SNES_FRAME_MAX) flush();
    buf_.push_back(c);
}

void SnesFrameWriter::word(uint16_t x)
{
    // A word may straddle two frames: with 65534 bytes cached, the low byte fills the frame and
    // the high byte starts the next.
    byte(static_cast<uint8_t>(x & 0xFF));
    byte(static_cast<uint8_t>(x >> 8));
}

void SnesFrameWriter::bytes(std::span<const uint8_t> data)
{
    while (!data.empty()) {
        if (cached() == SNES_FRAME_MAX) flush();
        // The flush above leaves room, so n is at least 1 and the loop ends.
        const size_t n = std::min(data.size(), SNES_FRAME_MAX - cached());
        buf_.insert(buf_.end(), data.begin(), data.begin() + static_cast<std::ptrdiff_t>(n));
        data = data.subspan(n);
    }
}

void SnesFrameWriter::flush()
{
    const size_t n = cached();
    if (n == 0) return;
    buf_[0] = static_cast<uint8_t>(n & 0xFF);
    buf_[1] = static_cast<uint8_t>(n >> 8);
    sink_(buf_);
    buf_.resize(2);
}

}  // namespace host
