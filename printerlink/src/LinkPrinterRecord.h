#pragma once

#include "printerlink/tag_KSPrint.h"

// The library's own copy of the last printer description read by GetPrinterInfo. Its
// firmware version gates the functions that need newer firmware, and its steps per unit scale
// the axis positions of the status. Safe to use from any thread.
tag_KSPrint GetLinkPrinterRecord();
void SetLinkPrinterRecord(const tag_KSPrint& rec);
// Stores the firmware version and the flags derived from it in the copy.
void SetLinkFirmwareVersion(int nVersion);
int GetLinkFirmwareVersion();
