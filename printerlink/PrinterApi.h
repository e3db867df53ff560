#pragma once

// The exported functions of the printer link. Each talks to the printer through the process's
// command exchange (CPrinterLink::Process()) and returns 1 (or a value) for success and 0 for
// failure. The main program calls them through its printer gate, one at a time.

// One command exchange (CPrinterLink::SendCommand): writes the command and reads its reply.
// pCommand may be null (read one reply only); *pReplyLength is the capacity of pReply on entry
// and the bytes stored on return. The command is never modified.
int SendCommand(const unsigned char* pCommand, unsigned char* pReply, int nCommandLength, int* pReplyLength);
// Exactly SendCommand, for callers outside the library, with one addition: nExpectedReply is
// the number of data bytes the caller knows the reply carries (a ROM program record: 20), 0
// when it does not know. Over Wi-Fi a reply ends with the acknowledgement byte 0x06, and a data
// byte 0x06 that happens to end a network packet looks just like it; with nExpectedReply given
// the reply counts as complete only once more than that many bytes have come, the last of them
// 0x06, or when bytes ending with 0x06 are followed by 100 ms of silence (a printer that answers
// less, which the caller then finds short at once). Over USB every reply is one read and nExpectedReply
// changes nothing. *pReplyLength is set as by SendCommand: over Wi-Fi the stored reply keeps its final 0x06
// when the buffer has room for it, and a reply shorter than nExpectedReply is the caller's to judge.
int GetPrinterResponse(const unsigned char* pCommand, unsigned char* pReply, int nCommandLength,
                       int* pReplyLength, int nExpectedReply = 0);

// Reads system variable nIndex (0..255) into nValue; nValue is unchanged on failure.
int GetSystemVar(int nIndex, int& nValue);
// Writes system variable nIndex (0..255).
int SetSystemVar(int nIndex, int nValue);

// *pIdle := 1 when the printer's system state (variable 0) is 3, idle, else 0; returns the
// read's result (*pIdle is unchanged on failure).
int IsSystemIdle(int* pIdle);

// Sets the USB vendor:product ids that are printers, as text such as "1209:0001, 1209:0002"
// (the setting's value). Returns 0, keeping the ids, when the text is not such a list.
int SetUSBPrinterIds(const char* szIds);

// Connects: returns the printer's firmware version (a reported 1543 counts as 100), 0 when it
// does not answer. Every later command goes out shifted when the version is above 500.
int ConnectToPrinter();
