/*
 * Fills in the host's introduction and serializes it; each setter zeroes its whole field first, so
 * a shorter value leaves nothing of a longer one.
 */
#include "printing/tagWifiHostInfo.h"

#include "printerlink/ByteOrder.h"

#include <algorithm>
#include <cstring>

void tagWifiHostInfo::SetHostID(std::uint32_t nId)
{
    std::memset(byHostID, 0, sizeof(byHostID));
    le::Put(byHostID, nId);
}

void tagWifiHostInfo::SetHostName(std::string_view name)
{
    std::memset(szHostName, 0, sizeof(szHostName));
    // copy writes no terminator; the last byte stays zero from the memset and ends the name.
    name.copy(szHostName, std::min(name.size(), kHostNameSize - 1));
}

void tagWifiHostInfo::SetPassword(std::string_view password)
{
    std::memset(szPassword, 0, sizeof(szPassword));
    password.copy(szPassword, std::min(password.size(), kPasswordSize));
}

void tagWifiHostInfo::Store(std::uint8_t* out) const
{
    le::Writer w(out);
    w.Next(static_cast<std::uint16_t>(addrHost.sin_family));
    // Port and address are already in network byte order: their bytes go out as they are.
    w.Next(addrHost.sin_port);
    w.Next(addrHost.sin_addr.s_addr);
    w.Zeros(sizeof(addrHost.sin_zero));
    w.Next(nUdpPort);
    // Starts at offset 18 (2 + 2 + 4 + 8 + 2), just past a discovery request's payload.
    w.Array(byHostID);
    w.Array(szHostName);
    w.Array(szPassword);
}
