/*
 * Builds a rig, copies the simulated printer's description into CPrintConfig, and lets tests edit
 * that record and examine what the printer received. A mark is a count of received commands, so
 * everything sent after it can be cut out of the full list. The free functions repeat the
 * simulator's step arithmetic, so that tests can expect exact heights.
 */
#include "CalibrationBench.h"

#include "base/MessageTable.h"
#include "printerlink/PrinterCommand.h"
#include "printing/CPrintConfig.h"
#include "printing/PrinterCtrl.h"
#include "tools/printer-sim/SimReplyFormats.h"

#include <gtest/gtest.h>

#include <cmath>
#include <mutex>

namespace printing_test {

CalibrationBench::CalibrationBench(PrinterSimConfig printer, PrinterChannel channel)
    : m_rig(channel, std::move(printer))
{
    InitMessageTable();
    tag_KSPrint record;
    EXPECT_NE(PrinterCtrl::Instance().GetPrinterInfo(&record), 0);
    CPrintConfig::Instance()->SetPrinterInfo(record);
}

tag_KSPrint CalibrationBench::Record() const
{
    return CPrintConfig::Instance()->GetPrinterInfoCopy();
}

void CalibrationBench::ChangeRecord(const std::function<void(tag_KSPrint&)>& change)
{
    tag_KSPrint record = Record();
    change(record);
    CPrintConfig::Instance()->SetPrinterInfo(record);
}

void CalibrationBench::SetNozzleTemperature(float fDegrees)
{
    CPrintConfig& config = *CPrintConfig::Instance();
    const std::lock_guard lock(config.m_mtxStatus);
    config.m_fNozzleTemperature1 = fDegrees;
}

std::vector<std::vector<std::uint8_t>> CalibrationBench::CommandsSince(std::size_t nMark)
{
    const auto all = Printer().ReceivedCommands();
    // A mark beyond the end is clamped and gives an empty list.
    return {all.begin() + static_cast<long>(std::min(nMark, all.size())), all.end()};
}

int CalibrationBench::MotionCommandsSince(std::size_t nMark)
{
    int nCount = 0;
    for (const auto& command : CommandsSince(nMark)) {
        const std::uint8_t n = command[0];
        nCount += n == CMD_JOG || n == CMD_JOG_TO || n == CMD_STOP || n == CMD_STOP_MOTOR ? 1 : 0;
    }
    return nCount;
}

int CalibrationBench::SdWrites(int nBlock)
{
    int nCount = 0;
    for (const auto& command : CommandsSince(0))
        nCount += command.size() > 1 && command[0] == CMD_SD_WRITE && command[1] == nBlock ? 1 : 0;
    return nCount;
}

double CalibrationBench::Position(int nAxis)
{
    return Printer().MotorSteps(nAxis) / SimReplyFormats::kStepsPerUnit[static_cast<std::size_t>(nAxis)];
}

double FirstStepAtOrAbove(double dFrom, double dTarget)
{
    const double dScale = SimReplyFormats::kStepsPerUnit[2];
    // 0.02 * 644 is 12.88, rounded to 13 whole steps.
    const long nStep = std::lround(0.02f * dScale);
    long nSteps = std::lround(static_cast<float>(dFrom) * dScale);
    // Takes at least one step, so a target equal to dFrom gives the height one step above it. From
    // 125 (step 80500) to 134.58 it takes 475 steps of 13 and ends at 86675 / 644, about 134.5885.
    do
        nSteps += nStep;
    while (nSteps / dScale < dTarget);
    return nSteps / dScale;
}

double TiltedPlate(double dX, double)
{
    return 114.0 + (dX + 130.0) * (0.2 / 60.0);
}

double Hundredths(double dValue)
{
    return std::trunc(dValue * 100.0) / 100.0;
}

} // namespace printing_test
