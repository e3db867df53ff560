/*
 * Checks how the information about a print job is prepared, written to the printer and read back.
 * SetPrintJobInfo fills the block held by the process-wide CJobTransfer, WriteJobInfoBlock adds
 * the estimates and the local date, and GetPrintJobInfo fetches a slot's block from the simulated
 * printer. Slot n is kept in SD block 100 + n, which the tests also set and inspect directly. The
 * fixture puts TZ back after each test, because the time zone belongs to the whole process.
 */
#include "slicer/PrintJobInfo.h"

#include "JobTransferFixtures.h"

#include "printerlink/PrinterCommand.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <string>

using namespace JobTransferFixtures;

namespace {

// Job information through the exports and the process's transfer.
class PrintJobInfoTest : public UsbTransferTest {
protected:
    void SetUp() override
    {
        UsbTransferTest::SetUp();
        const char* szZone = std::getenv("TZ");
        m_bHadZone = szZone != nullptr;
        // The value is copied, because the pointer from getenv may no longer be valid once a test
        // calls setenv.
        if (szZone)
            m_strZone = szZone;
    }
    void TearDown() override
    {
        // An absent TZ and an empty one mean different zones, so a variable that was not there is
        // removed, not set to an empty string.
        if (m_bHadZone)
            setenv("TZ", m_strZone.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
        UsbTransferTest::TearDown();
    }

    static std::vector<std::uint8_t> Image(const tagPrintJob& job)
    {
        const auto* p = reinterpret_cast<const std::uint8_t*>(&job);
        return {p, p + sizeof job};
    }

private:
    bool m_bHadZone = false;
    std::string m_strZone;
};

// nYear counts from 2000 but tm_year from 1900: for 2025, tm_year is 125 and nYear 25.
bool SameDate(const tagPrintJob& job, std::time_t t)
{
    std::tm local{};
    localtime_r(&t, &local);
    return job.nYear == local.tm_year + 1900 - 2000 && job.nMonth == local.tm_mon + 1 &&
           job.nDay == local.tm_mday && job.nHour == local.tm_hour && job.nMinute == local.tm_min &&
           job.nSecond == local.tm_sec;
}

} // namespace

TEST_F(PrintJobInfoTest, TheBlockCarriesNameEstimatesAndLocalDate)
{
    const char szName[33] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345";
    SetPrintJobInfo(7, szName, 0.2, 0x1234);
    CJobTransfer& process = CJobTransfer::Process();
    EXPECT_EQ(process.JobSlot(), 7);
    tagPrintJob block = process.PreparedJobInfo();
    EXPECT_EQ(block.nFlags, 0x80);
    // The thickness is kept in hundredths, 0.2 as 20, and of the job value 0x1234 only the low
    // byte 0x34 stays.
    EXPECT_EQ(block.nThickness, 20);
    EXPECT_EQ(block.nJobValue, 0x34);
    EXPECT_EQ(std::memcmp(block.szName, szName, 32), 0);
    EXPECT_EQ(block.nReserved[0], 0);

    // Five hours east of UTC, so that the local fields differ from UTC ones.
    setenv("TZ", "KST-5", 1);
    tzset();
    const std::time_t before = std::time(nullptr);
    ASSERT_EQ(process.WriteJobInfoBlock(block, 3725.9, 70000.5), 1);
    const std::time_t after = std::time(nullptr);
    // The record is packed: its 16-bit fields are read into locals, not bound to references.
    const std::int16_t nTime = block.nTime;
    const std::int16_t nMaterial = block.nMaterial;
    EXPECT_EQ(nTime, 3725);
    // 70000.5 loses its fraction and wraps in the signed 16-bit field: 70000 - 65536 = 4464.
    EXPECT_EQ(nMaterial, 70000 - 65536);
    // The second may change during the write, so the time on either side of it is accepted.
    EXPECT_TRUE(SameDate(block, before) || SameDate(block, after));
    EXPECT_EQ(Printer().SdBlock(107), Image(block));

    tagPrintJob read;
    EXPECT_EQ(GetPrintJobInfo(7, &read), 128);
    EXPECT_EQ(Image(read), Image(block));
    // A 32-character name has no NUL: the byte after it is the first reserved one.
    EXPECT_EQ(std::string(read.szName, 32), std::string(szName));
}

TEST_F(PrintJobInfoTest, OnlyAWholeValidBlockCounts)
{
    tagPrintJob valid;
    valid.nFlags = 0x80;
    tagPrintJob incomplete;
    incomplete.nFlags = 0x01;
    Printer().SetSdBlock(101, Image(valid));
    Printer().SetSdBlock(102, Image(incomplete));
    tagPrintJob job;
    // The result is the flag bit 0x80: flags of 0x80 give 128 and flags of 0x01 give 0, though
    // that block is still copied out.
    EXPECT_EQ(GetPrintJobInfo(1, &job), 128);
    EXPECT_EQ(GetPrintJobInfo(2, &job), 0);
    EXPECT_EQ(job.nFlags, 0x01);

    // A read that breaks off, or never answers, reports no job, whatever the block held before.
    job.nFlags = 0x80;
    Printer().ShortenNextReply(30);
    EXPECT_EQ(GetPrintJobInfo(1, &job), 0);
    EXPECT_EQ(job.nFlags, 0);
    job.nFlags = 0x80;
    Printer().DropNextReply();
    EXPECT_EQ(GetPrintJobInfo(1, &job), 0);
}

TEST_F(PrintJobInfoTest, ASlotOutsideTheRangeIsRefused)
{
    // The name is always 32 bytes.
    const char szFirst[32] = "first";
    const char szOther[32] = "other";
    SetPrintJobInfo(9, szFirst, 0.1, 1);
    const std::size_t nCommands = Printer().ReceivedCommands().size();
    for (int nSlot : {-1, 101, 255}) {
        SetPrintJobInfo(nSlot, szOther, 0.3, 2);
        tagPrintJob job;
        EXPECT_EQ(GetPrintJobInfo(nSlot, &job), 0) << nSlot;
    }
    // An unchanged count shows that the refused slots caused no traffic, neither when set nor when
    // read.
    EXPECT_EQ(Printer().ReceivedCommands().size(), nCommands);
    EXPECT_EQ(CJobTransfer::Process().JobSlot(), 9);
    EXPECT_EQ(CJobTransfer::Process().PreparedJobInfo().nThickness, 10);
    EXPECT_EQ(GetPrintJobInfo(0, nullptr), 0);
}
