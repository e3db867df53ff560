#pragma once

#include <cstdint>

// The exchanges that the exported printer functions build on, all through the process's link
// (CPrinterLink::Process()).

// Sends a command and reads its reply, which is dropped ("ignored" replies); 1 on success,
// 0 on failure.
int SendDroppingReply(const std::uint8_t* pCommand, int nLength);
// Sends a command answered by an int32; false when the exchange failed or the reply is short.
bool SendForInt32(const std::uint8_t* pCommand, int nLength, std::int32_t& nValue);
// Reads a float system variable: the printer sends the float's 32 bits as the value.
bool GetFloatVar(int nIndex, float& fValue);
// The functions that need firmware 351 or newer answer their old-firmware value without a
// command when the last printer description read is older.
bool HasJobCommands();
