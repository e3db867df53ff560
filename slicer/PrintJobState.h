#pragma once

#include "slicer/PrintProgress.h"
#include "slicer/ProgCmd.h"

#include <cstdint>

// What the print-job driver keeps for the job it runs; one job at a time, overwritten by the
// next. The job slot and its information block are kept by the job transfer
// (CJobTransfer::Process()).
struct tagPrintJobState {
    // The printer's serial number as text (for USB reconnection).
    char szSerial[64] = {};
    PrintProgress* pProgress = nullptr;
    // Firmware above 346: the job goes to the SD card block by block.
    bool bBlockTransfer = false;
    bool bFirmware320 = true;
    std::int32_t nTimerFreq = 0;
    // Copies of ROM programs 2, 5, 12 and 13 (job start, job end, nozzle 1 and 2).
    ProgCmd romJobStart[kRomProgramRecords] = {};
    ProgCmd romJobEnd[kRomProgramRecords] = {};
    ProgCmd romNozzle1[kRomProgramRecords] = {};
    ProgCmd romNozzle2[kRomProgramRecords] = {};
};

// The driver's state of the process (used by PrintModel).
extern tagPrintJobState g_PrintJobState;
