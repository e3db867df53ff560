#pragma once

#include "printerlink/tag_KSPrint.h"
#include "slicer/PrintProgress.h"
#include "slicer/ProgCmd.h"
#include "slicer/ProgCmdList.h"

// Where a compiled print job goes: the printer conversation of the print-job driver. The driver
// (CPrintJob) decides what is compiled and when; everything that talks to the printer passes
// through here, so tests and benchmarks put a sink that keeps the records in the printer's place.
// All calls come from the thread that runs the job, in the order listed.
class IPrintJobSink {
public:
    virtual ~IPrintJobSink() = default;

    // The start of a job: the printer (its serial number for reconnection, its packet format)
    // and the progress record that questions and cancelling go through.
    virtual void BeginJob(const tag_KSPrint& printer, PrintProgress& progress) = 0;
    // Block transfer: copies ROM program n into pOut (kRomProgramRecords records, ended by a
    // record of type zero or below) and returns the number of valid records.
    virtual int ReadRomProgram(int n, ProgCmd* pOut) = 0;
    // The packet count of the link starts afresh (Wi-Fi).
    virtual void ResetPacketCounter() = 0;
    // The printer is ready and its system idle.
    virtual bool IsReadyToPrint() = 0;
    // The printer record's material counters have changed; they go to the printer.
    virtual void SaveMaterialCounters(tag_KSPrint& printer) = 0;
    // The job-information block of the job's slot, with the estimates; bValid once every record
    // is on the printer.
    virtual void WriteJobInfo(double dTime, double dMaterial, bool bValid) = 0;
    // The printer's program buffer is emptied and the transfer begins; when streaming the
    // printer records what it is sent into the job's slot.
    virtual void OpenProgram(bool bBlockTransfer) = 0;
    // Streaming: one record sent at once, ahead of the layers. False when it could not be sent.
    virtual bool SendRecordNow(const ProgCmd& record) = 0;
    // Target temperatures of nozzle 1 (its first-layer value), nozzle 2 and the platform.
    virtual void SetHeaters(int nNozzle1, int nNozzle2, int nPlatform) = 0;
    // Streaming: the printer loads its job-start program into the job. False when it did not.
    virtual bool LoadJobStartProgram() = 0;
    // The printer shows that a job is coming.
    virtual void SignalJob() = 0;
    // Sends the records at the head of the list and frees them; with block transfer records
    // short of a block may stay for the next call (bLast sends them all). False on failure.
    virtual bool SendRecords(ProgCmdList& records, bool bLast) = 0;
    // Streaming: the printer's status still allows the job to go on.
    virtual bool IsStreamingStatusGood() = 0;
    // Stops the printer after a failure or a cancel (the reasons of AbortPrint).
    virtual void Abort(int nReason) = 0;
    // Every record is on the printer: the job information is made valid and the job started.
    virtual void StartJob(double dTime, double dMaterial) = 0;
};
