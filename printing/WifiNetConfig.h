#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

// Where PrinterWIFI looks for printers and how its sockets are made. The default is the
// program's: the host's network interfaces, sockets bound to every address, discovery requests
// broadcast on the chosen interface's /24 network to port 31246. Tests and tools keep all of it
// on loopback (Loopback).
struct WifiNetConfig {
    static constexpr std::uint16_t kPrinterPort = 31246;
    // Host addresses taken from the system, at most.
    static constexpr int kMaxHostAddresses = 20;

    // The host's IPv4 addresses in adapter order (the index of SelectNetDevice); none: the
    // system's (SystemHostAddresses).
    std::optional<std::vector<in_addr>> hostAddresses;
    // Address the TCP listener and the UDP receive socket are bound to.
    in_addr bindAddress{htonl(INADDR_ANY)};
    // Where discovery requests go; none: the chosen host address with its last octet 255, port
    // kPrinterPort.
    std::optional<sockaddr_in> destination;
    // Port a printer's record targets until the printer's next announcement tells its own.
    std::uint16_t nRecordPort = kPrinterPort;
    // SO_BROADCAST on the socket that sends discovery requests.
    bool bBroadcast = true;

    // Host address 127.0.0.1, sockets bound to it, discovery requests to destination, never
    // SO_BROADCAST, new records at the destination's port. Throws std::invalid_argument when the
    // destination lies outside 127.0.0.0/8: nothing made this way ever leaves the host.
    static WifiNetConfig Loopback(const sockaddr_in& destination);

    // Section "Global", key "WifiDiscoveryDestination" of the settings: when it holds a loopback
    // address, the program looks for printers there (a simulated printer on this host) instead
    // of on the network.
    static constexpr std::string_view kDestinationKey = "WifiDiscoveryDestination";

    // The configuration a setting of kDestinationKey asks for: "127.x.y.z" (port kPrinterPort)
    // or "127.x.y.z:port", made by Loopback. None for any other text, an address outside
    // 127.0.0.0/8 included: the setting can never send discovery requests off the host.
    static std::optional<WifiNetConfig> FromDestinationSetting(std::string_view text);

    // The addresses the host's network interfaces hold: IPv4, up, not loopback, in the order
    // the kernel lists them, at most kMaxHostAddresses.
    static std::vector<in_addr> SystemHostAddresses();

    std::vector<in_addr> HostAddresses() const
    {
        return hostAddresses ? *hostAddresses : SystemHostAddresses();
    }
};

// True for an address in 127.0.0.0/8.
bool IsLoopbackAddress(in_addr address);
