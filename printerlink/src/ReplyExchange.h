#pragma once

#include <cstdint>
#include <vector>

// Sends a command whose reply has a known size, nExpected bytes of data, over the current
// channel, and stores the reply's data in data: over Wi-Fi without the final acknowledgement
// byte. The Wi-Fi channel waits for the whole reply before it looks for that byte, so a data
// byte 0x06 cannot end the reply early. A data size other than nExpected (short, or longer) is
// the caller's to judge; false only when the exchange failed.
bool ExchangeForData(const std::uint8_t* pCommand, int nCommandLength, int nExpected,
                     std::vector<std::uint8_t>& data);
