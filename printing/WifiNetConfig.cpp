#include "printing/WifiNetConfig.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>

#include <charconv>
#include <stdexcept>
#include <string>

bool IsLoopbackAddress(in_addr address)
{
    return (ntohl(address.s_addr) >> 24) == 127;
}

WifiNetConfig WifiNetConfig::Loopback(const sockaddr_in& destination)
{
    if (destination.sin_family != AF_INET || !IsLoopbackAddress(destination.sin_addr))
        throw std::invalid_argument("a loopback Wi-Fi configuration only sends to 127.0.0.0/8");
    WifiNetConfig config;
    const in_addr loopback{htonl(INADDR_LOOPBACK)};
    config.hostAddresses = std::vector<in_addr>{loopback};
    config.bindAddress = loopback;
    config.destination = destination;
    config.nRecordPort = ntohs(destination.sin_port);
    config.bBroadcast = false;
    return config;
}

std::optional<WifiNetConfig> WifiNetConfig::FromDestinationSetting(std::string_view text)
{
    const std::size_t nColon = text.find(':');
    const std::string address(text.substr(0, nColon));
    sockaddr_in destination{};
    destination.sin_family = AF_INET;
    destination.sin_port = htons(kPrinterPort);
    if (inet_pton(AF_INET, address.c_str(), &destination.sin_addr) != 1 ||
        !IsLoopbackAddress(destination.sin_addr))
        return std::nullopt;
    if (nColon != std::string_view::npos) {
        const std::string_view port = text.substr(nColon + 1);
        std::uint16_t nPort = 0;
        const auto result = std::from_chars(port.data(), port.data() + port.size(), nPort);
        if (result.ec != std::errc{} || result.ptr != port.data() + port.size() || nPort == 0)
            return std::nullopt;
        destination.sin_port = htons(nPort);
    }
    return Loopback(destination);
}

std::vector<in_addr> WifiNetConfig::SystemHostAddresses()
{
    std::vector<in_addr> addresses;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return addresses;
    for (const ifaddrs* entry = list; entry != nullptr && addresses.size() < kMaxHostAddresses;
         entry = entry->ifa_next) {
        // An interface can be listed without an address, so null is tested before the family is
        // read.
        if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET)
            continue;
        if (!(entry->ifa_flags & IFF_UP) || (entry->ifa_flags & IFF_LOOPBACK))
            continue;
        addresses.push_back(reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr);
    }
    freeifaddrs(list);
    return addresses;
}
