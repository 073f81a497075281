/*
 * Collects timed register writes and turns them into a DRO file. add() and end_at() only gather
 * events and the end time; bytes() then makes two passes, the first giving each used register a
 * short code, the second writing code and value pairs with delays between them. save() writes that
 * result to disk.
 */
#include "editor/host/sound/dro.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "editor/host/sound/wav.h"

namespace host {

void DroWriter::add(uint64_t ms, uint8_t reg, uint8_t value)
{
    // A time earlier than the last event's is raised to it, so the unsigned subtraction in
    // wait_until() cannot wrap.
    if (!events_.empty()) ms = std::max(ms, events_.back().ms);
    events_.push_back({ms, reg, value});
    end_ms_ = std::max(end_ms_, ms);
}

void DroWriter::end_at(uint64_t ms) { end_ms_ = std::max(end_ms_, ms); }

std::vector<uint8_t> DroWriter::bytes(std::string& error) const
{
    std::array<int, 256> code;
    code.fill(-1);
    std::vector<uint8_t> codemap;
    for (const Event& e : events_)
        if (code[e.reg] < 0) {
            if (codemap.size() >= 126) {
                error = "too many OPL registers for one capture";
                return {};
            }
            code[e.reg] = static_cast<int>(codemap.size());
            codemap.push_back(e.reg);
        }
    // The two delay codes follow the register codes. With the full 126 registers they are 126 and
    // 127, so every code stays below 128.
    const auto short_delay = static_cast<uint8_t>(codemap.size());
    const auto long_delay = static_cast<uint8_t>(codemap.size() + 1);

    std::vector<uint8_t> pairs;
    uint64_t now = 0;
    auto wait_until = [&](uint64_t t) {
        uint64_t d = t - now;
        while (d >= 256) {
            // Both delay bytes hold the count less one. A wait of 1000 ms becomes a long delay
            // with byte 2 (3 * 256 = 768) and a short one with byte 231 (232 ms).
            uint64_t n = std::min<uint64_t>(d / 256, 256);
            pairs.push_back(long_delay);
            pairs.push_back(static_cast<uint8_t>(n - 1));
            d -= n * 256;
        }
        if (d > 0) {
            pairs.push_back(short_delay);
            pairs.push_back(static_cast<uint8_t>(d - 1));
        }
        now = t;
    };
    for (const Event& e : events_) {
        wait_until(e.ms);
        pairs.push_back(static_cast<uint8_t>(code[e.reg]));
        pairs.push_back(e.value);
    }
    wait_until(end_ms_);

    std::vector<uint8_t> out(26);
    std::memcpy(out.data(), "DBRAWOPL", 8);
    auto put = [&](size_t at, uint64_t v, int n) {
        for (int i = 0; i < n; ++i) out[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    put(8, 2, 2);  // version 2.0
    put(10, 0, 2);
    put(12, pairs.size() / 2, 4);
    put(16, end_ms_, 4);
    out[20] = 0;  // OPL2
    out[21] = 0;  // interleaved pairs
    out[22] = 0;  // uncompressed
    out[23] = short_delay;
    out[24] = long_delay;
    out[25] = static_cast<uint8_t>(codemap.size());
    out.insert(out.end(), codemap.begin(), codemap.end());
    out.insert(out.end(), pairs.begin(), pairs.end());
    return out;
}

bool DroWriter::save(const std::string& path, std::string& error) const
{
    std::vector<uint8_t> data = bytes(error);
    // A successful result has at least the 26 header bytes, so empty means failure, with error
    // already set.
    if (data.empty()) return false;
    return save_file(path, data, error);
}

}  // namespace host
