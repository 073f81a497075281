// Byte-order helpers for the fixed-layout headers of sample formats.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace cnvt {

// Swaps the two bytes of a 16-bit value / reverses the four bytes of a 32-bit value.
inline std::uint16_t INV(std::uint16_t v)
{
    return static_cast<std::uint16_t>((v >> 8) | (v << 8));
}
inline std::uint32_t DINV(std::uint32_t v)
{
    return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
}

// Reads from a byte array; the caller has checked that the bytes are there.
inline std::uint16_t get16le(const std::uint8_t* p)
{
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
inline std::uint16_t get16be(const std::uint8_t* p)
{
    return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}
inline std::uint32_t get24le(const std::uint8_t* p)
{
    return p[0] | (p[1] << 8) | (std::uint32_t(p[2]) << 16);
}
inline std::uint32_t get24be(const std::uint8_t* p)
{
    return (std::uint32_t(p[0]) << 16) | (p[1] << 8) | p[2];
}
inline std::uint32_t get32le(const std::uint8_t* p)
{
    return p[0] | (p[1] << 8) | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[3]) << 24);
}
inline std::uint32_t get32be(const std::uint8_t* p)
{
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (p[2] << 8) | p[3];
}

// Writes into a byte array.
inline void put16le(std::uint8_t* p, std::uint32_t v)
{
    p[0] = v & 0xFF;
    p[1] = (v >> 8) & 0xFF;
}
inline void put16be(std::uint8_t* p, std::uint32_t v)
{
    p[0] = (v >> 8) & 0xFF;
    p[1] = v & 0xFF;
}
inline void put24le(std::uint8_t* p, std::uint32_t v)
{
    put16le(p, v);
    p[2] = (v >> 16) & 0xFF;
}
inline void put24be(std::uint8_t* p, std::uint32_t v)
{
    p[0] = (v >> 16) & 0xFF;
    put16be(p + 1, v);
}
inline void put32le(std::uint8_t* p, std::uint32_t v)
{
    put16le(p, v);
    put16le(p + 2, v >> 16);
}
inline void put32be(std::uint8_t* p, std::uint32_t v)
{
    put16be(p, v >> 16);
    put16be(p + 2, v);
}

// True when the n bytes at p equal the text (no NUL compared).
inline bool same_bytes(const std::uint8_t* p, const char* text, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i)
        if (p[i] != static_cast<std::uint8_t>(text[i])) return false;
    return true;
}

}  // namespace cnvt
