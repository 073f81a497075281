// Register captures in DOSBox's raw OPL format, version 2 ("DBRAWOPL" 2.0), which other OPL
// players read: a capture of what the driver wrote can be played and checked outside trako.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace host {

class DroWriter {
public:
    // A register write at time ms (milliseconds from the start; times never go back).
    void add(uint64_t ms, uint8_t reg, uint8_t value);
    // Marks the end of the capture at ms, so a sound that is still held plays that long.
    void end_at(uint64_t ms);
    // The file's bytes. Fails (empty, error set) when the capture uses more than 126 registers.
    std::vector<uint8_t> bytes(std::string& error) const;
    bool save(const std::string& path, std::string& error) const;
    size_t size() const { return events_.size(); }

private:
    struct Event {
        uint64_t ms;
        uint8_t reg, value;
    };
    std::vector<Event> events_;
    uint64_t end_ms_ = 0;
};

}  // namespace host
