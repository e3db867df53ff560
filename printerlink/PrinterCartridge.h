#pragma once

#include <cstdint>

// Writes the cartridge fields to the printer (firmware 351 and newer): nValue4 goes out halved,
// nValue6 multiplied by 1000. Returns the printer's answer byte, 0 on failure, -1 with older
// firmware (nothing is sent).
int SetCartridgeInfo(int nValue1, std::uint8_t nValue2, std::uint8_t nValue3, int nValue4,
                     std::uint8_t nValue5, int nValue6);
