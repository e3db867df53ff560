#pragma once

#include "slicer/IPrintJobSink.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// A print-job sink with a printer that is always ready and takes everything: it keeps what the
// job's SD slot would hold, for tests and benchmarks. The slot is what the printer would record:
// with block transfer every record, filled up with PC_END to whole blocks at the end; when
// streaming the records as sent, the job-start program as one PC_RUN_ROM {2} where the printer
// loads it, and every PC_RUN_ROM as it is (the printer loads that program there). Every call is
// also logged as one line of text, for tests that follow the conversation.
class CRecordingJobSink : public IPrintJobSink {
public:
    // Without keeping, only the count and the hash of the records are kept.
    explicit CRecordingJobSink(bool bKeepRecords = true);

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

    // ROM programs the printer answers (records up to the first of type zero or below); those
    // not set are empty.
    void SetRomProgram(int n, const std::vector<ProgCmd>& records);

    // The slot's records (when kept), their number and the FNV-1a hash of their bytes.
    const std::vector<ProgCmd>& Records() const { return m_records; }
    std::int64_t RecordCount() const { return m_nRecords; }
    std::uint64_t Hash() const { return m_nHash; }
    // One line per call, such as "OpenProgram 1" or "Abort 2".
    const std::vector<std::string>& Calls() const { return m_calls; }
    // The printer's state as the job left it: heaters, material counters saved, job-info
    // blocks written (valid flag of each).
    std::array<int, 3> heaters{};
    std::vector<bool> jobInfoValid;
    tag_KSPrint savedPrinter;

private:
    void Keep(const ProgCmd& record);
    void Log(std::string strCall);

    bool m_bKeepRecords;
    bool m_bBlockTransfer = false;
    std::vector<ProgCmd> m_records;
    std::int64_t m_nRecords = 0;
    std::uint64_t m_nHash;
    std::vector<std::string> m_calls;
    std::array<std::vector<ProgCmd>, 32> m_roms;
};
