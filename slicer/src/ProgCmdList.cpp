#include "slicer/ProgCmdList.h"

#include "printerlink/RomProgram.h"
#include "printerlink/SystemVarIndex.h"

namespace {

constexpr int kJobEndRecords = 3;

float AxisPosition(double d)
{
    return d == kUntouchedAxis ? 0.0f : static_cast<float>(d);
}

float AxisSpeed(double d, float fSpeed)
{
    return d == kUntouchedAxis ? 0.0f : fSpeed;
}

} // namespace

void AppendProgCmd(ProgCmdList& records, const ProgCmd& cmd)
{
    records.AddTail(new ProgCmd(cmd));
}

void FreeProgCmds(ProgCmdList& records)
{
    while (!records.IsEmpty())
        delete records.RemoveHead();
}

void AppendTravelMove(ProgCmdList& records, double x, double y, double z, double e, double dXYSpeed)
{
    const auto fXY = static_cast<float>(-dXYSpeed);
    AppendProgCmd(records,
                  ProgCmd::Move(AxisSpeed(x, fXY), AxisPosition(x), AxisSpeed(y, fXY), AxisPosition(y)));
    AppendProgCmd(records, ProgCmd::Move(AxisSpeed(z, -kAxisMoveSpeed), AxisPosition(z), kAxisMoveSpeed,
                                         AxisPosition(e)));
}

void AppendPlainMove(ProgCmdList& records, double x, double y, double z, double e, double dXYSpeed)
{
    const auto fXY = static_cast<float>(dXYSpeed);
    AppendProgCmd(records,
                  ProgCmd::Move(AxisSpeed(x, fXY), AxisPosition(x), AxisSpeed(y, fXY), AxisPosition(y)));
    AppendProgCmd(records, ProgCmd::Move(AxisSpeed(z, kAxisMoveSpeed), AxisPosition(z),
                                         AxisSpeed(e, kAxisMoveSpeed), AxisPosition(e)));
}

void AppendRomProgram(ProgCmdList& records, int nProgram, const ProgCmd* pRom, bool bBlockTransfer)
{
    if (!bBlockTransfer) {
        AppendProgCmd(records, ProgCmd::RunRom(nProgram));
        return;
    }
    if (!pRom)
        return;
    for (int i = 0; i < kRomProgramRecords && pRom[i].nType > 0; ++i)
        AppendProgCmd(records, pRom[i]);
}

void AppendJobTail(ProgCmdList& records, const ProgCmd* pJobEndRom, bool bBlockTransfer)
{
    AppendProgCmd(records, ProgCmd::SetVar(SV_HEATER_PLATFORM, 0));
    AppendRomProgram(records, ROM_JOB_END, pJobEndRom, bBlockTransfer);
    for (int i = 0; i < kJobEndRecords; ++i)
        AppendProgCmd(records, ProgCmd::End());
}
