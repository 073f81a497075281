#include "editor/host/sound/blaster.h"

namespace host {

std::optional<std::string_view> find_env(std::string_view block, std::string_view name)
{
    size_t pos = 0;
    while (pos < block.size() && block[pos] != '\0') {
        size_t len = 0;
        while (pos + len < block.size() && block[pos + len] != '\0' && len < 255) ++len;
        std::string_view s = block.substr(pos, len);
        if (s.substr(0, name.size()) == name) return s.substr(name.size());
        // Skip to the terminating NUL.
        pos += len;
        while (pos < block.size() && block[pos] != '\0') ++pos;
        ++pos;
    }
    return std::nullopt;
}

namespace {

int hex_digit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// One field: its letter, then hex digits up to a space or the end.
bool field(std::string_view v, size_t& pos, char letter, uint32_t max, uint32_t& out)
{
    while (pos < v.size() && v[pos] == ' ') ++pos;
    if (pos >= v.size() || v[pos] != letter) return false;
    ++pos;
    uint32_t value = 0;
    size_t digits = 0;
    for (; pos < v.size() && v[pos] != ' '; ++pos, ++digits) {
        int d = hex_digit(v[pos]);
        if (d < 0) return false;
        value = value * 16 + static_cast<uint32_t>(d);
        if (value > max) return false;
    }
    if (digits == 0) return false;
    out = value;
    return true;
}

}  // namespace

std::optional<BlasterSetting> parse_blaster(std::string_view value)
{
    size_t pos = 0;
    uint32_t a, i, d, t;
    // The FM pair sits at base + 8 and + 9, which must stay inside the port space.
    if (!field(value, pos, 'A', 0xFFF6, a) || !field(value, pos, 'I', 0xFF, i) ||
        !field(value, pos, 'D', 0xFF, d) || !field(value, pos, 'T', 0xFF, t))
        return std::nullopt;
    return BlasterSetting{static_cast<uint16_t>(a), static_cast<uint8_t>(i),
                          static_cast<uint8_t>(d), static_cast<uint8_t>(t)};
}

}  // namespace host
