// The Sound Blaster's setting in the environment: "BLASTER=A220 I5 D1 T3". The driver parses it
// at set-up; the emulated PC reads it to put the card where the driver will look for it.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace host {

struct BlasterSetting {
    uint16_t base = 0;
    uint8_t irq = 0;
    uint8_t dma = 0;
    uint8_t type = 0;
    bool operator==(const BlasterSetting&) const = default;
};

// The value of the first string of a DOS environment block (NUL-separated, ended by an empty
// string) that begins with name (which includes the "="). Each string is looked at for at most
// 255 bytes.
std::optional<std::string_view> find_env(std::string_view block, std::string_view name);

// Parses "A<hex> I<hex> D<hex> T<hex>", fields in this order separated by spaces. Digits are
// hexadecimal, upper or lower case; anything else, a missing field or a value too large for its
// field refuses the whole setting.
std::optional<BlasterSetting> parse_blaster(std::string_view value);

}  // namespace host
