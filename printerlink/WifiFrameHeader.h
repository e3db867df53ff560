#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#pragma pack(push, 1)
// The 9-byte little-endian header of every message to and from a Wi-Fi printer, including
// the discovery datagrams: F0 F0 00, message type, payload length, 00 00. The payload
// follows it.
struct WifiFrameHeader {
    static constexpr std::size_t kSize = 9;
    static constexpr std::uint8_t kMagic = 0xF0;

    // Message types of the printer link.
    static constexpr std::uint16_t kTypeProgram = 0x2010;
    static constexpr std::uint16_t kTypeCommand = 0x200E;
    // A command's payload is padded with zeros to at least this many bytes.
    static constexpr std::size_t kMinCommandPayload = 64;

    std::uint8_t nMagic[2] = {kMagic, kMagic};
    std::uint8_t nZero = 0;
    std::uint16_t nType = 0;
    std::uint16_t nLength = 0;
    std::uint8_t nReserved[2] = {};

    void Store(std::uint8_t* out) const;
    // Reads a header from kSize bytes; false when they do not start with F0 F0.
    bool Load(const std::uint8_t* in);
};
#pragma pack(pop)

static_assert(sizeof(WifiFrameHeader) == WifiFrameHeader::kSize);
static_assert(offsetof(WifiFrameHeader, nType) == 3);
static_assert(offsetof(WifiFrameHeader, nLength) == 5);
static_assert(offsetof(WifiFrameHeader, nReserved) == 7);

// Builds a command frame (type 0x200E) into frame: the command padded with zeros to
// kMinCommandPayload bytes. The command holds at most 65535 bytes.
void BuildWifiCommandFrame(const std::uint8_t* command, std::size_t length, std::vector<std::uint8_t>& frame);

// Builds a program-data frame (type 0x2010) into frame: the whole program command followed by
// the int32 packet counter. The command holds at most 65531 bytes.
void BuildWifiProgramFrame(const std::uint8_t* command, std::size_t length, std::int32_t nPacketCounter,
                           std::vector<std::uint8_t>& frame);
