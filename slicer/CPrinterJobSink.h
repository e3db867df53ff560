#pragma once

#include "printerlink/ILinkClock.h"
#include "slicer/CJobTransfer.h"
#include "slicer/IPrintJobSink.h"

#include <chrono>

// The printer conversation of a print job, through the process's printer link and the given job
// transfer: streaming (the printer records the stream into the job's SD slot and runs the slot
// at the end) or block transfer, the checks of the printer's state, the job information and the
// start of the job. Its waits go through the clock.
class CPrinterJobSink : public IPrintJobSink {
public:
    // Streaming: the status is polled this often, 100 ms apart, for the printer to finish
    // recording; AbortPrint polls as often for the system to become idle.
    static constexpr int kStatusPolls = 31;
    // Streaming: after every this many passes one record may go without room.
    static constexpr int kPassesPerForcedRecord = 100;
    // Streaming: a pass that sent nothing is followed by this wait; a printer that takes no record
    // for kStreamStallLimit fails the job.
    static constexpr std::chrono::milliseconds kEmptyPassWait{20};
    static constexpr std::chrono::seconds kStreamStallLimit{60};
    // Over Wi-Fi an exchange of a job may take this long.
    static constexpr int kWifiJobWaitSeconds = 15;
    // LED blinks per second while a job is sent.
    static constexpr double kJobLedFrequency = 20.0;

    CPrinterJobSink(CJobTransfer& transfer, ILinkClock& clock);

    void BeginJob(const tag_KSPrint& printer, PrintProgress& progress) override;
    int ReadRomProgram(int n, ProgCmd* pOut) override;
    void ResetPacketCounter() override;
    bool IsReadyToPrint() override;
    void SaveMaterialCounters(tag_KSPrint& printer) override;
    void WriteJobInfo(double dTime, double dMaterial, bool bValid) override;
    void OpenProgram(bool bBlockTransfer) override;
    bool SendRecordNow(const ProgCmd& record) override;
    void SetHeaters(int nNozzle1, int nNozzle2, int nPlatform) override;
    bool LoadJobStartProgram() override;
    void SignalJob() override;
    bool SendRecords(ProgCmdList& records, bool bLast) override;
    bool IsStreamingStatusGood() override;
    void Abort(int nReason) override;
    void StartJob(double dTime, double dMaterial) override;

    // The sequence of AbortPrint, waiting on clock.
    static void AbortPrinter(ILinkClock& clock, int nReason);

private:
    bool StreamAll(ProgCmdList& records);

    CJobTransfer& m_transfer;
    ILinkClock& m_clock;
    bool m_bBlockTransfer = false;
};
