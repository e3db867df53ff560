#pragma once

#include "printerlink/tagPrintJob.h"

// The job-information block that each job slot of the printer's SD card carries.

// Remembers nSlot (0..100) for the next job and prepares its block: the valid flag, the layer
// thickness in mm x 100 (truncated), the low byte of nValue and the 32 bytes at pName as they
// are (a 32-character name has no NUL). A slot outside 0..100 keeps nothing.
void SetPrintJobInfo(int nSlot, const char* pName, double dThickness, int nValue);

// Reads the block of nSlot into *pJob (its flags byte cleared first) and returns its flags AND
// 0x80: 128 for a slot that holds a completely transferred job, 0 otherwise, also when the read
// failed (the rest of *pJob is then unchanged) or nSlot is outside 0..100 (nothing is sent).
int GetPrintJobInfo(int nSlot, tagPrintJob* pJob);
