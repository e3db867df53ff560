#pragma once

#include <cstdint>
#include <vector>

// The exchanges that the exported printer functions build on, all through the process's link
// (CPrinterLink::Process()).

// Sends a command and reads its reply, which is dropped ("ignored" replies); 1 on success,
// 0 on failure.
int SendDroppingReply(const std::uint8_t* pCommand, int nLength);
// Sends a command answered by an int32; false when the exchange failed or the reply is short.
bool SendForInt32(const std::uint8_t* pCommand, int nLength, std::int32_t& nValue);
// Sends a command whose reply has a known size, nExpected bytes of data, over the current
// channel, and stores the reply's data in data: over Wi-Fi without the final acknowledgement
// byte. The Wi-Fi channel waits for the whole reply before it looks for that byte, so a data
// byte 0x06 cannot end the reply early. A data size other than nExpected (short, or longer) is
// the caller's to judge; false only when the exchange failed.
bool ExchangeForData(const std::uint8_t* pCommand, int nCommandLength, int nExpected,
                     std::vector<std::uint8_t>& data);
// Reads the position of an axis in motor steps (CMD_MOTOR_POS); false when the exchange failed
// or the reply is short. The printer reports it precisely only while SetZPrecision is on.
bool ReadPositionSteps(int nAxis, std::int32_t& nSteps);
// Reads a float system variable: the printer sends the float's 32 bits as the value.
bool GetFloatVar(int nIndex, float& fValue);
// The functions that need firmware 351 or newer answer their old-firmware value without a
// command when the last printer description read is older.
bool HasJobCommands();
