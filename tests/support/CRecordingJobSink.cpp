/*
 * Plays the printer's side of a print job, answering each request with success and noting what
 * arrived. Records sent singly, in lists or as the job-start program all end in Keep, which
 * updates the hash and count and, if asked, stores the record. OpenProgram sets the transfer mode
 * that SendRecords later reads to decide on padding. Record sends and streaming status polls add
 * no line to the call log.
 */
#include "tests/support/CRecordingJobSink.h"

#include "slicer/CJobTransfer.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr std::uint64_t kFnvOffset = 14695981039346656037ull;
constexpr std::uint64_t kFnvPrime = 1099511628211ull;

} // namespace

CRecordingJobSink::CRecordingJobSink(bool bKeepRecords) : m_bKeepRecords(bKeepRecords), m_nHash(kFnvOffset) {}

void CRecordingJobSink::Log(std::string strCall)
{
    m_calls.push_back(std::move(strCall));
}

// Hashes the raw bytes in order, so the hash depends on record order and on every byte of ProgCmd,
// including fields a record's type doesn't use.
void CRecordingJobSink::Keep(const ProgCmd& record)
{
    std::uint8_t bytes[sizeof(ProgCmd)];
    std::memcpy(bytes, &record, sizeof bytes);
    for (std::uint8_t b : bytes)
        m_nHash = (m_nHash ^ b) * kFnvPrime;
    ++m_nRecords;
    if (m_bKeepRecords)
        m_records.push_back(record);
}

// A number outside 0..31 is ignored here, whereas ReadRomProgram throws std::out_of_range for it.
void CRecordingJobSink::SetRomProgram(int n, const std::vector<ProgCmd>& records)
{
    if (n >= 0 && n < static_cast<int>(m_roms.size()))
        m_roms[static_cast<std::size_t>(n)] = records;
}

void CRecordingJobSink::BeginJob(const tag_KSPrint&, PrintProgress&)
{
    Log("BeginJob");
}

int CRecordingJobSink::ReadRomProgram(int n, ProgCmd* pOut)
{
    Log("ReadRomProgram " + std::to_string(n));
    const std::vector<ProgCmd>& rom = m_roms.at(static_cast<std::size_t>(n));
    const int nCount = std::min(static_cast<int>(rom.size()), kRomProgramRecords);
    std::copy_n(rom.begin(), nCount, pOut);
    // A short program gets an end mark of type -1 after its last record: with three records it
    // sits at pOut[3] and 3 is returned. A full one has no room for it, so the reader must also
    // stop at kRomProgramRecords.
    if (nCount < kRomProgramRecords) {
        pOut[nCount] = ProgCmd::Zeroed();
        pOut[nCount].nType = -1;
    }
    return nCount;
}

void CRecordingJobSink::ResetPacketCounter()
{
    Log("ResetPacketCounter");
}

bool CRecordingJobSink::IsReadyToPrint()
{
    Log("IsReadyToPrint");
    return true;
}

void CRecordingJobSink::SaveMaterialCounters(tag_KSPrint& printer)
{
    Log("SaveMaterialCounters");
    savedPrinter = printer;
}

void CRecordingJobSink::WriteJobInfo(double, double, bool bValid)
{
    Log(std::string("WriteJobInfo ") + (bValid ? "1" : "0"));
    jobInfoValid.push_back(bValid);
}

void CRecordingJobSink::OpenProgram(bool bBlockTransfer)
{
    Log(std::string("OpenProgram ") + (bBlockTransfer ? "1" : "0"));
    m_bBlockTransfer = bBlockTransfer;
}

bool CRecordingJobSink::SendRecordNow(const ProgCmd& record)
{
    Keep(record);
    return true;
}

void CRecordingJobSink::SetHeaters(int nNozzle1, int nNozzle2, int nPlatform)
{
    Log("SetHeaters");
    heaters = {nNozzle1, nNozzle2, nPlatform};
}

bool CRecordingJobSink::LoadJobStartProgram()
{
    Log("LoadJobStartProgram");
    Keep(ProgCmd::RunRom(2));
    return true;
}

void CRecordingJobSink::SignalJob()
{
    Log("SignalJob");
}

// Takes over the records: each is deleted once kept, and the list is left empty.
bool CRecordingJobSink::SendRecords(ProgCmdList& records, bool bLast)
{
    while (!records.IsEmpty()) {
        ProgCmd* pRecord = records.RemoveHead();
        Keep(*pRecord);
        delete pRecord;
    }
    // Counts all records so far, not just this list. A total already on a block boundary adds
    // nothing; one record short adds one.
    if (bLast && m_bBlockTransfer)
        while (m_nRecords % CJobTransfer::kBlockRecords != 0)
            Keep(ProgCmd::End());
    return true;
}

bool CRecordingJobSink::IsStreamingStatusGood()
{
    return true;
}

void CRecordingJobSink::Abort(int nReason)
{
    Log("Abort " + std::to_string(nReason));
}

void CRecordingJobSink::StartJob(double dTime, double dMaterial)
{
    WriteJobInfo(dTime, dMaterial, true);
    Log("StartJob");
}
