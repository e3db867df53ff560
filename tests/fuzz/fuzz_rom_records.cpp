// The ROM-program records as the slicing engine reads them from the printer, on any bytes as the
// printer's replies over USB (a 16-bit little-endian length, then that many bytes, per reply; the
// pipe fails once the input is used up). The records read are those a job under block transfer
// inlines, and a program cut short ends in the terminator record.

#include "printerlink/CPrinterLink.h"
#include "printerlink/LinkLog.h"
#include "printerlink/RomProgram.h"
#include "slicer/ProgCmdList.h"
#include "slicer/RomProgramReader.h"
#include "support/FuzzCheck.h"
#include "support/FuzzUsbPrinter.h"

#include <cstdint>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize)
{
    static const bool bQuiet = [] {
        SetLinkLogSink([](std::string_view) {});
        return true;
    }();
    (void)bQuiet;

    FuzzReplyPieces replies(pData, nSize);
    CPrinterLink& link = CPrinterLink::Process();
    link.SetWifiMode(false);
    link.SetNewFirmware(false);
    link.Usb().SetBackend(std::make_shared<FuzzPipeBackend>(
        [&](std::uint8_t* pBuffer, int nCapacity, unsigned) { return replies.Next(pBuffer, nCapacity); }));

    for (const int nProgram : {ROM_JOB_START, ROM_JOB_END}) {
        ProgCmd records[kRomProgramRecords];
        const int nRead = GetRomProg(nProgram, records);
        FuzzCheck(nRead >= 0 && nRead <= kRomProgramRecords, "at most a program's records are read");
        for (int i = 0; i < nRead; ++i)
            FuzzCheck(records[i].nType > 0, "every record read has a type");
        FuzzCheck(nRead == kRomProgramRecords || records[nRead].nType == -1,
                  "a short program ends in the terminator");

        ProgCmdList inlined;
        AppendRomProgram(inlined, nProgram, records, true);
        FuzzCheck(inlined.GetCount() == nRead, "block transfer inlines every record read");
        FreeProgCmds(inlined);
    }

    link.Usb().SetBackend(nullptr);
    return 0;
}
