// The packed number fields of Ensoniq EPS disks and instruments, and the two instrument headers
// built from them. The EPS stores numbers high byte first; lengths, offsets and wave positions
// are spread over several bytes in the forms below.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace cnvt {

// 32-bit, high byte first.
struct fourbyte {
    std::uint8_t b[4] = {};
    std::uint32_t Get() const
    {
        return (std::uint32_t(b[0]) << 24) | (std::uint32_t(b[1]) << 16) |
               (std::uint32_t(b[2]) << 8) | b[3];
    }
    void Set(std::uint32_t v)
    {
        b[0] = static_cast<std::uint8_t>(v >> 24);
        b[1] = static_cast<std::uint8_t>(v >> 16);
        b[2] = static_cast<std::uint8_t>(v >> 8);
        b[3] = static_cast<std::uint8_t>(v);
    }
};

// 16-bit, high byte first.
struct twobyte {
    std::uint8_t b[2] = {};
    std::uint16_t Get() const { return static_cast<std::uint16_t>((b[0] << 8) | b[1]); }
    void Set(std::uint16_t v)
    {
        b[0] = static_cast<std::uint8_t>(v >> 8);
        b[1] = static_cast<std::uint8_t>(v);
    }
};

// 24-bit length: byte 0 bits 4-11, the high nibble of byte 1 bits 0-3, byte 2 bits 16-23, the
// high nibble of byte 3 bits 12-15.
struct EPSLong {
    std::uint8_t b[4] = {};
    std::uint32_t Get() const
    {
        return (std::uint32_t(b[0]) << 4) | (b[1] >> 4) | (std::uint32_t(b[2]) << 16) |
               (std::uint32_t(b[3] >> 4) << 12);
    }
    void Set(std::uint32_t v)
    {
        b[0] = static_cast<std::uint8_t>(v >> 4);
        b[1] = static_cast<std::uint8_t>((v & 0xF) << 4);
        b[2] = static_cast<std::uint8_t>(v >> 16);
        b[3] = static_cast<std::uint8_t>(((v >> 12) & 0xF) << 4);
    }
};

// 20-bit offset: byte 0 bits 12-19, byte 1 zero, byte 2 bits 4-11, the high nibble of byte 3
// bits 0-3.
struct EPSOffset {
    std::uint8_t b[4] = {};
    std::uint32_t Get() const
    {
        return (std::uint32_t(b[0]) << 12) | (std::uint32_t(b[2]) << 4) | (b[3] >> 4);
    }
    void Set(std::uint32_t v)
    {
        b[0] = static_cast<std::uint8_t>(v >> 12);
        b[1] = 0;
        b[2] = static_cast<std::uint8_t>(v >> 4);
        b[3] = static_cast<std::uint8_t>((v & 0xF) << 4);
    }
};

// 24-bit position in three 16-bit words, low byte first, holding bits 16-23, 8-15 and 0-7 in
// their low bytes.
struct WavePosition {
    std::uint8_t b[6] = {};
    std::uint32_t Get() const
    {
        return (std::uint32_t(b[0]) << 16) | (std::uint32_t(b[2]) << 8) | b[4];
    }
    void Set(std::uint32_t v)
    {
        std::memset(b, 0, sizeof b);
        b[0] = static_cast<std::uint8_t>(v >> 16);
        b[2] = static_cast<std::uint8_t>(v >> 8);
        b[4] = static_cast<std::uint8_t>(v);
    }
};

static_assert(sizeof(fourbyte) == 4 && sizeof(twobyte) == 2 && sizeof(EPSLong) == 4 &&
              sizeof(EPSOffset) == 4 && sizeof(WavePosition) == 6);

// A field of type T at byte `at` of a header.
template <class T>
T field_at(const std::uint8_t* header, std::size_t at)
{
    T v;
    std::memcpy(v.b, header + at, sizeof v.b);
    return v;
}
template <class T>
void set_field_at(std::uint8_t* header, std::size_t at, const T& v)
{
    std::memcpy(header + at, v.b, sizeof v.b);
}

// The 12-character names of instruments and wave samples: one character in the first byte of
// each 16-bit word from byte 10 on.
inline std::string eps_name(const std::uint8_t* header)
{
    std::string s(12, ' ');
    for (std::size_t i = 0; i < 12; ++i) s[i] = static_cast<char>(header[10 + 2 * i]);
    return s;
}
inline void set_eps_name(std::uint8_t* header, const std::string& name)
{
    for (std::size_t i = 0; i < 12; ++i)
        header[10 + 2 * i] = static_cast<std::uint8_t>(i < name.size() ? name[i] : ' ');
}

// The instrument header, 648 bytes at file offset 512 of an extracted instrument.
struct InstrHeader {
    static constexpr std::size_t kSize = 648;
    static constexpr std::size_t kSamples = 128;
    std::uint8_t bytes[kSize] = {};

    InstrHeader()
    {
        fourbyte magic;
        magic.Set(0xFFD0FFF8u);
        set_field_at(bytes, 6, magic);
    }
    std::string name() const { return eps_name(bytes); }
    // Position of wave sample i (0 = none), relative to the instrument data.
    std::uint32_t sample(std::size_t i) const
    {
        return field_at<EPSOffset>(bytes, 132 + 4 * i).Get();
    }
    void set_sample(std::size_t i, std::uint32_t position)
    {
        EPSOffset o;
        o.Set(position);
        set_field_at(bytes, 132 + 4 * i, o);
    }
};

// The header of one wave sample, 288 bytes; its 16-bit data (high byte first) follows.
struct WaveHeader {
    static constexpr std::size_t kSize = 288;
    std::uint8_t bytes[kSize] = {};

    std::uint32_t total_length() const
    {
        return field_at<EPSLong>(bytes, 0).Get();
    }  // header included
    std::string name() const { return eps_name(bytes); }
    bool no_data() const
    {
        return bytes[34] != 0 || bytes[35] != 0;
    }  // shares another sample's data
    std::uint8_t root() const { return bytes[170]; }
    std::uint16_t loop_mode() const
    {
        return static_cast<std::uint16_t>((bytes[238] << 8) | bytes[239]);
    }
    std::uint32_t loop_start() const { return field_at<WavePosition>(bytes, 256).Get(); }
    std::uint8_t begin_fraction() const { return bytes[262]; }
    std::uint32_t loop_end() const { return field_at<WavePosition>(bytes, 264).Get(); }
    std::uint8_t end_fraction() const { return bytes[270]; }
    std::uint16_t period() const
    {
        return static_cast<std::uint16_t>(bytes[272] | (bytes[273] << 8));
    }  // low byte first
    std::uint8_t lo() const { return bytes[274]; }
    std::uint8_t hi() const { return bytes[276]; }
};

}  // namespace cnvt
