/*
 * Runs a print job on the printer: packets and records go through the shared CJobTransfer, while
 * status, heaters, motion and program buffers are driven by direct printer calls. OpenProgram
 * chooses between block transfer and streaming, and SendRecords and StartJob both branch on that
 * choice, so it has to come before them. StartJob ends the sending phase by marking the job info
 * valid and starting the stored program; AbortPrinter stops the motion instead. Waiting goes
 * through the injected clock.
 */
#include "slicer/CPrinterJobSink.h"

#include "printerlink/HeaterType.h"
#include "printerlink/PrinterApi.h"
#include "printerlink/PrinterHeaters.h"
#include "printerlink/PrinterMotion.h"
#include "printerlink/PrinterPorts.h"
#include "printerlink/PrinterPrograms.h"
#include "printerlink/PrinterRecordApi.h"
#include "printerlink/PrinterStatusCode.h"
#include "printerlink/PrinterSystemVars.h"
#include "printerlink/RomProgram.h"
#include "printerlink/WifiApi.h"
#include "slicer/PrintModel.h"
#include "slicer/RomProgramReader.h"

#include <chrono>
#include <cstring>
#include <string>

namespace {

using namespace std::chrono_literals;

constexpr auto kStatusPoll = 100ms;
constexpr auto kAbortSettle = 500ms;
constexpr auto kStartDelay = 100ms;

// A failed query counts as "no", just like a different status, so callers can poll through a link
// error.
bool StatusIs(int nWanted)
{
    int nStatus = -1;
    return GetPrinterStatus(&nStatus) != 0 && nStatus == nWanted;
}

bool SystemIsIdle()
{
    int nIdle = 0;
    return IsSystemIdle(&nIdle) != 0 && nIdle == 1;
}

// Asks up to kStatusPolls times, kStatusPoll apart, until the answer is yes.
template <class Question> void PollUntil(ILinkClock& clock, Question question)
{
    for (int i = 0; i < CPrinterJobSink::kStatusPolls; ++i) {
        if (question())
            return;
        // There is no sleep after the last question. The function returns the same way whether the
        // answer came or the polls ran out, so callers carry on in both cases.
        if (i + 1 < CPrinterJobSink::kStatusPolls)
            clock.Sleep(kStatusPoll);
    }
}

} // namespace

CPrinterJobSink::CPrinterJobSink(CJobTransfer& transfer, ILinkClock& clock)
    : m_transfer(transfer), m_clock(clock)
{
}

void CPrinterJobSink::BeginJob(const tag_KSPrint& printer, PrintProgress& progress)
{
    // The length is bounded by the field size because a serial number that fills the whole array
    // has no terminating zero.
    const std::string strSerial(printer.szSystemSN, strnlen(printer.szSystemSN, sizeof printer.szSystemSN));
    m_transfer.SetClock(m_clock);
    m_transfer.BeginJob(strSerial.c_str(), &progress, printer.bFirmware320 != 0);
    if (IsWifiMode())
        SetWifiWaitTime(kWifiJobWaitSeconds);
}

int CPrinterJobSink::ReadRomProgram(int n, ProgCmd* pOut)
{
    return GetRomProg(n, pOut);
}

void CPrinterJobSink::ResetPacketCounter()
{
    if (IsWifiMode())
        ResetWifiPackageCount();
}

bool CPrinterJobSink::IsReadyToPrint()
{
    return StatusIs(KS_READY) && SystemIsIdle();
}

void CPrinterJobSink::SaveMaterialCounters(tag_KSPrint& printer)
{
    SavePrinterInfoToSD(&printer);
}

void CPrinterJobSink::WriteJobInfo(double dTime, double dMaterial, bool bValid)
{
    // Works on a copy, so setting or clearing the valid bit here leaves the other flag bits as
    // prepared.
    tagPrintJob block = m_transfer.PreparedJobInfo();
    if (bValid)
        block.nFlags |= tagPrintJob::kValid;
    else
        block.nFlags &= static_cast<std::uint8_t>(~tagPrintJob::kValid);
    m_transfer.WriteJobInfoBlock(block, dTime, dMaterial);
}

void CPrinterJobSink::OpenProgram(bool bBlockTransfer)
{
    m_bBlockTransfer = bBlockTransfer;
    ClearProgramBuf();
    // Streaming fills the SD buffer of the job's slot, selected here with 1; StartJob selects the
    // same slot with 0 before running it.
    if (!bBlockTransfer)
        UseSDProgramBuf(m_transfer.JobSlot(), 1);
    SetPrinterStatus(KS_SENDING);
}

bool CPrinterJobSink::SendRecordNow(const ProgCmd& record)
{
    return m_transfer.WritePacket(1, &record) != 0;
}

void CPrinterJobSink::SetHeaters(int nNozzle1, int nNozzle2, int nPlatform)
{
    SetTemperature(HEATER_NOZZLE1, nNozzle1);
    SetTemperature(HEATER_NOZZLE2, nNozzle2);
    SetTemperature(HEATER_PLATFORM, nPlatform);
}

bool CPrinterJobSink::LoadJobStartProgram()
{
    return LoadRomProg(ROM_JOB_START) != 0;
}

void CPrinterJobSink::SignalJob()
{
    SetLedFreq(kJobLedFrequency);
}

bool CPrinterJobSink::SendRecords(ProgCmdList& records, bool bLast)
{
    // bLast matters to block transfer alone; streaming sends until the list is empty.
    if (m_bBlockTransfer)
        return m_transfer.SendRecordBlocks(records, bLast) != 0;
    return StreamAll(records);
}

bool CPrinterJobSink::StreamAll(ProgCmdList& records)
{
    // A slow printer takes its time; one that makes no room for kStreamStallLimit fails the job
    // (the records sent without room meanwhile do not count).
    auto lastProgress = m_clock.Now();
    int nPasses = 0;
    while (!records.IsEmpty()) {
        const int nBefore = records.GetCount();
        if (m_transfer.StreamRecords(records) == 0)
            return false;
        if (++nPasses % kPassesPerForcedRecord == 0)
            m_transfer.AllowOneRecordWithoutRoom();
        // Both conditions are needed: a record forced out without room also shortens the list, and
        // counting it as progress would keep restarting the stall timer.
        if (records.GetCount() < nBefore && m_transfer.PrinterMadeRoom()) {
            lastProgress = m_clock.Now();
            continue;
        }
        if (m_clock.Now() - lastProgress >= kStreamStallLimit)
            return false;
        // Reached only after a pass without real progress; a productive pass continues at once,
        // without waiting.
        m_clock.Sleep(kEmptyPassWait);
    }
    return true;
}

bool CPrinterJobSink::IsStreamingStatusGood()
{
    // Sending is the state set by OpenProgram, and ready is what the printer reports once the
    // stream is recorded, so both are good. A failed query is not.
    int nStatus = -1;
    return GetPrinterStatus(&nStatus) != 0 && (nStatus == KS_READY || nStatus == KS_SENDING);
}

void CPrinterJobSink::Abort(int nReason)
{
    AbortPrinter(m_clock, nReason);
}

// Uses no job state and takes the clock as a parameter. Motion is stopped and given time to become
// idle before the SD buffer is switched and the abort program is run.
void CPrinterJobSink::AbortPrinter(ILinkClock& clock, int nReason)
{
    clock.Sleep(kAbortSettle);
    StopAllMove();
    PollUntil(clock, SystemIsIdle);
    UseSDProgramBuf(-1, 0);
    // Only a cancel sets the status back to ready; for other reasons it stays as it is.
    if (nReason == ABORT_CANCEL)
        SetPrinterStatus(KS_READY);
    LoadRunRomProg(ROM_ABORT);
}

void CPrinterJobSink::StartJob(double dTime, double dMaterial)
{
    if (m_bBlockTransfer) {
        SetPrinterStatus(KS_READY);
    } else {
        // The printer reports ready once it has recorded the whole stream.
        PollUntil(m_clock, [] { return StatusIs(KS_READY); });
    }
    // The valid flag is written only after the wait for the records, and before the buffer is
    // cleared and the job's slot selected for the run.
    WriteJobInfo(dTime, dMaterial, true);
    ClearProgramBuf();
    UseSDProgramBuf(m_transfer.JobSlot(), 0);
    m_clock.Sleep(kStartDelay);
    StartResumeProgram();
}
