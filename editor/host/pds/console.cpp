/*
 * Takes one byte on every change of the strobe level, rising or falling, then stores it, decodes
 * it and acknowledges it as the policy says for its number. A late acknowledge waits as a level
 * and a due time, the maximum meaning that none waits, until advance() is called with a time that
 * reaches it. ConsoleSide reads no clock itself; LocalConsole passes the time in.
 */
#include "editor/host/pds/console.h"

#include "editor/host/ports/clock.h"

namespace host {

ConsoleSide::ConsoleSide(AckPolicy policy, std::unique_ptr<StreamDecoder> decoder)
    : policy_(policy), decoder_(decoder ? std::move(decoder) : make_decoder("raw"))
{}

bool ConsoleSide::advance(uint64_t now_us)
{
    if (now_us < due_us_) return false;
    due_us_ = std::numeric_limits<uint64_t>::max();
    bool moved = ack_ != pending_level_;
    ack_ = pending_level_;
    return moved;
}

uint64_t ConsoleSide::prompt_until() const
{
    const uint64_t n = received_.size();
    if (policy_.mode == AckPolicy::normal || policy_.from >= policy_.until || n >= policy_.until)
        return std::numeric_limits<uint64_t>::max();
    // With a late policy from 5 until 8, two bytes received give 5, and six give 6, an empty
    // range.
    return n < policy_.from ? policy_.from : n;
}

bool ConsoleSide::lines(uint8_t data, uint8_t control, uint64_t now_us)
{
    // An acknowledge already due must land first, as a new edge overwrites the pending level and
    // its time.
    bool moved = advance(now_us);
    bool strobe = control & 1;
    if (strobe == strobe_) return moved;
    strobe_ = strobe;

    const uint64_t index = received_.size();
    received_.push_back(data);
    std::string decoded;
    decoder_->byte(data, decoded);
    if (log) {
        char line[40];
        std::snprintf(line, sizeof line, "byte %06llu = %02X",
                      static_cast<unsigned long long>(index), data);
        say(line);
        if (!decoded.empty()) say(decoded);
    }

    switch (policy_.mode_for(index)) {
        case AckPolicy::normal:
            // A newer byte overrides an acknowledge still waiting for an older one.
            due_us_ = std::numeric_limits<uint64_t>::max();
            moved |= ack_ != strobe;
            ack_ = strobe;
            break;
        case AckPolicy::late:
            pending_level_ = strobe;
            due_us_ = now_us + policy_.delay_us;
            break;
        case AckPolicy::never: due_us_ = std::numeric_limits<uint64_t>::max(); break;
    }
    return moved;
}

void ConsoleSide::mode(uint8_t value)
{
    char line[40];
    std::snprintf(line, sizeof line, "mode %02X", value);
    say(line);
    // Only the decoder starts over: byte numbers, which the policy counts by, and the strobe level
    // carry on.
    decoder_->restart();
}

bool ConsoleSide::sync(uint8_t control)
{
    strobe_ = control & 1;
    due_us_ = std::numeric_limits<uint64_t>::max();
    bool moved = ack_ != strobe_;
    ack_ = strobe_;
    return moved;
}

void LocalConsole::lines(uint8_t data, uint8_t control)
{
    side.lines(data, control, clock_.now_us());
}

bool LocalConsole::ack()
{
    if (side.next_due_us() != std::numeric_limits<uint64_t>::max()) side.advance(clock_.now_us());
    return side.ack();
}

}  // namespace host
