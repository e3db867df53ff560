#pragma once

#include <bit>
#include <cstdint>

// Multi-byte values on the printer's wire are little-endian; these read and write them from
// byte buffers without alignment assumptions.
inline std::int32_t ReadInt32LE(const std::uint8_t* p)
{
    return static_cast<std::int32_t>(
        static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
        static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24);
}

inline void WriteInt32LE(std::uint8_t* p, std::int32_t nValue)
{
    const auto u = static_cast<std::uint32_t>(nValue);
    p[0] = static_cast<std::uint8_t>(u);
    p[1] = static_cast<std::uint8_t>(u >> 8);
    p[2] = static_cast<std::uint8_t>(u >> 16);
    p[3] = static_cast<std::uint8_t>(u >> 24);
}

inline float ReadFloat32LE(const std::uint8_t* p)
{
    return std::bit_cast<float>(static_cast<std::uint32_t>(ReadInt32LE(p)));
}

inline void WriteFloat32LE(std::uint8_t* p, float fValue)
{
    WriteInt32LE(p, static_cast<std::int32_t>(std::bit_cast<std::uint32_t>(fValue)));
}
