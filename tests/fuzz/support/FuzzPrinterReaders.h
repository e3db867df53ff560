#pragma once

#include "printerlink/PrinterApi.h"
#include "printerlink/PrinterMotion.h"
#include "printerlink/PrinterRecordApi.h"

// Calls the printer API's readers of replies, as a session does on the transport the link uses:
// it connects, reads the description, the status, an SD block, motor positions, system variables
// and the cartridge record.
inline void CallPrinterReaders()
{
    ConnectToPrinter();
    tag_KSPrint description{};
    GetPrinterInfo(&description);
    KS_tagPrinterStatus status{};
    GetPrinterStatus(&status);
    unsigned char block[60];
    ReadSDBlock(100, sizeof(block), block);
    tag_KSPrint steps{};
    for (int nAxis = 0; nAxis < 4; ++nAxis) {
        steps.dStepsPerUnit[nAxis] = 80.0;
        double dPosition = 0.0;
        GetMotorPos(nAxis, &steps, &dPosition);
    }
    int nValue = 0;
    GetSystemVar(16, nValue);
    int nIdle = 0;
    IsSystemIdle(&nIdle);
    int cartridge[10];
    GetCurMaterialOnPrinter(cartridge);
}
