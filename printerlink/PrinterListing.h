#pragma once

// Finding the printers attached by USB and choosing one of them.

// Lists up to nMax USB printers by reading each one's description: pTypes[i] its model code,
// serials[i] its serial number as text (at most 31 characters and a NUL), names[i] the 32 raw
// bytes of its UTF-16LE name (32 zeros when blank). A printer whose description cannot be read
// is listed with type 0, serial "Unknow SN" and the 8-bit name "Unknow printer". Null arrays
// are skipped. Afterwards the printer that was selected before is selected again (when it is
// among those listed; otherwise the last one opened stays selected), and the library's printer
// description and firmware state are those of the selected printer (those of before the listing
// when its description could not be read), so that commands take the form of the printer they
// go to.
// Returns the number listed; 0 in Wi-Fi mode (the caller switches Wi-Fi mode off to list).
int GetUSBPrinterList(int nMax, char (*names)[32], char (*serials)[32], int* pTypes);
// Lists up to 20 printers and selects the first whose serial number equals szSerial exactly;
// its description and firmware state become the library's. Returns the result of opening it,
// 0 when no printer matches.
int ConnectUSBPrinter(const char* szSerial);
// Copies the selected USB printer's serial number (its USB string, at most 63 characters and a
// NUL, so szSerial holds 64 bytes) and returns 1; 0 when none is selected. In Wi-Fi mode there
// is no USB printer to ask: it logs the misuse and returns 0 without writing.
int GetCurPrinterSN(char* szSerial);
