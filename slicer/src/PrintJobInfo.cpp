/*
 * Hands job details to the shared CJobTransfer and reads a slot's record back from its own SD
 * block.
 */
#include "slicer/PrintJobInfo.h"

#include "printerlink/PrinterRecordApi.h"
#include "slicer/CJobTransfer.h"

void SetPrintJobInfo(int nSlot, const char* pName, double dThickness, int nValue)
{
    CJobTransfer::Process().SetJobInfo(nSlot, pName, dThickness, nValue);
}

int GetPrintJobInfo(int nSlot, tagPrintJob* pJob)
{
    if (!pJob || nSlot < 0 || nSlot > CJobTransfer::kMaxSlot)
        return 0;
    // Cleared first so that a failed read cannot leave an old valid flag behind.
    pJob->nFlags = 0;
    if (ReadSDBlock(CJobTransfer::kJobInfoBlockBase + nSlot, static_cast<int>(tagPrintJob::kImageSize),
                    reinterpret_cast<unsigned char*>(pJob)) != 1)
        return 0;
    return pJob->nFlags & tagPrintJob::kValid;
}
