#pragma once

#include "printerlink/KS_tagPrinterStatus.h"
#include "printerlink/tag_KSPrint.h"

// Exports that read and write the printer's description, status, SD-card blocks and
// cartridge record. Each returns 1 for success and 0 for failure unless stated.

// Connects and reads the printer's description into *pRecord: identity, build volume, axis
// scales and profiles (at most tag_KSPrint::kMaxSets are kept), timings from system
// variables, the persistent parts from the SD-card blocks and, with firmware 351 and above,
// the material fields from the cartridge record. Also becomes the library's own copy, which
// gates the firmware-dependent functions. Returns 0 when the printer does not answer the
// connect (the record's firmware version is then 0) or the description, -1 when an SD block
// cannot be read (the fields read so far stay). A USB description that announces more than 255
// profiles is refused (0) before any profile is read.
int GetPrinterInfo(tag_KSPrint* pRecord);

// Writes the persistent parts of *pRecord to the printer's SD card, blocks 12, 15, 10, 16, 11,
// 14 and 17 in this order, then the material table as block 18. The XY calibration of the
// record is clamped first (tag_KSPrint::ClampOffsets). Every block is tried; returns 0 when
// any write failed.
int SavePrinterInfoToSD(tag_KSPrint* pRecord);

// Fills *pStatus from the printer: in one record over Wi-Fi, from system variables and axis
// positions over USB. nPrinterStatus is KS_tagPrinterStatus::kStatusNotRead when it could not
// be read. Over USB a single failed read leaves its field as it was, but a failed printer
// status fails the call; over Wi-Fi a reply shorter than the record fails it.
int GetPrinterStatus(KS_tagPrinterStatus* pStatus);

// Reads nLength bytes (at most 60) of SD block nBlock (0..255) into pBuffer; succeeds only when
// exactly that many came (pBuffer is unchanged otherwise). A block outside 0..255 fails without
// a command, as does WriteSDBlock's.
int ReadSDBlock(int nBlock, int nLength, unsigned char* pBuffer);
// Writes nLength bytes (at most 60) of pData as SD block nBlock (0..255); succeeds when the printer
// reports that many written.
int WriteSDBlock(int nBlock, int nLength, const unsigned char* pData);

// Firmware 351 and above: reads the cartridge record (tagCartridgeInfo, 40 bytes) into the
// ten ints at pRecord, which are cleared first, and returns the sum of its two material
// counters; -1 on failure or older firmware.
int GetCurMaterialOnPrinter(int* pRecord);
