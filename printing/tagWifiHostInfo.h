#pragma once

#include <netinet/in.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

#pragma pack(push, 1)
// The host as it introduces itself to Wi-Fi printers: the first 18 bytes are the payload of a
// discovery request, all kSize bytes the start of a connect request's payload.
struct tagWifiHostInfo {
    static constexpr std::size_t kSize = 74;
    static constexpr std::size_t kDiscoverSize = 18;
    static constexpr std::size_t kHostNameSize = 32;
    static constexpr std::size_t kPasswordSize = 8;

    // The host's TCP listener; port and address in network byte order.
    sockaddr_in addrHost{};
    // Port of the host's UDP receive socket, network byte order.
    std::uint16_t nUdpPort = 0;
    // The host identifier: the first four bytes little-endian, the rest zero.
    std::uint8_t byHostID[16] = {};
    // NUL-terminated, zero-padded.
    char szHostName[kHostNameSize] = {};
    // Not NUL-terminated when the password has 8 bytes or more.
    char szPassword[kPasswordSize] = {};

    void SetHostID(std::uint32_t nId);
    // A name of 32 bytes or more is cut to 31 so that the printer still gets a name.
    void SetHostName(std::string_view name);
    // Keeps the first 8 bytes of the password, zero-padded.
    void SetPassword(std::string_view password);

    // Writes the fields in order into kSize bytes (a discovery request takes the first
    // kDiscoverSize of them).
    void Store(std::uint8_t* out) const;
};

#pragma pack(pop)

static_assert(sizeof(sockaddr_in) == 16);
static_assert(sizeof(tagWifiHostInfo) == tagWifiHostInfo::kSize);
static_assert(offsetof(tagWifiHostInfo, nUdpPort) == 16);
static_assert(offsetof(tagWifiHostInfo, byHostID) == tagWifiHostInfo::kDiscoverSize);
static_assert(offsetof(tagWifiHostInfo, szHostName) == 34);
static_assert(offsetof(tagWifiHostInfo, szPassword) == 66);
