#pragma once

#include "printing/tagPrinterAnnounce.h"

#include <cstdint>

// What the host knows of one Wi-Fi printer it has seen.
struct tagWifiPrinter {
    // The TCP connection accepted from this printer; -1 none.
    std::int32_t nSocket = -1;
    // The last announcement, with the printer's UDP address in addrPrinter.
    tagPrinterAnnounce announce;
    // The last state code received from the printer's address.
    std::uint16_t nState = 0;
    // Nonzero when the printer announced itself during the current discovery.
    std::int32_t bAnswered = 0;
};
