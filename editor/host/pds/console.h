// The console end of the link, as `pds-console` plays it (and as tests run it in-process): it
// watches the card's lines, latches the data byte on every edge of the strobe line, and answers
// by driving its acknowledge line to the new strobe level, at once, late, or not at all as it
// was told. Every byte it takes is logged and handed to the decoder of the chosen target.
#pragma once

#include "editor/host/ports/clock.h"

#include <cstdint>
#include <cstdio>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "editor/host/pds/card.h"
#include "editor/host/pds/decoder.h"

namespace host {

// How the console acknowledges. The mode applies to the bytes numbered from `from` up to (not
// including) `until`, counting from 0 over the whole session; other bytes are acknowledged at
// once. So "never after k bytes" is {never, from = k}.
struct AckPolicy {
    enum Mode { normal, late, never };
    Mode mode = normal;
    uint64_t delay_us = 1'500'000;  // for late: time from the strobe edge to the acknowledge
    uint64_t from = 0;
    uint64_t until = std::numeric_limits<uint64_t>::max();

    Mode mode_for(uint64_t index) const { return index >= from && index < until ? mode : normal; }
};

class ConsoleSide {
public:
    explicit ConsoleSide(AckPolicy policy = {}, std::unique_ptr<StreamDecoder> decoder = nullptr);

    // The card's lines changed at time now_us. Returns true when the acknowledge line moved.
    bool lines(uint8_t data, uint8_t control, uint64_t now_us);
    // The card was programmed.
    void mode(uint8_t value);
    // The card's lines as they stand when the console joins: taken as the resting state, not as
    // an edge, with the acknowledge line answering the strobe as after a byte. True when the
    // acknowledge line moved.
    bool sync(uint8_t control);
    // Time passed: a late acknowledge that fell due is given. True when the line moved.
    bool advance(uint64_t now_us);
    // When the next late acknowledge falls due (max when none is waiting).
    uint64_t next_due_us() const { return due_us_; }
    // The bytes numbered from received().size() up to (not including) this one will be
    // acknowledged at once, as they come (max: all of them).
    uint64_t prompt_until() const;

    bool ack() const { return ack_; }
    const std::vector<uint8_t>& received() const { return received_; }
    const StreamDecoder& decoder() const { return *decoder_; }

    // Where log lines go: one per byte ("byte 000012 = 3F"), the decoder's lines, and events.
    std::function<void(const std::string&)> log;

private:
    void say(const std::string& line)
    {
        if (log) log(line);
    }

    AckPolicy policy_;
    std::unique_ptr<StreamDecoder> decoder_;
    bool strobe_ = false;
    bool ack_ = false;
    bool pending_level_ = false;
    uint64_t due_us_ = std::numeric_limits<uint64_t>::max();
    std::vector<uint8_t> received_;
};

// A console in this process, on the PC's clock: for tests and benchmarks.
class LocalConsole : public ConsoleEnd {
public:
    // Times its answers on clock (the PC's), which must outlive it.
    explicit LocalConsole(Clock& clock, AckPolicy policy = {},
                          std::unique_ptr<StreamDecoder> decoder = nullptr)
        : side(policy, std::move(decoder)), clock_(clock)
    {}
    void lines(uint8_t data, uint8_t control) override;
    void mode(uint8_t value, uint8_t, uint8_t) override { side.mode(value); }
    bool ack() override;

    ConsoleSide side;

private:
    Clock& clock_;
};

}  // namespace host
