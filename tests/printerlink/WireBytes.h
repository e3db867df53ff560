#pragma once

#include "printerlink/ByteOrder.h"

#include <cstdint>
#include <initializer_list>
#include <vector>

// Builders of commands and replies as they cross the wire, for tests that compare bytes.
using Bytes = std::vector<std::uint8_t>;

inline Bytes Int32(std::int32_t n)
{
    Bytes bytes(4);
    WriteInt32LE(bytes.data(), n);
    return bytes;
}

inline Bytes Float32(float f)
{
    Bytes bytes(4);
    WriteFloat32LE(bytes.data(), f);
    return bytes;
}

inline Bytes Cat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// CMD_JOG or CMD_JOG_TO: axis byte, float32 speed, float32 distance or position.
inline Bytes Jog(std::uint8_t nCommand, std::uint8_t nAxis, float fSpeed, float fValue)
{
    return Cat({{nCommand, nAxis}, Float32(fSpeed), Float32(fValue)});
}
