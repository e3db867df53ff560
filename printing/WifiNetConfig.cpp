#include "printing/WifiNetConfig.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>

#include <stdexcept>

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

std::vector<in_addr> WifiNetConfig::SystemHostAddresses()
{
    std::vector<in_addr> addresses;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return addresses;
    for (const ifaddrs* entry = list; entry != nullptr && addresses.size() < kMaxHostAddresses;
         entry = entry->ifa_next) {
        if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET)
            continue;
        if (!(entry->ifa_flags & IFF_UP) || (entry->ifa_flags & IFF_LOOPBACK))
            continue;
        addresses.push_back(reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr);
    }
    freeifaddrs(list);
    return addresses;
}
